/*
 * Placement records and the placement list.
 *   PlaceNew.*    classes, kinds, sizes, addresses and the derived values
 *   PlaceOrder.*  the record order; the keyed sort of long groups against the plain one
 *   PlaceDsc.*    on a loaded description: pseudo sections, groups of
 *                 statements and their copies, estimates, release, mapped
 *                 and end addresses
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout_util.h"
#include "locate/write_back.h"
#include "locate/place.h"
#include "run/file_rec.h"
#include "sections/qd_group.h"
#include "support/alloc.h"
#include "support/mmi.h"
#include "support/strbuf.h"

namespace {

using strings = std::vector<std::string>;

// Sections made by a test, freed with it.
struct Sections {
  std::vector<sect *> made;
  // Each name was copied with alloc_text and goes with std::free before its section; for a null
  // name std::free does nothing.
  ~Sections() {
    for (sect *s : made) {
      std::free(s->name);
      sect_free(s);
    }
  }
  // The name is copied, or left null for a null argument; mau is 8 and the size is 0x10 unless one
  // is given.
  sect *make(const char *name, u32 size = 0x10) {
    sect *s = sect_new(1);
    s->name = name ? alloc_text(name) : nullptr;
    s->mau = 8;
    s->size = size;
    made.push_back(s);
    return s;
  }
};

// Every case puts the section at 0x2000 with a bit offset of 3. Only the fixed classes report that
// address. A record that needs no memory reports a count of 0 but keeps the offset 3, and free
// records report 0 with no offset. Kinds: W with R is read-only, W alone is writable, neither is
// any, and an absolute section is any whatever its type.
TEST(PlaceNew, ClassesKindsAndAddresses) {
  struct new_case {
    const char *id;
    u16 type;
    u32 flags;
    u32 size;
    int kind, cls, fixed, needs;
    u64 address;
    u64 record_size = 0;  // 0: the section's size
  };
  // The last two cases store the same 32-bit size u32(-0x30). With SECT_STACK the record's size is
  // its magnitude 0x30; without it the value stands as 0xFFFFFFD0.
  const new_case cases[] = {
      {"w and R: read-only", SECT_TYPE_W | SECT_TYPE_R, 0, 0x10, MEM_KIND_READ_ONLY, PLACE_CLASS_FREE, 0, 1,
       0},
      {"w: writable", SECT_TYPE_W, 0, 0x10, MEM_KIND_WRITABLE, PLACE_CLASS_FREE, 0, 1, 0},
      {"neither: any", SECT_TYPE_X, 0, 0x10, MEM_KIND_ANY, PLACE_CLASS_FREE, 0, 1, 0},
      {"absolute: any kind whatever its type", SECT_TYPE_R, SECT_ABSOLUTE, 0x10, MEM_KIND_ANY,
       PLACE_CLASS_ABSOLUTE, 1, 1, 0x2000},
      {"absolute overlay", SECT_TYPE_W, SECT_ABSOLUTE | SECT_INIT_OVERLAY, 0x10, MEM_KIND_ANY,
       PLACE_CLASS_OVERLAY, 1, 1, 0x2000},
      {"needs no memory", SECT_TYPE_W, SECT_NOT_ALLOCATED | SECT_ABSOLUTE, 0x10, MEM_KIND_ANY,
       PLACE_CLASS_NO_MEMORY, 0, 0, 0},
      {"a stack of negative length counts by its magnitude", SECT_TYPE_W, SECT_STACK, u32(-0x30),
       MEM_KIND_WRITABLE, PLACE_CLASS_FREE, 0, 1, 0, 0x30},
      {"a module's size of 2^32 - 0x30 is that large", SECT_TYPE_W, 0, u32(-0x30), MEM_KIND_WRITABLE,
       PLACE_CLASS_FREE, 0, 1, 0, 0xFFFFFFD0},
  };
  Sections ss;
  for (const new_case &c : cases) {
    sect *s = ss.make("x", c.size);
    s->type = c.type;
    s->flags |= c.flags;
    i3e_num_set_ulong(0x2000, &s->addr[0]);
    s->bit_off[0] = 3;
    place *r = place_new(s, nullptr);
    EXPECT_EQ(r->kind, c.kind) << c.id;
    EXPECT_EQ(place_class(r), c.cls) << c.id;
    EXPECT_EQ(place_fixed(r), c.fixed) << c.id;
    EXPECT_EQ(place_needs_memory(r), c.needs) << c.id;
    EXPECT_EQ(place_address(r).count, c.address) << c.id;
    EXPECT_EQ(place_address(r).bits, c.fixed || !c.needs ? 3 : 0) << c.id;
    // A record_size of 0 means the record's size is expected to equal the section's.
    EXPECT_EQ(place_size(r), c.record_size ? c.record_size : c.size) << c.id;
    EXPECT_EQ(place_located(r), 0) << c.id;
    place_free(r);
  }
}

TEST(PlaceNew, ALargeSizeScaledToTheModesMau) {
  // Scaled by 8 / 16 the size halves; 8 x 0x40000000 does not fit 32 bits.
  Sections ss;
  sect *s = ss.make("x", 0x40000000);
  amode_entry *wide = amode_entry_new("w", 16, nullptr, 0, 0, 16);
  // The conversion mode is set by a call that takes no record, so it is put back to 0 right after
  // the record is made. At mode 2, with a 16-bit mode, the 8-bit section of 0x40000000 is rescaled
  // to mau 16 and size 0x20000000.
  place_set_mau_convert_mode(2);
  place *r = place_new(s, wide);
  place_set_mau_convert_mode(0);
  EXPECT_EQ(s->mau, 16);
  EXPECT_EQ(s->size, 0x20000000u);
  EXPECT_EQ(place_size(r), 0x20000000u);
  place_free(r);
  delete wide;
}

// Alignment is 2 raised to the exponent, capped at 2^63 from exponent 63 on, so 64 and 200 also
// give 2^63. odd sets the offset to 1, and with exponent 0 it also raises the alignment to 2.
TEST(PlaceNew, DerivedValues) {
  Sections ss;
  struct align_case {
    u16 exponent;
    u32 odd;
    u64 alignment, offset;
  };
  const align_case aligns[] = {{0, 0, 1, 0},
                               {0, 1, 2, 1},
                               {4, 0, 16, 0},
                               {4, 1, 16, 1},
                               {63, 0, u64(1) << 63, 0},
                               {64, 0, u64(1) << 63, 0},
                               {200, 1, u64(1) << 63, 1}};
  for (const align_case &a : aligns) {
    sect *s = ss.make("x");
    s->align = a.exponent;
    s->odd = a.odd;
    place *r = place_new(s, nullptr);
    EXPECT_EQ(place_alignment(r), a.alignment) << a.exponent << " odd " << a.odd;
    EXPECT_EQ(place_alignment_offset(r), a.offset) << a.exponent << " odd " << a.odd;
    place_free(r);
  }
  // A section with no name reads back as "unknown". Resetting drops the size 0x80 set on the
  // record, returning to the section's 0x40, and clears SECT_SIZE_OPEN.
  sect *s = ss.make(nullptr);
  s->flags |= SECT_SIZE_OPEN | SECT_IS_ROM_COPY;
  place *r = place_new(s, nullptr);
  EXPECT_STREQ(place_name(r), "unknown");
  EXPECT_EQ(place_size_from_description(r), 1);
  EXPECT_EQ(place_init_data(r), 1);
  EXPECT_EQ(place_page_group(r), nullptr);
  s->size = 0x40;
  place_set_size(r, 0x80);
  place_reset_size(r);
  EXPECT_EQ(place_size(r), 0x40u);
  EXPECT_EQ(s->flags & SECT_SIZE_OPEN, 0u);
  place_free(r);
  // A null record answers with defaults: mau 8 for the address, and 1 for fixed, reported and
  // needs memory.
  EXPECT_EQ(place_address(nullptr).mau, 8);
  EXPECT_EQ(place_fixed(nullptr), 1);
  EXPECT_EQ(place_reported(nullptr), 1);
  EXPECT_EQ(place_needs_memory(nullptr), 1);
}

// Each case is compared both ways and must give opposite signs. Keys shown: the smaller estimate;
// P last and N first, with P outweighing N; a size from the description last; the larger
// alignment; the smaller size read as signed, so u32(-1) counts as -1; and names by unsigned
// bytes, so "z" precedes 0xE9. Two records both sized by the description compare equal even with
// different alignment and size.
TEST(PlaceOrder, TheRecordOrder) {
  Sections ss;
  struct field {
    const char *name;
    u16 type;
    bool open;   // size from the description
    u16 align;
    u32 size;
    u64 estimate;
  };
  struct order_case {
    const char *id;
    field a, b;
    int want;  // sign of place_compare(a, b)
  };
  const order_case cases[] = {
      {"smaller estimate first", {"b", 0, false, 0, 0x10, 0x100}, {"a", 0, false, 0, 0x10, 0x200}, -1},
      {"p last", {"a", SECT_TYPE_P, false, 0, 0x10, 0x100}, {"b", 0, false, 0, 0x10, 0x100}, 1},
      {"n first", {"b", SECT_TYPE_N, false, 0, 0x10, 0x100}, {"a", 0, false, 0, 0x10, 0x100}, -1},
      {"p over n",
       {"a", SECT_TYPE_P | SECT_TYPE_N, false, 0, 0x10, 0x100},
       {"b", SECT_TYPE_N, false, 0, 0x10, 0x100},
       1},
      {"sized by the description last", {"a", 0, true, 0, 0x10, 0x100}, {"b", 0, false, 0, 0x10, 0x100}, 1},
      {"the larger alignment first", {"b", 0, false, 3, 0x10, 0x100}, {"a", 0, false, 2, 0x10, 0x100}, -1},
      {"both sized by the description: equal",
       {"b", 0, true, 3, 0x20, 0x100},
       {"a", 0, true, 2, 0x10, 0x100},
       0},
      {"smaller size first", {"b", 0, false, 0, 0x10, 0x100}, {"a", 0, false, 0, 0x20, 0x100}, -1},
      {"a negative size is smaller", {"b", 0, false, 0, u32(-1), 0x100}, {"a", 0, false, 0, 0x20, 0x100}, -1},
      {"names in byte order", {"a", 0, false, 0, 0x10, 0x100}, {"b", 0, false, 0, 0x10, 0x100}, -1},
      {"byte order is unsigned", {"z", 0, false, 0, 0x10, 0x100}, {"\xe9", 0, false, 0, 0x10, 0x100}, -1},
      {"without a name: equal", {nullptr, 0, false, 0, 0x10, 0x100}, {"b", 0, false, 0, 0x10, 0x100}, 0},
  };
  auto make = [&](const field &f) {
    sect *s = ss.make(f.name, f.size);
    s->type = f.type;
    s->align = f.align;
    if (f.open) s->flags |= SECT_SIZE_OPEN;
    place *r = place_new(s, nullptr);
    // The estimate is given by hand, with the flag marking it as set.
    r->estimated = true;
    r->estimate = f.estimate;
    return r;
  };
  for (const order_case &c : cases) {
    place *a = make(c.a), *b = make(c.b);
    int got = place_compare(a, b);
    EXPECT_EQ(got < 0 ? -1 : got > 0 ? 1 : 0, c.want) << c.id;
    int back = place_compare(b, a);
    EXPECT_EQ(back < 0 ? -1 : back > 0 ? 1 : 0, -c.want) << c.id << " (reversed)";
    place_free(a);
    place_free(b);
  }
}

// The keyed sort of long groups against the plain sort of the records: the
// same order, ties (records sized by the description, missing names) included.
TEST(PlaceOrder, KeyedSortGivesThePlainSortsOrder) {
  Sections ss;
  const char *const names[] = {"a", "b", "\xe9", nullptr};
  // A fixed seed for a linear congruential step keeps the records the same on every run; each draw
  // takes seed >> 33 modulo n.
  u64 seed = 21;
  auto next = [&seed](u32 n) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return u32(seed >> 33) % n;
  };
  for (u32 n : {2u, 15u, 16u, 17u, 300u}) {
    VECTOR *plain = vec_create(n), *keyed = vec_create(n);
    std::vector<place *> made;
    for (u32 i = 0; i < n; i++) {
      // Names come from four choices, null included, so equal and missing names both occur; sizes
      // are 0x10, 0x20 or 0x30.
      sect *s = ss.make(names[next(4)], 0x10 * (1 + next(3)));
      // P about one time in three; otherwise a second draw picks N or no type.
      s->type = next(3) == 0 ? SECT_TYPE_P : next(2) ? SECT_TYPE_N : 0;
      s->align = u16(next(3));
      if (next(4) == 0) s->flags |= SECT_SIZE_OPEN;
      place *r = place_new(s, nullptr);
      r->estimated = true;
      r->estimate = 0x100 * (1 + next(2));
      made.push_back(r);
      vec_append(plain, r);
      vec_append(keyed, r);
    }
    // Both vectors hold the same records in the same insertion order, so the keyed sort must match
    // the plain one pointer by pointer, ties included.
    vec_sort(plain, vec_compare_as<place, place_compare>);
    place_sort_records(keyed);
    for (u32 i = 0; i < n; i++)
      EXPECT_EQ(vec_at<place>(keyed, i), vec_at<place>(plain, i)) << n << " records, " << i;
    for (place *r : made) place_free(r);
    vec_destroy(plain);
    vec_destroy(keyed);
  }
}

// Cluster c holds one, two, a reserved area at 0x40 of length 0x10 and an assertion under mode
// near (span 0x1000), and three under mode rest (span 0x900). Mode wide has mau 16 and a span of
// 0x800; these spans feed the estimates below.
const char *const layout_dsc = R"(
cpu {
  amode near { attr Y1; map src=0 size=0x1000 dst=0 space=lin; }
  amode wide { attr Y2; mau 16; map src=0 size=0x800 dst=0 space=lin; }
  amode rest { attr Y3; map src=0 size=0x900 dst=0 space=lin; }
  space lin { map src=0 size=0x1000 dst=0 bus=b; }
}
memory { chips ram size=0x1000 attr=w; bus b { mem addr=0 chips=ram; } }
software { layout { space lin { block ram { cluster c { amode near {
  section one;
  section two;
  reserved addr=0x40 length=0x10;
  assert (1 < 2, "fits");
} amode rest { section three; } } } } } }
)";

class PlaceDsc : public ::testing::Test {
 protected:
  void SetUp() override { layouttest::install_cluster_data(); }
  void TearDown() override {
    placelist_free(list);
    amode_set_free(set);
    layouttest::release();
  }
  // The load must succeed with no messages; only then is the mode set created.
  void load(const char *dsc = layout_dsc) {
    modeltest::load_run r = modeltest::load(dsc);
    ASSERT_EQ(r.result, 0);
    ASSERT_EQ(r.msgs, strings{});
    set = amode_set_create();
  }
  qor_section *statement(const char *pattern) { return layouttest::statement(pattern); }
  // A section bound to st, in its cluster's list.
  sect *bind(const char *name, qor_section *st, u32 size = 0x10) { return layouttest::bind(name, st, size); }
  // The cluster's client data holds its member sections; with no client the result is empty.
  strings cluster_list(const char *name) {
    strings out;
    auto *u = static_cast<cluster_udata *>(qor_find_cluster(name)->client);
    for (u32 i = 0; u && i < vec_count(u->members); i++) out.push_back(vec_at<sect>(u->members, i)->name);
    return out;
  }
  amode_set *set = nullptr;
  placelist *list = nullptr;
};

// The reserved area at an address goes first and the assertion last, and the built records keep
// that order. The reserved area becomes a fixed record of class reserved at 0x40 with length 0x10,
// flags exactly SECT_ABSOLUTE and its statement's attribute as type. The assertion becomes a free
// record of size 0 and type 0.
TEST_F(PlaceDsc, PseudoSectionsAndRecords) {
  load();
  bind("a", statement("one"));
  bind("b", statement("two"));
  list = placelist_build(set);
  EXPECT_EQ(cluster_list("c"), (strings{"<reserved>", "a", "b", "assert"}))
      << "a reserved area at an address goes first, an assertion last";
  ASSERT_EQ(list->records.size(), 4u);
  const place *reserved = list->records[0];
  EXPECT_STREQ(place_name(reserved), "<reserved>");
  EXPECT_EQ(place_class(reserved), PLACE_CLASS_RESERVED);
  EXPECT_EQ(place_fixed(reserved), 1);
  EXPECT_EQ(place_address(reserved).count, 0x40u);
  EXPECT_EQ(place_size(reserved), 0x10u);
  EXPECT_EQ(reserved->section->flags, SECT_ABSOLUTE) << "absolute, not written again per process";
  EXPECT_EQ(reserved->section->type, qor_section_attr(reserved->section->descr));
  EXPECT_EQ(reserved->amode, amode_set_find(set, qor_find_amode("near")));
  const place *assertion = list->records[3];
  EXPECT_STREQ(place_name(assertion), "assert");
  EXPECT_EQ(place_size(assertion), 0u);
  EXPECT_EQ(place_class(assertion), PLACE_CLASS_FREE);
  EXPECT_EQ(assertion->section->type, 0);
  EXPECT_EQ(qor_section_kind(assertion->section->descr), QOR_SK_ASSERT);
}

TEST_F(PlaceDsc, GroupsOfStatementsAndTheirCopies) {
  load();
  qor_section *one = statement("one"), *two = statement("two");
  // A copy that shares one's number, as an unnamed statement makes for
  // each of its sections, and two statements without a number.
  qor_section *copy = qor_new_section();
  *copy = *one;
  // copy duplicates one, index included, and is linked right after it in the statement chain;
  // loose1 and loose2 duplicate two with no index and follow it.
  copy->next = two;
  one->next = copy;
  qor_section *loose1 = qor_new_section(), *loose2 = qor_new_section();
  *loose1 = *two;
  *loose2 = *two;
  loose1->index = loose2->index = QOR_NO_INDEX;
  loose1->next = loose2;
  loose2->next = two->next;
  two->next = loose1;
  bind("a1", one);
  bind("a2", copy);
  bind("a3", one);
  bind("b", two);
  bind("l1", loose1);
  bind("l2", loose2);
  bind("l1b", loose1);
  list = placelist_build(set);
  auto members = [](const place_group *g) {
    strings out;
    for (u32 i = 0; g && i < vec_count(g->members); i++)
      out.push_back(place_name(vec_at<place>(g->members, i)));
    return out;
  };
  EXPECT_EQ(members(placelist_group_of(one)), (strings{"a1", "a2", "a3"}))
      << "the copy joins the group of the number";
  EXPECT_EQ(placelist_group_of(copy), nullptr) << "a group belongs to the statement that made it";
  EXPECT_EQ(members(placelist_group_of(two)), strings{"b"});
  EXPECT_EQ(members(placelist_group_of(loose1)), (strings{"l1", "l1b"}))
      << "unnumbered statements stay apart";
  EXPECT_EQ(members(placelist_group_of(loose2)), strings{"l2"});
  // Six groups: those of one, two, loose1, loose2, the reserved area and the assertion; the copy
  // adds none.
  EXPECT_EQ(list->groups.size(), 6u) << "with those of the reserved area and the assertion";
  placelist_free(list);
  // The list is freed here to check that the statements are unlinked, and the pointer is cleared
  // so TearDown does not free it again.
  list = nullptr;
  EXPECT_EQ(one->client, nullptr) << "the statements are unlinked with the list";
  EXPECT_EQ(loose1->client, nullptr);
}

TEST_F(PlaceDsc, Estimates) {
  load();
  struct estimate_case {
    const char *id;
    const char *statement;
    u32 page;
    const char *group;  // a page-group member's group ("fixed": its page is fixed)
    u64 want;
  };
  // Example traced: page 0x400 in near gives 0x1000 / 0x400 = 4 pages, and 0x1000 - 4 x 0x67 =
  // 0x1000 - 0x19C = 0xE64. A result below the page is raised to it: three in rest gives 0x900 - 2
  // x 0xCD = 0x766, raised to 0x800.
  const estimate_case cases[] = {
      {"no page: the mode's span, so the mode's size", "one", 0, nullptr, 0x1000},
      {"a page of 1 counts as none", "one", 1, nullptr, 0x1000},
      {"a page at least the mode's size: the mode's size", "one", 0x1000, nullptr, 0x1000},
      {"a page is taken as given: 0x1000 less 2 pages of 0x180 is raised to it", "one", 0xF00, nullptr,
       0xF00},
      {"0x1000 less 16 pages of 26", "one", 0x100, nullptr, 0xE60},
      {"0x1000 less 4 pages of 0x67", "one", 0x400, nullptr, 0xE64},
      {"0x900 less 2 pages of 0xCD is raised to the page", "three", 0x800, nullptr, 0x800},
      {"a page-group member whose page may move: 16 pages of 52", "one", 0x100, "grp", 0xCC0},
      {"a page-group member, 0x900 less 2 pages of 0x19A", "three", 0x800, "grp", 0x800},
      {"a page-group member whose page is fixed: the page", "one", 0x100, "fixed", 0x100},
  };
  // Fixes the page of group "fixed" before the cases; group_table_free at the end releases the
  // table.
  pagegrp_fix_page("fixed", 1);
  for (const estimate_case &c : cases) {
    sect *s = bind("x", statement(c.statement));
    s->page = c.page;
    if (c.group) {
      // The J type and a group name make the section a page-group member; place_page_group reads
      // that name back from a record.
      s->type |= SECT_TYPE_J;
      s->group = strbuf_from_text(c.group);
    }
    // The estimate must come out the same with and without the mode set.
    EXPECT_EQ(place_estimate_memory(s), c.want) << c.id;
    EXPECT_EQ(place_estimate_memory(s, set), c.want) << c.id << " (by the set)";
    if (c.group) {
      place *r = place_new(s, nullptr);
      EXPECT_STREQ(place_page_group(r), c.group) << c.id;
      place_free(r);
      strbuf_destroy(s->group);
      s->group = nullptr;
    }
  }
  group_table_free();
}

// records[1] is a because the reserved area sorts first. Until it is located, the mapped and end
// addresses both read 0. Locating it at 0x100 with no node gives mapped 0x100 and end 0x100 + 0x20
// = 0x120.
TEST_F(PlaceDsc, LocatedReleasedAndMapped) {
  load();
  sect *s = bind("a", statement("one"), 0x20);
  list = placelist_build(set);
  place *r = list->records[1];
  ASSERT_STREQ(place_name(r), "a");
  EXPECT_EQ(place_mapped_address(r).count, 0u);
  EXPECT_EQ(place_end_address(r).count, 0u);
  chip_entry *chip = chip_entry_new("ram", 8, 0x1000, MEM_KIND_WRITABLE, nullptr, 0);
  place_set_located(r, nullptr, addr_make(0x100, 8));
  EXPECT_EQ(place_located(r), 1);
  EXPECT_EQ(place_mapped_address(r).count, 0x100u) << "no node: the address itself";
  EXPECT_EQ(place_end_address(r).count, 0x120u);
  // The range is reserved on the chip and recorded on the record, and the size is raised to 0x300
  // with SECT_SIZE_OPEN set. Release must undo all of it: free ranges, no reserves and a size of
  // 0x20.
  chip_range_reserve(chip, addr_make(0x100, 8), addr_make(0x120, 8), r, PLACE_CLASS_FREE);
  place_add_reserve(r, chip, addr_make(0x100, 8), addr_make(0x120, 8));
  s->flags |= SECT_SIZE_OPEN;
  place_set_size(r, 0x300);
  place_release(r);
  EXPECT_EQ(place_located(r), 0);
  EXPECT_EQ(place_size(r), 0x20u) << "a size from the description goes back to the section's";
  EXPECT_TRUE(r->reserves.empty());
  for (chip_range *c = chip->first; c; c = c->next) EXPECT_EQ(c->usage, RANGE_USAGE_FREE);

  // Inside a nested block: the enclosing record's mapped address is added.
  place *outer = list->records[2];
  // With outer as its group, r gets outer's mapped 0x400 added: 0x400 + 0x10 = 0x410, and its end
  // is 0x410 + 0x20 = 0x430.
  place_set_located(outer, nullptr, addr_make(0x400, 8));
  place_set_located(r, nullptr, addr_make(0x10, 8));
  r->group = outer;
  EXPECT_EQ(place_mapped_address(r).count, 0x410u);
  EXPECT_EQ(place_end_address(r).count, 0x430u);
  outer->located = 0;
  EXPECT_EQ(place_mapped_address(r).count, 0x10u) << "an enclosing record not located adds nothing";
  chip_entry_free(chip);
}

// w has 0x10 units of mode wide's 16 bits, so at the 8-bit address 0x40 it ends at 0x40 + 0x20 =
// 0x60. With no page, the page size is the mode's span, and changing the entry also rewrites the
// section's amode index.
TEST_F(PlaceDsc, EndAddressInTheMappedUnits) {
  load();
  qor_section *one = statement("one");
  sect *s = bind("w", one, 0x10);
  s->amode = qor_amode_index(qor_find_amode("wide"));
  s->mau = 16;
  place *r = place_new(s, amode_set_find(set, qor_find_amode("wide")));
  place_set_located(r, nullptr, addr_make(0x40, 8));  // an 8-bit address of a 16-bit mode
  EXPECT_EQ(place_end_address(r).count, 0x60u) << "0x10 units of 16 bits are 0x20 of 8";
  EXPECT_EQ(place_page_size(r), 0x800u) << "no page: the span of mode wide";
  place_set_amode_entry(r, amode_set_find(set, qor_find_amode("near")));
  EXPECT_EQ(s->amode, qor_amode_index(qor_find_amode("near")));
  EXPECT_EQ(place_page_size(r), 0x1000u) << "a new mode: its span, not the old mode's";
  place_free(r);
}

// A description whose first mode has index 0: binding leaves a section of
// mode 0 at 0 there, and 0 is then that mode, not "no mode".
const char *const mode_zero_dsc = R"(
cpu {
  amode zero { attr Y0; map src=0 size=0x800 dst=0 space=lin; }
  amode near { attr Y1; map src=0 size=0x1000 dst=0 space=lin; }
  space lin { map src=0 size=0x1000 dst=0 bus=b; }
}
memory { chips ram size=0x1000 attr=w; bus b { mem addr=0 chips=ram; } }
software { layout { space lin { block ram { cluster c { amode zero { section z; } } } } } }
)";

// Mode zero has index 0, and binding leaves s->amode at 0. The record still takes that mode's
// entry, so its page size and estimate are mode zero's span 0x800, not near's 0x1000.
TEST_F(PlaceDsc, ModeZeroIsTheDescriptionsModeZero) {
  load(mode_zero_dsc);
  qor_amode *zero = qor_find_amode("zero");
  ASSERT_NE(zero, nullptr);
  ASSERT_EQ(qor_amode_index(zero), 0);
  sect *s = bind("z", statement("z"));
  ASSERT_EQ(s->amode, 0);
  list = placelist_build(set);
  ASSERT_EQ(list->records.size(), 1u);
  const place *r = list->records[0];
  EXPECT_EQ(place_amode_entry(r), amode_set_find(set, zero)) << "the record takes mode zero";
  EXPECT_NE(place_amode_entry(r), nullptr);
  EXPECT_EQ(place_page_size(r), 0x800u) << "no page: the span of mode zero";
  EXPECT_EQ(place_estimate(r), 0x800u) << "the size of mode zero";
}

}  // namespace
