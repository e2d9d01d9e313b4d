#pragma once
// Loads descriptions written for the test and shows the model as text: one
// line per mapping item, cluster and section record, with the fields the
// passes set, so expected models are tables worked out by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cpp_test_util.h"
#include "description/cpp_input.h"
#include "description/qor_lex.h"
#include "description/qor_load.h"
#include "description/qor_model.h"
#include "description/qor_parse.h"
#include "description/qor_query.h"
#include "description/qor_xlat.h"
#include "ieee695/i3e_all1.h"

namespace modeltest {

struct load_run {
  int result;                     // of qor_load_description
  std::vector<std::string> msgs;  // "<severity> <file>: <text>"
};

// Set when a test loads a description (the object reader's tests load a
// default one when their test has loaded none).
inline bool loaded_in_test = false;

// Everything back to the start of a run, the model included, with the start
// label the target set-up gives and records for the names. The record hooks
// a test installed stay installed, as the tests of the floors above set them
// once and load several descriptions.
inline void fresh() {
  qor_create_fn chip_create = qor_model.qor_chip_create, cluster_create = qor_model.qor_cluster_create,
                loadmod_create = qor_model.qor_loadmod_create;
  qor_free_fn chip_free = qor_model.qor_chip_free, cluster_free = qor_model.qor_cluster_free,
              loadmod_free = qor_model.qor_loadmod_free;
  cpptest::reset();
  qor_set_chip_hooks(chip_create, chip_free);
  qor_set_cluster_hooks(cluster_create, cluster_free);
  qor_set_loadmod_hooks(loadmod_create, loadmod_free);
  qor_set_start_label("__START");
  i3e_mufom_init(sizeof(MUFOM), nullptr, 0, nullptr, nullptr);
}

// Loads files (the first is the description), written into directory s;
// set_up, when given, runs in the new run before the load.
inline load_run load_files_in(const cpptest::scratch &s, const cpptest::file_list &files,
                              void (*set_up)() = nullptr) {
  fresh();
  if (set_up) set_up();
  for (const auto &f : files) s.write(f.first, f.second);
  char here[4096];
  if (!getcwd(here, sizeof here)) here[0] = 0;
  if (chdir(s.dir.c_str()) != 0) ADD_FAILURE() << "chdir " << s.dir;
  int result = qor_load_description(files.front().first.c_str(), cpptest::capture_message, nullptr);
  loaded_in_test = true;
  if (chdir(here) != 0) ADD_FAILURE() << "chdir back";
  load_run r{result, cpptest::messages};
  cpptest::messages.clear();
  return r;
}

// The same in a fresh directory.
inline load_run load_files(const cpptest::file_list &files, void (*set_up)() = nullptr) {
  cpptest::scratch s;
  return load_files_in(s, files, set_up);
}

inline load_run load(const std::string &text) { return load_files({{"t.dsc", text}}); }

inline std::string hex(i64 v) {
  char b[32];
  std::snprintf(b, sizeof b, "%llx", (unsigned long long)v);
  return b;
}

inline std::string hex(const I3E_NUMBER &n) { return hex(qor_num_value(&n)); }

inline std::string owner_name(const qor_mapping *i) {
  switch (i->owner_kind) {
  case QOR_KIND_AMODE: return i->owner_amode ? i->owner_amode->name : "?";
  case QOR_KIND_SPACE: return i->owner_space ? i->owner_space->name : "?";
  case QOR_KIND_BUS: return i->owner_bus ? i->owner_bus->name : "?";
  default: return "-";
  }
}

inline std::string target_name(const qor_mapping *i) {
  switch (i->kind) {
  case QOR_KIND_AMODE:
  case QOR_KIND_AMODE_ALIGN: return i->target_amode ? i->target_amode->name : "?";
  case QOR_KIND_SPACE: return i->target_space ? i->target_space->name : "?";
  case QOR_KIND_BUS: return i->target_bus ? i->target_bus->name : "?";
  case QOR_KIND_CHIPS: {
    std::string s;
    for (const qor_chip *c = i->target_chip; c; c = c->next_serial) {
      if (!s.empty()) s += ",";
      for (const qor_chip *p = c; p; p = p->next_parallel) s += (p == c ? "" : "|") + std::string(p->name);
    }
    return s;
  }
  default: return "-";
  }
}

// "src+size>dst target" of one item: source, size and destination in hex,
// the target (a chip row as its serial chips), then the unit sizes, the
// chip attributes when set, and the chain as "/" and the next level down.
inline std::string item(const qor_mapping *i) {
  std::string s = hex(i->src) + "+" + hex(i->size);
  if (i->kind != QOR_KIND_CHIPS) s += ">" + hex(i->dst);
  s += " " + target_name(i) + " " + std::to_string(i->owner_mau) + ":" + std::to_string(i->target_mau);
  if (i->chip_attr) s += " a" + hex(i->chip_attr);
  if (qor_number_present(&i->page) && qor_num_value(&i->page)) s += " p" + hex(i->page);
  if (i->chain) s += " / " + item(i->chain);
  return s;
}

inline std::vector<std::string> items(const qor_mapping *list) {
  std::vector<std::string> v;
  for (const qor_mapping *i = list; i; i = i->next) v.push_back(item(i));
  return v;
}

inline std::string modes(const u16 *list, u16 count) {
  std::string s = "[";
  for (u16 k = 0; k < count; k++) s += (k ? "," : "") + std::to_string(list[k]);
  return s + "]";
}

// "name kind attr modes group-name -> next member" of one cluster record.
inline std::string cluster(const qor_cluster *k) {
  std::string s = std::string(k->name ? k->name : "<null>") + " k" + std::to_string(k->kind) + " a" +
                  hex(k->attr) + " " + modes(k->amodes, k->amode_count);
  if (k->flags & QOR_CF_GROUP) s += " group";
  if (k->group && k->group != k) s += " in " + std::string(k->group->name ? k->group->name : "<null>");
  if (k->next_member) s += " -> " + std::string(k->next_member->name ? k->next_member->name : "<null>");
  return s;
}

inline std::vector<std::string> clusters() {
  std::vector<std::string> v;
  for (const qor_cluster *k = qor_model.qor_cluster_list; k; k = k->next) v.push_back(cluster(k));
  return v;
}

// "index pattern attr flags modes cluster space mode" of one section record.
inline std::string section(const qor_section *r) {
  std::string s = (r->index == QOR_NO_INDEX ? std::string("-") : std::to_string(r->index)) + " " +
                  (r->pattern ? r->pattern : "<null>") + " a" + hex(r->attr) + " f" + hex(r->flags) + " " +
                  modes(r->amodes, r->amode_count);
  s += std::string(" ") + (r->sec_segm && r->sec_segm->name ? r->sec_segm->name : "-");
  s += std::string(" ") + (r->space ? r->space->name : "-");
  s += std::string(" ") + (r->amode ? r->amode->name : "-");
  if (qor_number_present(&r->addr)) s += " @" + hex(r->addr);
  return s;
}

inline std::vector<std::string> sections() {
  std::vector<std::string> v;
  for (const qor_section *r = qor_model.qor_section_list; r; r = r->next) v.push_back(section(r));
  return v;
}

// Messages as "<severity>: <text>": which file name an error of the passes
// carries is not fixed.
inline std::vector<std::string> texts(const std::vector<std::string> &msgs) {
  std::vector<std::string> v;
  for (const std::string &m : msgs) {
    size_t colon = m.find(": ");
    v.push_back(m.substr(0, 1) + ": " + (colon == std::string::npos ? m : m.substr(colon + 2)));
  }
  return v;
}
inline std::string E(const std::string &text) { return "2: " + text; }
inline std::string W(const std::string &text) { return "1: " + text; }

} // namespace modeltest
