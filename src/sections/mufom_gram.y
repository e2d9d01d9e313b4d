/*
 * Grammar of a relocatable object module: the header, environment, section,
 * external, debug, data and trailer parts, the debug blocks, and the postfix
 * expressions. Every value is one pointer-sized word (see mufom_gram_act.h):
 * number, operator and expression nodes and name texts are parse values in
 * flight until an action takes them; letters are their bytes.
 *
 * Where a record could continue the current list or begin the next part, the
 * list is continued (shift over reduce): NN after the environment belongs to
 * it, AS after a section or after a public or name record continues it, and
 * NN after the section part begins an overlay group. Those are the grammar's
 * shift/reduce conflicts; there is no other.
 *
 * The name, section_name, TY, LD and raw LR items end in a state whose only
 * action is their reduction, so the parser reduces them before it reads a
 * look-ahead and their actions read the bytes that follow from the stream.
 *
 * An action that both passes take alike is an mg_ or mufom_act_ function;
 * one that differs goes through the pass's table (mg_act(), read_actions.h).
 * Pass 1's table ends the parse at the accept point after the global types.
 * Built into parser tables by tools/lalrgen; the lexer returns each token as
 * OBJ_T_ and its name (objlex.h), the prefix given in CMakeLists.txt.
 */
%{
#include "ieee695/i3e_codes.h"
#include "sections/mufom_gram_act.h"
%}

%token NUMBER OMITTED
%token LET_A LET_B LET_C LET_D LET_E LET_F LET_G LET_H LET_I LET_J LET_K LET_L LET_M
%token LET_N LET_O LET_P LET_Q LET_R LET_S LET_T LET_U LET_V LET_W LET_X LET_Y LET_Z
%token OP_90 OP_91 OP_92 OP_93 OP_94 OP_9E OP_9F
%token OP_A0 OP_A1 OP_A2 OP_A3 OP_A4 OP_A5 OP_A6 OP_A7 OP_A8 OP_A9 OP_AA OP_AB OP_AC
%token OP_AD OP_AE OP_AF OP_B0 OP_B1 OP_B2 OP_B3 OP_B4 OP_B5 OP_B6 OP_B7 OP_B8 OP_B9
%token MB ME AS IR LR SB ST SA NI NX CO DT AD LD EE EF NN AT TY WX F6 RE BE FB
%token BB0 BB1 BB2 BB3 BB4 BB5 BB6 BB10 BB11

%start module
%%

/* ---- the parts ---- */

module : header environment sections externals debug pass2_guard data trailer
       | data trailer
       ;

header : part1 mb_rec ad_rec as_g_recs ;
part1 : /* empty */                 { mg_part(OBJ_PART_HEADER); } ;
as_g_recs : as_g_rec
          | as_g_recs as_g_rec
          ;

environment : part2 env_items ;
part2 : /* empty */                 { mg_part(OBJ_PART_ENVIRONMENT); } ;
env_items : env_item
          | env_items env_item
          ;
env_item : nn_rec at_recs
         | co_rec
         | dt_rec
         ;
at_recs : /* empty */
        | at_recs at_rec
        ;

sections : /* empty */
         | part3 section_list overlay_groups
         ;
part3 : /* empty */                 { mg_part(OBJ_PART_SECTIONS); } ;
section_list : section
             | section_list section
             ;
section : st_rec fb_opt sa_opt as_sect_recs ;
fb_opt : /* empty */
       | fb_rec
       ;
sa_opt : /* empty */
       | sa_rec
       ;
as_sect_recs : /* empty */
             | as_sect_recs as_sect_rec
             ;
overlay_groups : /* empty */
               | overlay_groups overlay_group
               ;
overlay_group : nn_recs as_g_rec    { mg_overlay(); } ;
nn_recs : nn_rec
        | nn_recs nn_rec
        ;

externals : part4 ext_items        { mg_act().end_externals(); } ;
part4 : /* empty */                 { mg_part(OBJ_PART_EXTERNALS); } ;
ext_items : /* empty */
          | ext_items ext_item
          ;
ext_item : nx_rec nx_items
         | ni_rec sym_items
         | nn_rec sym_items
         ;
nx_items : /* empty */
         | nx_items nx_item
         ;
nx_item : wx_rec
        | at_rec
        | f6_rec
        ;
sym_items : /* empty */
          | sym_items sym_item
          ;
sym_item : as_sym_rec
         | at_rec
         ;

debug : part5 bb2_opt pass1_accept dbg_items   { mg_act().end_debug(); } ;
part5 : /* empty */                 { mg_debug_start(); } ;
bb2_opt : /* empty */
        | bb2_block
        ;
pass1_accept : /* empty */          { if (mg_accept_point()) YYABORT; } ;
dbg_items : /* empty */
          | dbg_items dbg_item
          ;
dbg_item : bb1_block
         | bb1_block bb3_block
         | bb1_block bb3_block bb5_block
         | bb10_block
         | bb0_block
         ;
pass2_guard : /* empty */           { if (mg_accept_point()) YYABORT; } ;

data : part6 data_items ;
part6 : /* empty */                 { mg_data_start(); } ;
data_items : /* empty */
           | data_items data_item
           ;
data_item : SB sect_ix              { mg_act().section_begin(mg_section_index($2)); }
          | LD NUMBER               { mg_act().load_data(mg_count($2)); }
          | IR letter expr          { mg_drop($3); }
          | IR letter expr NUMBER   { mg_drop($3); mg_drop($4); }
          | LR lr_items
          | RE expr                 { mg_drop($2); }
          | as_sect_rec
          ;
lr_items : lr_item
         | lr_items lr_item
         ;
lr_item : NUMBER                    { mg_act().load_data(mg_count($1)); }
        | letter NUMBER             { mg_drop($2); }
        | '[' expr ']'              { mg_act().load_reloc(mg_expr($2), nullptr); }
        | '(' expr ')'              { mg_act().load_reloc(mg_expr($2), nullptr); }
        | '(' expr expr ')'         { mg_act().load_reloc(mg_expr($2), mg_expr($3)); }
        ;

trailer : part7 trailer_start trailer_items ;
part7 : /* empty */                 { mg_part(OBJ_PART_TRAILER); } ;
trailer_start : ME
              | EE NUMBER           { mg_drop($2); }
              | EF
              ;
trailer_items : /* empty */
              | trailer_items trailer_item
              ;
trailer_item : as_g_rec
             | ME
             | EE NUMBER            { mg_drop($2); }
             | EF
             ;

/* ---- records ---- */

mb_rec : MB name name               { mg_act().module_begin(mg_text($2), mg_text($3)); } ;
ad_rec : AD NUMBER NUMBER           { mg_act().address_desc(mg_expr($2), mg_expr($3), 'M'); }
       | AD NUMBER NUMBER LET_L     { mg_act().address_desc(mg_expr($2), mg_expr($3), 'L'); }
       | AD NUMBER NUMBER LET_M     { mg_act().address_desc(mg_expr($2), mg_expr($3), 'M'); }
       ;
co_rec : CO NUMBER name             { mg_act().format_version(mg_expr($2), mg_text($3)); } ;
dt_rec : DT
       | DT numbers
       ;
nn_rec : NN NUMBER name             { u32 i = mg_index($2); mg_act().name(i, mg_text($3)); } ;
at_rec : AT var_any at_type atn_items
                                    { mg_act().attribute(mg_expr($2), mg_expr($3), mg_expr($4)); } ;
at_type : NUMBER
        | OMITTED
        ;
st_rec : ST NUMBER st_letters section_name
                                    { mg_act().section_type(mg_section_index($2), mg_st_letters(),
                                                            static_cast<char *>($4));
                                      mg_st_clear(); } ;
st_letters : st_letter
           | st_letters st_letter
           ;
st_letter : letter_not_y            { mg_st_letter($1); }
          | LET_Y NUMBER            { mg_st_y($2); }
          ;
fb_rec : FB NUMBER NUMBER           { mg_act().section_value(mg_section_index($2), mg_expr($3)); } ;
sa_rec : SA NUMBER sa_values        { mg_act().section_values(mg_section_index($2), mg_expr($3)); } ;
sa_values : NUMBER                  { $$ = mg_sa_first($1); }
          | sa_values NUMBER        { $$ = mg_sa_more($1, $2); }
          ;
as_sect_rec : AS var_sect expr      { mg_assign($2, $3); } ;
as_g_rec : AS var_g expr            { mg_assign($2, $3); } ;
as_sym_rec : AS var_gsym expr       { mg_assign($2, $3); } ;
nx_rec : NX NUMBER name             { u32 i = mg_index($2); mg_act().external(i, mg_text($3)); } ;
ni_rec : NI NUMBER name             { u32 i = mg_index($2); mg_act().public_name(i, mg_text($3)); } ;
wx_rec : WX NUMBER                  { mufom_act_common(mg_index($2), nullptr); }
       | WX NUMBER NUMBER           { u32 i = mg_index($2); mufom_act_common(i, mg_expr($3)); }
       ;
f6_rec : F6 NUMBER name             { mg_drop($2); mg_free_text($3); } ;
ty_rec : TY NUMBER                  { mg_type_record(mg_expr($2)); } ;

numbers : NUMBER                    { mg_drop($1); }
        | NUMBER NUMBER             { mg_drop($1); mg_drop($2); }
        | NUMBER NUMBER NUMBER      { mg_drop($1); mg_drop($2); mg_drop($3); }
        | NUMBER NUMBER NUMBER NUMBER
                                    { mg_drop($1); mg_drop($2); mg_drop($3); mg_drop($4); }
        | NUMBER NUMBER NUMBER NUMBER NUMBER
                                    { mg_drop($1); mg_drop($2); mg_drop($3); mg_drop($4); mg_drop($5); }
        | NUMBER NUMBER NUMBER NUMBER NUMBER NUMBER
                                    { mg_drop($1); mg_drop($2); mg_drop($3); mg_drop($4); mg_drop($5); mg_drop($6); }
        ;

name : NUMBER                       { $$ = mg_name($1); }
     | OMITTED                      { mg_drop($1); $$ = nullptr; }
     ;
section_name : NUMBER               { $$ = mg_section_name($1); }
             | OMITTED              { mg_drop($1); $$ = nullptr; }
             ;

/* ---- debug blocks ---- */

bb0_block : BB0 NUMBER as_sect_recs BE   { mg_drop($2); mg_act().bb0_end(); } ;
bb1_block : BB1 NUMBER name             { mg_drop($2); mg_bb1_open(mg_text($3)); }
            type_items BE               { mg_bb1_end(); }
          ;
bb2_block : BB2 NUMBER name             { mg_drop($2); mg_free_text($3); mg_bb2_open(); }
            type_items BE               { mg_bb2_end(); }
          ;
type_items : /* empty */
           | type_items nn_rec
           | type_items ty_rec
           ;
bb3_block : BB3 NUMBER name atn_opt     { mg_drop($2); mg_act().bb3_open(mg_text($3), mg_expr($4)); }
            bb3_items BE
          ;
bb3_items : /* empty */
          | bb3_items bb4_block
          | bb3_items bb6_block
          | bb3_items nn_rec
          | bb3_items at_rec
          | bb3_items as_sym_rec
          ;
bb4_block : BB4 NUMBER name atn_items   { mg_drop($2); mg_act().block_open(mg_text($3), DB_GLOB, mg_expr($4)); }
            bb46_items BE expr          { mg_act().block_end(mg_expr($8)); }
          ;
bb6_block : BB6 NUMBER name atn_items   { mg_drop($2); mg_act().block_open(mg_text($3), 0, mg_expr($4)); }
            bb46_items BE expr          { mg_act().block_end(mg_expr($8)); }
          ;
bb46_items : /* empty */
           | bb46_items bb6_block
           | bb46_items nn_rec
           | bb46_items at_rec
           | bb46_items as_sym_rec
           ;
bb5_block : BB5 NUMBER name bb5_numbers { mg_drop($2); mg_act().block_open(mg_text($3), DB_LINS, nullptr); }
            bb5_items BE                { mg_act().block_end(nullptr); }
          ;
bb5_numbers : /* empty */
            | numbers
            ;
bb5_items : /* empty */
          | bb5_items bb5_block
          | bb5_items nn_rec
          | bb5_items at_rec
          | bb5_items as_sym_rec
          ;
bb10_block : BB10 NUMBER name name NUMBER bb10_tail
                                        { mg_drop($2); mg_free_text($4); mg_act().bb10_open(mg_text($3), mg_expr($5)); }
             bb10_items BE              { mg_act().bb10_end(); }
           ;
bb10_tail : /* empty */
          | name                        { mg_free_text($1); }
          | name numbers                { mg_free_text($1); }
          ;
bb10_items : /* empty */
           | bb10_items bb11_block
           | bb10_items bb10_block
           | bb10_items nn_rec
           | bb10_items at_rec
           | bb10_items as_sym_rec
           ;
bb11_block : BB11 NUMBER name NUMBER NUMBER expr BE expr
                                        { mg_drop($2);
                                          mg_act().section_ref(mg_text($3), mg_expr($4), mg_expr($5),
                                                               mg_expr($6), mg_expr($8)); }
           ;

/* ---- value lists of attribute records and block headers ---- */

atn_opt : /* empty */               { $$ = nullptr; }
        | atn_items
        ;
atn_items : atn_item                { $$ = mg_list_first($1); }
          | atn_items atn_item      { $$ = mg_list_add($1, $2); }
          ;
atn_item : NUMBER
         | OMITTED
         | letter NUMBER            { $$ = mg_list_var($1, $2); }
         | monadic
         | dyadic
         ;

/* ---- expressions, in postfix form ---- */

expr : NUMBER                       { $$ = mg_operand($1); }
     | var_g                        { $$ = mg_operand($1); }
     | var_sect                     { $$ = mg_operand($1); }
     | var_sym                      { $$ = mg_operand($1); }
     | OP_A0                        { $$ = mg_operand(mg_constant($1, 0)); }
     | OP_A1                        { $$ = mg_operand(mg_constant($1, 1)); }
     | OP_93                        { $$ = mg_operand(mg_duplicate(&$0, $1)); }
     | expr OP_94                   { $$ = mg_operand(mg_exchange(&$0, $1, $2)); }
     | expr monadic                 { $$ = mg_operand(mg_op($2, $1, nullptr)); }
     | expr expr dyadic             { $$ = mg_operand(mg_op($3, $1, $2)); }
     | expr expr expr OP_B3         { $$ = mg_operand(mg_op($4, $1, mg_pair($2, $3))); }
     | expr expr expr OP_B5         { $$ = mg_operand(mg_op($4, $1, mg_pair($2, $3))); }
     | expr expr expr expr OP_B4    { $$ = mg_operand(mg_op($5, mg_pair($1, $2), mg_pair($3, $4))); }
     | expr expr expr expr OP_92    { $$ = mg_operand(mg_op($5, mg_pair($1, $2), mg_pair($3, $4))); }
     | expr OP_B6 expr OP_B7 expr OP_B8
                                    { $$ = mg_operand(mg_if($1, $2, $3, $4, $5, $6)); }
     ;
monadic : OP_A2 | OP_A3 | OP_A4 | OP_B9 ;
dyadic : OP_A5 | OP_A6 | OP_A7 | OP_A8 | OP_A9 | OP_AA | OP_AB | OP_AC | OP_AD | OP_AE
       | OP_AF | OP_B0 | OP_B1 | OP_B2 | OP_90 | OP_91 | OP_9E | OP_9F
       ;

var_g : LET_G                       { $$ = mg_var(i3e_letter_code('G'), nullptr); }
      | LET_H NUMBER                { $$ = mg_var(i3e_letter_code('H'), $2); }
      | LET_Q NUMBER                { $$ = mg_var(i3e_letter_code('Q'), $2); }
      | LET_O NUMBER                { $$ = mg_var(i3e_letter_code('O'), $2); }
      | LET_W NUMBER                { $$ = mg_var(i3e_letter_code('W'), $2); }
      ;
var_sect : LET_L sect_ix            { $$ = mg_var_sect(i3e_letter_code('L'), $2); }
         | LET_P sect_ix            { $$ = mg_var_sect(i3e_letter_code('P'), $2); }
         | LET_R sect_ix            { $$ = mg_var_sect(i3e_letter_code('R'), $2); }
         | LET_S sect_ix            { $$ = mg_var_sect(i3e_letter_code('S'), $2); }
         ;
sect_ix : NUMBER
        | OMITTED
        ;
var_sym : LET_I NUMBER              { $$ = mg_var(i3e_letter_code('I'), $2); }
        | LET_N NUMBER              { $$ = mg_var(i3e_letter_code('N'), $2); }
        | LET_X NUMBER              { $$ = mg_var(i3e_letter_code('X'), $2); }
        ;
var_gsym : var_sym
         | var_g
         ;
var_any : var_sect
        | var_g
        | var_sym
        ;

letter : letter_not_y
       | LET_Y
       ;
letter_not_y : LET_A | LET_B | LET_C | LET_D | LET_E | LET_F | LET_G | LET_H | LET_I | LET_J
             | LET_K | LET_L | LET_M | LET_N | LET_O | LET_P | LET_Q | LET_R | LET_S | LET_T
             | LET_U | LET_V | LET_W | LET_X | LET_Z
             ;
