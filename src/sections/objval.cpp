/*
 * Parse values in flight. A number word (objval.h) has bit 1 set once it is
 * an operand. The entries follow the order in which the values were made,
 * which is the order of the parser's stack: a rule takes the values of its
 * right side from the top, so a search from the newest entry finds them at
 * once.
 */
#include "sections/objval.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ieee695/i3e_exut.h"

constexpr uintptr_t OPERAND_WORD = 2;

namespace {

struct entry {
  void *value;
  bool is_text;
  bool is_operand;  // the value of the grammar's expression symbol
  u16 depth;
};

struct objval_state {
  std::vector<entry> in_flight;
};

objval_state st;

}  // namespace

static uintptr_t word_of(const void *value) { return reinterpret_cast<uintptr_t>(value); }

static bool is_number_word(const void *value) {
  return (word_of(value) & 0xFF & ~OPERAND_WORD) == OBJVAL_NUMBER_MARK;
}

bool objval_small_number(const void *value, u16 *kind, u32 *number) {
  if (!is_number_word(value)) return false;
  uintptr_t w = word_of(value);
  *kind = static_cast<u16>(w >> 16);
  *number = static_cast<u32>(w >> 32);
  return true;
}

bool objval_number_of(const void *value, I3E_NUMBER *number) {
  u16 kind;
  u32 v;
  if (!objval_small_number(value, &kind, &v)) return false;
  *number = I3E_NUMBER{};
  number->kind = kind;
  for (int i = 0; i < 4; i++, v >>= 8) number->value[7 - i] = static_cast<u8>(v);
  return true;
}

static entry *find(const void *value) {
  for (size_t i = st.in_flight.size(); i-- > 0;)
    if (st.in_flight[i].value == value) return &st.in_flight[i];
  return nullptr;
}

static void *take(void *value) {
  if (!value || st.in_flight.empty()) return nullptr;
  if (st.in_flight.back().value == value) {  // the newest, as a rule
    st.in_flight.pop_back();
    return value;
  }
  for (size_t i = st.in_flight.size() - 1; i-- > 0;) {
    if (st.in_flight[i].value != value) continue;
    st.in_flight.erase(st.in_flight.begin() + static_cast<std::ptrdiff_t>(i));
    return value;
  }
  return nullptr;
}

void *objval_expr(EXPR *e, u16 depth) {
  st.in_flight.push_back({e, false, false, depth});
  return e;
}

EXPR *objval_take_expr(void *value) {
  I3E_NUMBER n;
  if (!objval_number_of(value, &n)) return static_cast<EXPR *>(take(value));
  EXPR *e = i3e_expr_new();
  e->num = n;
  return e;
}

void objval_drop(void *value) {
  if (!is_number_word(value)) i3e_expr_free(static_cast<EXPR *>(take(value)));
}

u16 objval_depth(const void *value) {
  if (is_number_word(value)) return 1;
  const entry *e = value ? find(value) : nullptr;
  return e ? e->depth : 0;
}

void *objval_mark_operand(void *value) {
  if (is_number_word(value)) return reinterpret_cast<void *>(word_of(value) | OPERAND_WORD);
  if (entry *e = find(value)) e->is_operand = true;
  return value;
}

bool objval_is_operand(const void *value) {
  if (is_number_word(value)) return word_of(value) & OPERAND_WORD;
  const entry *e = value ? find(value) : nullptr;
  return e && e->is_operand;
}

void *objval_text(char *text) {
  if (text) st.in_flight.push_back({text, true, false, 0});
  return text;
}

char *objval_take_text(void *value) { return static_cast<char *>(take(value)); }

void objval_free_all() {
  while (!st.in_flight.empty()) {
    entry e = st.in_flight.back();
    st.in_flight.pop_back();
    if (e.is_text)
      std::free(e.value);
    else
      i3e_expr_free(static_cast<EXPR *>(e.value));
  }
  st.in_flight.shrink_to_fit();
}

size_t objval_count() { return st.in_flight.size(); }

void objval_reset() {
  objval_free_all();
  st = objval_state{};
}
