/*
 * Options and usage. Every word after the program name is offered to the
 * target first; a word without "-" is a file name classified by the
 * extension of its base name; an option word is read letter by letter, and
 * a letter that takes an argument takes the rest of the word (or, when it
 * is the word's last letter, the next word joined to it). The closing steps
 * run at the end of every word list, invocation files included.
 */
#include "driver/opt.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "description/cpp.h"
#include "driver/argf.h"
#include "driver/startup.h"
#include "output/fmt.h"
#include "output/map.h"
#include "run/file_rec.h"
#include "run/msg.h"
#include "run/ofile.h"
#include "run/options.h"
#include "run/run_exit.h"
#include "run/run_state.h"
#include "run/tgt.h"
#include "support/alloc.h"
#include "support/interrupt.h"
#include "support/path.h"

const char opt_letters[] = "DEHMNVScdefgopstvwy?";

// Letters whose argument may be the next word.
static const char joining_letters[] = "DSbdfow";
static const int map_default_width = 132;

// Columns are walked from 0 up to the first one without a name, which ends the table.
static int format_exists(long column) {
  for (long i = 0; out_format_table[i].name; i++)
    if (i == column) return 1;
  return 0;
}

static const char *format_name(long column) { return out_format_table[column].name(); }

// The extension of a file word: from the last "." of its base name, or none.
static const char *file_extension(const char *word) {
  return strrchr(path_basename(word), '.');
}

static int ends_with(const char *text, const char *tail) {
  size_t n = strlen(text), m = strlen(tail);
  return n >= m && strcmp(text + n - m, tail) == 0;
}

static void set_dsc_name(const char *text) {
  if (options.dsc_name) msg_print(MSG_F410);
  options.dsc_path = alloc_text(text);
  options.dsc_name = alloc_text(text);
  str_lowercase(options.dsc_name);
}

/* ---- File words ---- */

// path is the name as given: the file is opened under it.
static file_rec *add_input_file(char *name, const char *path) {
  file_rec *rec = file_rec_new();
  rec->path = alloc_text(path);
  str_lowercase(name);
  rec->name = alloc_text(name);
  if (ends_with(name, ext_object()))
    rec->kind = FILE_KIND_OBJECT;
  else if (ends_with(name, ".a"))
    rec->kind = FILE_KIND_LIBRARY;
  else
    rec->kind = FILE_KIND_OTHER;
  file_rec_append(rec);
  return rec;
}

file_rec *opt_add_input_file(char *name) { return add_input_file(name, name); }

static void read_file_word(char *word) {
  std::string given = word;
  str_lowercase(word);
  const char *extension = file_extension(word);
  if (extension && strcmp(extension, ext_object()) == 0) {
    file_rec *rec = add_input_file(word, given.c_str());
    if (options.strip_mode == STRIP_PENDING) {
      rec->flags |= FILE_PASS_DEBUG;
      options.strip_mode = STRIP_MARKED;
    }
  } else if (extension && strcmp(extension, ext_desc()) == 0) {
    set_dsc_name(given.c_str());
  } else {
    msg_print(MSG_F403, word);
  }
}

/* ---- Option letters ---- */

// -g<file>: the file passes its debug information unless one already does.
static void read_debug_file(char *text) {
  std::string given = text;
  str_lowercase(text);
  const char *extension = file_extension(text);
  if (!extension || strcmp(extension, ext_object()) != 0) msg_print(MSG_F403, text);
  file_rec *rec = add_input_file(text, given.c_str());
  if (options.strip_mode == STRIP_NONE) {
    options.strip_mode = STRIP_MARKED;
    rec->flags |= FILE_PASS_DEBUG;
  } else {
    msg_print(MSG_W102, text);
  }
}

// -e, -em<mac>[=<def>], -err; returns the characters taken after the e.
static size_t read_e_letter(const char *rest) {
  if (strncmp(rest, "rr", 2) == 0) {
    options.errors_to_file = 1;
    return 2;
  }
  if (rest[0] == 'm') {
    std::string macro = rest + 1;
    std::string body = "1";
    std::string::size_type eq = macro.find('=');
    if (eq != std::string::npos) {
      body = macro.substr(eq + 1);
      macro.resize(eq);
    }
    qor_define_macro(macro.c_str(), body.c_str(), 0);
    return strlen(rest);
  }
  options.remove_on_error = 1;
  return 0;
}

// -f<n><sub-options> while no format is configured, else -f<invocation file>.
static void read_f_letter(const char *rest) {
  if (isdigit(static_cast<unsigned char>(rest[0])) && run.out_record_size == 0) {
    char *end;
    long column = strtol(rest, &end, 10);
    if (format_exists(column)) {
      options.out_format_index = static_cast<int32_t>(column);
      out_format_table[column].options(rest + 1);
      return;
    }
  }
  opt_invocation_file(rest);
}

// -w<n>: a warning level below 10, else a warning number to suppress.
static void read_w_letter(const char *text) {
  const char *digits = text + 1;
  char *end;
  long n = strtol(digits, &end, 10);
  if (end == digits) {
    msg_print(MSG_W122, text);
  } else if (n < 10) {
    if (msg.warning_level == MSG_DEFAULT_WARNING_LEVEL) {  // the first -w<n> only
      if (n < 0)
        msg_print(MSG_W122, text);
      else
        msg.warning_level = static_cast<int32_t>(n);
    }
  } else if (msg_suppress_warning(n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n)) == 0) {
    msg_print(MSG_W122, text);
  }
}

int opt_map_width(const char *text) {
  options.map_enabled = 1;
  int digits = 0;
  int32_t width = 0;  // a value beyond the largest width counts as the largest
  for (; isdigit(static_cast<unsigned char>(text[digits])); digits++) {
    int32_t digit = text[digits] - '0';
    width = width > (INT32_MAX - digit) / 10 ? INT32_MAX : width * 10 + digit;
  }
  if (width >= 1) map_note_width(width);
  return digits;
}

void opt_parse_option(char *text) {
  for (char *p = text; *p; p++) {
    char *rest = p + 1;
    if (!strchr(opt_letters, *p) || *p == 'D') {
      msg_print(MSG_W122, p);
      if (*p == 'D' || *p == 'b') return;  // the rest is that letter's argument
      continue;
    }
    switch (*p) {
      case '?':
      case 'H':
        opt_usage(stdout);
        locator_exit();
      case 'E': options.preprocess_only = 1; break;
      case 'M': p += opt_map_width(rest); break;
      case 'N': options.gen_external_part = 1; break;
      case 'S': {
        auto *entry = static_cast<space_option *>(alloc_zeroed(sizeof(space_option)));
        entry->name = alloc_text(rest);
        space_option **link = &options.space_options;
        while (*link) link = &(*link)->next;
        *link = entry;
        return;
      }
      case 'V':
        banner_print();
        locator_exit();
      case 'c': options.no_rom_copy = 1; break;
      case 'd': set_dsc_name(rest); return;
      case 'e': p += read_e_letter(rest); break;
      case 'f': read_f_letter(rest); return;
      case 'g':
        if (strchr(rest, '.')) {
          read_debug_file(rest);
          return;
        }
        break;  // a bare -g: the pre-scan has made it pending
      case 'o':
        if (options.out_name)
          msg_print(MSG_W111, options.out_name);
        else
          options.out_name = alloc_text(rest);
        return;
      case 'p': options.proposal_wanted = 1; break;
      case 's': options.strip_mode = STRIP_ALL; break;
      case 't':
      case 'v': msg.verbose_level = 1; break;
      case 'w': read_w_letter(p); return;
      case 'y': break;
    }
  }
}

/* ---- Word lists ---- */

// Joins word and next into one heap word that takes the place of *next; the
// word it replaces is freed (every word list the reader is given owns its words).
static void join_words(const char *word, char **next) {
  std::string joined = std::string(word) + *next;
  char *copy = alloc_text(joined.c_str());
  free(*next);
  *next = copy;
}

// The pre-scan of an option word: a joining letter that ends the word takes
// the next word as its argument; a bare -g becomes pending. Letters inside
// the argument of -em or -g<file> are not option letters, so the scan ends
// there and never joins a following word to a macro or a file name.
static int prescan_option(int index, int count, char **words) {
  for (const char *p = words[index] + 1; *p; p++) {
    if (p[0] == 'e' && p[1] == 'm') return index;  // -em<mac>[=<def>]
    if (strchr(joining_letters, *p)) {
      if (p[1] == '\0' && index + 1 < count) {
        join_words(words[index], &words[index + 1]);
        return index + 1;
      }
      return index;
    }
    if (*p == 'g') {
      if (strchr(p + 1, '.')) return index;  // -g<file>
      options.strip_mode = STRIP_PENDING;
    }
  }
  return index;
}

static void close_options() {
  if (!format_exists(options.out_format_index)) {
    fputs("Wrong format, available formats:\n", stdout);
    for (int column = 0; out_format_table[column].name; column++)
      printf("\t%d - %s\n", column, format_name(column));
    locator_exit();
  }
  if (run.out_record_size == 0) out_format_table[options.out_format_index].options("");
  if (!options.out_name) options.out_name = alloc_text(run.out_default_name);
  if (options.errors_to_file && run_exit.msg_stream == stdout) {
    free(options.err_name);
    options.err_name = path_change_ext(options.out_name, ext_errors());
    FILE *stream = options.err_name ? interrupt_fopen(options.err_name, "w") : nullptr;
    if (stream) {
      run_exit.msg_stream = stream;
    } else {
      options.errors_to_file = 0;
      std::string text = std::string("Cannot create error file ") + (options.err_name ? options.err_name : "?");
      msg_print(MSG_W139, text.c_str());
    }
  }
  msg_print(MSG_V001, format_name(options.out_format_index));
  msg_print(MSG_V004, static_cast<int>(msg.warning_level));
  if (options.strip_mode == STRIP_NONE)
    options.strip_mode = STRIP_PENDING;
  else if (options.strip_mode == STRIP_ALL)
    options.strip_mode = STRIP_NONE;
}

void opt_parse_args(int count, char **words) {
  for (int i = 1; i < count; i++) {
    if (tgt_take_option(words[i])) continue;
    if (words[i][0] != '-') {
      read_file_word(words[i]);
      continue;
    }
    int remaining = count - i;
    char **position = words + i;
    if (tgt_take_option_words(&remaining, &position)) {
      i = static_cast<int>(position - words);
      continue;
    }
    i = prescan_option(i, count, words);
    opt_parse_option(words[i] + 1);
  }
  close_options();
}

/* ---- Invocation files ---- */

namespace {

// The words of one invocation file: entry 0 is run_exit.prog_name, each a heap copy.
// The lists being read hang from open_lists, so an abort that leaves the
// reader in the middle (waiting on standard input, say) strands nothing.
struct word_list {
  word_list *outer;     // the list whose reading named this file
  char **words;
  int count;
  int capacity;         // 100 at first, doubled whenever full
};

struct opt_state {
  word_list *open_lists = nullptr;
  int lists_open = 0;
  std::string word_read;   // the word being read
};

}  // namespace

// Invocation files open at once, at most: as deep as argument files may nest.
constexpr int INVOCATION_NESTING_MAX = ARGF_MAX_SWEEPS;

static opt_state st;

static void list_append(word_list *list, const char *word) {
  if (list->count == list->capacity) {
    int capacity = list->capacity ? list->capacity * 2 : 100;
    list->words = static_cast<char **>(alloc_grow(list->words, sizeof(char *) * static_cast<size_t>(capacity)));
    list->capacity = capacity;
  }
  list->words[list->count++] = alloc_text(word);
}

static word_list *list_open() {
  auto *list = static_cast<word_list *>(alloc_zeroed(sizeof(word_list)));
  list->outer = st.open_lists;
  st.open_lists = list;
  st.lists_open++;
  list_append(list, run_exit.prog_name);
  return list;
}

static void list_close(word_list *list) {
  st.open_lists = list->outer;
  st.lists_open--;
  for (int i = 0; i < list->count; i++) free(list->words[i]);
  free(list->words);
  free(list);
}

// One character of an invocation file. Standard input may block, and only
// there an interrupt leaves at once (nothing is half done inside the read).
static int next_char(FILE *stream) {
  if (stream != stdin) return fgetc(stream);
  interrupt_blocking_begin();
  int c = fgetc(stream);
  interrupt_blocking_end();
  return c;
}

int opt_read_invocation_word(FILE *stream) {
  int c;
  do c = next_char(stream);
  while (c != EOF && (isspace(c) || c == '\r'));
  if (c == EOF) return 0;
  st.word_read.clear();
  while (c != EOF && !isspace(c)) {
    st.word_read += static_cast<char>(c);
    c = next_char(stream);
  }
  return 1;
}

const char *opt_invocation_word() { return st.word_read.c_str(); }

void opt_invocation_file(const char *name) {
  if (st.lists_open >= INVOCATION_NESTING_MAX) msg_print(MSG_F423);
  FILE *stream;
  int from_stdin = strcmp(name, "-") == 0;
  if (from_stdin) {
    fputs("Enter command line options:          \n", stdout);
    fflush(stdout);
    stream = stdin;
  } else {
    stream = interrupt_fopen(name, "r");
    if (!stream) {
      msg_print(MSG_E207, name);
      return;
    }
  }
  word_list *list = list_open();
  while (opt_read_invocation_word(stream)) list_append(list, st.word_read.c_str());
  // A file that cannot be read is one that cannot be opened: none of its words count.
  bool unreadable = ferror(stream) != 0;
  // Standard input stays open: a later "-" may read it again.
  if (from_stdin)
    clearerr(stream);
  else
    fclose(stream);
  if (unreadable)
    msg_print(MSG_E207, name);
  else
    opt_parse_args(list->count, list->words);
  list_close(list);
}

void opt_reset() {
  while (st.open_lists) list_close(st.open_lists);
  st = {};
}

/* ---- Usage ---- */

static void usage_block(FILE *stream, char letter, int *help_done) {
  switch (letter) {
    case '?':
    case 'H':
      if (!*help_done) fputs("       -H or ?          display options\n", stream);
      *help_done = 1;
      break;
    case 'M':
      fprintf(stream,
              "       -M[n]            generate a locate map file (%s) with maximum width 'n' "
              "(n > %d)\n",
              ext_map(), map_default_width);
      break;
    case 'N': fputs("       -N               Generate external part \n", stream); break;
    case 'S': fputs("       -S<spc>          generate specific space\n", stream); break;
    case 'V': fputs("       -V               display version information\n", stream); break;
    case 'c':
      fputs("       -c               don't generate ROM copy for re-initializing data memory\n",
            stream);
      break;
    case 'd':
      fputs("       -d<file>         name of descriptor file, '-' means stdin\n", stream);
      break;
    case 'e':
      fputs("       -e               clean up if erroneous result\n", stream);
      fputs("       -em<mac>[=<def>] define QOR preprocessor macro\n", stream);
      fprintf(stream, "       -err             redirect errors to a file with extension %s\n",
              ext_errors());
      break;
    case 'f':
      fputs("       -f<file>         name of invocation file, '-' means stdin\n", stream);
      fputs("       -f<n>            output format:\n", stream);
      for (int column = 0; out_format_table[column].name; column++) {
        fprintf(stream, "                        %d - %s", column, format_name(column));
        if (column == options.out_format_index) fputs("  (Default)", stream);
        fputc('\n', stream);
      }
      break;
    case 'g': fputs("       -g               pass debuginfo to the output\n", stream); break;
    case 'o':
      fputs("       -o<name>         name of the resulting absolute file\n", stream);
      break;
    case 'p':
      fputs("       -p               make a proposal for a software part on stdout\n", stream);
      break;
    case 's': fputs("       -s               strip debuginfo from the input\n", stream); break;
    case 'v': fputs("       -v               print filename when processed\n", stream); break;
    case 'w':
      fputs("       -w<n>            suppress warning 'n', or messages above warning level 'n'\n",
            stream);
      break;
    default: break;  // D, E, t and y have no line
  }
}

void opt_usage(FILE *stream) {
  fprintf(stream, "Usage:\n       %s [option]... [file]...\n", run_exit.prog_name);
  fputs("\nSummary of options:\n", stream);
  int help_done = 0;
  for (const char *letter = opt_letters; *letter; letter++)
    usage_block(stream, *letter, &help_done);
  tgt_usage_lines(stream);
  fprintf(stream, "       file             any file with %s or %s extension\n\n", ext_object(),
          ext_desc());
  fputs("       Options and files may appear in any order. \n", stream);
}
