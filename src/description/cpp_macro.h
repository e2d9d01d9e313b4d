#pragma once
// Description preprocessor: the macro table and macro expansion.

#include <cstddef>

constexpr int CPP_MACRO_BUCKETS = 211;
// Calls expanded inside the expansion of another call, at most; a call
// beyond it stays text (code 214) and so does every call until the
// outermost expansion is complete.
constexpr int CPP_MAX_NESTED_CALLS = 64;
// Characters of one expansion's text, at most; a longer one (code 216) is
// dropped with every expansion around it, and the call gives nothing.
constexpr size_t CPP_MAX_EXPANSION_TEXT = size_t{1} << 24;
// Characters that all expansions of one description may give together, at
// most: passing it (code 217) stops the load, so that calls which each give
// a little cannot together grow without end.
constexpr size_t CPP_MAX_EXPANDED_TEXT = size_t{1} << 28;

enum {
  CPP_KIND_USER = 0,    // macros of the description and of -em
  CPP_KIND_LINE = 1,    // __LINE__
  CPP_KIND_FILE = 2,    // __FILE__
};

struct cpp_macro {
  char *name;
  char *params;         // as written after "(", with its ")"; null: object-like
  char *body;
  cpp_macro *next;      // next in the bucket; new records go to the end
  int kind;             // CPP_KIND_*
  int expanding;        // set while its expansion is being read
  int removed;          // undefined while expanding: freed once its expansion ends
};

// Makes the input stack and the macro table ready once per run (a nonzero
// argument makes the next call with 0 do it again).
void qor_cpp_init_macros(int again);

// name may carry "(params)". The body loses its leading and trailing blanks.
// A changed definition reports code 34 and replaces the old one.
void cpp_define(const char *name, const char *body, int kind);
// Enters or replaces a definition: 1 when an existing one differed.
int cpp_enter_macro(cpp_macro **table, int buckets, const char *name, const char *params,
                    const char *body, int kind);
// 1 when a kind-0 macro was removed. A macro whose expansion is still being
// read leaves the table at once and is freed when that expansion ends.
int cpp_undef(const char *name);
int cpp_is_defined(const char *name);
cpp_macro *cpp_hash_lookup(cpp_macro **table, int buckets, const char *name);
void cpp_free_macro(cpp_macro *m);
void cpp_clear_table(cpp_macro **table, int buckets);
void cpp_zero_table(cpp_macro **table, int buckets);

// The input holding m's expansion has been read (its frame is popped). Once
// the input has ended, an expansion left by a call that gathers its
// arguments beyond it keeps its macro in expansion until the input is reset,
// so calls cut by the end of input cannot expand each other without end.
void cpp_end_expansion(cpp_macro *m);
// Every macro kept in expansion that way is released.
void cpp_release_held();

// A description starts: nothing expanded yet.
void cpp_start_expanding();

// Offers a name just read: 1 when it was expanded (its expansion, possibly
// empty, is now the input), 0 when it stays a name.
int cpp_expand(const char *name);
// Frees every macro and the expansion buffers; the table as at start-up.
void cpp_macro_reset();
