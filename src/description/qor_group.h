#pragma once
// Section groups (address and page per group name) and the hide rules of the software part.

#include "description/qor_model.h"
#include "support/strbuf.h"
#include "support/vec.h"

// Criterion kinds of a hide rule.
constexpr u32 QOR_CRIT_SECTION = 0;       // a section name
constexpr u32 QOR_CRIT_ATTR = 1;          // required bits and allowed mask
constexpr u32 QOR_CRIT_AMODE = 2;         // an addressing-mode name

// Key kinds of a hide rule: what of a section record names its scope.
constexpr u32 QOR_KEY_AMODE = 0;          // the record's addressing mode
constexpr u32 QOR_KEY_CLUSTER = 1;        // its cluster
constexpr u32 QOR_KEY_BLOCK = 2;          // the block (memory range) of its cluster
constexpr u32 QOR_KEY_SPACE = 3;          // never matches

struct qor_criterion {
  u32 kind;                               // QOR_CRIT_*
  STRBUF *name;                           // kinds 0 and 2: private copy
  u32 required;                           // kind 1
  u32 allowed;                            // kind 1
};

struct qor_selection {                    // one hide rule
  VECTOR *criteria;                       // qor_criterion *, in statement order
  u32 key_kind;                           // QOR_KEY_*
  STRBUF *key;                            // private copy of the key name
};

// Records the group's address or page; the first value given for a group stays.
void qor_group_set_addr(const STRBUF *name, const EXPR *value);
void qor_group_set_page(const STRBUF *name, const EXPR *value);
// A new copy of the recorded value (the caller frees it with i3e_expr_free),
// or null when there is no such group or value.
EXPR *qor_group_addr(const char *name);
EXPR *qor_group_page(const char *name);
// Frees every entry and the dictionary.
void qor_group_free_all();

qor_criterion *qor_criterion_section(const char *name);
qor_criterion *qor_criterion_amode(const char *name);
qor_criterion *qor_criterion_attr(u32 required, u32 allowed);
// Appends the criterion to rule (a new rule when rule is null); returns the rule.
qor_selection *qor_selection_criteria_add(qor_selection *rule, qor_criterion *criterion);
// Sets the rule's key and appends it to the rule list (made on first use);
// the append's result (0 on success, -1 when it failed), 0 when no list could be made.
int qor_selection_add(qor_selection *rule, u32 key_kind, const char *key_name);
u32 qor_selection_count();                // 0 when there are none
// 1 when a rule from index start on matches the section record (name may be
// null), with *rule_index and *criterion_index set; else 0, outputs untouched.
int qor_selection_match(u32 start,
                        u32 *rule_index,
                        u32 *criterion_index,
                        const char *section_name,
                        u32 attr,
                        const qor_section *record);
// Frees every rule with its criteria, and the list.
void qor_selection_free();
// Both of the above.
void qor_group_reset();
