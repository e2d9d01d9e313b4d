#pragma once
// Placing records on memory graphs built by hand: an addressing mode "a"
// straight onto chips laid out from 0, range records taken beforehand by
// stand-in occupants, and the message texts a run printed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "locate/loc_place.h"
#include "run/file_rec.h"
#include "msg_texts.h"
#include "support/alloc.h"
#include "support/strbuf.h"

namespace placingtest {

// A memory graph built by hand with its free-space map, the addressing mode
// "a", and the sections and placing records made on it; all freed with it.
struct placing_world {
  memory_graph *g = memory_graph_new();
  free_map *map = nullptr;
  amode_entry *mode = amode_entry_new("a", 8, nullptr, 0, 0, 8);
  std::vector<sect *> sections;
  std::vector<place *> records;

  placing_world() = default;
  placing_world(const placing_world &) = delete;
  placing_world &operator=(const placing_world &) = delete;
  ~placing_world() { release(); }

  // Frees everything; a second call does nothing.
  void release() {
    for (place *r : records) {
      place_release(r);
      place_free(r);
    }
    records.clear();
    free_map_destroy(map);
    map = nullptr;
    memory_graph_free(g);
    g = nullptr;
    delete mode;
    mode = nullptr;
    for (sect *s : sections) {
      std::free(s->name);
      strbuf_destroy(s->group);
      sect_free(s);
    }
    sections.clear();
  }
  // Frees everything and starts again with an empty graph and mode a.
  void renew() {
    release();
    g = memory_graph_new();
    mode = amode_entry_new("a", 8, nullptr, 0, 0, 8);
  }
  // A record of mode a for a new section of 8-bit MAUs.
  place *record(const char *name, u32 size, u16 align = 0, u32 odd = 0, u32 page = 0, u16 type = SECT_TYPE_W,
                u32 flags = 0, u64 address = 0) {
    sect *s = sect_new(1);
    s->name = alloc_text(name);
    s->mau = 8;
    s->size = size;
    s->align = align;
    s->odd = odd;
    s->page = page;
    s->type = type;
    s->flags |= flags;
    if (flags & SECT_ABSOLUTE) i3e_num_set_ulong(u32(address), &s->addr[0]);
    sections.push_back(s);
    place *r = place_new(s, mode);
    records.push_back(r);
    return r;
  }
};

struct Placing : ::testing::Test, placing_world {
  void TearDown() override { release(); }
  // Mode a over chips laid out from 0, each [its base, + size).
  free_map_entry *build(std::vector<std::pair<u64, int>> chips) {
    node = memory_graph_add_amode(g, mode);
    u64 base = 0;
    for (auto [size, kind] : chips) {
      memory_graph_node *c =
          memory_graph_add_chip(g, chip_entry_new("c", 8, size, kind, nullptr, u32(g->chips.size())));
      memory_graph_add_mapping(node, base, base + size, c, 0);
      base += size;
    }
    memory_graph_resolve(g);
    map = free_map_create(g);
    return free_map_entry_by_amode(map, mode);
  }
  // [low, high) of chip i taken by an occupant of class cls.
  place *occupy(u32 chip, u64 low, u64 high, int cls = PLACE_CLASS_FREE, u32 flags = 0) {
    place *r = record("occupant", u32(high - low), 0, 0, 0, SECT_TYPE_W, flags);
    chip_entry *c = g->chips[chip];
    place_add_reserve(r, c, addr_make(low, 8), addr_make(high, 8));
    chip_range_reserve(c, addr_make(low, 8), addr_make(high, 8), r, cls);
    place_set_located_flag(r, 1);
    return r;
  }
  memory_graph_node *node = nullptr;
};

}  // namespace placingtest
