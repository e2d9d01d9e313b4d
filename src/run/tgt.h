#pragma once
// Target descriptor: the target's flags and call-back slots, their wrappers,
// and the addressing-mode tables the target set-up fills.

#include <cstdarg>
#include <cstdint>
#include <cstdio>

struct MUFOM;
struct EXPR;

using tgt_void_fn = void (*)();

// Two flag words and twenty slots, in this order; an empty slot means the
// core's default. Nobody reads a slot directly: the tgt_* wrappers below do.
struct target_desc {
  uint32_t srec_all_spaces = 0;                                         // 0: S records want every space
  uint32_t ihex_all_spaces = 0;                                         // 1: Intel hex wants every space
  int (*check_processor)(const char *target, const char *module) = nullptr;  // 2: non-zero accepts
  void (*usage_lines)(FILE *stream) = nullptr;                          // 3
  int (*take_option)(const char *word) = nullptr;                       // 4: 1 = taken
  int (*after_options)() = nullptr;                                     // 5: result unused
  tgt_void_fn before_pass1 = nullptr;                                   // 6
  tgt_void_fn before_locate = nullptr;                                  // 7
  tgt_void_fn after_locate = nullptr;                                   // 8
  tgt_void_fn after_values = nullptr;                                   // 9
  tgt_void_fn before_pass2 = nullptr;                                   // 10
  int (*linker_label)(MUFOM *symbol) = nullptr;                         // 11: non-zero = handled
  int (*linker_section)(void *const args[5], const char *label) = nullptr;  // 12: 1 = handled
  void (*linker_label_value)(MUFOM *label, void *args) = nullptr;       // 13
  void (*load_reloc)(EXPR *item, EXPR *width, uint32_t sect_index,
                     uint8_t *buffer, int write_flag) = nullptr;        // 14: replaces the action
  void (*elf_end)(void *writer) = nullptr;                              // 15
  int (*take_option_words)(int *remaining, char ***position) = nullptr;  // 16: non-zero = taken
  tgt_void_fn unused17 = nullptr;                                       // 17: nothing calls it
  tgt_void_fn before_description = nullptr;                             // 18
  void (*print_message)(int position, va_list args) = nullptr;          // 19: replaces the printing
  uint16_t (*special_align)() = nullptr;                                // 20: an alignment exponent
  tgt_void_fn bank_hook = nullptr;                                      // 21
};

struct VECTOR;

struct tgt_state {
  target_desc *tdesc = nullptr;      // the one descriptor, made by target_desc_new
  int tgt_warnings_as_errors = 0;    // "-WAE": warnings exit with the errors code
  int tgt_map_to_qd = 0;             // "-map_to_qd": public values rescaled after value assignment
  // The module's own: the addressing-mode tables.
  VECTOR *amode_flags = nullptr;     // slot per mode number: 1 when marked
  uint32_t *amode_map = nullptr;     // AMODE_MAP_SIDE x AMODE_MAP_SIDE entries
};
extern tgt_state tgt;

void target_desc_new();         // allocates the descriptor, every word zero
// A target's flag words and slots, copied into the descriptor.
void target_desc_fill(const target_desc &target);

// Wrappers; each says what an empty slot gives.
int tgt_srec_all_spaces();                                   // flag word 0 is 1
int tgt_ihex_all_spaces();                                   // flag word 1 is 1
int tgt_check_processor(const char *target, const char *module, int *accepted);  // 0: empty slot
int tgt_usage_lines(FILE *stream);   // between two empty lines; 0: empty slot
int tgt_take_option(const char *word);                       // 0: not taken
void tgt_after_options();
void tgt_before_pass1();
void tgt_before_locate();
void tgt_after_locate();
void tgt_after_values();
void tgt_before_pass2();
int tgt_linker_label(MUFOM *symbol);                         // 0: the core handles it
int tgt_linker_section(void *const args[5], const char *label);  // 0: the core handles it
int tgt_linker_label_value(MUFOM *label, void *args);        // 0: empty slot
int tgt_load_reloc(EXPR *item, EXPR *width, uint32_t sect_index,
                   uint8_t *buffer, int write_flag);         // 0: empty slot
void tgt_elf_end(void *writer);
int tgt_take_option_words(int *remaining, char ***position); // 0: not taken
void tgt_before_description();
int tgt_print_message(int position, va_list args);           // 0: empty slot, the core prints
uint16_t tgt_special_align(uint16_t maus);                   // empty: log2 of the argument
int tgt_bank_hook();                                         // 0: empty slot

// Addressing-mode tables.
void amode_flag_set(uint32_t mode);
int amode_flag_get(uint32_t mode);           // 0 without a table or when unmarked
void amode_map_set(uint32_t a, uint32_t b, uint32_t value);  // ignored unless all below 16
uint32_t amode_map_get(uint32_t a, uint32_t b);  // b when unset or out of range
void amode_map_free();

// Frees the descriptor and the tables: no target set up.
void tgt_reset();
