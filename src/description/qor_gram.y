/*
 * Grammar of the description language: the top level and the shared
 * symbols, the target part (cpu and memory), expressions, then the software
 * part (load modules and the layout). Every value is one pointer-sized word;
 * the actions are calls into qor_parse*.cpp (see qor_parse_act.h).
 * Built into parser tables by tools/lalrgen; the lexer returns each token
 * as QOR_T_ and its name (qor_lex.h), the prefix given in CMakeLists.txt.
 */
%{
#include "description/qor_parse_act.h"
#include "ieee695/i3e_codes.h"
%}

%token NEWLINE NUMBER NAME
%token ANDAND OROR SHL SHR LE GE EQ NE
%token ADDR ALIGN AMODE ASSERT ATTR BLOCK BUS CHIPS CONTIGUOUS COPY CPU DST
%token FIXED GAP GROUP HEAP HIDE LABEL LAYOUT LENGTH LOAD_MOD MAP MAU MEM
%token MEMORY ODD OTHERS OVERLAY PAGE POOL PROCESS REGSFR RESERVED SECTION
%token CLUSTER SELECTION SIZE SKIP SOFTWARE SPACE SRC STACK START TABLE

/* lowest first; every two-operand operator is left-associative */
%left OROR
%left ANDAND
%left '|'
%left '^'
%left '&'
%left EQ NE
%left '<' '>' LE GE
%left SHL SHR
%left '+' '-'
%left '*' '/' '%'
%right '!' '~'

%start description
%%

/* ---- top level and shared symbols ---- */

description : part
            | description part
            ;

part : memory_part
     | cpu_part
     | software_part
     | name_or_number
     | error                { qp_part_error(); YYABORT; }
     ;

cpu_part : CPU open_brace target_items '}'
         | CPU open_brace '}'
         | CPU NAME { qp_include(as_text($2)); } cpu_part include_end
         ;

memory_part : MEMORY open_brace target_items '}'
            | MEMORY open_brace '}'
            | MEMORY NAME { qp_include(as_text($2)); } memory_part include_end
            ;

open_brace : '{'
           | /* empty */    { qp_inserted('{'); }
           ;

close_brace : '}'
            | error         { qp_inserted('}'); }
            ;

end_mark : ';'
         | error            { qp_inserted(';'); }
         ;

opt_equals : '='
           | /* empty */    { qp_inserted('='); }
           ;

opt_comma : ','
          | /* empty */     { qp_inserted(','); }
          ;

name : NAME
     ;

name_list : name                      { $$ = qp_names_new(as_text($1)); }
          | name_list opt_comma name  { $$ = qp_names_add(as_names($1), as_text($3)); }
          ;

name_or_number : NAME
               | NUMBER     { $$ = qp_number_as_name(as_expr($1)); }
               ;

letters : NAME
        | '-' letters           { $$ = qp_letters_join(nullptr, as_text($2)); }
        | letters '-' letters   { $$ = qp_letters_join(as_text($1), as_text($3)); }
        ;

include_end : /* empty */
            ;

/* ---- target part ---- */

target_items : target_item
             | target_items target_item
             | error        { qp_items_error(); }
             ;

target_item : amode_def
            | space_def
            | bus_def
            | chips_def
            | regsfr_def
            ;

amode_def : AMODE name_list open_brace { qp_amode_begin(); } amode_items '}'
                            { qp_amode_end(as_names($2)); }
          ;

space_def : SPACE name_list open_brace { qp_space_begin(); } space_items '}'
                            { qp_space_end(as_names($2)); }
          ;

bus_def : BUS name_list open_brace { qp_bus_begin(); } bus_items '}'
                            { qp_bus_end(as_names($2)); }
        ;

chips_def : CHIPS name_list { qp_chip_begin(); } chip_items end_mark
                            { qp_chip_end(as_names($2)); }
          ;

regsfr_def : REGSFR NAME    { qp_regsfr(as_text($2)); }
           ;

amode_items : amode_item
            | amode_items amode_item
            ;

amode_item : mau_item       { qp_amode_mau(as_expr($1)); }
           | attr_stmt      { qp_amode_attr(as_text($1)); }
           | map_def        { qp_amode_map(); }
           ;

space_items : space_item
            | space_items space_item
            ;

space_item : mau_item       { qp_space_mau(as_expr($1)); }
           | map_def        { qp_space_map(); }
           ;

bus_items : bus_item
          | bus_items bus_item
          ;

bus_item : mau_item         { qp_bus_mau(as_expr($1)); }
         | mem_def          { qp_bus_mem(); }
         | map_def          { qp_bus_map(); }
         ;

chip_items : chip_item
           | chip_items chip_item
           ;

chip_item : chip_mau        { qp_chip_mau(as_expr($1)); }
          | attr_assign     { qp_chip_attr(as_text($1)); }
          | size_field      { qp_chip_size(as_expr($1)); }
          ;

mau_item : MAU expr end_mark        { $$ = $2; }
         ;

chip_mau : MAU opt_equals expr      { $$ = $3; }
         ;

attr_stmt : ATTR letters end_mark   { $$ = $2; }
          | ATTR expr end_mark      { $$ = qp_expr_text(as_expr($2)); }
          ;

attr_assign : ATTR opt_equals letters   { $$ = $3; }
            | ATTR opt_equals expr      { $$ = qp_expr_text(as_expr($3)); }
            ;

map_def : MAP { qp_mapping_begin(); } map_fields end_mark
        ;

map_fields : map_field
           | map_fields map_field
           ;

map_field : src_field
          | size_field      { qp_map_size(as_expr($1)); }
          | dst_field
          | label_field
          | align_field
          | page_field      { qp_map_page(as_expr($1)); }
          | amode_field
          | space_field
          | bus_field
          ;

mem_def : MEM { qp_mapping_begin(); } mem_fields end_mark
        ;

mem_fields : mem_field
           | mem_fields mem_field
           ;

mem_field : addr_field
          | chips_field
          ;

src_field : SRC opt_equals expr             { qp_map_src(as_expr($3)); }
          ;

size_field : SIZE opt_equals expr           { $$ = $3; }
           ;

dst_field : DST opt_equals expr             { qp_map_dst(as_expr($3)); }
          | DST opt_equals name             { qp_map_dst(nullptr); }
          ;

label_field : LABEL opt_equals name         { qp_map_label(as_text($3)); }
            ;

align_field : ALIGN opt_equals expr         { qp_map_align(as_expr($3)); }
            ;

page_field : PAGE opt_equals expr           { $$ = qp_page_value(as_expr($3)); }
           ;

amode_field : AMODE opt_equals name         { qp_map_target(QOR_KIND_AMODE, as_text($3)); }
            ;

space_field : SPACE opt_equals name         { qp_map_target(QOR_KIND_SPACE, as_text($3)); }
            ;

bus_field : BUS opt_equals bus_names        { qp_map_rows(QOR_KIND_BUS, as_names($3)); }
          ;

bus_names : name                            { $$ = qp_names_new(as_text($1)); }
          | bus_names '|' name              { $$ = qp_row_add(as_names($1), as_text($3)); }
          ;

addr_field : ADDR opt_equals expr           { qp_map_src(as_expr($3)); }
           ;

chips_field : CHIPS opt_equals chip_list    { qp_map_rows(QOR_KIND_CHIPS, as_names($3)); }
            ;

chip_list : chip_row
          | chip_list ',' chip_row          { $$ = qp_names_join(as_names($1), as_names($3)); }
          ;

chip_row : NAME                             { $$ = qp_names_new(as_text($1)); }
         | chip_row '|' NAME                { $$ = qp_row_add(as_names($1), as_text($3)); }
         ;

/* ---- expressions ---- */

expr : NUMBER
     | '(' expr ')'         { $$ = $2; }
     | expr '*' expr        { $$ = qp_binary('*', as_expr($1), as_expr($3)); }
     | expr '/' expr        { $$ = qp_binary('/', as_expr($1), as_expr($3)); }
     | expr '%' expr        { $$ = qp_binary('%', as_expr($1), as_expr($3)); }
     | expr '+' expr        { $$ = qp_binary('+', as_expr($1), as_expr($3)); }
     | expr '-' expr        { $$ = qp_binary('-', as_expr($1), as_expr($3)); }
     | expr SHL expr        { $$ = qp_binary(QOR_T_SHL, as_expr($1), as_expr($3)); }
     | expr SHR expr        { $$ = qp_binary(QOR_T_SHR, as_expr($1), as_expr($3)); }
     | expr '<' expr        { $$ = qp_binary('<', as_expr($1), as_expr($3)); }
     | expr '>' expr        { $$ = qp_binary('>', as_expr($1), as_expr($3)); }
     | expr LE expr         { $$ = qp_binary(QOR_T_LE, as_expr($1), as_expr($3)); }
     | expr GE expr         { $$ = qp_binary(QOR_T_GE, as_expr($1), as_expr($3)); }
     | expr EQ expr         { $$ = qp_binary(QOR_T_EQ, as_expr($1), as_expr($3)); }
     | expr NE expr         { $$ = qp_binary(QOR_T_NE, as_expr($1), as_expr($3)); }
     | expr '&' expr        { $$ = qp_binary('&', as_expr($1), as_expr($3)); }
     | expr '^' expr        { $$ = qp_binary('^', as_expr($1), as_expr($3)); }
     | expr '|' expr        { $$ = qp_binary('|', as_expr($1), as_expr($3)); }
     | expr ANDAND expr     { $$ = qp_binary(QOR_T_ANDAND, as_expr($1), as_expr($3)); }
     | expr OROR expr       { $$ = qp_binary(QOR_T_OROR, as_expr($1), as_expr($3)); }
     | '!' expr             { $$ = qp_unary('!', as_expr($2)); }
     | '~' expr             { $$ = qp_unary('~', as_expr($2)); }
     | '-' expr %prec '!'   { $$ = qp_unary('-', as_expr($2)); }
     ;

/* ---- software part: load modules ---- */

software_part : SOFTWARE open_brace software_items close_brace
              | SOFTWARE open_brace '}'
              | SOFTWARE NAME { qp_include(as_text($2)); } software_part include_end
              ;

software_items : software_item
               | software_items software_item
               | error      { qp_items_error(); }
               ;

software_item : layout_def
              | load_module
              ;

load_module : LOAD_MOD { qp_loadmod_begin(); } loadmod_items end_mark
                            { qp_loadmod_end(nullptr); }
            | LOAD_MOD name_or_number { qp_loadmod_begin(); } loadmod_items end_mark
                            { qp_loadmod_end(as_text($2)); }
            ;

loadmod_items : loadmod_item
              | loadmod_items loadmod_item
              | error       { qp_items_error(); }
              ;

loadmod_item : start_item
             | process_item
             | NAME         { qp_loadmod_stray(as_text($1)); }
             ;

start_item : START opt_equals { qp_keywords_off(); } name
                            { qp_loadmod_start(as_text($4)); }
           ;

process_item : PROCESS opt_equals pid_list  { qp_loadmod_pids(as_pids($3)); }
             ;

pid_list : expr                 { $$ = qp_pids_add(nullptr, as_expr($1)); }
         | pid_list ',' expr    { $$ = qp_pids_add(as_pids($1), as_expr($3)); }
         ;

/* ---- software part: layout, spaces and blocks ---- */

layout_def : LAYOUT open_brace layout_spaces close_brace    { qp_layout_end(as_clusters($3)); }
           | LAYOUT open_brace '}'
           | LAYOUT NAME { qp_include(as_text($2)); } layout_def include_end
           ;

layout_spaces : layout_space
              | layout_spaces layout_space  { $$ = qp_clusters_join(as_clusters($1), as_clusters($2)); }
              | error                       { $$ = qp_layout_error(); }
              ;

layout_space : SPACE name { $$ = qp_scope_enter(QP_SCOPE_SPACE, as_text($2), nullptr); }
               open_brace block_list close_brace
                            { $$ = qp_layout_space_end(as_text($2), as_clusters($5), $3); }
             ;

block_list : block_def
           | block_list block_def   { $$ = qp_clusters_join(as_clusters($1), as_clusters($2)); }
           | error                  { $$ = qp_layout_error(); }
           ;

block_def : BLOCK name open_brace { $$ = qp_scope_enter(QP_SCOPE_BLOCK, as_text($2), nullptr); }
            block_items close_brace
                            { $$ = qp_block_end(as_text($2), as_clusters($5), $4); }
          ;

block_items : block_item
            | block_items block_item    { $$ = qp_clusters_join(as_clusters($1), as_clusters($2)); }
            | error                     { $$ = qp_layout_error(); }
            ;

block_item : cluster_def
           | gap_item
           | fixed_item
           | reserved_item
           | pool_item
           | skip_item
           | label_item
           | group_stmt     { $$ = nullptr; }
           | hide_stmt      { $$ = nullptr; }
           ;

gap_item : GAP end_mark                     { $$ = qp_block_item(QOR_CK_GAP, nullptr, nullptr); }
         | GAP expr end_mark                { $$ = qp_block_item(QOR_CK_GAP, as_expr($2), nullptr); }
         ;

fixed_item : FIXED addr_attr end_mark       { $$ = qp_block_item(QOR_CK_FIXED, as_expr($2), nullptr); }
           ;

reserved_item : RESERVED length_attr end_mark   { $$ = qp_block_item(QOR_CK_RESERVED, as_expr($2), nullptr); }
              | RESERVED end_mark               { $$ = qp_block_item(QOR_CK_RESERVED, nullptr, nullptr); }
              ;

pool_item : POOL length_attr end_mark       { $$ = qp_block_item(QOR_CK_POOL, as_expr($2), nullptr); }
          | POOL end_mark                   { $$ = qp_block_item(QOR_CK_POOL, nullptr, nullptr); }
          ;

label_item : LABEL name end_mark            { $$ = qp_block_item(QOR_CK_LABEL, nullptr, as_text($2)); }
           ;

skip_item : SKIP end_mark                   { $$ = qp_block_item(QOR_CK_SKIP, nullptr, nullptr); }
          ;

addr_attr : ADDR opt_equals expr            { $$ = $3; }
          ;

length_attr : LENGTH opt_equals expr        { $$ = $3; }
            ;

/* ---- software part: clusters and amode groups ---- */

cluster_def : CLUSTER name '{' { $$ = qp_scope_enter(QP_SCOPE_CLUSTER, as_text($2), nullptr); }
              cluster_body close_brace
                            { $$ = qp_cluster_end(as_text($2), as_sections($5), $4); }
            | CLUSTER name_list end_mark    { $$ = qp_cluster_names(as_names($2)); }
            ;

cluster_body : cluster_entry
             | cluster_body cluster_entry   { $$ = qp_sections_join(as_sections($1), as_sections($2)); }
             ;

cluster_entry : AMODE name_list open_brace { $$ = qp_scope_enter(QP_SCOPE_AMODE, nullptr, as_names($2)); }
                section_items '}'
                            { $$ = qp_amode_group(as_names($2), as_sections($5), $4); }
              | AMODE name_list end_mark    { $$ = qp_amode_group(as_names($2), nullptr, nullptr); }
              | section_item                { $$ = qp_sections_one(as_section($1)); }
              ;

section_items : section_item                { $$ = qp_sections_one(as_section($1)); }
              | section_items section_item
                            { $$ = qp_sections_add(as_sections($1), as_section($2)); }
              | error                       { $$ = qp_section_items_error(); }
              ;

/* ---- software part: section statements ---- */

section_item : section_stmt
             | copy_stmt
             | fixed_stmt
             | gap_stmt
             | reserved_stmt
             | hide_stmt        { $$ = nullptr; }
             | heap_stmt
             | stack_stmt
             | table_stmt
             | assert_stmt
             | others_stmt      { $$ = nullptr; }
             | label_stmt
             | group_stmt       { $$ = nullptr; }
             | attr_stmt        { $$ = qp_attr_special(as_text($1)); }
             | contiguous_stmt
             | overlay_stmt
             ;

section_stmt : SECTION section_selector section_attrs end_mark
                            { $$ = qp_section_stmt(as_section($2), as_section($3)); }
             ;

section_selector : name                             { $$ = qp_selector_name(as_text($1)); }
                 | SELECTION opt_equals letters     { $$ = qp_selector_letters(as_text($3)); }
                 ;

copy_stmt : COPY section_selector section_attrs end_mark
                            { $$ = qp_copy_stmt(as_section($2), as_section($3)); }
          | COPY end_mark   { $$ = qp_copy_stmt(nullptr, nullptr); }
          ;

fixed_stmt : FIXED addr_attr end_mark       { $$ = qp_fixed_stmt(as_expr($2)); }
           ;

gap_stmt : GAP end_mark                     { $$ = qp_gap_stmt(); }
         ;

reserved_stmt : RESERVED reserved_attrs end_mark    { $$ = qp_reserved_stmt(as_section($2)); }
              ;

stack_stmt : STACK stack_attrs end_mark     { $$ = qp_stack_stmt(as_section($2), QOR_ATTR_STACK_STMT); }
           ;

heap_stmt : HEAP stack_attrs end_mark       { $$ = qp_stack_stmt(as_section($2), QOR_ATTR_HEAP_STMT); }
          ;

table_stmt : TABLE section_attrs end_mark   { $$ = qp_table_stmt(as_section($2)); }
           ;

label_stmt : LABEL name label_attrs end_mark    { $$ = qp_label_stmt(as_text($2), as_section($3)); }
           ;

assert_stmt : ASSERT '(' assert_cond ',' name_or_number ')' end_mark
                            { $$ = qp_assert_stmt(as_expr($3), as_text($5)); }
            ;

others_stmt : OTHERS end_mark
            ;

group_stmt : GROUP NAME group_value end_mark    { qp_group_stmt(as_text($2), as_group_value($3)); }
           ;

group_value : addr_attr                     { $$ = qp_group_value(0, as_expr($1)); }
            | PAGE opt_equals expr          { $$ = qp_group_value(1, as_expr($3)); }
            ;

hide_stmt : HIDE hide_criteria end_mark     { qp_hide_stmt(as_rule($2)); }
          ;

/* ---- software part: attributes ---- */

section_attrs : /* empty */                 { $$ = nullptr; }  /* a record once an attribute comes */
              | section_attrs section_attr
                            { $$ = qp_attrs_merge(QP_MERGE_SECTION, as_section($1), as_section($2)); }
              ;

section_attr : attr_assign                  { $$ = qp_attr_letters(as_text($1)); }
             | ALIGN opt_equals expr        { $$ = qp_attr_align(as_expr($3)); }
             | addr_attr                    { $$ = qp_attr_addr(as_expr($1)); }
             | GROUP opt_equals name        { $$ = qp_attr_group(as_text($3)); }
             | ODD                          { $$ = qp_attr_odd(); }
             ;

stack_attrs : /* empty */                   { $$ = qor_new_section(); }
            | stack_attrs stack_attr
                            { $$ = qp_attrs_merge(QP_MERGE_STACK, as_section($1), as_section($2)); }
            ;

stack_attr : section_attr
           | length_attr                    { $$ = qp_attr_length(as_expr($1)); }
           | page_field                     { $$ = qp_attr_page(as_expr($1)); }
           ;

reserved_attrs : /* empty */                { $$ = qor_new_section(); }
               | reserved_attrs reserved_attr
                            { $$ = qp_attrs_merge(QP_MERGE_RESERVED, as_section($1), as_section($2)); }
               ;

reserved_attr : LABEL opt_equals name       { $$ = qp_attr_label(as_text($3)); }
              | stack_attr
              ;

label_attrs : /* empty */                   { $$ = qor_new_section(); }
            | label_attrs addr_attr
                            { $$ = qp_attrs_merge(QP_MERGE_LABEL, as_section($1), qp_attr_addr(as_expr($2))); }
            ;

/* ---- software part: assertions ---- */

assert_cond : assert_sum assert_relop assert_sum
                            { $$ = qp_assert_node(as_code($2), as_expr($1), as_expr($3)); }
            ;

assert_sum : assert_term '+' assert_sum     { $$ = qp_assert_node(I3E_OP_ADD, as_expr($1), as_expr($3)); }
           | assert_term '-' assert_sum     { $$ = qp_assert_node(I3E_OP_SUB, as_expr($1), as_expr($3)); }
           | assert_term
           ;

assert_term : '(' assert_term ')'           { $$ = $2; }
            | NUMBER
            | name                          { $$ = qp_assert_var(as_text($1)); }
            ;

assert_relop : '<'          { $$ = code_value(I3E_OP_LT); }
             | '>'          { $$ = code_value(I3E_OP_GT); }
             | EQ           { $$ = code_value(I3E_OP_EQ); }
             | NE           { $$ = code_value(I3E_OP_NE); }
             ;

/* ---- software part: hide rules ---- */

hide_criteria : hide_criterion                  { $$ = qor_selection_criteria_add(nullptr, as_criterion($1)); }
              | hide_criteria hide_criterion    { $$ = qor_selection_criteria_add(as_rule($1), as_criterion($2)); }
              ;

hide_criterion : SELECTION opt_equals NAME  { $$ = qp_hide_attr(as_text($3)); }
               | SECTION opt_equals NAME    { $$ = qor_criterion_section(as_text($3)); }
               | AMODE opt_equals NAME      { $$ = qor_criterion_amode(as_text($3)); }
               ;

/* ---- software part: contiguous and overlay groups ---- */

contiguous_stmt : CONTIGUOUS contiguous_check addr_attr group_body
                            { $$ = qp_group_chain(QP_GROUP_CONTIGUOUS, as_expr($3), as_sections($4)); }
                | CONTIGUOUS contiguous_check group_body
                            { $$ = qp_group_chain(QP_GROUP_CONTIGUOUS, nullptr, as_sections($3)); }
                ;

overlay_stmt : OVERLAY overlay_check addr_attr group_body
                            { $$ = qp_group_chain(QP_GROUP_OVERLAY, as_expr($3), as_sections($4)); }
             | OVERLAY overlay_check group_body
                            { $$ = qp_group_chain(QP_GROUP_OVERLAY, nullptr, as_sections($3)); }
             ;

contiguous_check : /* empty */  { qp_check_group(QP_GROUP_CONTIGUOUS); }
                 ;

overlay_check : /* empty */     { qp_check_group(QP_GROUP_OVERLAY); }
              ;

group_body : open_brace group_items '}'     { $$ = $2; }
           ;

group_items : group_item                    { $$ = qp_sections_add(nullptr, as_section($1)); }
            | group_items group_item        { $$ = qp_sections_add(as_sections($1), as_section($2)); }
            ;

group_item : section_stmt
           | label_stmt
           | copy_stmt
           | contiguous_stmt
           | overlay_stmt
           ;
