/*
 * The library's variable page table and the operations by letter and index.
 * A defined record sits in exactly one slot, and its letter_code and index
 * name that slot; an undefined record has letter_code 0 and no slot.
 */
#include "ieee695/i3e_codes.h"
#include "ieee695/i3e_low.h"

#include <cstdlib>

#include "ieee695/i3e_var.h"
#include "support/alloc.h"

#define I3E_FILE "i3e_low"

i3e_low_state i3e_low;

// The slot of (letter, index) in the library's table, its page made on
// demand; an index beyond the table is out of memory.
static MUFOM **slot_made(int letter, u32 index) {
  if (index > MUFOM_MAX_INDEX) i3e_out_of_memory();
  MUFOM_PAGE *&page = i3e_low.mufom_pages[letter & 31][index >> 10];
  if (!page) {
    page = static_cast<MUFOM_PAGE *>(alloc_zeroed(sizeof(MUFOM_PAGE)));
  }
  return &(*page)[index & (MUFOM_SLOTS - 1)];
}

static void leave_slot(MUFOM *var) {
  if (var->letter_code != 0) i3e_var_clear_slot(var->letter_code, var->index, var);
}

MUFOM *i3e_var_lookup(MUFOM_ROW *pages, int letter, u32 index) {
  if (!pages || index > MUFOM_MAX_INDEX) return nullptr;
  MUFOM_PAGE *page = pages[letter & 31][index >> 10];
  return page ? (*page)[index & (MUFOM_SLOTS - 1)] : nullptr;
}

// Indexes already taken (by a definition at a fixed index) are passed over,
// so the record always gets a slot of its own.
i32 i3e_var_enter_next(MUFOM *var, int letter, u32 *next_index) {
  if (var->letter_code == i3e_letter_code(letter)) return -1;
  leave_slot(var);
  while (i3e_var_set_slot(letter, *next_index, var) != 0) ++*next_index;
  return static_cast<i32>((*next_index)++);
}

MUFOM *i3e_var_name_i(const char *name, i3e_mufom_hook_fn hook) {
  MUFOM *var = i3e_name_get(name);
  if (var->letter_code == i3e_letter_code('I')) return var;
  if (var->letter_code == 0) i3e_mufom_made(var, hook);
  i3e_var_make_i(var);
  return var;
}

i32 i3e_var_make_i(MUFOM *var) { return i3e_var_enter_next(var, 'I', &i3e_low.next_i_index); }

MUFOM *i3e_var_define(int letter, u32 index, i3e_mufom_hook_fn hook, int *status) {
  MUFOM **slot = slot_made(letter, index);
  int made = *slot == nullptr;
  if (made) {
    MUFOM *var = i3e_mufom_alloc();
    i3e_var_set_slot(letter, index, var);
    i3e_mufom_made(var, hook);
  }
  if (status) *status = made;
  return *slot;
}

int i3e_var_set_slot(int letter, u32 index, MUFOM *var) {
  MUFOM **slot = slot_made(letter, index);
  if (*slot) return 1;
  *slot = var;
  var->letter_code = i3e_letter_code(letter);
  var->index = index;
  return 0;
}

void i3e_var_clear_slot(int letter, u32 index, MUFOM *var) {
  MUFOM *mp = var;
  MUFOM_PAGE *page = index > MUFOM_MAX_INDEX ? nullptr : i3e_low.mufom_pages[letter & 31][index >> 10];
  I3E_CHECK_TEXT(page != nullptr, "MUFOM_PP( letter, index, mufom ) != NULL");
  MUFOM **tmp_pp = &(*page)[index & (MUFOM_SLOTS - 1)];
  I3E_CHECK(*tmp_pp == mp);
  *tmp_pp = nullptr;
  var->letter_code = 0;
  var->index = 0;
}

int i3e_var_move(int letter, u32 index, MUFOM *var) {
  if (var->letter_code == i3e_letter_code(letter) || *slot_made(letter, index)) return 0;
  leave_slot(var);
  i3e_var_set_slot(letter, index, var);
  return 1;
}

int i3e_var_release(MUFOM *var) {
  if (!var) return 0;
  if (--var->ref_count > 0) return 2;
  if (var->name) i3e_name_remove(var);
  int defined = var->letter_code != 0;
  leave_slot(var);
  i3e_mufom_free(var);
  return defined;
}

void i3e_var_release_letter(int letter, i3e_mufom_hook_fn fn) {
  MUFOM_ROW &row = i3e_low.mufom_pages[letter & 31];
  for (MUFOM_PAGE *&page : row) {
    if (!page) continue;
    for (MUFOM *var : *page) {
      if (var && fn) fn(var);
    }
    for (MUFOM *var : *page) {
      if (!var) continue;
      var->ref_count = 1;
      i3e_var_release(var);
    }
    std::free(page);
    page = nullptr;
  }
}

void i3e_var_release_all(i3e_mufom_hook_fn fn) {
  for (u32 letter = 0; letter < MUFOM_ROWS; letter++) i3e_var_release_letter(static_cast<int>(letter), fn);
  i3e_low.next_i_index = 32;
}

int i3e_var_release_check(MUFOM *var) {
  MUFOM *old_mp = var;
  int result = i3e_var_release(var);
  MUFOM *new_mp = i3e_mufom_alloc();
  I3E_CHECK(new_mp == old_mp);
  i3e_mufom_free(new_mp);
  return result;
}

// The names of the table's records go with it; a record reached twice (under
// two letters) has lost its name at the first. The records themselves are
// the record pool's.
void i3e_low_reset() {
  for (MUFOM_ROW &row : i3e_low.mufom_pages)
    for (MUFOM_PAGE *page : row) {
      if (!page) continue;
      for (MUFOM *var : *page)
        if (var && var->name) {
          i3e_name_remove(var);
          std::free(var->name);
          var->name = nullptr;
        }
      std::free(page);
    }
  i3e_low = {};
}
