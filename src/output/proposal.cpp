/*
 * The software-part proposal. Clusters are written in the order of the
 * description's spaces and their mappings (one block per mapping that
 * reaches a cluster); inside a cluster its member sections follow in the
 * order they were bound, an amode line opening whenever a member's
 * addressing mode changes. Values are shown as a 32-bit long shows them.
 */
#include "output/proposal.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "description/qor_query.h"
#include "description/qor_xlat.h"
#include "output/cluster_order.h"
#include "run/file_rec.h"
#include "run/run_exit.h"
#include "support/vec.h"

namespace {

const char *const CLUSTER_INDENT = "\t\t\t\t";

// The number as %lx of a 32-bit long prints it.
unsigned long as_long(u64 value) { return static_cast<uint32_t>(value); }

unsigned long statement_address(const qor_section *st) { return as_long(qor_num_value(qor_section_addr(st))); }

const char *name_of(const sect *s) { return s->name ? s->name : ""; }

void write_load_modules() {
  bool written = false;
  for (qor_loadmod *l = qor_first_loadmod(); l; l = qor_next_loadmod(l)) {
    if (qor_loadmod_flags(l) & QOR_LM_ADDED) continue;  // made for an input file
    std::fprintf(run_exit.listing_stream, "\tload_mod %s\t", qor_loadmod_name(l));
    std::fprintf(run_exit.listing_stream, "start = %s;\n", qor_loadmod_start(l));
    written = true;
  }
  if (written) return;
  const char *start = qor_loadmod_start(nullptr);
  std::fputs("\tload_mod\t", run_exit.listing_stream);
  std::fprintf(run_exit.listing_stream, "start = %s;\n", start ? start : "");
}

// The cluster's attribute bits as letters; no line when only 0x4 is set.
void proposal_attributes(const std::string &prefix, u16 attributes) {
  static const struct {
    u16 bit;
    char letter;
  } letters[] = {{0x1, 'w'}, {0x2, 'r'}, {0x8, 'b'}, {0x10, 'x'}, {0x20, 'g'}, {0x40, 'i'}, {0x80, 'f'}};
  if (!(attributes & ~0x4)) return;
  std::fprintf(run_exit.listing_stream, "%sattribute ", prefix.c_str());
  for (const auto &l : letters)
    if (attributes & l.bit) std::fputc(l.letter, run_exit.listing_stream);
  std::fputs(";\n", run_exit.listing_stream);
}

// Stack, heap or user area: its length as the statement gives it, else the
// section's own size unless that is still open.
void proposal_special(const char *indent, const sect *s) {
  std::string text = s->flags & SECT_STACK  ? "stack"
                     : s->flags & SECT_HEAP ? "heap"
                                            : std::string("reserved label=") + name_of(s);
  u32 length = 0;
  if (qor_section_length(s->descr, &length) == 2) {
    if (length == 0)
      std::fprintf(run_exit.listing_stream, "%s\t\t%s;\n", indent, text.c_str());
    else
      std::fprintf(run_exit.listing_stream, "%s\t\t%s length>0x%lx;\n", indent, text.c_str(), as_long(length));
  } else if (s->flags & SECT_SIZE_OPEN) {
    std::fprintf(run_exit.listing_stream, "%s\t\t%s;\n", indent, text.c_str());
  } else {
    std::fprintf(run_exit.listing_stream, "%s\t\t%s length=0x%lx;\n", indent, text.c_str(), as_long(s->size));
  }
}

// A fixed statement always has a line; another member only when it is
// relocatable and takes memory.
bool has_section_line(const sect *s) {
  if (qor_section_kind(s->descr) == QOR_SK_FIXED) return true;
  return !(s->flags & SECT_ABSOLUTE) && s->size != 0;
}

void proposal_section(const char *indent, const sect *s) {
  if (qor_section_kind(s->descr) == QOR_SK_FIXED) {
    std::fprintf(run_exit.listing_stream, "%s\t\tfixed addr = 0x%lx;\n", indent, statement_address(s->descr));
  } else if (s->flags & (SECT_STACK | SECT_HEAP | SECT_USER)) {
    proposal_special(indent, s);
  } else if (s->flags & SECT_TABLE) {
    std::fprintf(run_exit.listing_stream, "%s\t\ttable;\n", indent);
  } else {
    // The comments line up for names up to 20 characters; a longer name
    // is followed by as many blanks as it is longer.
    const char *keyword = s->flags & SECT_IS_ROM_COPY ? "copy   " : "section";
    int pad = 20 - static_cast<int>(std::strlen(name_of(s)));
    std::fprintf(run_exit.listing_stream, "%s\t\t%s %s;%*s\t//Length: 0x%lx\n", indent, keyword, name_of(s), pad, "",
                 as_long(s->size));
  }
}

// The addressing mode whose statements are being written, and whether its
// "{" line has been written.
struct amode_group {
  const qor_amode *mode = nullptr;
  bool open = false;
  bool has_lines = false;
};

void close_amode(const char *indent, const amode_group &g) {
  if (!g.open) return;
  if (g.has_lines)
    std::fprintf(run_exit.listing_stream, "%s\t}\n", indent);
  else
    std::fputs(";\n", run_exit.listing_stream);
}

void begin_line(amode_group &g) {
  if (!g.has_lines) std::fputs(" {\n", run_exit.listing_stream);
  g.has_lines = true;
}

bool is_counted(const sect *s) {
  if (!s->descr) return false;
  int kind = qor_section_kind(s->descr);
  return kind == QOR_SK_SECTION || kind == QOR_SK_FIXED || kind == QOR_SK_RESERVED;
}

void proposal_cluster(qor_cluster *k, const char *indent) {
  std::fprintf(run_exit.listing_stream, "%scluster %s", indent, qor_cluster_name(k));
  const VECTOR *members = static_cast<const cluster_udata *>(k->client)->members;
  bool counted = false;
  amode_group group;
  for (u32 i = 0; i < vec_count(members); i++) {
    const sect *s = vec_at<sect>(members, i);
    if (!is_counted(s)) continue;
    if (!counted) {
      std::fputs(" {\n", run_exit.listing_stream);
      proposal_attributes(std::string(indent) + "\t", qor_cluster_attr(k));
      counted = true;
    }
    const qor_amode *mode = qor_section_amode(s->descr);
    if (mode != group.mode) {
      close_amode(indent, group);
      std::fprintf(run_exit.listing_stream, "%s\tamode %s", indent, mode ? qor_amode_name(mode) : "");
      group = {mode, true, false};
    }
    if (qor_section_kind(s->descr) == QOR_SK_RESERVED) {
      begin_line(group);
      std::fprintf(run_exit.listing_stream, "%s\t\treserved addr=0x%lx leng=0x%lx;\n", indent, statement_address(s->descr),
                   as_long(s->size));
    } else if (has_section_line(s)) {
      begin_line(group);
      proposal_section(indent, s);
    }
  }
  close_amode(indent, group);
  if (counted)
    std::fprintf(run_exit.listing_stream, "%s}\n", indent);
  else
    std::fputs(";\n", run_exit.listing_stream);
}

// The blocks of one space: one per mapping that reaches a cluster not yet
// proposed; the space itself is opened with its first cluster.
void write_space(const qor_space *space, const cluster_order &order) {
  bool space_open = false;
  for (const qor_mapping *m = qor_space_mappings(space); m; m = qor_next_mapping(m)) {
    std::string block = qor_mapping_name_copy(m);
    bool block_open = false;
    cluster_order_visit(order, m, CLUSTER_IN_PROPOSAL, [&](qor_cluster *k) {
      if (!space_open) std::fprintf(run_exit.listing_stream, "\t\tspace %s {\n", qor_space_name(space));
      if (!block_open) std::fprintf(run_exit.listing_stream, "\t\t\tblock %s {\n", block.c_str());
      space_open = block_open = true;
      proposal_cluster(k, CLUSTER_INDENT);
    });
    if (block_open) std::fputs("\t\t\t}\n", run_exit.listing_stream);
  }
  if (space_open) std::fputs("\t\t}\n", run_exit.listing_stream);
}

}  // namespace

void proposal_write() {
  std::fputs("// Suggested software part:\n\n", run_exit.listing_stream);
  std::fputs("software {\n\n", run_exit.listing_stream);
  write_load_modules();
  std::fputs("\n\tlayout {\n", run_exit.listing_stream);
  const cluster_order order = cluster_order_build();
  for (const qor_space *s = qor_first_space(); s; s = qor_next_space(s)) write_space(s, order);
  std::fputs("\t}\n", run_exit.listing_stream);
  std::fputs("}\n\n", run_exit.listing_stream);
}
