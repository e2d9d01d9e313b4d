#pragma once
// Semantic actions of the description grammar (qor_gram.y), and the typed views of its values.

#include <cstdint>

#include "description/qor_group.h"
#include "description/qor_lex.h"
#include "description/qor_model.h"
#include "description/qor_parse_tab.h"

// A chain of records linked through next, with its last record at hand so
// that joining stays linear.
template <class R>
struct qp_chain {
  R *head, *tail;
};
using qp_clusters = qp_chain<qor_cluster>;
using qp_sections = qp_chain<qor_section>;

struct qp_pid {               // one value of a process list
  qp_pid *next;               // the value read before it
  u32 value;
};

struct qp_group_val {         // value of a group statement: an address or a page
  int is_page;
  EXPR *value;
};

// Scope kinds of hide rules (the enclosing construct of a hide statement).
enum qp_scope_kind : int { QP_SCOPE_NONE = 0, QP_SCOPE_AMODE = 1, QP_SCOPE_CLUSTER = 2,
                           QP_SCOPE_BLOCK = 3, QP_SCOPE_SPACE = 4 };
enum qp_merge_kind : int { QP_MERGE_SECTION, QP_MERGE_STACK, QP_MERGE_RESERVED, QP_MERGE_LABEL };
enum qp_group_kind : int { QP_GROUP_CONTIGUOUS, QP_GROUP_OVERLAY };

// Typed views of the value word.
inline char *as_text(void *v) { return static_cast<char *>(v); }
inline EXPR *as_expr(void *v) { return static_cast<EXPR *>(v); }
inline qor_name_node *as_names(void *v) { return static_cast<qor_name_node *>(v); }
inline qor_section *as_section(void *v) { return static_cast<qor_section *>(v); }
inline qp_sections *as_sections(void *v) { return static_cast<qp_sections *>(v); }
inline qp_clusters *as_clusters(void *v) { return static_cast<qp_clusters *>(v); }
inline qp_pid *as_pids(void *v) { return static_cast<qp_pid *>(v); }
inline qp_group_val *as_group_value(void *v) { return static_cast<qp_group_val *>(v); }
inline qor_selection *as_rule(void *v) { return static_cast<qor_selection *>(v); }
inline qor_criterion *as_criterion(void *v) { return static_cast<qor_criterion *>(v); }
inline void *code_value(int code) { return reinterpret_cast<void *>(static_cast<intptr_t>(code)); }
inline int as_code(void *v) { return static_cast<int>(reinterpret_cast<intptr_t>(v)); }

// The tables generated from qor_gram.y.
extern const qor_yy_tables qor_desc_tables;

// Shared symbols and error rules (qor_parse.cpp).
int qp_lookahead();                          // code of the token read last (the pending lookahead)
// E15 with the token text when names_unknown and the lookahead is a name or
// number; else E4 for a character lookahead, else E3 with the token text.
void qp_report_lookahead(int names_unknown);
void qp_part_error();                        // E8
void qp_items_error();                       // qp_report_lookahead(0)
void qp_inserted(char c);                    // E16
char *qp_number_as_name(EXPR *number);       // E13; "error"
char *qp_letters_join(const char *a, const char *b); // a "-" b; a null: "-" b
qor_name_node *qp_names_new(char *name);
qor_name_node *qp_names_add(qor_name_node *list, char *name);      // a new row at the end
qor_name_node *qp_names_join(qor_name_node *list, qor_name_node *row);
void qp_include(const char *name);
char *qp_expr_text(EXPR *value);             // low 16 bits as a signed decimal
EXPR *qp_binary(int op, EXPR *a, EXPR *b);
EXPR *qp_unary(int op, EXPR *a);

// Target part (qor_parse_tgt.cpp).
void qor_parse_tgt_reset();                  // no definition being read
void qp_amode_begin();
void qp_space_begin();
void qp_bus_begin();
void qp_chip_begin();
void qp_amode_end(qor_name_node *names);
void qp_space_end(qor_name_node *names);
void qp_bus_end(qor_name_node *names);
void qp_chip_end(qor_name_node *names);
void qp_regsfr(char *name);
void qp_amode_mau(EXPR *value);
void qp_space_mau(EXPR *value);
void qp_bus_mau(EXPR *value);
void qp_chip_mau(EXPR *value);
void qp_amode_attr(const char *text);
void qp_chip_attr(const char *text);
void qp_chip_size(EXPR *value);
void qp_amode_map();
void qp_space_map();
void qp_bus_map();
void qp_bus_mem();
void qp_mapping_begin();
void qp_map_src(EXPR *value);
void qp_map_size(EXPR *value);
void qp_map_dst(EXPR *value);                // null: a name, destination 0
void qp_map_label(char *name);
void qp_map_align(EXPR *value);
void qp_map_page(EXPR *value);
void qp_map_target(u32 kind, char *name);
void qp_map_rows(u32 kind, qor_name_node *rows);
// Adds a parallel name to the row and sets the current item's parallel flag.
qor_name_node *qp_row_add(qor_name_node *row, char *name);
EXPR *qp_page_value(EXPR *value);            // E6: not a power of two becomes 0x1000

// Software part (qor_parse_sw.cpp).
void qor_parse_sw_reset();                   // no module, space or scope being read
void qp_loadmod_begin();
void qp_loadmod_end(char *name);
void qp_loadmod_stray(const char *name);     // E3
void qp_keywords_off();
void qp_loadmod_start(char *name);
void qp_loadmod_pids(qp_pid *list);
qp_pid *qp_pids_add(qp_pid *list, EXPR *value);
void qp_layout_end(qp_clusters *chain);
qp_clusters *qp_layout_error();
qp_clusters *qp_clusters_join(qp_clusters *a, qp_clusters *b);
void *qp_scope_enter(int kind, char *name, qor_name_node *names);
qp_clusters *qp_layout_space_end(char *name, qp_clusters *blocks, void *saved_scope);
qp_clusters *qp_block_end(char *name, qp_clusters *items, void *saved_scope);
qp_clusters *qp_block_item(u32 kind, EXPR *value, char *name);
qp_clusters *qp_cluster_end(char *name, qp_sections *body, void *saved_scope);
qp_clusters *qp_cluster_names(qor_name_node *names);
qp_sections *qp_sections_one(qor_section *chain);
qp_sections *qp_sections_join(qp_sections *a, qp_sections *b);
// The list with chain after it; no record is made for the chain.
qp_sections *qp_sections_add(qp_sections *list, qor_section *chain);
qp_sections *qp_amode_group(qor_name_node *names, qp_sections *items, void *saved_scope);
qp_sections *qp_section_items_error();
qor_section *qp_attr_special(const char *letters);
qor_section *qp_selector_name(char *name);
qor_section *qp_selector_letters(const char *letters);
// attrs: the statement's attribute record, null when it has no attributes.
qor_section *qp_section_stmt(qor_section *selector, qor_section *attrs);
qor_section *qp_copy_stmt(qor_section *selector, qor_section *attrs); // null selector: "copy ;"
qor_section *qp_fixed_stmt(EXPR *addr);
qor_section *qp_gap_stmt();
qor_section *qp_reserved_stmt(qor_section *attrs);
qor_section *qp_stack_stmt(qor_section *attrs, u16 attr_word);
qor_section *qp_table_stmt(qor_section *attrs);
qor_section *qp_label_stmt(char *name, qor_section *attrs);
qor_section *qp_assert_stmt(EXPR *condition, char *text);
void qp_group_stmt(const char *name, qp_group_val *value);
qp_group_val *qp_group_value(int is_page, EXPR *value);
void qp_hide_stmt(qor_selection *rule);
qor_criterion *qp_hide_attr(const char *letters);
// The attribute record list (a new one when null) with attr merged in; attr is freed.
qor_section *qp_attrs_merge(int kind, qor_section *list, qor_section *attr);
qor_section *qp_attr_letters(const char *letters);
qor_section *qp_attr_align(EXPR *value);
qor_section *qp_attr_addr(EXPR *value);
qor_section *qp_attr_group(const char *name);
qor_section *qp_attr_odd();
qor_section *qp_attr_length(EXPR *value);
qor_section *qp_attr_page(EXPR *value);
qor_section *qp_attr_label(char *name);
EXPR *qp_assert_node(int code, EXPR *left, EXPR *right);
EXPR *qp_assert_var(const char *name);
void qp_check_group(int kind);               // E24 / E25
qor_section *qp_group_chain(int kind, EXPR *addr, qp_sections *items);
