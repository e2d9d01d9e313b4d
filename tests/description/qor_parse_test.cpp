// Test plan of the description grammar (through the real preprocessor and lexer):
//   parse-1.*: the clean fixture: every statement and the records it fills
//   parse-2.*: each error rule and inserted token: exact text and line
//   parse-3.*: target part: templates, repeated names, chips, fields, expressions
//   parse-4.*: software part: load modules, attributes, statements, groups, hide scopes
//   parse-5.*: stops always leave a counted error; the nodes a failed parse
//              leaves are freed by the run's reset
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cpp_test_util.h"
#include "description/cpp_input.h"
#include "description/qor_group.h"
#include "description/qor_lex.h"
#include "description/qor_model.h"
#include "description/qor_parse.h"
#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_var.h"

namespace {

struct parse_run {
  int result;
  std::vector<std::string> msgs;  // "<severity> <file>: <text>"
};

void fresh_model() {
  cpptest::reset();
  i3e_mufom_init(sizeof(MUFOM), nullptr, 0, nullptr, nullptr);
}

// Parses dir/top (dir becomes the working directory meanwhile).
parse_run parse_in(const std::string &dir, const std::string &top) {
  char here[4096];
  if (!getcwd(here, sizeof here)) here[0] = 0;
  EXPECT_EQ(chdir(dir.c_str()), 0) << dir;
  qor_set_message_hook(cpptest::capture_message);
  FILE *f = qor_find_file(top.c_str());
  EXPECT_NE(f, nullptr) << top;
  qor_cpp_set_finder(qor_find_file);
  qor_cpp_start(top.c_str(), top.c_str(), f, 0);
  qor_init_keywords();
  int result = qor_parse();
  qor_cpp_finish();
  EXPECT_EQ(chdir(here), 0);
  parse_run r{result, cpptest::messages};
  cpptest::messages.clear();
  return r;
}

parse_run parse(const std::string &text) {
  fresh_model();
  cpptest::scratch s;
  s.write("t.dsc", text);
  return parse_in(s.dir, "t.dsc");
}

unsigned long long value(const I3E_NUMBER &n) {
  unsigned long long v = 0;
  int len = n.kind == I3E_NUM_SHORT ? 1 : n.kind & 15;
  for (int i = 8 - len; i < 8; i++) v = v << 8 | n.value[i];
  return v;
}

std::string names(const qor_name_node *rows) {
  std::string s;
  for (const qor_name_node *r = rows; r; r = r->next) {
    if (!s.empty()) s += ",";
    for (const qor_name_node *p = r; p; p = p->next_parallel) s += (p == r ? "" : "|") + std::string(p->name);
  }
  return s;
}

std::vector<qor_section *> sections() {
  std::vector<qor_section *> v;
  for (qor_section *r = qor_model.qor_section_list; r; r = r->next) v.push_back(r);
  return v;
}

std::vector<qor_cluster *> clusters() {
  std::vector<qor_cluster *> v;
  for (qor_cluster *k = qor_model.qor_cluster_list; k; k = k->next) v.push_back(k);
  return v;
}

std::string err(const std::string &text) { return "2 t.dsc: " + text; }

TEST(QorParse, CleanFixtureTargetPart) {
  fresh_model();
  parse_run r = parse_in(QAVEN_FIXTURES "/dsc", "clean.dsc");
  EXPECT_EQ(r.result, 0);
  EXPECT_TRUE(r.msgs.empty()) << r.msgs.front();
  EXPECT_EQ(reporter.qor_error_count, 0);
  // amodes near and far from one definition, in name order, each with its own mapping
  qor_amode *far = qor_model.qor_amode_list, *near = far ? far->next : nullptr;
  ASSERT_NE(near, nullptr);
  EXPECT_STREQ(far->name, "far");
  EXPECT_STREQ(near->name, "near");
  EXPECT_EQ(near->next, nullptr);
  for (qor_amode *m : {far, near}) {
    EXPECT_EQ(m->mau, 16);
    EXPECT_EQ(m->index, 3);
    ASSERT_NE(m->mappings, nullptr);
    EXPECT_EQ(m->mappings->kind, QOR_KIND_SPACE);
    EXPECT_STREQ(m->mappings->target_name, "linear");
    EXPECT_STREQ(m->mappings->name, "nearmap");
    EXPECT_EQ(value(m->mappings->size), 0x10000u);
    EXPECT_EQ(value(m->mappings->dst), 0x20u);
  }
  EXPECT_NE(far->mappings, near->mappings);
  // the space's mappings in source order
  ASSERT_NE(qor_model.qor_space_list, nullptr);
  EXPECT_STREQ(qor_model.qor_space_list->name, "linear");
  EXPECT_EQ(qor_model.qor_space_list->mau, 8);
  qor_mapping *m1 = qor_model.qor_space_list->mappings;
  ASSERT_NE(m1, nullptr);
  ASSERT_NE(m1->next, nullptr);
  EXPECT_EQ(value(m1->src), 0x1000u);
  EXPECT_EQ(m1->kind, QOR_KIND_AMODE_ALIGN);
  EXPECT_STREQ(m1->target_name, "near");
  EXPECT_EQ(value(m1->align), 4u);
  EXPECT_TRUE(qor_number_present(&m1->dst));  // "dst = boot": destination 0
  EXPECT_EQ(value(m1->dst), 0u);
  qor_mapping *m2 = m1->next;
  EXPECT_EQ(value(m2->src), 0x2000u);
  EXPECT_EQ(m2->kind, QOR_KIND_BUS);
  EXPECT_EQ(names(m2->target_rows), "ebus");
  EXPECT_EQ(value(m2->page), 0x100u);
  EXPECT_STREQ(parser.qor_regsfr_name, "regfile.def");
  // chips in definition order
  std::vector<std::string> chip_names;
  for (qor_chip *c = qor_model.qor_chip_list; c; c = c->next) chip_names.push_back(c->name);
  EXPECT_EQ(chip_names, (std::vector<std::string>{"rom1", "rom2", "ram1"}));
  qor_chip *rom2 = qor_model.qor_chip_list->next, *ram1 = rom2->next;
  EXPECT_EQ(rom2->size, 0x10000u);
  EXPECT_EQ(rom2->attr, QOR_ATTR_R);
  EXPECT_EQ(ram1->size, 0x8000u);
  EXPECT_EQ(ram1->attr, QOR_ATTR_W | QOR_ATTR_S);
  // the bus: width, its mem row list and its parallel bus mapping
  ASSERT_NE(qor_model.qor_bus_list, nullptr);
  EXPECT_STREQ(qor_model.qor_bus_list->name, "ebus");
  EXPECT_EQ(qor_model.qor_bus_list->width, 16);
  ASSERT_NE(qor_model.qor_bus_list->chips, nullptr);
  EXPECT_EQ(qor_model.qor_bus_list->chips->kind, QOR_KIND_CHIPS);
  EXPECT_EQ(names(qor_model.qor_bus_list->chips->target_rows), "rom1|rom2,ram1");
  EXPECT_EQ(qor_model.qor_bus_list->chips->flags, QOR_MAP_PARALLEL);
  ASSERT_NE(qor_model.qor_bus_list->mappings, nullptr);
  EXPECT_EQ(names(qor_model.qor_bus_list->mappings->target_rows), "ibus|jbus");
  EXPECT_EQ(qor_model.qor_bus_list->mappings->flags, QOR_MAP_PARALLEL);
  EXPECT_EQ(value(qor_model.qor_bus_list->mappings->src), 0x100000u);
}

TEST(QorParse, CleanFixtureSoftwarePart) {
  fresh_model();
  parse_run r = parse_in(QAVEN_FIXTURES "/dsc", "clean.dsc");
  ASSERT_EQ(r.result, 0);
  // load modules
  qor_loadmod *app = qor_model.qor_loadmod_list;
  ASSERT_NE(app, nullptr);
  EXPECT_STREQ(app->name, "app");
  EXPECT_STREQ(app->start, "_start");
  ASSERT_EQ(app->pid_count, 3u);
  EXPECT_EQ(app->pids[0], 1u);
  EXPECT_EQ(app->pids[2], 3u);
  ASSERT_NE(app->next, nullptr);
  EXPECT_EQ(app->next->name, nullptr);
  EXPECT_STREQ(app->next->start, "table");
  EXPECT_EQ(app->next->pid_count, 0u);
  // the section statements of cluster code, in order
  struct want_section {
    const char *pattern;
    u16 attr;
    u32 flags;
  } want[] = {
      {".text", 0, 0},        {".data", 0x100, 0},     {nullptr, 0x100, 0},    {nullptr, 0x81, 0x14},
      {nullptr, 0x2, 0x2C},   {"res1", 0x4080, 0},     {nullptr, 0x1081, 0},   {nullptr, 0x2081, 0},
      {nullptr, 0x8082, 0},   {"lab1", 0x4080, 0x4},   {"too big", 0x1, 0x84}, {nullptr, 0x40, 0},
  };
  std::vector<qor_section *> s = sections();
  ASSERT_EQ(s.size(), std::size(want));
  for (size_t i = 0; i < s.size(); i++) {
    EXPECT_STREQ(s[i]->pattern, want[i].pattern) << i;
    EXPECT_EQ(s[i]->attr, want[i].attr) << i;
    EXPECT_EQ(s[i]->flags, want[i].flags) << i;
    EXPECT_STREQ(qor_section_noted(s[i]).cluster_name, "code") << i;
    EXPECT_STREQ(qor_section_noted(s[i]).space_name, "linear") << i;
  }
  // amode group members carry the group's list, which continues with far
  EXPECT_EQ(names(qor_section_noted(s[0]).amode_rows), "near,far");
  EXPECT_EQ(qor_section_noted(s[11]).amode_rows, nullptr);
  // .text: attribute masks, alignment, address, odd; the group attribute is not kept
  EXPECT_EQ(s[0]->or_mask, QOR_ATTR_X);
  EXPECT_EQ(s[0]->and_mask, 0xFFFF);
  EXPECT_EQ(s[0]->align, 2);
  EXPECT_EQ(value(s[0]->addr), 0x100u);
  EXPECT_EQ(s[0]->odd, 1u);
  EXPECT_EQ(s[0]->group, nullptr);
  EXPECT_EQ(value(s[3]->addr), 0x8000u);
  EXPECT_EQ(value(s[5]->length), 0x10u);
  EXPECT_EQ(value(s[6]->length), 0x400u);
  EXPECT_EQ(value(s[6]->page), 0x1000u);
  EXPECT_STREQ(s[8]->group, "g3");
  EXPECT_EQ(value(s[9]->addr), 0x200u);
  EXPECT_TRUE(qor_number_present(&s[9]->length));
  EXPECT_EQ(s[11]->allowed, 0xFFFD);
  // assert (_end - 4 + 2 < 0x10000): right-nested sum under "<"
  EXPR *c = s[10]->condition;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->op.kind, I3E_OP_LT);
  EXPECT_EQ(value(c->op.b->num), 0x10000u);
  EXPR *sum = c->op.a;
  EXPECT_EQ(sum->op.kind, I3E_OP_SUB);
  MUFOM *end = i3e_name_find("_end");
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(sum->op.a->op.kind, end->letter_code);
  EXPECT_EQ(sum->op.a->op.index, end->index);
  EXPECT_EQ(sum->op.b->op.kind, I3E_OP_ADD);
  EXPECT_EQ(value(sum->op.b->op.a->num), 4u);
  // the layout's cluster chain
  struct want_cluster {
    const char *name;
    u32 kind;
    u16 flags;
  } wk[] = {{"code", 0, 3}, {"c1", 0, 0}, {"c2", 0, 0}, {nullptr, 1, 0}, {nullptr, 2, 0}, {nullptr, 3, 0},
            {nullptr, 3, 0}, {nullptr, 6, 0}, {nullptr, 6, 0}, {"blab", 4, 0}, {nullptr, 5, 0}};
  std::vector<qor_cluster *> k = clusters();
  ASSERT_EQ(k.size(), std::size(wk));
  for (size_t i = 0; i < k.size(); i++) {
    EXPECT_STREQ(k[i]->name, wk[i].name) << i;
    EXPECT_EQ(k[i]->kind, wk[i].kind) << i;
    EXPECT_EQ(k[i]->flags, wk[i].flags) << i;
  }
  EXPECT_STREQ(k[0]->space_name, "linear");
  EXPECT_STREQ(k[0]->range_name, "rom");
  EXPECT_EQ(k[0]->attr, QOR_ATTR_W);
  EXPECT_EQ(names(k[0]->amode_rows), "near,far");
  EXPECT_EQ(value(k[3]->size_value->num), 0x10u);
  EXPECT_EQ(value(k[4]->addr_value->num), 0x9000u);
  EXPECT_EQ(value(k[5]->size_value->num), 0x20u);
  EXPECT_EQ(k[6]->size_value, nullptr);
  // groups
  EXPR *g1 = qor_group_addr("g1"), *g2 = qor_group_page("g2");
  ASSERT_NE(g1, nullptr);
  ASSERT_NE(g2, nullptr);
  EXPECT_EQ(value(g1->num), 0x100u);
  EXPECT_EQ(value(g2->num), 2u);
  i3e_expr_free(g1);
  i3e_expr_free(g2);
}

TEST(QorParse, BundledExampleParsesClean) {
  // the description that `make demo` shows: cpu part included, macros expanded
  fresh_model();
  parse_run r = parse_in(QAVEN_FIXTURES "/../../examples", "tri.dsc");
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.msgs, std::vector<std::string>{});
  ASSERT_NE(qor_model.qor_chip_list, nullptr);
  EXPECT_STREQ(qor_model.qor_chip_list->name, "pflash");
  EXPECT_EQ(qor_model.qor_chip_list->size, 0x200000u);
}

TEST(QorParse, CleanFixtureHideRules) {
  fresh_model();
  ASSERT_EQ(parse_in(QAVEN_FIXTURES "/dsc", "clean.dsc").result, 0);
  ASSERT_EQ(qor_selection_count(), 2u);
  qor_section rec{};
  rec.amode = qor_model.qor_amode_list->next;  // near
  u32 rule = 99, crit = 99;
  // rule 0 keys on amode near: its criteria in order
  ASSERT_EQ(qor_selection_match(0, &rule, &crit, ".text", 0, &rec), 1);
  EXPECT_EQ(rule, 0u);
  EXPECT_EQ(crit, 0u);
  ASSERT_EQ(qor_selection_match(0, &rule, &crit, "other", QOR_ATTR_X, &rec), 1);
  EXPECT_EQ(crit, 1u);
  ASSERT_EQ(qor_selection_match(0, &rule, &crit, "other", 0, &rec), 1);
  EXPECT_EQ(crit, 2u);
  // rule 1 was written in block rom after the cluster: it keys on the block, not on amode near
  EXPECT_EQ(qor_selection_match(1, &rule, &crit, "other", QOR_ATTR_X, &rec), 0);
  qor_mapping rom{};
  rom.name = const_cast<char *>("rom");
  qor_cluster cl{};
  cl.mappings = &rom;
  rec.sec_segm = &cl;
  ASSERT_EQ(qor_selection_match(1, &rule, &crit, "other", QOR_ATTR_X, &rec), 1);
  EXPECT_EQ(rule, 1u);
}

struct error_case {
  const char *id;
  const char *text;
  std::vector<std::string> msgs;  // texts of the errors, in order
  int result = 0;                 // of the parse: 1 when it stopped
};

TEST(QorParse, ErrorRules) {
  const error_case cases[] = {
      {"parse-2.1", "\n}", {"Cannot synchronize any more line 2"}, 1},
      {"parse-2.2", "cpu {\n @ }", {"Illegal character '@' at line 2"}},
      {"parse-2.3", "cpu { foo }", {"Unknown keyword 'foo' at line 1"}},
      {"parse-2.4", "memory { \"quoted\" }", {"Unknown keyword 'quoted' at line 1"}},
      {"parse-2.5", "cpu { space s { mau 8\n map src = 0; } }", {"Inserted ';' at line 2"}},
      {"parse-2.6", "software {\n load_mod start = main;\ncpu { }", {"Inserted '}' at line 3"}},
      {"parse-2.7", "cpu { space s mau 8; } }", {"Inserted '{' at line 1"}},
      {"parse-2.8", "cpu { chips c size 16; }", {"Inserted '=' at line 1"}},
      {"parse-2.9", "cpu { space a b { mau 8; } }", {"Inserted ',' at line 1"}},
      {"parse-2.10", "0x10", {"Illegal identifier at line 1"}},
      {"parse-2.11", "software { layout { foo } }", {"Unknown identifier 'foo' at line 1"}},
      {"parse-2.12", "software { layout { space s { @ } } }", {"Illegal character '@' at line 1"}},
      {"parse-2.13", "software { layout { space s { block b {\n12 } } } }", {"Unknown identifier '12' at line 2"}},
      {"parse-2.14", "software { layout { space s { block b { cluster c { amode a { foo } } } } } }",
       {"Unknown identifier 'foo' at line 1"}},
      {"parse-2.15", "software { layout { space s { block b { cluster c { amode a { } } } } } }", {}},
      {"parse-2.16", "software { load_mod m foo; }", {"Unknown keyword 'foo' at line 1"}},
      {"parse-2.17", "software { load_mod m @; }", {"Illegal character '@' at line 1"}},
      {"parse-2.18", "software { @ }", {"Illegal character '@' at line 1"}},
      {"parse-2.19", "cpu { space s { mau = 8; } } }",
       {"Illegal character '=' at line 1", "Cannot synchronize any more line 1"}, 1},
      // A state that may still shift takes no reduction on a token it has no
      // entry for: the error is found there, before an optional "{" or "=" is
      // inserted. After "cpu" only "{", a name, an item keyword or "}" have
      // entries; recovery pops to the first state, where the error token makes
      // a part: E8, the parse stops.
      {"parse-2.20", "cpu ; }", {"Cannot synchronize any more line 1"}, 1},
      {"parse-2.21", "cpu 5 }", {"Cannot synchronize any more line 1"}, 1},
      // after "process" only "=" or the start of an expression: recovery pops to
      // the load module's items (E4 with ")"), ")" is discarded and ";" ends the module
      {"parse-2.22", "software { load_mod process ) ; }", {"Illegal character ')' at line 1"}},
      // after "layout" only "{", a name, "space" or "}": recovery pops to the
      // software items (E4 with ";"), ";" is discarded, "}" closes the part
      {"parse-2.23", "cpu { }\nsoftware { layout ; }", {"Illegal character ';' at line 2"}},
      // a chip size without its value: recovery pops to the target items
      {"parse-2.24", "cpu { chips c size ; }", {"Illegal character ';' at line 1"}},
      // a start label without its name: the items of module m take the error, ";" ends it
      {"parse-2.25", "software { load_mod m start ; }", {"Illegal character ';' at line 1"}},
  };
  for (const auto &c : cases) {
    parse_run r = parse(c.text);
    std::vector<std::string> want;
    for (const auto &m : c.msgs) want.push_back(err(m));
    EXPECT_EQ(r.msgs, want) << c.id;
    EXPECT_EQ(r.result, c.result) << c.id;
  }
}

TEST(QorParse, TruncatedParseIsAnError) {
  // a stray "}" stops the parse at once
  EXPECT_EQ(parse("cpu { }\n}\nsoftware { }").result, 1);
  // an expression nested beyond the parser stack: counted, not a clean load
  std::string deep = "cpu { space s { mau " + std::string(600, '(') + "8" + std::string(600, ')') + "; } }";
  parse_run r = parse(deep);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.msgs, (std::vector<std::string>{err("Cannot synchronize any more line 1")}));
  EXPECT_EQ(reporter.qor_error_count, 1);
}

TEST(QorParse, NodesLeftByAFailedParseGoWithTheRunReset) {
  // parse-5.1: the clean parse gives every number's node back
  parse("cpu { space s { mau 8; } }");
  EXPECT_EQ(i3e_expr_live(), 0u) << "parse-5.1";
  // parse-5.2: a missing ';' is put in after "mau 8", and the recovery then
  // reads past 9 10 11 12 without a rule to hand them to: their nodes stay
  parse("cpu { space s { mau 8 9 10 11 12; } }");
  EXPECT_EQ(i3e_expr_live(), 4u) << "parse-5.2";
  // parse-5.3: the run's reset frees them, and a parse after it starts from none
  run_reset();
  EXPECT_EQ(i3e_expr_live(), 0u) << "parse-5.3";
  parse_run r = parse("cpu { space s { mau (1 + 3) * 4; } }");
  EXPECT_EQ(r.msgs, std::vector<std::string>{});
  EXPECT_EQ(i3e_expr_live(), 0u) << "parse-5.3";
}

TEST(QorParse, TargetTemplatesAndRepeatedNames) {
  parse_run r = parse(
      "cpu {\n"
      " amode a, b { mau 16; map src = 0 size = 1 space = s; }\n"
      " amode a { mau 8; }\n"
      " space s { map src = 0x10 size = 1 dst = 1 bus = x; map src = 0x20 size = 1 dst = 2 bus = x; }\n"
      " space s { map src = 0x10 size = 1 dst = 3 bus = x; map src = 0 size = 1 dst = 4 bus = x; }\n"
      " chips c1, c2 size = 0x10000 attr = rw;\n"
      " chips c3 mau 16 attr Y;\n"
      "}\n");
  EXPECT_EQ(r.msgs, (std::vector<std::string>{err("Conflicting attributes RW at line 6\t "),
                                               err("Inserted '=' at line 7"), err("Inserted '=' at line 7"),
                                               err("Unknown attribute 'Y' at line 7")}));
  // two records for a: the later after the earlier; a and b have their own mapping copies
  std::vector<std::string> modes;
  for (qor_amode *m = qor_model.qor_amode_list; m; m = m->next) modes.push_back(std::string(m->name) + ":" + std::to_string(m->mau));
  EXPECT_EQ(modes, (std::vector<std::string>{"a:16", "a:8", "b:16"}));
  EXPECT_NE(qor_model.qor_amode_list->mappings, qor_model.qor_amode_list->next->next->mappings);
  // one space s: the merge of both, later items first on equal addresses
  ASSERT_NE(qor_model.qor_space_list, nullptr);
  EXPECT_EQ(qor_model.qor_space_list->next, nullptr);
  std::vector<unsigned long long> dst;
  for (qor_mapping *m = qor_model.qor_space_list->mappings; m; m = m->next) dst.push_back(value(m->dst));
  EXPECT_EQ(dst, (std::vector<unsigned long long>{4, 3, 1, 2}));
  // chips: both names get the template's values; R is dropped by the conflict
  qor_chip *c1 = qor_model.qor_chip_list, *c2 = c1->next;
  EXPECT_EQ(c1->size, 65536u);
  EXPECT_EQ(c2->size, 65536u);
  EXPECT_EQ(c1->attr, QOR_ATTR_W);
  EXPECT_EQ(c2->attr, QOR_ATTR_W);
  EXPECT_EQ(c2->next->mau, 16);
}

// Repeated space definitions of generated descriptions: each space's list
// is what merging each definition's sorted items into the list by a walk
// gives (a later definition's items before the earlier ones on an equal
// address). Each item is known by its destination; several names to a
// definition, a name twice in one, definitions without items.
TEST(QorParse, RepeatedSpacesMergeAsTheWalk) {
  struct item {
    unsigned src, dst;
  };
  using list = std::vector<item>;
  auto walk_merge = [](const list &a, const list &b) {
    list out;
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) out.push_back(b[j].src < a[i].src ? b[j++] : a[i++]);
    out.insert(out.end(), a.begin() + long(i), a.end());
    out.insert(out.end(), b.begin() + long(j), b.end());
    return out;
  };
  std::mt19937 rng(30);
  for (int round = 0; round < 60; round++) {
    std::string text = "cpu {\n";
    std::map<std::string, list> expected;
    unsigned dst = 1;
    for (int def = 1 + int(rng() % 40); def > 0; def--) {
      std::vector<std::string> names;
      for (int n = 1 + int(rng() % 3); n > 0; n--) names.push_back("s" + std::to_string(rng() % 4));
      list items;
      text += " space";
      for (size_t n = 0; n < names.size(); n++) text += (n ? ", " : " ") + names[n];
      text += " { mau 8;";
      for (int k = int(rng() % 6); k > 0; k--) {
        item i{unsigned(rng() % 5) * 0x10, dst++};
        items.push_back(i);
        text += " map src=" + std::to_string(i.src) + " size=1 dst=" + std::to_string(i.dst) + " bus=b;";
      }
      text += " }\n";
      std::stable_sort(items.begin(), items.end(), [](const item &a, const item &b) { return a.src < b.src; });
      for (const std::string &n : names) {
        auto it = expected.find(n);
        if (it == expected.end()) expected[n] = items;
        else it->second = walk_merge(items, it->second);
      }
    }
    text += "}\n";
    SCOPED_TRACE("parse-3.40 round " + std::to_string(round) + "\n" + text);
    parse_run r = parse(text);
    ASSERT_EQ(r.msgs, std::vector<std::string>{});
    std::map<std::string, list> got;
    for (qor_space *sp = qor_model.qor_space_list; sp; sp = sp->next) {
      list &l = got[sp->name];
      for (qor_mapping *m = sp->mappings; m; m = m->next) l.push_back({unsigned(value(m->src)), unsigned(value(m->dst))});
    }
    ASSERT_EQ(got.size(), expected.size());
    for (const auto &[name, want] : expected) {
      std::string w, g;
      for (const item &i : want) w += std::to_string(i.src) + ":" + std::to_string(i.dst) + " ";
      for (const item &i : got[name]) g += std::to_string(i.src) + ":" + std::to_string(i.dst) + " ";
      ASSERT_EQ(g, w) << name;
    }
  }
}

TEST(QorParse, MapFieldChecks) {
  parse_run r = parse(
      "cpu { space s {\n"
      " map src = 1 size = -1 dst = 0 bus = x;\n"
      " map src = 2 size = 0xFFFFFFFFFFFFFFFF page = 3000 bus = x;\n"
      " map src = 3 size = 1 page = 0 align = 8 amode = a;\n"
      "} chips c size = -5; }");
  EXPECT_EQ(r.msgs, (std::vector<std::string>{err("Negative size in map definition at line 2"),
                                               err("Negative size in map definition at line 3"),
                                               err("Page size must be a power of 2 at line 3"),
                                               err("Negative size in chips definition at line 5")}));
  qor_mapping *m = qor_model.qor_space_list->mappings;
  EXPECT_EQ(value(m->size), 0u);
  EXPECT_EQ(value(m->next->page), 0x1000u);
  EXPECT_EQ(value(m->next->next->page), 0u);
  EXPECT_EQ(m->next->next->kind, QOR_KIND_AMODE_ALIGN);  // align wins over a later amode
  EXPECT_EQ(qor_model.qor_chip_list->size, 0u);
}

TEST(QorParse, ChipSizeMustFitItsField) {
  // a chip size is a 32-bit field: a larger value is reported, never cut to its low bits
  struct chip_case {
    const char *id, *items;
    unsigned long long want_size;
    bool refused;
  } cases[] = {
      {"parse-3.30", "size = 0xFFFFFFFF", 0xFFFFFFFFull, false},
      {"parse-3.31", "size = 4G - 1", 0xFFFFFFFFull, false},
      {"parse-3.32", "size = 0x100000000", 0, true},
      {"parse-3.33", "size = 4G", 0, true},
      {"parse-3.34", "size = 0x10000 size = 0x1FFFFFFFF", 0, true},  // not 0x10000, not 0xFFFFFFFF
      {"parse-3.35", "size = 0x7FFFFFFFFFFFFFFF", 0, true},
      {"parse-3.36", "size = 0x100000000 size = 0x20", 0x20, true},  // a later valid size counts
  };
  for (const auto &c : cases) {
    parse_run r = parse(std::string("cpu {\nchips c1, c2 ") + c.items + "; }");
    std::vector<std::string> want;
    if (c.refused) want.push_back(err("Too large size in chips definition at line 2"));
    EXPECT_EQ(r.msgs, want) << c.id;
    EXPECT_EQ(reporter.qor_error_count, c.refused ? 1 : 0) << c.id;
    ASSERT_NE(qor_model.qor_chip_list, nullptr) << c.id;
    ASSERT_NE(qor_model.qor_chip_list->next, nullptr) << c.id;
    EXPECT_EQ(qor_model.qor_chip_list->size, c.want_size) << c.id;
    EXPECT_EQ(qor_model.qor_chip_list->next->size, c.want_size) << c.id;  // the copy carries the same value
  }
}

TEST(QorParse, Expressions) {
  struct expr_case {
    const char *id, *expr;
    unsigned long long want;
  } cases[] = {
      {"parse-3.1", "2+3 * 4", 14},        {"parse-3.2", "1<<32", 0},         {"parse-3.3", "1<<31", 0x80000000},
      {"parse-3.4", "7&&8", 0},          {"parse-3.5", "7&&5", 1},          {"parse-3.6", "!0", 1},
      {"parse-3.7", "10-4-3", 3},        {"parse-3.8", "(1+2)*3", 9},       {"parse-3.9", "-1", ~0ull},
      {"parse-3.10", "~0 == -1", 1},     {"parse-3.11", "0||0", 0},         {"parse-3.12", "4||0", 1},
      {"parse-3.13", "7/0", 0},          {"parse-3.14", "17%5", 2},         {"parse-3.15", "6&3|8^1", 11},
      {"parse-3.16", "2<=2", 1},         {"parse-3.17", "3>=4", 0},         {"parse-3.18", "1<2 != 0", 1},
      {"parse-3.19", "0x100>>4", 0x10},  {"parse-3.20", "8>>40", 0},
      {"parse-3.21", "0x8000000000000000/-1", 0x8000000000000000ull},
  };
  for (const auto &c : cases) {
    parse_run r = parse(std::string("cpu { space s { map src = ") + c.expr + " bus = x; } }");
    EXPECT_TRUE(r.msgs.empty()) << c.id;
    ASSERT_NE(qor_model.qor_space_list, nullptr) << c.id;
    EXPECT_EQ(value(qor_model.qor_space_list->mappings->src), c.want) << c.id;
  }
}

TEST(QorParse, TopLevelWords) {
  EXPECT_TRUE(parse("stray words \"here\"").msgs.empty());
  EXPECT_EQ(parse("7").msgs, (std::vector<std::string>{err("Illegal identifier at line 1")}));
}

TEST(QorParse, InclusionReadsTheNamedFile) {
  fresh_model();
  cpptest::scratch s;
  s.write("t.dsc", "cpu inner.cpu\nsoftware { load_mod m start = s; }\n");
  s.write("inner.cpu", "cpu { amode z { mau 8; } }\n");
  parse_run r = parse_in(s.dir, "t.dsc");
  EXPECT_EQ(r.result, 0);
  EXPECT_TRUE(r.msgs.empty()) << r.msgs.front();
  ASSERT_NE(qor_model.qor_amode_list, nullptr);
  EXPECT_STREQ(qor_model.qor_amode_list->name, "z");
  ASSERT_NE(qor_model.qor_loadmod_list, nullptr);
  EXPECT_STREQ(qor_model.qor_loadmod_list->name, "m");
}

std::vector<qor_section *> parse_sections(const std::string &items) {
  parse("software { layout { space s { block b { cluster c {\n" + items + "\n} } } } }");
  return sections();
}

TEST(QorParse, SectionAttributes) {
  std::vector<qor_section *> s = parse_sections(
      "section a attr = w-R; section b attr = 3; section c align = 16; section d align = 0;");
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0]->or_mask, 0x0001);
  EXPECT_EQ(s[0]->and_mask, 0xFFFD);
  EXPECT_EQ(s[1]->align, 3);
  EXPECT_EQ(s[2]->align, 4);
  EXPECT_EQ(s[3]->align, 0);

  parse_run r = parse("software { layout { space s { block b { cluster c {\nsection a align = 6;\n"
                      "section n attr = n;\nhide selection = r;\n} } } } }");
  EXPECT_EQ(r.msgs, (std::vector<std::string>{err("Alignment must be power of 2 at line 2"),
                                               err("Wrong attribute 'n' at line 3"), err("Wrong attribute 'n' at line 3"),
                                               err("Wrong attribute 'r' at line 4"), err("Wrong attribute 'r' at line 4")}));
  s = sections();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0]->align, 1);           // counts as 2
  EXPECT_EQ(s[1]->or_mask, QOR_ATTR_N);  // still applied
}

TEST(QorParse, ReservedAndCopyStatements) {
  std::vector<qor_section *> s = parse_sections(
      "amode m { reserved length = 8; reserved length = 8 addr = 0x10; reserved; copy; }");
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0]->flags, 0x4u);
  EXPECT_EQ(s[1]->flags, 0x44u);
  EXPECT_EQ(s[2]->flags, 0xCu);
  EXPECT_TRUE(qor_number_present(&s[2]->length));
  EXPECT_EQ(value(s[2]->length), 0u);
  EXPECT_EQ(s[3]->attr, 0x100);
  EXPECT_EQ(s[3]->pattern, nullptr);
  EXPECT_FALSE(qor_number_present(&s[0]->addr));
  EXPECT_FALSE(qor_number_present(&s[3]->page));
}

TEST(QorParse, AmodeGroupsOfACluster) {
  std::vector<qor_section *> s = parse_sections("amode a { section s1; } amode b { attr w; section s2; }");
  ASSERT_EQ(s.size(), 2u);
  ASSERT_EQ(qor_model.qor_cluster_list->kind, 0u);
  EXPECT_EQ(names(qor_model.qor_cluster_list->amode_rows), "a,b");
  EXPECT_EQ(qor_model.qor_cluster_list->attr, QOR_ATTR_W);
  EXPECT_EQ(names(qor_section_noted(s[0]).amode_rows), "a,b");
  EXPECT_EQ(names(qor_section_noted(s[1]).amode_rows), "b");
  // an empty group and "amode x;" still name their modes, with no message
  parse_run r = parse("software { layout { space s { block b { cluster c { amode a { } amode x; } } } } }");
  EXPECT_TRUE(r.msgs.empty());
  EXPECT_EQ(names(qor_model.qor_cluster_list->amode_rows), "a,x");
  EXPECT_EQ(qor_model.qor_section_list, nullptr);
}

TEST(QorParse, AssertSumNestsToTheRight) {
  std::vector<qor_section *> s = parse_sections("assert (a - 4 + 2 == .addr, x);");
  ASSERT_EQ(s.size(), 1u);
  EXPR *c = s[0]->condition;
  EXPECT_EQ(c->op.kind, I3E_OP_EQ);
  EXPECT_EQ(c->op.a->op.kind, I3E_OP_SUB);               // a - (...)
  EXPECT_EQ(c->op.a->op.b->op.kind, I3E_OP_ADD);         // 4 + 2
  EXPECT_EQ(value(c->op.a->op.b->op.b->num), 2u);
  MUFOM *addr = i3e_name_find("@@addr");
  ASSERT_NE(addr, nullptr);
  EXPECT_EQ(c->op.b->op.var, addr);
}

TEST(QorParse, LoadModules) {
  parse_run r = parse("software { load_mod m process = 4, 5, 6 start = stack; load_mod n process = 1 process = 9, 8; }");
  EXPECT_TRUE(r.msgs.empty());
  qor_loadmod *m = qor_model.qor_loadmod_list;
  ASSERT_EQ(m->pid_count, 3u);
  EXPECT_EQ(m->pids[1], 5u);
  EXPECT_STREQ(m->start, "stack");
  ASSERT_EQ(m->next->pid_count, 2u);  // each process item replaces the table
  EXPECT_EQ(m->next->pids[0], 9u);
}

TEST(QorParse, BlockOfOnlyGroupAndHideKeepsItsName) {
  parse_run r = parse("software { layout { space s { block b { group g addr = 1; hide section = x; } } } }");
  EXPECT_TRUE(r.msgs.empty());
  ASSERT_NE(qor_model.qor_cluster_list, nullptr);
  EXPECT_EQ(qor_model.qor_cluster_list->kind, 0u);
  EXPECT_EQ(qor_model.qor_cluster_list->flags, QOR_CF_SPACE | QOR_CF_GROUP);
  EXPECT_STREQ(qor_model.qor_cluster_list->range_name, "b");
  EXPECT_STREQ(qor_model.qor_cluster_list->space_name, "s");
}

const char *const contiguous_and_overlay =
    "software { layout { space s { block b { cluster c {\n"
    "contiguous addr = 0x10 { section a; }\noverlay { section b; label l; } } } } } }";
const std::vector<u32> group_flags = {0x104, 0, 0x404, 0x304, 0x200, 0x204, 0x404};

std::vector<u32> section_flags() {
  std::vector<u32> flags;
  for (qor_section *s : sections()) flags.push_back(s->flags);
  return flags;
}

TEST(QorParse, ContiguousAndOverlayAreRefused) {
  parse_run r = parse(contiguous_and_overlay);
  EXPECT_EQ(r.msgs, (std::vector<std::string>{err("No support for contiguous keyword (line 2)"),
                                               err("No support for overlay keyword (line 3)")}));
  EXPECT_EQ(section_flags(), group_flags);
}

// With a support word set the groups are taken without a message, and
// built alike.
TEST(QorParse, ASupportWordTakesTheGroups) {
  fresh_model();
  qor_set_mode(1);
  cpptest::scratch s;
  s.write("t.dsc", contiguous_and_overlay);
  parse_run r = parse_in(s.dir, "t.dsc");
  EXPECT_TRUE(r.msgs.empty());
  EXPECT_EQ(section_flags(), group_flags);
}

}  // namespace
