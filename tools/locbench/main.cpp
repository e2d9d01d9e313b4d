/*
 * loc_bench: how locating grows with the number of sections in one chip.
 * Two shapes, each at 10,000, 30,000 and 100,000 sections: every section
 * bound to one statement, and one statement per section. Sections have
 * mixed sizes and alignments. The table shows the time of locate_sections
 * and the growth exponent between neighbouring sizes (log(t2/t1) /
 * log(n2/n1)); a locate that grows near n log n shows an exponent close to
 * 1. A benchmark, not a test: it checks only that every section was placed.
 */
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "description/qor_load.h"
#include "description/qor_model.h"
#include "description/qor_query.h"
#include "driver/run_reset.h"
#include "ieee695/i3e_all1.h"
#include "locate/loc_drive.h"
#include "run/file_rec.h"
#include "support/alloc.h"
#include "support/vec.h"

namespace {

using clock_type = std::chrono::steady_clock;

std::string target_part() {
  return "cpu {\n"
         "  amode far { attr Y1; map src=0 size=0x10000000 dst=0 space=lin; }\n"
         "  space lin { map src=0 size=0x10000000 dst=0 bus=b; }\n"
         "}\n"
         "memory { chips ram size=0x10000000 attr=w; bus b { mem addr=0 chips=ram; } }\n";
}

std::string one_statement(int) {
  return target_part() + "software { layout { space lin { block ram { cluster c { amode far {\n"
                         "section selection = w;\n} } } } } }\n";
}

std::string statement_each(int n) {
  std::string d = target_part() + "software { layout { space lin { block ram { cluster c { amode far {\n";
  for (int k = 0; k < n; k++) d += "section \"s" + std::to_string(k) + "\";\n";
  return d + "} } } } } }\n";
}

// Section k bound to statement st: sizes 0x10..0x4F, alignments 1, 2, 4
// and every fifth 256.
void bind(int k, qor_section *st) {
  sect *s = sect_new(1);
  s->name = alloc_text(("s" + std::to_string(k)).c_str());
  s->mau = 8;
  s->size = 0x10 + u32(k * 37 % 0x40);
  s->align = k % 5 == 0 ? 8 : u16(k % 3);
  s->type = SECT_TYPE_W;
  s->descr = st;
  s->amode = qor_amode_index(qor_section_amode(st));
  auto *u = static_cast<cluster_udata *>(qor_section_cluster(st)->client);
  if (!u->members) u->members = vec_create(10);
  vec_append(u->members, s);
}

void bind_one_statement(int n) {
  for (int k = 0; k < n; k++) bind(k, qor_model.qor_section_list);
}

void bind_each(int n) {
  qor_section *st = qor_model.qor_section_list;
  for (int k = 0; k < n && st; k++, st = st->next) bind(k, st);
}

// The sections that did not get an address; the clusters' lists emptied.
int unplaced_and_release() {
  int unplaced = 0;
  for (qor_cluster *k = qor_model.qor_cluster_list; k; k = k->next) {
    auto *u = static_cast<cluster_udata *>(k->client);
    if (!u || !u->members) continue;
    for (u32 i = 0; i < vec_count(u->members); i++) {
      sect *s = vec_at<sect>(u->members, i);
      if (s->flags & SECT_NOT_LOCATED) unplaced++;
      std::free(s->name);
      sect_free(s);
    }
    vec_destroy(u->members);
    u->members = nullptr;
  }
  return unplaced;
}

struct workload {
  const char *name;
  std::string (*description)(int n);
  void (*bind)(int n);
};

void quiet(int, const char *, const char *) {}

// Every load starts from the state of a new run.
void fresh_run() {
  run_reset();
  i3e_mufom_init(sizeof(MUFOM), nullptr, 0, nullptr, nullptr);
  qor_set_cluster_hooks(cluster_udata_new, cluster_udata_free);
}

}  // namespace

// The sizes may be given as arguments (three of them), then the number of
// one shape to run alone.
int main(int argc, char **argv) {
  const workload workloads[] = {
      {"sections of one statement", one_statement, bind_one_statement},
      {"one statement each", statement_each, bind_each},
  };
  int sizes[] = {10000, 30000, 100000};
  for (int i = 0; i < 3 && i + 1 < argc; i++) sizes[i] = std::atoi(argv[i + 1]);
  char dir[] = "/tmp/loc_bench_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string path = std::string(dir) + "/bench.dsc";
  std::printf("| shape | n | locate s | exponent |\n|---|---|---|---|\n");
  int status = 0;
  int only = argc > 4 ? std::atoi(argv[4]) : -1;
  for (int which = 0; which < 2; which++) {
    if (only >= 0 && which != only) continue;
    const workload &w = workloads[which];
    double last = 0;
    for (int i = 0; i < 3; i++) {
      int n = sizes[i];
      std::ofstream(path) << w.description(n);
      fresh_run();
      if (qor_load_description(path.c_str(), quiet, nullptr) != 0) return 1;
      w.bind(n);
      auto start = clock_type::now();
      locate_sections();
      double t = std::chrono::duration<double>(clock_type::now() - start).count();
      int unplaced = unplaced_and_release();
      std::string exponent;
      if (i > 0 && last >= 1e-3 && t >= 1e-3) {
        char text[16];
        std::snprintf(text, sizeof text, "%.2f", std::log(t / last) / std::log(double(n) / sizes[i - 1]));
        exponent = text;
      }
      std::printf("| %s | %d | %.3f | %s |%s\n", w.name, n, t, exponent.c_str(),
                  unplaced ? (" " + std::to_string(unplaced) + " not placed").c_str() : "");
      std::fflush(stdout);
      if (unplaced) status = 1;
      last = t;
    }
  }
  std::remove(path.c_str());
  rmdir(dir);
  return status;
}
