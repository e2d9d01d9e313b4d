/*
 * Argument files. Every word that starts with the prefix "-f" (and that the
 * filter lets through) is replaced by the words of the file it names; sweeps
 * repeat until one expands nothing, so argument files may name further ones.
 * A sweep reads each file once: a later naming in the same sweep copies the
 * words its first naming put into the new vector (a file naming itself twice
 * doubles its words each sweep without being opened more often).
 * Vectors are heap arrays of heap words ending with a null entry. Every error
 * goes to the reporter, which by default ends the program with exit code 1.
 */
#include "driver/argf.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "support/alloc.h"

namespace {

struct word_buffer {
  char text[ARGF_WORD_MAX + 1];   // the word and its terminator
  size_t length;                  // characters stored
};

// The words an argument file gave in this sweep: entries [first, first + count)
// of the new vector.
struct words_placed {
  int first;
  int count;
};

// Argument files read in this sweep, by the name they were read under.
using files_read = std::unordered_map<std::string_view, words_placed>;

struct argf_state {
  argf_error_fn reporter = argf_error;
  const char *reporter_name = "qlb_argfile";
  argf_filter_fn option_filter = nullptr;
  const char *prefix = "-f";
  size_t prefix_length = 2;
  word_buffer word = {};
  long reports = 0;          // errors reported so far
};

}  // namespace

static argf_state st;

static void report(int code, const char *text) {
  st.reports++;
  if (st.reporter) st.reporter(code, text);
}

// Reads one character as a text-mode stream does: CR LF becomes LF.
static int next_char(FILE *stream) {
  int c = getc(stream);
  if (c == '\r') {
    int n = getc(stream);
    if (n == '\n') return '\n';
    if (n != EOF) ungetc(n, stream);
  }
  return c;
}

static bool is_separator(int c) {
  return c == '\r' || c == '\n' || c == '\t' || c == ' ';
}

// Stores one character; the character after ARGF_WORD_MAX is error 7.
static bool store(char c) {
  if (st.word.length >= ARGF_WORD_MAX) {
    report(ARGF_TOO_LONG, nullptr);
    return false;
  }
  st.word.text[st.word.length++] = c;
  return true;
}

// Reads a quoted part up to its closing quote q (already past the opening
// one). Returns false on an error.
static bool read_quoted(FILE *stream, int q) {
  for (;;) {
    int c = next_char(stream);
    if (c == EOF) {
      report(ARGF_QUOTE, nullptr);
      return false;
    }
    if (c == q) return true;
    if (c == '\r') continue;
    if (c == '\n') {
      if (!store(' ')) return false;
      continue;
    }
    if (c != '\\') {
      if (!store(static_cast<char>(c))) return false;
      continue;
    }
    int d = next_char(stream);
    if (d == EOF) {
      report(ARGF_QUOTE, nullptr);
      return false;
    }
    if (d == '\n') continue;                      // line joined inside quotes
    if (!store('\\')) return false;
    if (d == q) return true;                      // backslash kept, quote closes
    if (!store(static_cast<char>(d))) return false;
  }
}

void argf_free_vector(int count, char **vector) {
  for (int i = 0; i < count; i++) free(vector[i]);
  free(vector);
}

// Grows a vector to capacity entries; error 3 when no memory.
static bool grow(char ***vector, int *capacity, int capacity_new) {
  void *p = alloc_try_grow(*vector, sizeof(char *) * static_cast<size_t>(capacity_new));
  if (!p) {
    report(ARGF_MEMORY, nullptr);
    return false;
  }
  *vector = static_cast<char **>(p);
  *capacity = capacity_new;
  return true;
}

int argf_expand(int *count, char ***vector) {
  for (int sweep = 1;; sweep++) {
    if (sweep > ARGF_MAX_SWEEPS) {
      report(ARGF_NESTING, nullptr);
      return 1;
    }
    // The first sweep's input is the caller's vector; later ones are ours.
    if (!argf_expand_once(count, vector, sweep >= 2)) return 1;
  }
}

// Appends the words of argument file `name`: read from the file at its first
// naming in this sweep, copied from where that naming put them afterwards.
// A file whose reading reported an error is read again at its next naming, so
// that each naming reports it as before; so is standard input, whose words
// differ from one reading to the next. False when the file cannot be opened.
static bool append_file_words(const char *name, files_read *read, int *count, char ***vector, int *capacity) {
  auto known = read->find(name);
  if (known != read->end()) {
    for (int k = 0; k < known->second.count; k++)
      argf_append((*vector)[known->second.first + k], count, vector, capacity);
    return true;
  }
  long reports_before = st.reports;
  int first = *count;
  FILE *stream = argf_open(name);
  if (!stream) return false;
  while (argf_read_word(stream)) argf_append(argf_word(), count, vector, capacity);
  argf_close(stream, name);
  if (st.reports == reports_before && strcmp(name, "-") != 0) read->emplace(name, words_placed{first, *count - first});
  return true;
}

int argf_expand_once(int *count, char ***vector, int free_old) {
  char **old = *vector;
  int old_count = *count;
  char **fresh = nullptr;
  int fresh_count = 0, capacity = 0;
  int expanded = 0;
  files_read read;
  for (int i = 0; i < old_count; i++) {
    char *w = old[i];
    if (st.option_filter) {
      int r = st.option_filter(&old[i], &old[i + 1]);
      if (r == 1) {
        if (w) argf_append(w, &fresh_count, &fresh, &capacity);
        continue;
      }
      if (r != 0) {
        if (w) argf_append(w, &fresh_count, &fresh, &capacity);
        if (i + 1 < old_count) {
          i++;
          if (old[i]) argf_append(old[i], &fresh_count, &fresh, &capacity);
        }
        continue;
      }
    }
    if (!w || st.prefix_length == 0 || strncmp(w, st.prefix, st.prefix_length) != 0) {
      if (w) argf_append(w, &fresh_count, &fresh, &capacity);
      continue;
    }
    const char *name = w + st.prefix_length;
    if (*name == '\0') {
      if (i + 1 >= old_count || !old[i + 1]) {
        report(ARGF_NO_FILE, nullptr);
        continue;
      }
      name = old[++i];
    }
    if (append_file_words(name, &read, &fresh_count, &fresh, &capacity)) expanded = 1;
  }
  argf_terminate(fresh_count, &fresh, &capacity);
  if (free_old) argf_free_vector(old_count, old);
  *vector = fresh;
  *count = fresh_count;
  return expanded;
}

FILE *argf_open(const char *name) {
  if (strcmp(name, "-") == 0) {
    fputs("Enter command line options:          \n", stdout);
    fflush(stdout);
    return stdin;
  }
  FILE *stream = fopen(name, "r");
  if (!stream) report(ARGF_OPEN, name);
  return stream;
}

void argf_close(FILE *stream, const char *name) {
  if (stream == stdin) return;
  bool failed = ferror(stream) != 0;
  if (fclose(stream) != 0) failed = true;
  if (failed) report(ARGF_READ, name);
}

int argf_read_word(FILE *stream) {
  int c;
  do c = next_char(stream);
  while (is_separator(c));
  if (c == EOF) return 0;
  st.word.length = 0;
  while (c != EOF && !is_separator(c)) {
    if (c == '"' || c == '\'') {
      if (!read_quoted(stream, c)) break;
      c = next_char(stream);
      continue;
    }
    if (c == '\\') {
      int d = next_char(stream);
      if (d == EOF) {
        store('\\');
        break;
      }
      if (d == '\n') {                            // continued on the next line
        do c = next_char(stream);
        while (c == '\r' || c == '\t' || c == ' ');
        continue;
      }
      if (!store('\\')) break;
      c = d;
      continue;
    }
    if (!store(static_cast<char>(c))) break;
    c = next_char(stream);
  }
  st.word.text[st.word.length] = '\0';
  return 1;
}

const char *argf_word() { return st.word.text; }

void argf_append(const char *w, int *count, char ***vector, int *capacity) {
  if (*count >= ARGF_WORDS_MAX) {
    report(ARGF_TOO_MANY, nullptr);
    return;
  }
  if (*count >= *capacity && !grow(vector, capacity, *capacity ? *capacity * 2 : ARGF_FIRST_CAPACITY))
    return;
  size_t n = strlen(w) + 1;
  auto *copy = static_cast<char *>(alloc_try(n));
  if (!copy) {
    report(ARGF_MEMORY, nullptr);
    return;
  }
  memcpy(copy, w, n);
  (*vector)[(*count)++] = copy;
}

void argf_terminate(int count, char ***vector, int *capacity) {
  if (count >= *capacity && !grow(vector, capacity, count + 1)) return;
  (*vector)[count] = nullptr;
}

void argf_set_option_filter(argf_filter_fn filter) { st.option_filter = filter; }

void argf_set_reporter(argf_error_fn fn, const char *name) {
  st.reporter = fn;
  st.reporter_name = name;
}

void argf_set_prefix(const char *text) {
  st.prefix = text ? text : "";
  st.prefix_length = strlen(st.prefix);
}

int is_format_option(char **w, char ** /*next*/) {
  const char *t = *w;
  return t && t[0] == '-' && t[1] == 'f' && t[2] >= '0' && t[2] <= '5';
}

void argf_error(int code, const char *text) {
  if (code == ARGF_OK) return;
  fprintf(stderr, "%s: ", st.reporter_name ? st.reporter_name : "");
  switch (code) {
    case ARGF_OPEN: fprintf(stderr, "error for file \"%s\"", text); break;
    case ARGF_QUOTE: fputs("missing terminating quote", stderr); break;
    case ARGF_MEMORY: fputs("not enough memory available", stderr); break;
    case ARGF_NO_FILE: fputs("option -f used without file", stderr); break;
    case ARGF_READ: fprintf(stderr, "error while reading file \"%s\"", text); break;
    case ARGF_NESTING: fputs("maximum nesting of command files reached", stderr); break;
    case ARGF_TOO_LONG: fputs("argument too long", stderr); break;
    case ARGF_TOO_MANY: fputs("too many arguments", stderr); break;
    default: fputs("unknown error", stderr); break;
  }
  fputs("\n", stderr);
  exit(1);
}

void argf_print_words(int count, char **vector) {
  for (int i = 0; i < count; i++) fprintf(stderr, "argv[%3d] = %s\n", i, vector[i]);
}

char *argf_quote(const char *w) {
  bool has_single = strchr(w, '\'') != nullptr;
  bool has_double = strchr(w, '"') != nullptr;
  std::string out;
  if (*w == '\0') {
    // an empty word shows as an empty text
  } else if (!has_single) {
    out = std::string("'") + w + "'";
  } else if (!has_double) {
    out = std::string("\"") + w + "\"";
  } else {
    // Alternate the quote character at each occurrence of the current one.
    char q = '\'';
    out += q;
    for (const char *p = w; *p; p++) {
      if (*p == q) {
        out += q;
        q = q == '\'' ? '"' : '\'';
        out += q;
      }
      out += *p;
    }
    out += q;
  }
  return alloc_text(out.c_str());
}

void argf_reset() { st = {}; }
