#pragma once
// The binding of a section to the layout as it is defined, for the tests
// that hold the indexed searches of description/qor_locsec against it: walks
// over all section records (named, then unnamed statements) and over all
// modes and clusters, in list order, each candidate fitted afresh, the
// attribute word relaxed step by step until something fits. It works on
// the same records, through the model's public interface, and remembers
// its own W101 records. The strict mode switch is taken as off.

#include <cstring>

#include "description/qor_locsec.h"
#include "description/qor_query.h"
#include "description/qor_report.h"
#include "description/qor_xlat.h"

namespace locsec_walk {

// A mode's item through which a record fits a cluster.
struct fit {
  qor_mapping *item = nullptr;        // the mode's item
  qor_mapping *space_item = nullptr;  // the space's item below it
  qor_space *space = nullptr;
};

inline const char *mode_name(u16 index) {
  const qor_amode *m = qor_amode_by_index(index);
  return m && m->name ? m->name : "-";
}

inline const char *cluster_name(const qor_section *r) {
  return r->sec_segm && r->sec_segm->name ? r->sec_segm->name : "-";
}

inline bool any_mode(u16 mode) { return mode == 0 && !qor_amode_by_index(0); }

inline u16 *mode_list(u16 mode) {
  u16 *list = static_cast<u16 *>(qor_alloc(sizeof(u16)));
  *list = mode;
  return list;
}

// The first item of m that leads to a space item whose source one of k's
// group items has, with a chip below, and (given an address) whose space
// item holds the address.
inline bool find_fit(const qor_amode *m, const I3E_NUMBER *address, const qor_cluster *k, fit *out) {
  if (!k) return false;
  for (qor_mapping *i = m->mappings; i; i = i->next) {
    qor_mapping *to_space = qor_chain_find_kind(i, QOR_KIND_SPACE);
    qor_mapping *below = to_space && to_space->chain ? qor_chain_find_owner_kind(to_space->chain, QOR_KIND_SPACE)
                                                     : nullptr;
    if (!below || !qor_mapping_chip(i)) continue;
    bool in_group = false;
    for (const qor_mapping *g = qor_cluster_mappings(k); g && !in_group; g = g->next)
      in_group = qor_num_value(&g->src) == qor_num_value(&below->src);
    if (!in_group || (address && !qor_mapping_contains(below, address))) continue;
    *out = {i, below, to_space->target_space};
    return true;
  }
  return false;
}

// The record takes the fit's space, item and contexts.
inline void take_fit(qor_section *r, const fit &f) {
  qor_section_xlat contexts{};
  qor_xlat_chain(&contexts.space_bus, f.space_item, QOR_KIND_BUS);
  qor_xlat_chain(&contexts.mode_space, f.item, QOR_KIND_SPACE);
  r->space = f.space;
  r->mode_mapping = f.item;
  r->xlat = qor_section_xlat_of(contexts);
}

// The mode an any-mode request uses in cluster k: without modes listed, the
// first mode with an item onto a space on the chip of k's first item; else
// the listed mode of the largest size (the first of equals).
inline qor_amode *cluster_mode(const qor_cluster *k) {
  if (k->amode_count == 0) {
    const qor_mapping *g = qor_cluster_mappings(k);
    const qor_chip *chip = g ? qor_mapping_chip(g) : nullptr;
    if (!chip) return nullptr;
    for (qor_amode *m = qor_model.qor_amode_list; m; m = m->next)
      for (const qor_mapping *i = m->mappings; i; i = i->next)
        if (i->kind == QOR_KIND_SPACE && qor_mapping_chip(i) == chip) return m;
    return nullptr;
  }
  qor_amode *best = nullptr;
  i64 best_size = 0;
  for (u16 n = 0; n < k->amode_count; n++) {
    qor_amode *m = qor_amode_by_index(k->amodes[n]);
    if (!m) continue;
    I3E_NUMBER size;
    qor_amode_size(m, &size);
    i64 total = i64(u64(qor_num_value(&size)));
    if (!best || total > best_size) best = m, best_size = total;
  }
  return best;
}

class walker {
 public:
  qor_section *stack_record = nullptr;  // what W101 remembered last for a stack request
  qor_section *heap_record = nullptr;

  qor_section *locate(const char *name, u16 mode, u16 attr, const I3E_NUMBER *address) {
    if (++depth_ == 1) saved_copy_ = attr & QOR_ATTR_COPY;
    qor_section *result = name ? named(name, mode, u16(attr | saved_copy_)) : nullptr;
    if (result) attr = result->attr;
    else if ((result = unnamed(mode, attr, 0)) || (result = unnamed(mode, attr, 1))) attr = scratch_.attr;
    else if (!(result = cluster(mode, attr, address, false))) result = cluster(mode, attr, address, true);
    if (!result && qor_relax_attr(attr) != attr) result = locate(name, mode, qor_relax_attr(attr), address);
    --depth_;
    if (result == &scratch_ && depth_ == 0) result = new_record(attr);
    if (address && name && result && (result->flags & QOR_SF_OBJECT)) result->pattern = qor_alloc_text(name);
    if (depth_ == 0 && result && (attr & QOR_ATTR_I))
      result->pair = locate(name, 0, u16((attr & 0xF7AA) | QOR_ATTR_COPY | QOR_ATTR_R), nullptr);
    return result;
  }

 private:
  // A named statement or record that takes the request: its pattern
  // matches the name, or it shares a stack, heap or table bit; the copy bit
  // alike on both.
  static bool accepts(const char *name, u16 attr, const qor_section *r) {
    bool shares = (r->attr & attr & (QOR_ATTR_STACK | QOR_ATTR_HEAP | QOR_ATTR_TABLE)) != 0;
    if ((!r->pattern && !shares) || (r->attr & QOR_ATTR_COPY) != (attr & QOR_ATTR_COPY)) return false;
    return shares || qor_name_match(r->pattern, name);
  }

  qor_section *named(const char *name, u16 mode, u16 attr) {
    for (qor_section *r = qor_model.qor_section_list; r; r = r->next) {
      if (!accepts(name, attr, r)) continue;
      if (r->amode_count == 0) r->amodes = mode_list(mode), r->amode_count = 1;
      u16 chosen = r->amodes[0];
      if (!any_mode(mode)) {
        if (!qor_amode_in_list(r->amodes, r->amode_count, mode)) {
          if (r->amode_count == 1) mismatch(name, r, mode, attr);
          continue;
        }
        chosen = mode;
      }
      qor_amode *m = qor_amode_by_index(chosen);
      fit f;
      if (!m) {
        qor_error("Section '%s' cannot be located in segment '%s'", name, cluster_name(r));
      } else if (find_fit(m, nullptr, r->sec_segm, &f)) {
        r->attr = qor_apply_attr_masks(r, attr);
        r->amode = m;
        take_fit(r, f);
        return r;
      } else {
        qor_warning("Section '%s' cannot be located in segment '%s' due to an addressing mode conflict", name,
                    cluster_name(r));
      }
    }
    return nullptr;
  }

  void mismatch(const char *name, qor_section *r, u16 mode, u16 attr) {
    qor_message(QOR_W101, name, mode_name(mode), mode_name(r->amodes[0]));
    if (attr & QOR_ATTR_STACK) stack_record = r;
    else if (attr & QOR_ATTR_HEAP) heap_record = r;
  }

  // The scratch from the first unnamed statement that takes the request:
  // pass 0 among statements that list the mode, pass 1 among those without
  // modes.
  qor_section *unnamed(u16 mode, u16 attr, int pass) {
    for (qor_section *r = qor_model.qor_section_list; r; r = r->next) {
      if (r->pattern || (r->flags & (QOR_SF_OBJECT | QOR_SF_SPECIAL))) continue;
      bool copy_both = (r->attr & attr & QOR_ATTR_COPY) != 0;
      if (((r->attr & ~attr) && !copy_both) || (attr & ~r->allowed)) continue;
      if (pass == 1 && r->amode_count != 0) continue;
      u16 m = any_mode(mode) && copy_both && r->amode_count != 0 ? copy_mode(r) : mode;
      qor_amode *a = qor_amode_by_index(m);
      if (!a || (pass == 0 && !qor_amode_in_list(r->amodes, r->amode_count, m))) continue;
      scratch_ = *r;
      source_ = r;
      scratch_.amode = a;
      if (scratch_.amode_count == 0) scratch_.amodes = mode_list(m), scratch_.amode_count = 1;
      scratch_.attr = u16((attr | r->or_mask) & r->and_mask);
      fit f;
      if (find_fit(a, nullptr, r->sec_segm, &f)) {
        take_fit(&scratch_, f);
        return &scratch_;
      }
    }
    return nullptr;
  }

  // An any-mode copy request takes a record's only mode, or the first of
  // its modes whose first item leads to a space.
  static u16 copy_mode(const qor_section *r) {
    for (u16 k = 0; r->amode_count > 1 && k < r->amode_count; k++) {
      const qor_amode *m = qor_amode_by_index(r->amodes[k]);
      if (m && m->mappings && m->mappings->kind == QOR_KIND_SPACE) return r->amodes[k];
    }
    return r->amodes[0];
  }

  // The scratch as a fresh record of the first cluster with room, modes in
  // list order, then clusters in list order.
  qor_section *cluster(u16 mode, u16 attr, const I3E_NUMBER *address, bool unlisted) {
    bool any = any_mode(mode);
    for (qor_amode *a = qor_model.qor_amode_list; a; a = a->next) {
      if (!any && a->index != mode) continue;
      for (qor_cluster *k = qor_model.qor_cluster_list; k; k = k->next) {
        if (k->kind != QOR_CK_CLUSTER || (!address && (k->attr & attr) != attr)) continue;
        if (!unlisted && !qor_amode_in_list(k->amodes, k->amode_count, any ? a->index : mode)) continue;
        qor_amode *use = any ? cluster_mode(k) : a;
        fit f;
        if (!use || !find_fit(use, address, k, &f)) continue;
        qor_section_defaults(&scratch_);
        source_ = nullptr;
        scratch_.amode = use;
        scratch_.sec_segm = k;
        take_fit(&scratch_, f);
        scratch_.amodes = mode_list(use->index);
        scratch_.amode_count = 1;
        scratch_.attr = attr;
        return &scratch_;
      }
    }
    return nullptr;
  }

  // The record made of the scratch: just after the statement it came from,
  // else at the front of the list.
  qor_section *new_record(u16 attr) {
    qor_section *r = qor_new_section();
    *r = scratch_;
    r->flags = (r->flags | QOR_SF_OBJECT) & ~QOR_SF_GROUP_HEAD;
    r->attr = attr;
    qor_section **before = source_ ? &source_->next : &qor_model.qor_section_list;
    r->next = *before;
    *before = r;
    return r;
  }

  qor_section scratch_ = {};
  qor_section *source_ = nullptr;
  int depth_ = 0;
  u16 saved_copy_ = 0;
};

}  // namespace locsec_walk
