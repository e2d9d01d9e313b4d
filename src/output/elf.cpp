/*
 * The ELF writer. Section data stays in memory, one list per section record
 * (found through an ordered map, kept in the order the lists were made), until
 * the end; debug sections go to the file as they come. The end step lays out
 * each list's section at the current file position with its gaps filled, adds
 * one loadable segment and one header per located section, settles each
 * symbol's section by an ordered sweep, and writes the tables and, last, the
 * header at offset 0. No two loadable segments cover the same bytes.
 */
#include "output/elf.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <queue>
#include <set>
#include <string>
#include <vector>

#include <stdio_ext.h>

#include "run/msg.h"
#include "support/interrupt.h"

constexpr uint32_t HEADER_SIZE = 52;
constexpr uint32_t PHDR_SIZE = 32;
constexpr uint32_t SHDR_SIZE = 40;
constexpr uint32_t SYMBOL_SIZE = 16;
constexpr uint16_t TYPE_WRITABLE = 0x0001;
constexpr uint16_t TYPE_BLANK = 0x0008;
constexpr uint16_t TYPE_EXECUTABLE = 0x0010;
constexpr uint16_t TYPE_INITIALISED = 0x0040;
constexpr uint16_t TYPE_DATA = 0x0080;
constexpr uint16_t TYPE_STACK = 0x1000;
constexpr uint16_t TYPE_COPY_TABLE = 0x8000;
constexpr uint32_t FLAGS_DATALESS = 6;   // PF_R | PF_W
constexpr uint8_t INFO_OBJECT = 0x11;    // global object
constexpr uint8_t INFO_FUNCTION = 0x12;  // global function
// Extended numbering, for files of more than 65279 sections or 65534 segments.
constexpr uint32_t SHN_LORESERVE = 0xFF00;
constexpr uint16_t SHN_XINDEX = 0xFFFF;  // the index is elsewhere
constexpr uint32_t PN_XNUM = 0xFFFF;
constexpr uint32_t SHT_SYMTAB_SHNDX = 18;

namespace {

struct chunk {
  uint32_t start;               // in image units
  std::vector<uint8_t> bytes;
};

struct data_list {
  const void *key;              // the section record; none for a named list
  std::string name;             // a named list's section name
  std::vector<chunk> chunks;    // put order; section lists are sorted at the end
};

struct symbol {
  uint32_t name;                // offset in the string table
  uint32_t value;
  uint8_t info;
  uint32_t shndx;               // a header index, or ELF_SHN_ABS
};

struct program_header {
  uint32_t offset, vaddr, filesz, memsz, flags;
};

struct section_header {
  uint32_t name, type, flags, addr, offset, size, link, info, align, entsize;
};

// Name, type and flags of an input section's header; none for a blank
// section that brought data.
struct header_kind {
  const char *name;
  uint32_t type;
  uint32_t flags;
  bool marked;                  // written with data: no data-less twin
};

}  // namespace

struct elf_writer {
  elf_order order;
  uint32_t mau_bytes = 1;
  uint32_t segment_align = 1;
  std::vector<data_list> lists;                // in the order they were made
  std::map<const void *, size_t> by_key;       // section record -> list
  std::map<std::string, size_t> by_name;       // named list -> list
  std::vector<symbol> symbols;
  std::vector<program_header> segments;
  std::vector<section_header> headers;         // entry 0 the null header
  std::vector<uint8_t> strtab{0};
  std::vector<uint8_t> shstrtab{0};
  std::set<const void *> marked;               // sections written with data
  std::map<uint32_t, uint64_t> loaded;         // union of the data segments: start -> end
  std::set<const void *> visited;              // sections the data-less walk has seen
  uint32_t shstrndx = 0;
};

elf_state elf;

void elf_set_target(uint32_t machine, uint32_t stack_register) {
  elf.elf_machine = machine;
  elf.dwarf_stack_register = stack_register;
}

void elf_set_section_naming(int mode) { elf.elf_section_naming = mode; }
void elf_reset() { elf = {}; }

/* ---- The byte-order writer ---- */

void elf_put16(uint8_t *at, uint16_t v, bool big) {
  at[big ? 0 : 1] = static_cast<uint8_t>(v >> 8);
  at[big ? 1 : 0] = static_cast<uint8_t>(v);
}

void elf_put32(uint8_t *at, uint32_t v, bool big) {
  for (int i = 0; i < 4; i++) at[big ? 3 - i : i] = static_cast<uint8_t>(v >> (8 * i));
}

// The failure is reported here, once: what the stream still holds is dropped
// and its error flag cleared, so closing it at exit finds nothing more.
[[noreturn]] static void write_failed(const elf_order *o) {
  __fpurge(o->stream);
  clearerr(o->stream);
  msg_print(MSG_F421, o->name ? o->name : "?");
}

void elf_order_write(const elf_order *o, const void *bytes, size_t n) {
  interrupt_poll();  // a safe point per piece of the file
  if (n && fwrite(bytes, 1, n, o->stream) != n) write_failed(o);
  if (ferror(o->stream)) write_failed(o);
}

void elf_order_zeros(const elf_order *o, uint64_t n) {
  static const uint8_t zeros[4096] = {};
  while (n > 0) {
    size_t piece = n < sizeof zeros ? static_cast<size_t>(n) : sizeof zeros;
    elf_order_write(o, zeros, piece);
    n -= piece;
  }
}

uint32_t elf_order_tell(const elf_order *o) {
  long position = ftell(o->stream);
  if (position < 0 || ferror(o->stream)) write_failed(o);
  return static_cast<uint32_t>(position);
}

void elf_order_seek(const elf_order *o, uint32_t position) {
  if (fseek(o->stream, static_cast<long>(position), SEEK_SET) != 0 || ferror(o->stream))
    write_failed(o);
}

/* ---- Tables ---- */

static uint32_t add_string(std::vector<uint8_t> *table, const char *text) {
  uint32_t offset = static_cast<uint32_t>(table->size());
  const char *t = text ? text : "";
  table->insert(table->end(), t, t + strlen(t) + 1);
  return offset;
}

static uint32_t add_header(elf_writer *w, const char *name, uint32_t type, uint32_t flags,
                           uint32_t addr, uint32_t offset, uint32_t size, uint32_t align) {
  section_header h = {add_string(&w->shstrtab, name), type, flags, addr, offset, size, 0, 0,
                      align, 0};
  w->headers.push_back(h);
  return static_cast<uint32_t>(w->headers.size() - 1);
}

// The file position a section at address takes: the current one, or with a
// segment alignment of 2 or more the next one congruent to the address.
static uint32_t section_offset(const elf_writer *w, uint32_t address) {
  uint32_t position = elf_order_tell(&w->order);
  if (w->segment_align < 2) return position;
  uint32_t want = address % w->segment_align;
  uint32_t have = position % w->segment_align;
  return position + (want + w->segment_align - have) % w->segment_align;
}

static uint32_t segment_flags(uint16_t type) {
  uint32_t flags = 4;                              // PF_R
  if (type & TYPE_WRITABLE) flags |= 2;            // PF_W
  if (type & TYPE_EXECUTABLE) flags |= 1;          // PF_X
  return flags;
}

static void add_segment(elf_writer *w, uint32_t offset, uint32_t address, uint32_t filesz,
                        uint32_t memsz, uint32_t flags) {
  w->segments.push_back({offset, address, filesz, memsz, flags});
}

// Adds [start, end) to the union of the ranges that data segments load.
static void note_loaded(elf_writer *w, uint32_t start, uint64_t end) {
  if (end <= start) return;
  uint64_t from = start;
  auto it = w->loaded.upper_bound(start);
  if (it != w->loaded.begin() && std::prev(it)->second >= from) {
    --it;
    from = it->first;
    end = std::max(end, it->second);
    it = w->loaded.erase(it);
  }
  while (it != w->loaded.end() && it->first <= end) {
    end = std::max(end, it->second);
    it = w->loaded.erase(it);
  }
  w->loaded.emplace(static_cast<uint32_t>(from), end);
}

// Whether a data segment loads any byte of [start, end).
static bool is_loaded(const elf_writer *w, uint32_t start, uint64_t end) {
  auto it = end > UINT32_MAX ? w->loaded.end() : w->loaded.lower_bound(static_cast<uint32_t>(end));
  return it != w->loaded.begin() && std::prev(it)->second > start;
}

// The header of an input section by the first of its type flags that
// matches; with_data tells whether the header describes its data.
static bool input_header_kind(uint16_t type, bool with_data, header_kind *k) {
  const char *data_name = with_data ? ".rodata" : ".data";
  uint32_t data_type = with_data ? ELF_SHT_PROGBITS : ELF_SHT_NOBITS;
  if (type & TYPE_EXECUTABLE)
    *k = {".text", ELF_SHT_PROGBITS, ELF_SHF_EXECINSTR, false};
  else if (type & TYPE_COPY_TABLE)
    *k = {".initdat", ELF_SHT_PROGBITS, 0, false};
  else if (type & TYPE_STACK)
    *k = {".stack", ELF_SHT_NOBITS, 0, false};
  else if (type & TYPE_INITIALISED)
    *k = {data_name, data_type, 0, false};
  else if (type & TYPE_BLANK) {
    if (with_data) return false;
    *k = {".bss", ELF_SHT_NOBITS, 0, false};
  } else if (type & TYPE_DATA)
    *k = {".data", data_type, 0, with_data};
  else
    *k = {data_name, data_type, 0, with_data};
  return true;
}

// Adds the header of an input section at address with size; false for a
// blank section that brought data, which has none.
static bool add_input_header(elf_writer *w, const elf_section_info *s, bool with_data,
                             uint32_t address, uint32_t offset, uint32_t size) {
  header_kind k;
  if (!input_header_kind(s->type, with_data, &k)) return false;
  uint32_t flags = k.flags;
  if (!(s->state & ELF_STATE_NOT_ALLOCATED)) flags |= ELF_SHF_ALLOC;
  if (s->type & TYPE_WRITABLE) flags |= ELF_SHF_WRITE;
  const char *name = k.name;
  if (elf.elf_section_naming) {
    name = with_data && s->rom_copy ? s->load_name : s->name;
    if (!name) name = "";
  }
  uint32_t align = s->align < 32 ? 1u << s->align : 0;
  add_header(w, name, k.type, flags, address, offset, size, align);
  if (k.marked) w->marked.insert(s->key);
  return true;
}

/* ---- The writer ---- */

elf_writer *elf_writer_new(FILE *stream, const char *name, int byte_order, uint32_t mau_bytes) {
  elf_writer *w = new elf_writer;
  w->order = {byte_order != 'L', stream, name};
  w->mau_bytes = mau_bytes ? mau_bytes : 1;
  w->symbols.push_back({0, 0, 0, 0});
  w->headers.push_back({});
  elf_order_seek(&w->order, HEADER_SIZE);
  return w;
}

// Empties a container item by item, with a safe point before each.
template <class C> static void drain(C *items) {
  while (!items->empty()) {
    interrupt_poll();
    items->erase(std::prev(items->end()));
  }
}

// A million sections leave millions of chunks and tree nodes: they go one
// at a time, with safe points between.
void elf_writer_free(elf_writer *w) {
  drain(&w->lists);
  drain(&w->by_key);
  drain(&w->marked);
  drain(&w->loaded);
  drain(&w->visited);
  delete w;
}

void elf_symbol_add(elf_writer *w, const char *name, uint32_t value, uint8_t info) {
  w->symbols.push_back({add_string(&w->strtab, name), value, info, ELF_SHN_ABS});
}

static data_list *list_of_key(elf_writer *w, const void *key) {
  auto found = w->by_key.find(key);
  if (found != w->by_key.end()) return &w->lists[found->second];
  w->by_key.emplace(key, w->lists.size());
  w->lists.push_back({key, {}, {}});
  return &w->lists.back();
}

void elf_add_data(elf_writer *w, const void *key, uint32_t start, const uint8_t *bytes,
                  uint32_t length) {
  data_list *list = list_of_key(w, key);
  if (!list->chunks.empty()) {
    chunk &last = list->chunks.back();
    if (static_cast<uint64_t>(last.start) + last.bytes.size() / w->mau_bytes == start) {
      last.bytes.insert(last.bytes.end(), bytes, bytes + length);
      return;
    }
  }
  list->chunks.push_back({start, std::vector<uint8_t>(bytes, bytes + length)});
}

void elf_add_named_data(elf_writer *w, const char *name, const uint8_t *bytes, uint32_t length) {
  auto found = w->by_name.find(name);
  if (found == w->by_name.end()) {
    found = w->by_name.emplace(name, w->lists.size()).first;
    w->lists.push_back({nullptr, name, {chunk{0, {}}}});
  }
  std::vector<uint8_t> &to = w->lists[found->second].chunks.front().bytes;
  to.insert(to.end(), bytes, bytes + length);
}

uint32_t elf_named_length(const elf_writer *w, const char *name) {
  auto found = w->by_name.find(name);
  if (found == w->by_name.end()) return 0;
  return static_cast<uint32_t>(w->lists[found->second].chunks.front().bytes.size());
}

void elf_write_section(elf_writer *w, const char *name, const uint8_t *bytes, uint32_t length) {
  uint32_t offset = elf_order_tell(&w->order);
  elf_order_write(&w->order, bytes, length);
  add_header(w, name, ELF_SHT_PROGBITS, 0, 0, offset, length, 1);
}

/* ---- The end: sections with data ---- */

static void write_named_list(elf_writer *w, const data_list &list) {
  const std::vector<uint8_t> &bytes = list.chunks.front().bytes;
  if (bytes.empty()) return;
  elf_write_section(w, list.name.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// The chunks of a list from base to end, each at the place its address
// gives, gaps and the rest up to end filled with zeros. A chunk is clipped
// to [base, end): the section holds nothing outside it.
static void write_chunks(elf_writer *w, std::vector<chunk> *chunks, uint32_t offset,
                         uint64_t base, uint64_t end) {
  std::stable_sort(chunks->begin(), chunks->end(),
                   [](const chunk &a, const chunk &b) { return a.start < b.start; });
  const uint64_t unit = w->mau_bytes;
  uint64_t written = 0;                       // bytes of the section in the file so far
  for (const chunk &c : *chunks) {
    uint64_t from = std::max<uint64_t>(c.start, base);
    uint64_t to = std::min<uint64_t>(c.start + c.bytes.size() / unit, end);
    if (from >= to) continue;
    uint64_t at = (from - base) * unit;
    if (at > written) elf_order_zeros(&w->order, at - written);
    else if (at < written) elf_order_seek(&w->order, static_cast<uint32_t>(offset + at));
    elf_order_write(&w->order, c.bytes.data() + (from - c.start) * unit, (to - from) * unit);
    uint64_t after = (to - base) * unit;
    if (after < written) elf_order_seek(&w->order, static_cast<uint32_t>(offset + written));
    written = std::max(written, after);
  }
  uint64_t total = (end - base) * unit;
  if (total > written) elf_order_zeros(&w->order, total - written);
}

static void write_section_list(elf_writer *w, const elf_layout *layout, data_list *list) {
  elf_section_info s = {};
  layout->describe(list->key, &s);
  uint32_t base = s.load_address;
  uint64_t end = static_cast<uint64_t>(base) + s.size;
  uint32_t offset = section_offset(w, base);
  elf_order_seek(&w->order, offset);
  uint32_t load_bytes = s.load_size * w->mau_bytes;
  if (!(s.load_state & ELF_STATE_NOT_ALLOCATED)) {
    add_segment(w, offset, base, load_bytes, load_bytes, segment_flags(s.type));
    note_loaded(w, base, static_cast<uint64_t>(base) + s.load_size);
  }
  add_input_header(w, &s, true, base, offset, load_bytes);
  write_chunks(w, &list->chunks, offset, base, end);
  list->chunks.clear();
  list->chunks.shrink_to_fit();
}

/* ---- The end: sections without data ---- */

static void visit_dataless(const elf_section_info *s, void *arg) {
  interrupt_poll();  // a safe point per section of the walk
  elf_writer *w = static_cast<elf_writer *>(arg);
  if (!s->name || !*s->name || s->size == 0) return;
  if (s->type & (TYPE_EXECUTABLE | TYPE_COPY_TABLE)) return;
  if (w->marked.count(s->key) || !w->visited.insert(s->key).second) return;
  uint32_t offset = section_offset(w, s->address);
  uint32_t bytes = s->size * w->mau_bytes;
  // Memory a data segment loads is not cleared by a second segment.
  if (!is_loaded(w, s->address, static_cast<uint64_t>(s->address) + s->size))
    add_segment(w, offset, s->address, 0, bytes, FLAGS_DATALESS);
  add_input_header(w, s, false, s->address, offset, bytes);
}

/* ---- The end: tables ---- */

static void write_words(elf_writer *w, const uint32_t *words, int count) {
  uint8_t bytes[40];
  for (int i = 0; i < count; i++) elf_put32(bytes + 4 * i, words[i], w->order.big);
  elf_order_write(&w->order, bytes, 4 * static_cast<size_t>(count));
}

static void write_segments(elf_writer *w, uint32_t *phoff) {
  *phoff = elf_order_tell(&w->order);
  for (const program_header &p : w->segments) {
    const uint32_t words[8] = {ELF_PT_LOAD, p.offset, p.vaddr, p.vaddr,
                               p.filesz,    p.memsz,  p.flags, w->segment_align};
    write_words(w, words, 8);
  }
}

// Gives each symbol left to the end the first allocated header (in header
// order) whose [address, address + size) holds its value. Symbols are taken
// by value and headers by address; the heap holds the headers begun so far,
// lowest index on top, and drops those that end at or below the value.
static void settle_symbol_sections(elf_writer *w) {
  // A sort over a million headers or symbols takes a tenth of a second: a
  // safe point every 4096 comparisons (the count is shared by the copies the
  // sort makes of its comparison).
  uint32_t compared = 0;
  auto counted = [&compared] {
    if ((++compared & 4095) == 0) interrupt_poll();
  };
  std::vector<uint32_t> order;             // headers by address
  for (uint32_t i = 1; i < w->headers.size(); i++)
    if (w->headers[i].flags & ELF_SHF_ALLOC) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [w, &counted](uint32_t a, uint32_t b) {
    counted();
    return w->headers[a].addr < w->headers[b].addr;
  });
  std::vector<size_t> pending;
  for (size_t i = 1; i < w->symbols.size(); i++)
    if (w->symbols[i].info == ELF_INFO_BY_SECTION) pending.push_back(i);
  std::stable_sort(pending.begin(), pending.end(), [w, &counted](size_t a, size_t b) {
    counted();
    return w->symbols[a].value < w->symbols[b].value;
  });
  std::priority_queue<uint32_t, std::vector<uint32_t>, std::greater<uint32_t>> open;
  size_t next = 0;
  for (size_t s : pending) {
    interrupt_poll();  // a safe point per symbol
    symbol &sym = w->symbols[s];
    while (next < order.size() && w->headers[order[next]].addr <= sym.value) open.push(order[next++]);
    while (!open.empty()) {
      const section_header &h = w->headers[open.top()];
      if (static_cast<uint64_t>(h.addr) + h.size > sym.value) break;
      open.pop();                          // ends at or below this value and every later one
    }
    if (open.empty()) {
      sym.info = INFO_OBJECT;
      sym.shndx = ELF_SHN_ABS;
    } else {
      sym.info = (w->headers[open.top()].flags & ELF_SHF_EXECINSTR) ? INFO_FUNCTION : INFO_OBJECT;
      sym.shndx = open.top();
    }
  }
}

// A symbol whose header index does not fit 16 bits has SHN_XINDEX and its
// index in the ".symtab_shndx" section that follows ".symtab".
static bool wide_index(uint32_t shndx) { return shndx >= SHN_LORESERVE && shndx != ELF_SHN_ABS; }

static uint32_t write_symbols(elf_writer *w) {
  settle_symbol_sections(w);
  uint32_t offset = elf_order_tell(&w->order);
  std::vector<uint8_t> bytes(w->symbols.size() * SYMBOL_SIZE);
  bool wide = false;
  uint8_t *p = bytes.data();
  for (const symbol &s : w->symbols) {
    elf_put32(p, s.name, w->order.big);
    elf_put32(p + 4, s.value, w->order.big);
    elf_put32(p + 8, 0, w->order.big);
    p[12] = s.info;
    p[13] = 0;
    elf_put16(p + 14, wide_index(s.shndx) ? SHN_XINDEX : static_cast<uint16_t>(s.shndx),
              w->order.big);
    wide = wide || wide_index(s.shndx);
    p += SYMBOL_SIZE;
  }
  elf_order_write(&w->order, bytes.data(), bytes.size());
  uint32_t index = add_header(w, ".symtab", ELF_SHT_SYMTAB, 0, 0, offset,
                              static_cast<uint32_t>(bytes.size()), 0);
  w->headers[index].info = 1;
  w->headers[index].entsize = SYMBOL_SIZE;
  if (wide) {
    std::vector<uint8_t> indexes(w->symbols.size() * 4);
    for (size_t i = 0; i < w->symbols.size(); i++)
      elf_put32(&indexes[4 * i], wide_index(w->symbols[i].shndx) ? w->symbols[i].shndx : 0,
                w->order.big);
    uint32_t at = elf_order_tell(&w->order);
    elf_order_write(&w->order, indexes.data(), indexes.size());
    uint32_t shndx = add_header(w, ".symtab_shndx", SHT_SYMTAB_SHNDX, 0, 0, at,
                                static_cast<uint32_t>(indexes.size()), 4);
    w->headers[shndx].link = index;
    w->headers[shndx].entsize = 4;
  }
  return index;
}

static uint32_t write_string_table(elf_writer *w, const char *name, std::vector<uint8_t> *table) {
  uint32_t offset = elf_order_tell(&w->order);
  elf_order_write(&w->order, table->data(), table->size());
  return add_header(w, name, ELF_SHT_STRTAB, 0, 0, offset, static_cast<uint32_t>(table->size()), 1);
}

static void write_section_headers(elf_writer *w, uint32_t *shoff) {
  *shoff = elf_order_tell(&w->order);
  for (const section_header &h : w->headers) {
    const uint32_t words[10] = {h.name,   h.type, h.flags, h.addr,  h.offset,
                                h.size,   h.link, h.info,  h.align, h.entsize};
    write_words(w, words, 10);
  }
}

// Counts and the string-table index that do not fit the header's 16-bit
// fields go to the null section header: e_phnum PN_XNUM and sh_info, e_shnum
// 0 and sh_size, e_shstrndx SHN_XINDEX and sh_link.
static void write_file_header(elf_writer *w, uint32_t entry, uint32_t phoff, uint32_t shoff) {
  uint8_t h[HEADER_SIZE] = {0x7F, 'E', 'L', 'F', 1, static_cast<uint8_t>(w->order.big ? 2 : 1), 1};
  bool big = w->order.big;
  uint32_t phnum = static_cast<uint32_t>(w->segments.size());
  uint32_t shnum = static_cast<uint32_t>(w->headers.size());
  elf_put16(h + 16, 2, big);                     // e_type: executable
  elf_put16(h + 18, static_cast<uint16_t>(elf.elf_machine), big);
  elf_put32(h + 20, 1, big);                     // e_version
  elf_put32(h + 24, entry, big);
  elf_put32(h + 28, phoff, big);
  elf_put32(h + 32, shoff, big);
  elf_put32(h + 36, 0, big);                     // e_flags
  elf_put16(h + 40, HEADER_SIZE, big);
  elf_put16(h + 42, PHDR_SIZE, big);
  elf_put16(h + 44, static_cast<uint16_t>(phnum < PN_XNUM ? phnum : PN_XNUM), big);
  elf_put16(h + 46, SHDR_SIZE, big);
  elf_put16(h + 48, static_cast<uint16_t>(shnum < SHN_LORESERVE ? shnum : 0), big);
  elf_put16(h + 50, w->shstrndx < SHN_LORESERVE ? static_cast<uint16_t>(w->shstrndx) : SHN_XINDEX,
            big);
  elf_order_seek(&w->order, 0);
  elf_order_write(&w->order, h, sizeof h);
}

void elf_finish(elf_writer *w, const elf_layout *layout, uint32_t entry) {
  for (data_list &list : w->lists) {
    if (list.key)
      write_section_list(w, layout, &list);
    else
      write_named_list(w, list);
  }
  layout->walk(visit_dataless, w);
  uint32_t phoff, shoff;
  write_segments(w, &phoff);
  uint32_t symtab = write_symbols(w);
  uint32_t strtab = write_string_table(w, ".strtab", &w->strtab);
  w->headers[symtab].link = strtab;
  w->shstrndx = static_cast<uint32_t>(w->headers.size());
  uint32_t name = add_string(&w->shstrtab, ".shstrtab");   // its own name is in it
  uint32_t offset = elf_order_tell(&w->order);
  elf_order_write(&w->order, w->shstrtab.data(), w->shstrtab.size());
  w->headers.push_back({name, ELF_SHT_STRTAB, 0, 0, offset,
                        static_cast<uint32_t>(w->shstrtab.size()), 0, 0, 1, 0});
  section_header &null = w->headers[0];
  uint32_t phnum = static_cast<uint32_t>(w->segments.size());
  uint32_t shnum = static_cast<uint32_t>(w->headers.size());
  if (phnum >= PN_XNUM) null.info = phnum;
  if (shnum >= SHN_LORESERVE) null.size = shnum;
  if (w->shstrndx >= SHN_LORESERVE) null.link = w->shstrndx;
  write_section_headers(w, &shoff);
  write_file_header(w, entry, phoff, shoff);
}
