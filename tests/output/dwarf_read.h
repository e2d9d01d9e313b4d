#pragma once
// A reader of DWARF version 1 for the tests, written from the format alone:
// the entries of ".debug" with their attributes by form, checked as they are
// read (lengths that fill the section, siblings that land on entries, lists
// ended by null entries), the line tables of ".line", ".debug_srcinfo"
// words and the location lists of ".debug_loc_ext".

#include <cstdint>
#include <string>
#include <vector>

namespace dwarfread {

struct attribute {
  uint16_t code;
  uint32_t value = 0;    // address, reference, data2 and data4 forms
  std::string bytes;     // block forms, and a string without its zero
};

struct entry {
  uint32_t offset = 0, length = 0, sibling = 0;
  uint16_t tag = 0;
  std::vector<attribute> attrs;   // AT_sibling left out
  std::vector<entry> children;
  bool has_list = false;          // its children were ended by a null entry

  const attribute *find(uint16_t code) const {
    for (const attribute &a : attrs)
      if (a.code == code) return &a;
    return nullptr;
  }
  bool has(uint16_t code) const { return find(code) != nullptr; }
  uint32_t value(uint16_t code) const { return find(code) ? find(code)->value : 0xDEADBEEF; }
  std::string text(uint16_t code) const { return find(code) ? find(code)->bytes : "<none>"; }
  // The codes of its attributes in order, AT_sibling first.
  std::vector<uint16_t> codes() const {
    std::vector<uint16_t> out = {0x12};
    for (const attribute &a : attrs) out.push_back(a.code);
    return out;
  }
};

struct bytes_reader {
  const std::string &data;
  bool big;
  uint32_t u16(size_t at) const {
    if (at + 2 > data.size()) return 0;
    uint8_t a = static_cast<uint8_t>(data[at]), b = static_cast<uint8_t>(data[at + 1]);
    return big ? (a << 8) | b : (b << 8) | a;
  }
  uint32_t u32(size_t at) const {
    if (at + 4 > data.size()) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v = (v << 8) | static_cast<uint8_t>(data[at + (big ? i : 3 - i)]);
    return v;
  }
};

struct debug_info {
  std::string error;              // empty when every check held
  std::vector<entry> units;       // the top-level entries
};

class debug_parser {
 public:
  debug_parser(const std::string &data, bool big, int address_width)
      : in{data, big}, width(address_width) {}

  debug_info parse() {
    debug_info info;
    size_t at = 0;
    while (at < in.data.size() && error.empty()) {
      entry e;
      at = read_entry(at, &e);
      if (!error.empty()) break;
      if (e.tag == 0) {
        fail(at, "a null entry at the top level");
        break;
      }
      info.units.push_back(e);
    }
    if (error.empty() && at != in.data.size()) fail(at, "entries do not end with the section");
    info.error = error;
    return info;
  }

 private:
  bytes_reader in;
  int width;
  std::string error;

  void fail(size_t at, const std::string &what) {
    if (error.empty()) error = what + " at " + std::to_string(at);
  }

  // Reads the entry at `at` (and its children); the position after them.
  size_t read_entry(size_t at, entry *e) {
    e->offset = static_cast<uint32_t>(at);
    e->length = in.u32(at);
    e->tag = static_cast<uint16_t>(in.u16(at + 4));
    if (e->length < 6 || at + e->length > in.data.size()) {
      fail(at, "an entry length outside the section");
      return in.data.size();
    }
    size_t end = at + e->length;
    if (e->tag == 0) {
      if (e->length != 6) fail(at, "a null entry of another length than 6");
      return end;
    }
    size_t p = at + 6;
    bool first = true;
    while (p < end && error.empty()) {
      attribute a;
      a.code = static_cast<uint16_t>(in.u16(p));
      p += 2;
      switch (a.code & 0xF) {
        case 1: a.value = width == 4 ? in.u32(p) : in.u16(p); p += width; break;
        case 2: case 6: a.value = in.u32(p); p += 4; break;
        case 5: a.value = in.u16(p); p += 2; break;
        case 3: { uint32_t n = in.u16(p); a.bytes = in.data.substr(p + 2, n); p += 2 + n; break; }
        case 4: { uint32_t n = in.u32(p); a.bytes = in.data.substr(p + 4, n); p += 4 + n; break; }
        case 8: {
          size_t zero = in.data.find('\0', p);
          if (zero == std::string::npos || zero >= end) { fail(p, "a string past its entry"); return end; }
          a.bytes = in.data.substr(p, zero - p);
          p = zero + 1;
          break;
        }
        default: fail(p, "an unknown form"); return end;
      }
      if (first) {
        if (a.code != 0x12) fail(at, "an entry that does not begin with AT_sibling");
        e->sibling = a.value;
        first = false;
      } else {
        e->attrs.push_back(a);
      }
    }
    if (p != end) fail(at, "attributes that do not fill their entry");
    if (first) fail(at, "an entry without AT_sibling");
    if (!error.empty()) return end;
    if (e->sibling == end) return end;   // no children
    // Children up to a null entry; the sibling is what follows it.
    e->has_list = true;
    size_t c = end;
    for (;;) {
      if (c >= in.data.size()) { fail(at, "children without a null entry"); return in.data.size(); }
      entry child;
      size_t after = read_entry(c, &child);
      if (!error.empty()) return after;
      if (child.tag == 0) { c = after; break; }
      e->children.push_back(child);
      c = after;
    }
    if (c != e->sibling) fail(at, "a sibling that is not the entry after the children");
    return c;
  }
};

inline debug_info read_debug(const std::string &data, bool big, int address_width) {
  return debug_parser(data, big, address_width).parse();
}

// Finds the first entry with a tag and, when given, a name, depth first.
inline const entry *find_entry(const std::vector<entry> &list, uint16_t tag, const std::string &name = "") {
  for (const entry &e : list) {
    if (e.tag == tag && (name.empty() || e.text(0x38) == name)) return &e;
    if (const entry *inner = find_entry(e.children, tag, name)) return inner;
  }
  return nullptr;
}

// Every entry, depth first, by offset.
inline const entry *entry_at(const std::vector<entry> &list, uint32_t offset) {
  for (const entry &e : list) {
    if (e.offset == offset) return &e;
    if (const entry *inner = entry_at(e.children, offset)) return inner;
  }
  return nullptr;
}

struct line_row {
  uint32_t line, position, delta;
};

struct line_table {
  uint32_t length = 0, base = 0;
  std::vector<line_row> rows;
};

// The line table at offset of a ".line" section.
inline line_table read_lines(const std::string &data, bool big, uint32_t offset) {
  bytes_reader in{data, big};
  line_table t;
  t.length = in.u32(offset);
  t.base = in.u32(offset + 4);
  for (size_t at = offset + 8; at + 10 <= offset + t.length && at + 10 <= data.size(); at += 10)
    t.rows.push_back({in.u32(at), in.u16(at + 4), in.u32(at + 6)});
  return t;
}

inline std::vector<uint32_t> words(const std::string &data, bool big) {
  bytes_reader in{data, big};
  std::vector<uint32_t> out;
  for (size_t at = 0; at + 4 <= data.size(); at += 4) out.push_back(in.u32(at));
  return out;
}

struct location_range {
  uint32_t low, high;
  std::string expression;
};

// The location list at offset: ranges up to two zero addresses.
inline std::vector<location_range> read_location_list(const std::string &data, bool big, int width,
                                                      uint32_t offset) {
  bytes_reader in{data, big};
  std::vector<location_range> out;
  size_t at = offset;
  while (at + 2 * width <= data.size()) {
    uint32_t low = width == 4 ? in.u32(at) : in.u16(at);
    uint32_t high = width == 4 ? in.u32(at + width) : in.u16(at + width);
    at += 2 * width;
    if (low == 0 && high == 0) break;
    uint32_t n = in.u16(at);
    out.push_back({low, high, data.substr(at + 2, n)});
    at += 2 + n;
  }
  return out;
}

}  // namespace dwarfread
