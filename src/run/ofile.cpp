/*
 * The open-file registry, temporary file names and the file-name extensions.
 * Every registered file sits in an AVL tree keyed by its stream address; a
 * record leaves the tree before its stream is closed, so a fatal write error
 * raised while closing never meets a half-closed record.
 * Temporary files are created exclusively: an existing file is never opened.
 */
#include "run/ofile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "run/msg.h"
#include "support/alloc.h"
#include "support/avl.h"
#include "support/interrupt.h"
#include "support/mmi.h"
#include "support/path.h"
#include "support/strbuf.h"

constexpr int TEMP_NAME_WIDTH = 8;    // prefix and stamp characters of a name
constexpr int COUNTER_LETTERS = 4;    // letters of the counter after the stamp

namespace {

struct temp_state {
  char stamp[8 + COUNTER_LETTERS + 1];  // "%07lx" of the clock, then the counter
  bool stamped;                         // stamp built for this run
  bool exhausted;                       // the counter ran past "zzzz"
};

struct ofile_state {
  AVL_NODE *registry = nullptr;
  std::vector<std::string> closed_kept;  // closed files that a failed run removes
  temp_state temp = {};
  STRBUF *ext_object_text = nullptr;
  STRBUF *ext_map_text = nullptr;
  STRBUF *ext_desc_text = nullptr;
  STRBUF *ext_errors_text = nullptr;
};

}  // namespace

static ofile_state st;

// ---- registry ---------------------------------------------------------------

// Keys are records too (insertion compares the new record itself); a lookup
// uses a record that holds only the stream.
static int compare_stream(const ofile *key, const ofile *item) {
  uintptr_t a = reinterpret_cast<uintptr_t>(key->stream), b = reinterpret_cast<uintptr_t>(item->stream);
  return a < b ? -1 : a > b ? 1 : 0;
}

static constexpr avl_compare_fn by_stream = avl_compare_as<ofile, ofile, compare_stream>;

static ofile key_of(FILE *stream) {
  ofile key = {};
  key.stream = stream;
  return key;
}

static const char *record_name(ofile *f) {
  return f->name ? strbuf_text(f->name) : nullptr;
}

static void record_free(ofile *f) {
  strbuf_destroy(f->name);
  mmi_free(f, sizeof(ofile));
}

// Takes the record of a stream out of the registry; none when unregistered.
static ofile *registry_take(FILE *stream) {
  ofile key = key_of(stream);
  ofile *f = static_cast<ofile *>(avl_find(st.registry, &key, by_stream));
  if (f) st.registry = avl_delete(st.registry, &key, by_stream, nullptr);
  return f;
}

// Closes a stream; true when its error flag was set or the close failed.
static bool close_failed(FILE *stream) {
  bool failed = ferror(stream) != 0;
  if (fclose(stream) != 0) failed = true;
  return failed;
}

// Also reached from the exit routine, which goes on after the report.
static void report_write_error(const char *name) {
  msg_print_in_exit(MSG_F421, name ? name : "?");
}

static bool is_read_mode(const char *mode) {
  return mode[0] == 'r' && strchr(mode, '+') == nullptr;
}

static void registry_add(FILE *stream, const char *name, int temporary, bool reading) {
  ofile *f = static_cast<ofile *>(mmi_alloc(sizeof(ofile)));
  if (!f) alloc_fail();
  f->stream = stream;
  f->name = name ? strbuf_from_text(name) : nullptr;
  if (name && !f->name) alloc_fail();
  f->temporary = temporary ? 1 : 0;
  f->reading = reading ? 1 : 0;
  st.registry = avl_insert(st.registry, f, by_stream);
}

// Closes and drops one record; removes its file when asked (files opened for
// reading are never removed). A write error is reported after the removal,
// with the name kept apart from the freed record; the exit routine comes
// here too, so nothing is allocated.
static void close_record(ofile *f, bool remove_file) {
  bool failed = close_failed(f->stream);
  STRBUF *name = f->name;
  f->name = nullptr;
  if (remove_file && name && !f->reading) path_remove_file(strbuf_text(name));
  record_free(f);
  if (failed) report_write_error(name ? strbuf_text(name) : nullptr);
  strbuf_destroy(name);
}

FILE *ofile_open(const char *name, const char *mode) {
  if (!name || !mode) return nullptr;
  return ofile_open_reg(name, mode, 0);
}

FILE *ofile_open_reg(const char *name, const char *mode, int temporary) {
  FILE *stream = name && mode ? interrupt_fopen(name, mode) : nullptr;
  if (!stream) {
    bool read = !mode || strcmp(mode, "rb") == 0 || strcmp(mode, "r") == 0;
    if (read) msg_print(MSG_F401, name ? name : "?");
    msg_print(MSG_F400, name ? name : "?");
  }
  registry_add(stream, name, temporary, is_read_mode(mode));
  return stream;
}

// Creates a new temporary file exclusively, trying names until one is free.
static FILE *create_temp(const char *prefix, char **name_out) {
  const char *dir = getenv("TMPDIR");
  for (;;) {
    char *name = path_temp_name(dir, prefix, TEMP_EXTENSION);
    if (!name) {
      std::string shown = std::string(dir ? dir : "");
      if (!shown.empty() && shown.back() != '/') shown += '/';
      shown += std::string(prefix ? prefix : "") + TEMP_EXTENSION;
      msg_print(MSG_F400, shown.c_str());
    }
    int fd = open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0 && errno == EEXIST) {      // appeared since the test: next name
      free(name);
      continue;
    }
    FILE *stream = fd >= 0 ? fdopen(fd, "w+b") : nullptr;
    if (!stream) {
      if (fd >= 0) {
        close(fd);
        remove(name);
      }
      msg_print(MSG_F400, name);
    }
    if (name_out) *name_out = name;
    else free(name);
    return stream;
  }
}

FILE *ofile_open_temp(const char *prefix, char **name_out) {
  char *name = nullptr;
  FILE *stream = create_temp(prefix, &name);
  if (!stream) return nullptr;
  registry_add(stream, name, 1, false);
  if (name_out) *name_out = name;
  else free(name);
  return stream;
}

FILE *ofile_create_temp(const char *prefix, char **name_out) {
  return create_temp(prefix, name_out);
}

void ofile_close(FILE *stream) {
  ofile *f = registry_take(stream);
  if (f) close_record(f, false);
}

void ofile_close_kept(FILE *stream) {
  ofile *f = registry_take(stream);
  if (!f) return;
  if (f->name && !f->reading) st.closed_kept.push_back(record_name(f));  // before a failed close ends the run
  close_record(f, false);
}

void ofile_close_remove(FILE *stream) {
  ofile *f = registry_take(stream);
  if (f) close_record(f, true);
}

int ofile_is_open(FILE *stream) {
  ofile key = key_of(stream);
  return avl_find(st.registry, &key, by_stream) != nullptr;
}

void ofile_close_all_remove() {
  while (ofile *f = static_cast<ofile *>(avl_first(st.registry))) {
    st.registry = avl_delete(st.registry, f, by_stream, nullptr);
    close_record(f, true);
  }
  for (const std::string &name : st.closed_kept) path_remove_file(name.c_str());
  st.closed_kept.clear();
}

void ofile_close_all_remove_temps() {
  st.closed_kept.clear();
  while (ofile *f = static_cast<ofile *>(avl_first(st.registry))) {
    st.registry = avl_delete(st.registry, f, by_stream, nullptr);
    close_record(f, f->temporary != 0);
  }
}

void ofile_flush_all() {
  avl_walk(st.registry, [](void *item) {
    ofile *f = static_cast<ofile *>(item);
    if (!f->reading) fflush(f->stream);
  });
}

void ofile_drop_temps() {
  while (ofile *f = static_cast<ofile *>(avl_first(st.registry))) {
    st.registry = avl_delete(st.registry, f, by_stream, nullptr);
    fclose(f->stream);
    if (f->temporary && f->name) remove(record_name(f));
    record_free(f);
  }
}

void ofile_check_write(FILE *stream, const char *name) {
  if (close_failed(stream)) report_write_error(name);
}

// ---- temporary names --------------------------------------------------------

static int64_t clock_ms() {
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

static void build_stamp() {
  unsigned long value = static_cast<unsigned long>((clock_ms() / 50) & 0xFFFFFFF);
  snprintf(st.temp.stamp, sizeof st.temp.stamp, "%07lx", value);
  st.temp.stamped = true;
  st.temp.exhausted = false;
}

// Advances the counter after the stamp, first letter fastest; false once it
// has run past four letters.
static bool advance_counter() {
  char *counter = st.temp.stamp + 7;
  for (int i = 0; i < COUNTER_LETTERS; i++) {
    if (counter[i] == '\0') {
      counter[i] = 'a';
      return true;
    }
    if (counter[i] < 'z') {
      counter[i]++;
      return true;
    }
    counter[i] = 'a';
  }
  st.temp.exhausted = true;
  return false;
}

// The stamp characters a name shows: only the last 8 - length(prefix) of them
// when prefix and stamp together are longer than 8.
static std::string visible_stamp(size_t prefix_length) {
  std::string stamp = st.temp.stamp;
  if (prefix_length + stamp.size() <= TEMP_NAME_WIDTH) return stamp;
  return stamp.substr(stamp.size() - (TEMP_NAME_WIDTH - prefix_length));
}

static bool file_exists(const std::string &name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0;
}

char *path_temp_name(const char *directory, const char *prefix, const char *extension) {
  if (!st.temp.stamped) build_stamp();
  std::string head = directory ? directory : "";
  if (!head.empty() && head.back() != '/') head += '/';
  head += prefix ? prefix : "";
  size_t prefix_length = prefix ? strlen(prefix) : 0;
  const char *ext = extension ? extension : "";
  if (prefix_length >= TEMP_NAME_WIDTH) {           // no stamp shows: one name only
    std::string name = head + ext;
    return file_exists(name) ? nullptr : alloc_text(name.c_str());
  }
  std::string shown_before;
  for (;;) {
    // A counter letter the name does not show gives the same name again:
    // such candidates are skipped, and the counter's end ends the search.
    if (st.temp.exhausted || !advance_counter()) return nullptr;
    std::string shown = visible_stamp(prefix_length);
    if (shown == shown_before) continue;
    shown_before = shown;
    std::string name = head + shown + ext;
    if (!file_exists(name)) return alloc_text(name.c_str());
  }
}

// ---- extensions -------------------------------------------------------------

const char *ext_object() { return ext_get(&st.ext_object_text, ".out"); }
const char *ext_map() { return ext_get(&st.ext_map_text, ".map"); }
const char *ext_desc() { return ext_get(&st.ext_desc_text, ".dsc"); }
const char *ext_errors() { return ext_get(&st.ext_errors_text, ".elc"); }

const char *ext_get(STRBUF **setting, const char *default_text) {
  if (!*setting) {
    if (!default_text) return nullptr;
    *setting = strbuf_from_text(default_text);
    if (!*setting) alloc_fail();
  }
  return strbuf_text(*setting);
}

void ext_set(STRBUF **setting, const char *text) {
  if (!*setting) *setting = strbuf_from_text(text);
  else if (strbuf_set_text(*setting, text) != 0) alloc_fail();
  if (!*setting) alloc_fail();
}

void ext_set_object(const char *text) { ext_set(&st.ext_object_text, text); }
void ext_set_map(const char *text) { ext_set(&st.ext_map_text, text); }
void ext_set_desc(const char *text) { ext_set(&st.ext_desc_text, text); }
void ext_set_errors(const char *text) { ext_set(&st.ext_errors_text, text); }

void ofile_close_held(FILE *stream) {
  if (stream && stream != stdin && stream != stdout && stream != stderr) fclose(stream);
}

void ofile_reset() {
  ofile_drop_temps();
  for (STRBUF *text : {st.ext_object_text, st.ext_map_text, st.ext_desc_text, st.ext_errors_text})
    strbuf_destroy(text);
  st = {};
}
