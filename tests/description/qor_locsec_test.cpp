// Test plan of binding object sections to the layout:
//   locsec-1.*: name patterns, relaxation of the attribute word, the masks
//   locsec-2.*: one binding worked through: statements, copy records, new records
//   locsec-3.*: W101, both "cannot be located" messages, the remembered stack
//   locsec-4.*: records made from clusters; absolute sections and their names
//   locsec-5.*: the indexed searches against the searches as defined (the
//               walks of locsec_walk.h), on generated layouts and requests
#include <random>

#include "description/qor_locsec.h"
#include "locsec_walk.h"
#include "qor_model_util.h"

namespace {

using strings = std::vector<std::string>;
using modeltest::E;
using modeltest::W;

// Only the last '*' acts as a wildcard, and an earlier one must match a literal '*': "a*b*c"
// rejects "axbyc" but accepts "a*bzc". The prefix and the suffix may share characters, so "ab*bc"
// accepts "abc". A null pattern or a null name never matches.
TEST(qor_locsec, name_match) {
  struct match_case {
    const char *pattern, *name;
    int want;
  };
  const match_case cases[] = {
      {"abc", "abc", 1},   {"abc", "abcd", 0},  {"*", "", 1},        {"*", "x", 1},
      {"ab*", "ab", 1},    {"ab*", "abx", 1},   {"ab*", "a", 0},     {"*bc", "bc", 1},
      {"*bc", "c", 0},     {"*bc", "abc", 1},   {"ab*bc", "abc", 1},  // prefix and suffix overlap
      {"ab*bc", "abbc", 1}, {"ab*bc", "abxc", 0}, {"a*b*c", "axbyc", 0}, {"a*b*c", "a*bzc", 1},  // the last "*" splits
      {nullptr, "x", 0},   {"x", nullptr, 0},
  };
  for (const match_case &c : cases)
    EXPECT_EQ(qor_name_match(c.pattern, c.name), c.want)
        << "locsec-1.1 " << (c.pattern ? c.pattern : "null") << " / " << (c.name ? c.name : "null");
}

// Each expected value is the next weaker attribute word, so several rows form a chain. For example
// 0x01F0 goes to 0x0170, then 0x0130, 0x0002, 0x0001 and finally 0x0000.
TEST(qor_locsec, relaxation) {
  struct relax_case {
    u16 attr, want;
  };
  // The loaded software part changes the order in which bits are dropped. With one named module
  // holding two process ids, 0x1020 loses 0x1000 first and keeps 0x20.
  modeltest::load("software { load_mod a process = 1, 2; }");  // two process ids: 0x20 stays
  const relax_case cases[] = {
      {0x1020, 0x0020}, {0x0020, 0x0000}, {0x7001, 0x0001}, {0x0081, 0x0001}, {0x0049, 0x0041},
      {0x0041, 0x0001}, {0x0010, 0x0002}, {0x0011, 0x0001}, {0x0013, 0x0001}, {0x0102, 0x0002},
      {0x0002, 0x0001}, {0x0001, 0x0000}, {0x0200, 0x0000}, {0x01F0, 0x0170}, {0x0170, 0x0130},
      {0x0130, 0x0002},
  };
  for (const relax_case &c : cases)
    EXPECT_EQ(qor_relax_attr(c.attr), c.want) << "locsec-1.2 " << std::hex << c.attr;
  // With a single process id the 0x20 bit goes first, so 0x1021 becomes 0x1001.
  modeltest::load("software { load_mod a process = 1; }");
  EXPECT_EQ(qor_relax_attr(0x1021), 0x1001) << "locsec-1.3 one process id: 0x20 goes first";
  // A module with no name is not counted, so 0x1021 again loses 0x1000 and becomes 0x0021.
  modeltest::load("software { load_mod process = 1; }");
  EXPECT_EQ(qor_relax_attr(0x1021), 0x0021) << "locsec-1.4 an unnamed module does not count";
}

TEST(qor_locsec, masks) {
  qor_section r;
  // Resetting to defaults between cases keeps masks and flags from one case out of the next.
  qor_section_defaults(&r);
  r.or_mask = 0x1;
  r.and_mask = 0xFFFD;
  // (0x2 & 0xFFFD) | 0x1 gives 0x1.
  EXPECT_EQ(qor_apply_attr_masks(&r, 0x2), 0x1) << "locsec-1.5";
  qor_section_defaults(&r);
  r.attr = 0x4083;
  r.flags = QOR_SF_SPECIAL;
  EXPECT_EQ(qor_apply_attr_masks(&r, 0x4000), 0x4003) << "locsec-1.6 a reserved request takes w, R and S";
  EXPECT_EQ(qor_apply_attr_masks(&r, 0x4001), 0x4001);
  r.flags |= QOR_SF_RESERVED_ADDR;
  EXPECT_EQ(qor_apply_attr_masks(&r, 0x4000), 0x4000) << "locsec-1.7 not from one reserved at an address";
}

// One mode, far, covers the whole space s, which is split between a rom block and a ram block. The
// rom cluster holds a selection statement and an unnamed copy statement; the ram cluster holds the
// ".data*" pattern. The three statements appear in the section list in that order.
const char *const bind_dsc = R"(
cpu {
  amode far { attr Y1; map src=0 size=0x10000 dst=0 space=s; }
  space s {
    map src=0 size=0x8000 dst=0 bus=m label=rom;
    map src=0x8000 size=0x8000 dst=0x8000 bus=m label=ram;
  }
}
memory {
  chips flash size=0x8000 attr=r;
  chips sram size=0x8000 attr=w;
  bus m { mem addr=0 chips=flash; mem addr=0x8000 chips=sram; }
}
software { layout { space s {
  block rom { cluster code { amode far { section selection = x; copy; } } }
  block ram { cluster data { amode far { section ".data*"; } } }
} } }
)";

TEST(qor_locsec, a_binding_worked_through) {
  modeltest::load_run r = modeltest::load(bind_dsc);
  ASSERT_EQ(r.msgs, strings{});
  ASSERT_EQ(modeltest::sections(), (strings{"1 <null> a10 f2 [1] code s -", "2 <null> a100 f0 [1] code s -",
                                           "3 .data* a0 f2 [1] data s -"}));
  // The ".data*" statement is the third record in the list.
  qor_section *data = qor_model.qor_section_list->next->next;
  // initialised data: the named statement, and a copy record made from the
  // unnamed copy statement (any mode, attribute word 0x102)
  EXPECT_EQ(qor_locate_section(".data1", 1, 0x41, nullptr), data) << "locsec-2.1";
  // Kept because the request for .data2 replaces data->pair with a newer copy record.
  qor_section *copy1 = data->pair;
  EXPECT_EQ(qor_locate_section(".data2", 1, 0x41, nullptr), data) << "locsec-2.2";
  // No statement matches .text as given, so a new record is made with the request's attribute
  // word. It is inserted right after the selection statement that served as its template.
  EXPECT_EQ(qor_locate_section(".text", 1, 0x10, nullptr)->attr, 0x10) << "locsec-2.3";
  EXPECT_EQ(modeltest::sections(), (strings{
                                       "1 <null> a10 f2 [1] code s -",
                                       "1 <null> a10 f1 [1] code s far",   // .text, after its template
                                       "2 <null> a100 f0 [1] code s -",
                                       "2 <null> a102 f1 [1] code s far",  // copy of .data2, newest first
                                       "2 <null> a102 f1 [1] code s far",  // copy of .data1
                                       "3 .data* a41 f2 [1] data s far",   // rewritten by the hit
                                   }))
      << "locsec-2.4";
  // Each new copy is inserted directly after the copy statement, so the newest copy comes first
  // and data->pair points at the copy for .data2.
  EXPECT_EQ(data->pair, qor_model.qor_section_list->next->next->next) << "locsec-2.5 the pair of the last request";
  EXPECT_EQ(copy1, qor_model.qor_section_list->next->next->next->next);
  // The third entry is the copy statement itself; it carries no QOR_SF_OBJECT flag.
  EXPECT_EQ(qor_model.qor_section_list->next->next->flags & QOR_SF_OBJECT, 0u)
      << "locsec-2.6 the copies follow their template, the copy statement";
  EXPECT_EQ(cpptest::messages, strings{});
}

TEST(qor_locsec, paired_attributes) {
  // The copy record of initialised data: w, S, x, i and 0x800 cleared, R and
  // the copy bit set, found through the unnamed copy statement.
  const char *dsc = R"(
cpu { amode far { attr Y1; map src=0 size=0x2000 dst=0 space=s; }
      space s { map src=0 size=0x1000 dst=0 bus=m label=rom; map src=0x1000 size=0x1000 dst=0x1000 bus=m label=ram; } }
memory { chips r size=0x2000 attr=w; bus m { mem addr=0 chips=r; } }
software { layout { space s {
  block rom { cluster code { amode far { copy; } } }
  block ram { cluster data { amode far { section "d"; } } }
} } }
)";
  struct pair_case {
    u16 attr, want;
  };
  const pair_case cases[] = {{0x0041, 0x0102}, {0x00E9, 0x01AA}, {0x0843, 0x0102}, {0x1041, 0x1102}};
  // The model is reloaded for each case, so every request finds the unnamed copy statement unused.
  // In the 0x1041 row the 0x1000 bit passes through to the copy as 0x1102.
  for (const pair_case &c : cases) {
    modeltest::load(dsc);
    qor_section *d = qor_locate_section("d", 1, c.attr, nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->pair, nullptr) << std::hex << c.attr;
    EXPECT_EQ(d->pair->attr, c.want) << "locsec-2.7 " << std::hex << c.attr;
    // The copy belongs to cluster code, where the copy statement stands, not to cluster data,
    // where "d" matched.
    EXPECT_EQ(d->pair->sec_segm, qor_find_cluster("code")) << std::hex << c.attr;
  }
}

// The cpu defines both far and near, but cluster c lists only far, so a request in near never
// matches its statements exactly.
const char *const modes_dsc = R"(
cpu {
  amode far { attr Y1; map src=0 size=0x10000 dst=0 space=s; }
  amode near { attr Y2; map src=0 size=0x8000 dst=0 space=s; }
  space s { map src=0 size=0x10000 dst=0 bus=m; }
}
memory { chips r size=0x10000 attr=w; bus m { mem addr=0 chips=r; } }
software { layout { space s { block r { cluster c {
  amode far { section "x"; stack length=0x100; }
} } } } }
)";

TEST(qor_locsec, w101_and_the_remembered_stack) {
  modeltest::load(modes_dsc);
  qor_section *x = qor_model.qor_section_list, *stack = x->next;
  qor_set_message_hook(cpptest::capture_message);
  // The request in mode 2 finds "x" only under far, which draws the warning. A new record in near,
  // in the same cluster, is returned instead of the statement.
  qor_section *made = qor_locate_section("x", 2, 0x1, nullptr);
  EXPECT_EQ(modeltest::texts(cpptest::messages), strings{W("Section 'x' should be defined in amode 'near', not amode 'far'")})
      << "locsec-3.1";
  ASSERT_NE(made, x);
  EXPECT_EQ(modeltest::section(made), "- <null> a1 f1 [2] c s near") << "locsec-3.1 a record of the cluster";
  cpptest::messages.clear();
  qor_section *area = qor_locate_section("stack", 2, 0x1000, nullptr);
  EXPECT_EQ(modeltest::texts(cpptest::messages),
            strings{W("Section 'stack' should be defined in amode 'near', not amode 'far'")})
      << "locsec-3.2";
  // The stack statement is the record remembered, not the new record returned for the request.
  EXPECT_EQ(qor_stack_record(), stack);
  EXPECT_EQ(modeltest::section(area), "- <null> a1000 f1 [2] c s near") << "locsec-3.2 the first request's attributes";
  u32 length = 0;
  // The length 0x100 comes from the stack statement's length=0x100, read through the remembered
  // record, although the returned record is a new one.
  EXPECT_EQ(qor_section_length(area, &length), 1) << "locsec-3.3 read through the remembered record";
  EXPECT_EQ(length, 0x100u);
  cpptest::messages.clear();
  // Strict mode is a global setting. It makes the request return the statement with its own far
  // mode and no warning, and it is switched back off so later tests are unaffected.
  qor_set_strict_amode(1);
  EXPECT_EQ(qor_locate_section("x", 2, 0x1, nullptr), x) << "locsec-3.4 strict: the record's mode";
  EXPECT_EQ(x->amode, qor_find_amode("far"));
  qor_set_strict_amode(0);
  EXPECT_EQ(cpptest::messages, strings{});
}

TEST(qor_locsec, cannot_be_located) {
  modeltest::load_run r = modeltest::load(R"(
cpu { amode far { attr Y1; map src=0 size=0x100 dst=0 space=s; } space s { map src=0 size=0x100 dst=0 bus=m; } }
memory { chips r size=0x100 attr=w; bus m { mem addr=0 chips=r; } }
software { layout { space s { block r { cluster c { amode zz { section "x"; } } } } } }
)");
  ASSERT_EQ(modeltest::texts(r.msgs), strings{E("Cannot find amode 'zz' in layout definition for cluster 'c'")});
  qor_set_message_hook(cpptest::capture_message);
  // Mode zz is not defined by the cpu, so nothing can be placed. 0x1 relaxes to 0x0 and both
  // attempts fail, which is why the message appears twice.
  EXPECT_EQ(qor_locate_section("x", 0, 0x1, nullptr), nullptr) << "locsec-3.5";
  EXPECT_EQ(modeltest::texts(cpptest::messages),
            (strings{E("Section 'x' cannot be located in segment 'c'"), E("Section 'x' cannot be located in segment 'c'")}))
      << "locsec-3.5 once per relaxation step";

  // The far mode reaches only 0x8000 to 0xFFFF, while cluster c lies in block lo at 0 to 0xFFF.
  // "x" therefore conflicts, and the new record goes to cluster d in block hi, which lists no
  // mode.
  modeltest::load(R"(
cpu {
  amode far { attr Y1; map src=0x8000 size=0x8000 dst=0x8000 space=s; }
  space s { map src=0 size=0x1000 dst=0 bus=m label=lo; map src=0x8000 size=0x8000 dst=0x8000 bus=m label=hi; }
}
memory { chips r size=0x10000 attr=w; bus m { mem addr=0 chips=r; } }
software { layout { space s { block lo { cluster c { amode far { section "x" odd; } } } block hi { cluster d; } } } }
)");
  qor_set_message_hook(cpptest::capture_message);
  qor_section *made = qor_locate_section("x", 1, 0x1, nullptr);
  EXPECT_EQ(modeltest::texts(cpptest::messages),
            strings{W("Section 'x' cannot be located in segment 'c' due to an addressing mode conflict")})
      << "locsec-3.6";
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(modeltest::section(made), "- <null> a1 f1 [1] d s far") << "locsec-4.1 a cluster that lists no mode";
  // none of the failed candidate's fields reach the new record
  EXPECT_EQ(made->odd, 0u) << "locsec-4.2";
  EXPECT_EQ(made->allowed, 0xFFFF);
  EXPECT_EQ(made->and_mask, 0xFFFF);
  EXPECT_EQ(made->or_mask, 0);
  EXPECT_EQ(made->pair, nullptr);
  EXPECT_FALSE(qor_number_present(&made->page));
  EXPECT_EQ(made, qor_model.qor_section_list) << "locsec-4.3 without a template: at the front";
}

// Only 0 to 0xFFF is mapped, so 0x2000 in the last request lies outside every cluster.
TEST(qor_locsec, absolute_sections) {
  modeltest::load(R"(
cpu { amode far { attr Y1; map src=0 size=0x1000 dst=0 space=s; } space s { map src=0 size=0x1000 dst=0 bus=m; } }
memory { chips r size=0x1000 attr=w; bus m { mem addr=0 chips=r; } }
software { layout { space s { block r { cluster c { amode far { section "abs_*" selection = w; } } } } } }
)");
  qor_section *statement = qor_model.qor_section_list;
  I3E_NUMBER at;
  qor_num_store(&at, 0x100);
  // With an address given, the pattern statement itself is returned, for each of the two names it
  // matches.
  EXPECT_EQ(qor_locate_section("abs_x", 1, 0x1, &at), statement) << "locsec-4.4";
  EXPECT_STREQ(statement->pattern, "abs_*") << "locsec-4.4 a statement keeps its pattern";
  qor_num_store(&at, 0x200);
  EXPECT_EQ(qor_locate_section("abs_y", 1, 0x1, &at), statement) << "locsec-4.5";
  qor_num_store(&at, 0x300);
  // No statement selects 0x2, so a record flagged QOR_SF_OBJECT is made and named after the
  // section. A later request without an address finds it through that name.
  qor_section *made = qor_locate_section("zz", 1, 0x2, &at);
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->pattern, "zz") << "locsec-4.6 a new record takes the section's name";
  EXPECT_EQ(made->flags, QOR_SF_OBJECT);
  EXPECT_EQ(qor_locate_section("zz", 1, 0x2, nullptr), made) << "locsec-4.7 and is found by it";
  qor_num_store(&at, 0x2000);
  EXPECT_EQ(qor_locate_section("yy", 1, 0x2, &at), nullptr) << "locsec-4.8 an address outside every cluster";
}

// ---- generated layouts ----

struct generated {
  std::string dsc;
  struct request {
    std::string name;      // empty: none
    u16 mode, attr;
    int address;           // -1: none
  };
  std::vector<request> requests;
};

// The generator always emits the far and near modes and adds a zero mode in about one run of
// three. Each block gets one or two clusters c<n>, each with one or two mode groups holding up to
// three random statements. A block may also get a cluster d<n> that lists no mode. The 120
// requests drawn afterwards mix names, modes 0 to 2, attribute bits and addresses.
generated generate(std::mt19937 &rng) {
  const char *statements[] = {
      "section \"n1\";", "section \"n2\" attr = w;", "section \"p*\";", "section \"*q\";", "section \"n3\" odd;",
      "section selection = w;", "section selection = R;", "section selection = x;", "section selection = i;",
      "copy;", "copy \"n2\";", "stack length = 0x10;", "heap;", "table;", "section \"n1\" attr = -w;",
  };
  const char *groups[] = {"far", "near", "far, near", "zero"};
  generated g;
  bool zero = rng() % 3 == 0;
  g.dsc = "cpu {\n  amode far { attr Y1; map src=0 size=0x10000 dst=0 space=s; }\n"
          "  amode near { attr Y2; map src=0 size=0x1000 dst=0 space=s; }\n";
  if (zero) g.dsc += "  amode zero { attr Y0; map src=0x8000 size=0x8000 dst=0x8000 space=s; }\n";
  g.dsc += "  space s { map src=0 size=0x1000 dst=0 bus=m label=lo; map src=0x8000 size=0x8000 dst=0x8000 bus=m label=hi; }\n}\n"
           "memory { chips r size=0x1000 attr=w; chips f size=0x8000 attr=r;"
           " bus m { mem addr=0 chips=r; mem addr=0x8000 chips=f; } }\n"
           "software { load_mod app process = 1; layout { space s {\n";
  int cluster = 0;
  for (const char *block : {"lo", "hi"}) {
    g.dsc += std::string("  block ") + block + " {\n";
    // k starts at 0 or 1, giving two clusters or one.
    for (int k = int(rng() % 2); k < 2; k++) {
      g.dsc += "    cluster c" + std::to_string(cluster++) + " {";
      for (int n = 1 + int(rng() % 2); n > 0; n--) {
        // The "zero" group is drawn only when that mode was declared.
        g.dsc += std::string(" amode ") + groups[rng() % (zero ? 4 : 3)] + " {";
        for (int s = int(rng() % 4); s > 0; s--) g.dsc += std::string(" ") + statements[rng() % std::size(statements)];
        g.dsc += " }";
      }
      g.dsc += " }\n";
    }
    if (rng() % 2) g.dsc += "    cluster d" + std::to_string(cluster++) + ";\n";
    g.dsc += "  }\n";
  }
  g.dsc += "} } }\n";
  // The empty name stands for a request with no name. "pa" and "p" match "p*", "zq" and "q" match
  // "*q", and "zz" matches no statement.
  const char *names[] = {"", "n1", "n2", "n3", "pa", "p", "zq", "q", "zz"};
  const u16 bits[] = {0x1, 0x2, 0x10, 0x40, 0x8, 0x20, 0x80, 0x100, 0x1000, 0x2000, 0x8000};
  for (int k = 0; k < 120; k++) {
    generated::request q;
    q.name = names[rng() % std::size(names)];
    q.mode = u16(rng() % 3);
    q.attr = 0;
    // One to three bits are ORed in; the same bit may be drawn twice.
    for (int b = int(rng() % 3); b >= 0; b--) q.attr |= bits[rng() % std::size(bits)];
    int a = int(rng() % 4);
    // 0x100 lies in block lo and 0x9000 in block hi. Half the requests carry no address.
    q.address = a == 0 ? 0x100 : a == 1 ? 0x9000 : -1;
    g.requests.push_back(q);
  }
  return g;
}

// A record with the mode item it was fitted through, its odd field and its copy record.
std::string shown(const qor_section *r) {
  if (!r) return "null";
  std::string s = modeltest::section(r) + " odd" + std::to_string(r->odd);
  // The mode item is shown by its source address, so the two searches must also agree on which
  // mapping a record was fitted through.
  if (r->mode_mapping) s += " item@" + modeltest::hex(r->mode_mapping->src);
  if (r->pair) s += " pair{" + modeltest::section(r->pair) + "}";
  return s;
}

std::string remembered(const char *what, const qor_section *r) {
  return std::string(what) + " " + (r ? modeltest::section(r) : "-");
}

// The requests bound by the indexed searches, or by the walks: each answer,
// the messages, the records afterwards, and the records W101 remembered.
strings bind_all(const cpptest::scratch &dir, const generated &g, bool walk) {
  // Both runs reload the same files into a fresh model, so the indexed searches and the walks
  // start from identical records.
  modeltest::load_files_in(dir, {{"t.dsc", g.dsc}});
  qor_set_message_hook(cpptest::capture_message);
  // A new walker per call, so its remembered stack and heap records start empty, matching a
  // freshly loaded model.
  locsec_walk::walker walker;
  strings out;
  for (const generated::request &q : g.requests) {
    I3E_NUMBER at;
    // The stored value is passed on only when the address is not negative.
    qor_num_store(&at, q.address);
    const char *name = q.name.empty() ? nullptr : q.name.c_str();
    const I3E_NUMBER *address = q.address < 0 ? nullptr : &at;
    out.push_back(shown(walk ? walker.locate(name, q.mode, q.attr, address)
                             : qor_locate_section(name, q.mode, q.attr, address)));
  }
  for (const std::string &m : cpptest::messages) out.push_back(m);
  for (const qor_section *r = qor_model.qor_section_list; r; r = r->next) out.push_back(shown(r));
  out.push_back(remembered("stack", walk ? walker.stack_record : qor_stack_record()));
  out.push_back(remembered("heap", walk ? walker.heap_record : qor_heap_record()));
  return out;
}

TEST(qor_locsec, indexed_searches_agree_with_the_walks) {
  // The fixed seed makes every round reproducible. The failure message prints the generated
  // description that disagreed.
  std::mt19937 rng(3);
  cpptest::scratch dir;
  size_t messages = 0;
  for (int round = 0; round < 150; round++) {
    generated g = generate(rng);
    strings fast = bind_all(dir, g, false), walk = bind_all(dir, g, true);
    ASSERT_EQ(fast, walk) << "locsec-5.1 round " << round << "\n" << g.dsc;
    // Sums the transcript lengths, so the final check proves that at least something was compared.
    messages += fast.size();
  }
  EXPECT_GT(messages, 0u);
}

// Enough patterns that the index of pattern texts grows several times: exact
// names, prefixes of several lengths, names asked for that match nothing.
TEST(qor_locsec, indexed_searches_agree_with_the_walks_over_many_patterns) {
  generated g;
  g.dsc = "cpu {\n  amode far { attr Y1; map src=0 size=0x10000 dst=0 space=s; }\n"
          "  space s { map src=0 size=0x1000 dst=0 bus=m label=lo; }\n}\n"
          "memory { chips r size=0x1000 attr=w; bus m { mem addr=0 chips=r; } }\n"
          "software { load_mod app process = 1; layout { space s {\n  block lo {\n    cluster c { amode far {";
  // 300 exact names s0 to s299, plus a prefix pattern t<k>* for every k that is a multiple of 3.
  for (int k = 0; k < 300; k++) {
    g.dsc += " section \"s" + std::to_string(k) + "\";";
    if (k % 3 == 0) g.dsc += " section \"t" + std::to_string(k) + "*\";";
  }
  g.dsc += " } }\n  }\n} } }\n";
  // k steps by 7 up to 315, so names from s301 on match nothing. "t<k>x" and "t<k>" match only
  // when k is a multiple of 3, for example k=21, because '*' may match an empty rest. For k=7 both
  // miss.
  for (int k = 0; k < 320; k += 7)
    for (const std::string &name : {"s" + std::to_string(k), "t" + std::to_string(k) + "x", "t" + std::to_string(k)})
      g.requests.push_back({name, 1, 0x1, -1});
  cpptest::scratch dir;
  strings fast = bind_all(dir, g, false), walk = bind_all(dir, g, true);
  EXPECT_EQ(fast, walk);
  EXPECT_GT(fast.size(), 300u);
}

} // namespace
