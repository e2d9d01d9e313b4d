// Printf arguments checked at compile time against the format text they fill.
#pragma once
//
// pfmt_parse reads a format into the kinds of the arguments it consumes;
// pfmt_require fails to compile when a call's argument types do not fit them;
// pfmt_forward hands each argument on as exactly the type its conversion
// reads, so a checked call through C varargs is always well defined.
//
// The message texts come from a 32-bit host: %ld and %lx print the value of a
// 32-bit long. They take a 32-bit integer (i32, u32, int, a cast) and widen
// it here; a 64-bit value for them does not compile. Every other integer
// conversion takes an integer of at most 32 bits (no bool, no enum), %s a
// char pointer or array. Known conversions: d i u x X o c s, l with d i u x
// X o, the flags "-+ #0", digit or '*' widths and precisions, and %%.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

enum pfmt_kind : unsigned char {
  PFMT_INT,    // %d %i, and a '*' width or precision
  PFMT_UINT,   // %u %x %X %o
  PFMT_CHAR,   // %c
  PFMT_LONG,   // %ld %li: a 32-bit long
  PFMT_ULONG,  // %lu %lx %lX %lo: a 32-bit unsigned long
  PFMT_TEXT,   // %s
};

constexpr int PFMT_MAX_ARGS = 8;

struct pfmt_spec {                    // the arguments one format consumes
  bool valid;                         // false: no text, an unknown conversion, too many
  int count;
  pfmt_kind kind[PFMT_MAX_ARGS];      // in argument order
};

constexpr bool pfmt_is_digit(char c) { return c >= '0' && c <= '9'; }

// The argument kinds of text; not valid for a null text.
constexpr pfmt_spec pfmt_parse(const char *text) {
  pfmt_spec s{true, 0, {}};
  if (!text) return {false, 0, {}};
  auto take = [&s](pfmt_kind k) {
    if (s.count == PFMT_MAX_ARGS) s.valid = false;
    else s.kind[s.count++] = k;
  };
  for (const char *p = text; *p; p++) {
    if (*p != '%') continue;
    if (*++p == '%') continue;
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') p++;
    if (*p == '*') take(PFMT_INT), p++;
    while (pfmt_is_digit(*p)) p++;
    if (*p == '.') {
      if (*++p == '*') take(PFMT_INT), p++;
      while (pfmt_is_digit(*p)) p++;
    }
    bool is_long = *p == 'l';
    if (is_long) p++;
    switch (*p) {
      case 'd': case 'i': take(is_long ? PFMT_LONG : PFMT_INT); break;
      case 'u': case 'x': case 'X': case 'o': take(is_long ? PFMT_ULONG : PFMT_UINT); break;
      case 'c': if (is_long) s.valid = false; else take(PFMT_CHAR); break;
      case 's': if (is_long) s.valid = false; else take(PFMT_TEXT); break;
      default: return {false, s.count, {}};    // the end of the text included
    }
  }
  return s;
}

template <class T>
constexpr bool pfmt_is_small_int =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) <= sizeof(std::int32_t);

template <pfmt_kind K, class T>
constexpr bool pfmt_accepts = K == PFMT_TEXT
    ? std::is_same_v<std::decay_t<T>, const char *> || std::is_same_v<std::decay_t<T>, char *>
    : pfmt_is_small_int<std::decay_t<T>>;

// One argument: a failure names its kind, its type and its index (from 0).
template <pfmt_kind K, class T, std::size_t Index>
constexpr bool pfmt_require_arg() {
  static_assert(pfmt_accepts<K, T>,
                "printf argument does not fit its conversion: %s takes a char pointer; "
                "%ld and %lx a 32-bit integer (i32, u32 or a cast); the others an integer "
                "of at most 32 bits");
  return true;
}

template <pfmt_spec S, class... A>
constexpr bool pfmt_counts = S.valid && S.count == static_cast<int>(sizeof...(A));

template <pfmt_spec S, class... A>
constexpr bool pfmt_fits = [] {
  if constexpr (pfmt_counts<S, A...>)
    return []<std::size_t... I>(std::index_sequence<I...>) {
      return (pfmt_accepts<S.kind[I], A> && ...);
    }(std::index_sequence_for<A...>{});
  else
    return false;
}();

// Fails to compile, naming the first fault, unless the arguments fit S.
template <pfmt_spec S, class... A>
constexpr void pfmt_require() {
  static_assert(S.valid, "format text missing, or with a conversion the checker does not know");
  static_assert(!S.valid || S.count == static_cast<int>(sizeof...(A)),
                "the call passes another number of arguments than its format reads");
  if constexpr (pfmt_counts<S, A...>)
    []<std::size_t... I>(std::index_sequence<I...>) {
      (pfmt_require_arg<S.kind[I], A, I>(), ...);
    }(std::index_sequence_for<A...>{});
}

// The value a conversion of kind K reads, of the type it reads.
template <pfmt_kind K, class T>
constexpr auto pfmt_pass(const T &value) {
  if constexpr (K == PFMT_TEXT) return static_cast<const char *>(value);
  else if constexpr (K == PFMT_LONG) return static_cast<long>(static_cast<std::int32_t>(value));
  else if constexpr (K == PFMT_ULONG)
    return static_cast<unsigned long>(static_cast<std::uint32_t>(value));
  else if constexpr (K == PFMT_UINT) return static_cast<unsigned>(value);
  else return static_cast<int>(value);
}

// Checks the arguments against S and calls emit with them as their
// conversions read them.
template <pfmt_spec S, class Emit, class... A>
void pfmt_forward(Emit emit, const A &...args) {
  pfmt_require<S, A...>();
  if constexpr (pfmt_fits<S, A...>)
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      emit(pfmt_pass<S.kind[I]>(args)...);
    }(std::index_sequence_for<A...>{});
}
