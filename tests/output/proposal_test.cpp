/*
 * The software-part proposal on loaded descriptions whose clusters get
 * their members by hand.
 *   ProposalText.*   whole proposals: load modules, spaces, blocks, clusters
 *                    and every kind of member line
 *   ProposalAttr.*   the attribute line of a cluster
 *   ClusterOrder.*   which clusters a space mapping reaches, each once per mark
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "locate/layout_util.h"
#include "output/cluster_order.h"
#include "output/proposal.h"
#include "run/file_rec.h"
#include "run/run_exit.h"

namespace {

using strings = std::vector<std::string>;

// Chips rom (0), ram (0x10000) and regs (0x40000) on bus b; space lin over
// rom and ram, space io over regs; mode far over lin, mode near over ram.
const std::string target =
    "cpu {\n"
    "  amode far { attr Y0; map src = 0 size = 0x30000 dst = 0 space = lin; }\n"
    "  amode near { attr Y1; map src = 0 size = 0x8000 dst = 0x10000 space = lin; }\n"
    "  space lin { map src = 0 size = 0x20000 dst = 0 bus = b; }\n"
    "  space io { map src = 0 size = 0x100 dst = 0x40000 bus = b; }\n"
    "}\n"
    "memory {\n"
    "  chips rom size = 0x10000 attr = R;\n"
    "  chips ram size = 0x10000 attr = w;\n"
    "  chips regs size = 0x100 attr = w;\n"
    "  bus b { mem addr = 0 chips = rom; mem addr = 0x10000 chips = ram; mem addr = 0x40000 chips = regs; }\n"
    "}\n";

// A description loaded with the clusters' client data, released afterwards.
struct Loaded {
  // The client data is installed before the load, and later code in this file casts each cluster's
  // client pointer to cluster_udata. The software text goes inside a software block after the
  // shared target, and the load must return 0 with no messages.
  explicit Loaded(const std::string &software) {
    layouttest::install_cluster_data();
    modeltest::load_run r = modeltest::load(target + "software {\n" + software + "}\n");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.msgs, strings{});
  }
  // Releasing in the destructor means each case of the loop in LoadModules loads its own
  // description, with the previous one released when its Loaded goes out of scope.
  ~Loaded() { layouttest::release(); }
};

// The statement of that cluster the test picks.
qor_section *statement(const char *cluster, const std::function<bool(const qor_section *)> &pick) {
  // Sections are walked in description order and the first match wins. Sections without a cluster
  // (no sec_segm) are passed over.
  for (qor_section *r = qor_first_section(); r; r = qor_next_section(r))
    if (r->sec_segm && std::string(r->sec_segm->name) == cluster && pick(r)) return r;
  // When nothing matches, the test is marked failed but keeps running, and the caller gets
  // nullptr.
  ADD_FAILURE() << "no such statement in " << cluster;
  return nullptr;
}

std::function<bool(const qor_section *)> with_attr(u16 attr) {
  return [attr](const qor_section *r) { return r->attr == attr; };
}
std::function<bool(const qor_section *)> of_kind(int kind) {
  return [kind](const qor_section *r) { return qor_section_kind(r) == kind; };
}
std::function<bool(const qor_section *)> named(const char *pattern) {
  // A section without a pattern is never picked, so a null pattern is not compared.
  return [pattern](const qor_section *r) { return r->pattern && std::string(r->pattern) == pattern; };
}

// The flags are or-ed in, so any flags layouttest::bind already set are kept.
sect *bind(const char *name, qor_section *st, u32 size, u32 flags = 0) {
  sect *s = layouttest::bind(name, st, size);
  s->flags |= flags;
  return s;
}

// What proposal_write writes on the listing stream.
std::string proposal() {
  // Only the listing stream is swapped for a temporary file; the message stream is passed through
  // unchanged. The previous listing stream is put back after proposal_write.
  FILE *saved = run_exit.listing_stream, *listing = std::tmpfile();
  run_exit_set_streams(run_exit.msg_stream, listing);
  proposal_write();
  run_exit_set_streams(run_exit.msg_stream, saved);
  std::string text;
  // Writing leaves the position at the end of the file, so it must be rewound before the text can
  // be read back.
  std::rewind(listing);
  for (int c; (c = std::fgetc(listing)) != EOF;) text += static_cast<char>(c);
  std::fclose(listing);
  return text;
}

// Every expected proposal starts with head and ends with tail. In tail, the first brace closes
// layout and the second closes software.
const std::string head = "// Suggested software part:\n\nsoftware {\n\n";
const std::string tail = "\t}\n}\n\n";

// rom's cluster code has one far mode with a plain, a copy, a table and a fixed statement. ram's
// cluster data has a far mode with stack, two heaps and three reserved areas, and a near mode for
// selection b. spare has no statements.
const std::string layout =
    "  layout {\n"
    "    space lin {\n"
    "      block rom {\n"
    "        cluster code { amode far { section selection = x; copy; table; fixed addr = 0x100; } }\n"
    "        cluster spare;\n"
    "      }\n"
    "      block ram {\n"
    "        cluster data {\n"
    "          amode far { stack length = 0x100; heap; heap length = 0x80; reserved label = user_area length = 0x40;\n"
    "                      reserved addr = 0x10800 length = 0x20; reserved length = 0x10; }\n"
    "          amode near { section selection = b; }\n"
    "        }\n"
    "      }\n"
    "    }\n"
    "  }\n";

// Member lines follow the order of the binds. Each change of amode between consecutive members
// opens a new amode group, which is why data has far, near, far and near groups. Section names are
// padded to the next stop: "main;" gets 16 spaces to reach 21 characters, the 20-letter copy name
// fills 21 exactly, and the 25-letter name is padded to 31.
TEST(ProposalText, EveryKindOfMember) {
  Loaded d("  load_mod app start = _app_start;\n" + layout);
  qor_section *code = statement("code", with_attr(QOR_ATTR_X));
  bind("main", code, 0x24);
  bind("abcdefghijklmnopqrst", statement("code", with_attr(QOR_ATTR_COPY)), 8, SECT_IS_ROM_COPY);
  bind("table", statement("code", with_attr(QOR_ATTR_TABLE_STMT)), 0x14, SECT_TABLE);
  // The fixed statement gets a size of 0, yet the expected text still has its "fixed addr =
  // 0x100;" line.
  bind("fix", statement("code", of_kind(QOR_SK_FIXED)), 0);
  // Neither this absolute section nor the zero-size one below appears in the expected text.
  bind("abs", code, 4, SECT_ABSOLUTE);
  bind("empty", code, 0);
  bind("a_section_name_of_25_char", code, 4);

  qor_section *stack = statement("data", with_attr(QOR_ATTR_STACK_STMT));
  std::vector<qor_section *> heaps;
  // Heaps are found across the whole description; only cluster data has any. There must be exactly
  // two, taken in description order: the bare heap first, then the one declared with length 0x80.
  for (qor_section *r = qor_first_section(); r; r = qor_next_section(r))
    if (r->attr == QOR_ATTR_HEAP_STMT) heaps.push_back(r);
  ASSERT_EQ(heaps.size(), 2u);
  qor_section *heap = heaps[0], *heap_long = heaps[1];
  // A length read through a statement without one of its own.
  heap_long->flags |= QOR_SF_NO_LENGTH;
  qor_section *bss = statement("data", with_attr(QOR_ATTR_B));
  // Bound with 0x180 while its statement declares 0x100, this stack is expected as "stack
  // length=0x180;".
  bind("stack", stack, 0x180, SECT_STACK);
  bind("heap", heap, 0x200, SECT_HEAP);
  bind("user_area", statement("data", named("user_area")), 0x40, SECT_USER);
  // The reserved area with an address is still written even though it is bound absolute, as
  // "reserved addr=0x10800 leng=0x20;".
  bind("<reserved>", statement("data", of_kind(QOR_SK_RESERVED)), 0x20, SECT_ABSOLUTE);
  // The reserved area with neither address nor label does not appear in the expected text.
  bind("<reserved>", statement("data", of_kind(QOR_SK_LABEL)), 0x10, SECT_ABSOLUTE);
  bind("bss", bss, 0x30);
  // The second stack binding, marked SECT_SIZE_OPEN, comes after near's bss. It starts the second
  // far group and is expected as a bare "stack;".
  bind("stack", stack, 0x100, SECT_STACK | SECT_SIZE_OPEN);
  // Through QOR_SF_NO_LENGTH, this heap is expected as "heap length>0x80;", not with its bound
  // size of 0x300.
  bind("heap", heap_long, 0x300, SECT_HEAP);
  // This absolute near member is the only one after the far group. Its group keeps no lines and is
  // expected as the one-line "amode near;".
  bind("bss_abs", bss, 0x30, SECT_ABSOLUTE);

  EXPECT_EQ(proposal(),
            head +
                "\tload_mod app\tstart = _app_start;\n"
                "\n\tlayout {\n"
                "\t\tspace lin {\n"
                "\t\t\tblock rom {\n"
                "\t\t\t\tcluster code {\n"
                "\t\t\t\t\tattribute r;\n"
                "\t\t\t\t\tamode far {\n"
                "\t\t\t\t\t\tsection main;                \t//Length: 0x24\n"
                "\t\t\t\t\t\tcopy    abcdefghijklmnopqrst;\t//Length: 0x8\n"
                "\t\t\t\t\t\ttable;\n"
                "\t\t\t\t\t\tfixed addr = 0x100;\n"
                "\t\t\t\t\t\tsection a_section_name_of_25_char;     \t//Length: 0x4\n"
                "\t\t\t\t\t}\n"
                "\t\t\t\t}\n"
                "\t\t\t\tcluster spare;\n"
                "\t\t\t}\n"
                "\t\t\tblock ram {\n"
                "\t\t\t\tcluster data {\n"
                "\t\t\t\t\tattribute w;\n"
                "\t\t\t\t\tamode far {\n"
                "\t\t\t\t\t\tstack length=0x180;\n"
                "\t\t\t\t\t\theap;\n"
                "\t\t\t\t\t\treserved label=user_area length=0x40;\n"
                "\t\t\t\t\t\treserved addr=0x10800 leng=0x20;\n"
                "\t\t\t\t\t}\n"
                "\t\t\t\t\tamode near {\n"
                "\t\t\t\t\t\tsection bss;                 \t//Length: 0x30\n"
                "\t\t\t\t\t}\n"
                "\t\t\t\t\tamode far {\n"
                "\t\t\t\t\t\tstack;\n"
                "\t\t\t\t\t\theap length>0x80;\n"
                "\t\t\t\t\t}\n"
                "\t\t\t\t\tamode near;\n"
                "\t\t\t\t}\n"
                "\t\t\t}\n"
                "\t\t}\n" +
                tail);
  // After writing, every cluster's flags must be exactly CLUSTER_IN_PROPOSAL. This includes spare,
  // which has no members.
  for (qor_cluster *k = qor_first_cluster(); k; k = qor_next_cluster(k))
    EXPECT_EQ(static_cast<cluster_udata *>(k->client)->flags, CLUSTER_IN_PROPOSAL) << k->name;
}

// Without clusters of its own the description gets one per memory range;
// a cluster without members is written on one line.
const std::string default_layout =
    "\n\tlayout {\n"
    "\t\tspace io {\n"
    "\t\t\tblock regs {\n"
    "\t\t\t\tcluster regs;\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t\tspace lin {\n"
    "\t\t\tblock rom {\n"
    "\t\t\t\tcluster rom;\n"
    "\t\t\t}\n"
    "\t\t\tblock ram {\n"
    "\t\t\t\tcluster ram;\n"
    "\t\t\t}\n"
    "\t\t}\n";

TEST(ProposalText, LoadModules) {
  struct load_case {
    const char *what;
    std::string software;
    bool add_for_file;  // one more module, as the driver makes for an input file
    std::string lines;
  };
  // With no module declared, the default module with start __START is written. A module added for
  // an input file is never listed. Declared modules keep only their start clause; second's process
  // clause is dropped.
  const load_case cases[] = {
      {"none declared: the default module's start", "", false, "\tload_mod\tstart = __START;\n"},
      {"none declared, one made for a file", "", true, "\tload_mod\tstart = __START;\n"},
      {"two declared, one made for a file",
       "  load_mod first start = _first;\n  load_mod second process = 1, 2 start = _second;\n",
       true,
       "\tload_mod first\tstart = _first;\n\tload_mod second\tstart = _second;\n"},
  };
  for (const load_case &c : cases) {
    SCOPED_TRACE(c.what);
    Loaded d(c.software);
    if (c.add_for_file) {
      // An ASSERT inside the loop ends the whole test, not only this case.
      ASSERT_NE(qor_add_loadmod("m.out", 1), nullptr);
    }
    EXPECT_EQ(proposal(), head + c.lines + default_layout + tail);
  }
}

TEST(ProposalText, MembersThatCountForNothing) {
  // A reserved area without an address or label counts for nothing: its
  // cluster is written as one without members.
  Loaded d("  layout { space lin { block ram { cluster c { amode far { reserved length = 0x10; } } } } }\n");
  // Unlike the absolute binding in EveryKindOfMember, this section has no flags, and it still
  // counts for nothing.
  bind("<reserved>", statement("c", of_kind(QOR_SK_LABEL)), 0x10);
  EXPECT_EQ(proposal(), head +
                            "\tload_mod\tstart = __START;\n"
                            "\n\tlayout {\n"
                            "\t\tspace lin {\n"
                            "\t\t\tblock ram {\n"
                            "\t\t\t\tcluster c;\n"
                            "\t\t\t}\n"
                            "\t\t}\n" +
                            tail);
}

// As the expected lines show, bits 0 to 7 give w, r, none, b, x, g, i and f in that order. For
// example, 0x8412 has bits 1, 4, 10 and 15 set and gives only "rx". 0x0004 writes no line, while
// 0x0600 writes an attribute line with no letters.
TEST(ProposalAttr, OneLetterPerBitInItsOrder) {
  struct attr_case {
    u16 attr;
    const char *line;  // "" for none
  };
  const attr_case cases[] = {
      {0x0000, ""},
      {0x0004, ""},
      {0x0005, "\t\t\t\t\tattribute w;\n"},
      {0x00FF, "\t\t\t\t\tattribute wrbxgif;\n"},
      {0x00C0, "\t\t\t\t\tattribute if;\n"},
      {0x0600, "\t\t\t\t\tattribute ;\n"},
      {0x8412, "\t\t\t\t\tattribute rx;\n"},
  };
  Loaded d("  layout { space lin { block ram { cluster c { amode far { section selection = w; } } } } }\n");
  bind("data", statement("c", with_attr(QOR_ATTR_W)), 0x10);
  qor_cluster *c = qor_find_cluster("c");
  for (const attr_case &t : cases) {
    SCOPED_TRACE(t.attr);
    // The cluster's attribute is overwritten directly for each case; the loaded description is
    // left unchanged otherwise.
    c->attr = t.attr;
    // Each proposal run sets CLUSTER_IN_PROPOSAL, as EveryKindOfMember checks. Clearing the flags
    // starts every case from the same state.
    static_cast<cluster_udata *>(c->client)->flags = 0;
    EXPECT_EQ(proposal(), head +
                              "\tload_mod\tstart = __START;\n"
                              "\n\tlayout {\n"
                              "\t\tspace lin {\n"
                              "\t\t\tblock ram {\n"
                              "\t\t\t\tcluster c {\n" +
                              t.line +
                              "\t\t\t\t\tamode far {\n"
                              "\t\t\t\t\t\tsection data;                \t//Length: 0x10\n"
                              "\t\t\t\t\t}\n"
                              "\t\t\t\t}\n"
                              "\t\t\t}\n"
                              "\t\t}\n" +
                              tail);
  }
}

// The names of the clusters the space's mappings reach, per mapping.
strings reached(const char *space, u16 mark) {
  strings names;
  // The order is built fresh on each call, but the marks live in the clusters' client data. They
  // persist between calls, which is what the repeated visits in EveryBlockOfARangeOncePerMark rely
  // on.
  cluster_order order = cluster_order_build();
  for (const qor_mapping *m = qor_space_mappings(qor_find_space(space)); m; m = qor_next_mapping(m)) {
    // Each row starts with the mapping's name and a colon; an empty row means no cluster was
    // reached from that mapping.
    std::string row = std::string(qor_mapping_name_copy(m)) + ":";
    // Only clusters not yet carrying mark are passed to the lambda, and visiting sets the mark.
    // This is why the second visit with the same mark reaches nothing.
    cluster_order_visit(order, m, mark, [&](qor_cluster *k) { row += std::string(" ") + k->name; });
    names.push_back(row);
  }
  return names;
}

// A reference is returned so tests can assign marks directly.
u16 &flags_of(const char *cluster) { return static_cast<cluster_udata *>(qor_find_cluster(cluster)->client)->flags; }

TEST(ClusterOrder, EveryBlockOfARangeOncePerMark) {
  // Two blocks stand for ram: the clusters of both are reached from it.
  Loaded d(
      "  layout { space lin {\n"
      "    block ram { cluster a; cluster b; }\n"
      "    block rom { cluster c; }\n"
      "    block ram { cluster d; }\n"
      "  } }\n");
  // b already carries the map mark and d the proposal mark. The two marks are checked
  // independently.
  flags_of("b") = CLUSTER_IN_MAP;
  flags_of("d") = CLUSTER_IN_PROPOSAL;
  // Rows follow the space's mappings (rom before ram), not the order the blocks are declared. d is
  // skipped because it already has this mark.
  EXPECT_EQ(reached("lin", CLUSTER_IN_PROPOSAL), (strings{"rom: c", "ram: a b"}));
  EXPECT_EQ(reached("lin", CLUSTER_IN_PROPOSAL), (strings{"rom:", "ram:"}));
  // Under the other mark, b is skipped and d is reached, so each mark is tracked on its own.
  EXPECT_EQ(reached("lin", CLUSTER_IN_MAP), (strings{"rom: c", "ram: a d"}));
  // Visiting adds the mark to b's existing flag rather than replacing it.
  EXPECT_EQ(flags_of("b"), CLUSTER_IN_MAP | CLUSTER_IN_PROPOSAL);
  // io's mapping has no block in the layout, so its row is empty.
  EXPECT_EQ(reached("io", CLUSTER_IN_PROPOSAL), (strings{"regs:"}));
}

}  // namespace
