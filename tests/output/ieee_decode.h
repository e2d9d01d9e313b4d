#pragma once
// The tests' own reader of absolute IEEE 695 modules, written from the
// format's byte encoding alone (no code shared with the writer or the object
// reader): the header's part pointers, the sections part's ST records with
// their letters and L and S values, the names part's publics and externals
// with their values, the memory image from SB, AS P and LD records (and QUOB
// 695's LR records and debug blocks between them), the start address, the
// module end, and the debug part's blocks with their patched sizes and its
// NN and TY records.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace i695 {

struct block {
  int type;
  size_t start;      // offset of the BB code
  uint32_t size;     // the patched size field
  size_t end;        // offset after the matching BE record
  std::string name;
};

// An NN record of the debug part.
struct name_record {
  size_t at;
  uint32_t index;
  std::string name;
};

// A TY record of the debug part: its type index and, when it names one, the
// N index after the letter N.
struct type_record {
  size_t at;
  uint32_t index;
  bool has_n = false;
  uint32_t n = 0;
};

// A section of the sections part; the values are those of AS L and AS S
// when they are single numbers.
struct section {
  std::string name, letters;
  bool has_l = false, has_s = false;
  uint64_t l = 0, s = 0;
};

// A name of the names part (NI or NX) and its AS I or AS X value when that
// is a single number.
struct symbol {
  std::string name;
  bool has_value = false;
  uint64_t value = 0;
};

struct module {
  std::string error;                 // empty when the whole module was read
  std::string processor, name;
  uint32_t part[8] = {};             // W0 .. W7
  size_t place[8] = {};              // where each pointer is
  std::map<uint32_t, std::string> st_names;  // section index -> name
  std::map<uint32_t, section> sections;      // section index -> its ST, AS L, AS S
  std::map<uint32_t, symbol> publics, externals;  // by index
  std::map<uint64_t, uint8_t> image;         // address -> byte
  size_t written = 0;                        // data bytes read: above image.size() when an address came twice
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> loads;  // each LD: its address and bytes
  std::vector<uint32_t> sb_order;            // SB indexes in file order
  std::vector<block> blocks;                 // in the order their BB came
  std::vector<name_record> names;            // NN records of the debug part, in order
  std::vector<type_record> types;            // TY records of the debug part, in order
  bool has_start = false;
  uint64_t start = 0;
  size_t me_at = 0;
};

class reader {
 public:
  explicit reader(const std::vector<uint8_t> &bytes) : b(bytes) {}
  const std::vector<uint8_t> &b;
  size_t p = 0;
  bool bad = false;

  uint8_t peek() const { return p < b.size() ? b[p] : 0xFF; }
  uint8_t byte() {
    if (p >= b.size()) {
      bad = true;
      return 0;
    }
    return b[p++];
  }
  uint64_t number() {
    uint8_t c = byte();
    if (c < 0x80) return c;
    if (c > 0x88) {
      bad = true;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < c - 0x80; i++) v = v << 8 | byte();
    return v;
  }
  std::string name() {
    uint8_t c = byte();
    size_t n = c;
    if (c == 0xDE) n = byte();
    else if (c == 0xDF) n = static_cast<size_t>(byte()) << 8 | byte();
    else if (c >= 0x80) bad = true;
    std::string s;
    for (size_t i = 0; i < n; i++) s += static_cast<char>(byte());
    return s;
  }
  // Numbers, variables and operators up to the next record code; the value
  // when the expression is one number.
  bool expression(uint64_t *value) {
    bool single = true;
    int terms = 0;
    while (p < b.size() && b[p] < 0xE0) {
      uint8_t c = b[p];
      if (c <= 0x88) {
        uint64_t v = number();
        if (value) *value = v;
        terms++;
      } else if (c >= 0xC0 && c <= 0xDF) {
        p++;
        number();
        single = false;
        terms++;
      } else if (c == 0xBE || c == 0xBF) {
        p++;
      } else {
        p++;
        single = false;
      }
    }
    return single && terms == 1;
  }
};

inline std::vector<uint8_t> bytes_of(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Records of the debug part: BB, BE, NN, AT, AS and TY; blocks checked for
// nesting and size. With `one_block`, only the block that begins at r.p.
inline void read_debug(reader &r, module &m, size_t end, bool one_block = false) {
  std::vector<size_t> open;  // indexes into m.blocks
  while (r.p < end && !r.bad) {
    size_t at = r.p;
    uint8_t code = r.byte();
    if (code == 0xF8) {
      block bk{r.byte(), at, 0, 0, ""};
      if (r.byte() != 0x84) r.bad = true;
      for (int i = 0; i < 4; i++) bk.size = bk.size << 8 | r.byte();
      bk.name = r.name();
      r.expression(nullptr);
      open.push_back(m.blocks.size());
      m.blocks.push_back(bk);
    } else if (code == 0xF9) {
      r.expression(nullptr);
      if (open.empty()) {
        m.error = "BE without BB at " + std::to_string(at);
        return;
      }
      m.blocks[open.back()].end = r.p;
      open.pop_back();
      if (one_block && open.empty()) return;
    } else if (code == 0xF0) {
      uint32_t index = static_cast<uint32_t>(r.number());
      m.names.push_back({at, index, r.name()});
    } else if (code == 0xF2) {
      type_record t{at, static_cast<uint32_t>(r.number())};
      if (r.peek() == 0xCE) {
        r.byte();
        t.has_n = true;
        t.n = static_cast<uint32_t>(r.number());
      }
      r.expression(nullptr);
      m.types.push_back(t);
    } else if (code == 0xF1 || code == 0xE2) {
      r.expression(nullptr);
    } else {
      m.error = "unexpected record in the debug part at " + std::to_string(at);
      return;
    }
  }
  if (!open.empty()) m.error = "BB without BE";
}

inline void read_data(reader &r, module &m, size_t end) {
  uint64_t address = 0;
  while (r.p < end && !r.bad) {
    size_t at = r.p;
    uint8_t code = r.byte();
    if (code == 0xE5) {
      m.sb_order.push_back(static_cast<uint32_t>(r.number()));
    } else if (code == 0xE2 && r.peek() == 0xD0) {
      r.byte();
      r.number();
      if (!r.expression(&address)) m.error = "AS P without a number at " + std::to_string(at);
    } else if (code == 0xED) {
      uint64_t n = r.number();
      m.loads.push_back({address, {}});
      for (uint64_t i = 0; i < n; i++, m.written++) m.loads.back().second.push_back(m.image[address++] = r.byte());
    } else if (code == 0xF8) {
      // QUOB 695: a later module's debug blocks between its data records.
      r.p = at;
      read_debug(r, m, end, true);
      if (!m.error.empty()) return;
    } else if (code == 0xE4) {
      // QUOB 695's LR record: items of a count and as many bytes, up to the
      // next record code.
      while (r.p < end && !r.bad && r.peek() < 0xE0) {
        uint64_t n = r.number();
        for (uint64_t i = 0; i < n; i++, m.written++) m.image[address++] = r.byte();
      }
    } else {
      m.error = "unexpected record in the data part at " + std::to_string(at);
      return;
    }
  }
}

inline module decode(const std::vector<uint8_t> &bytes) {
  module m;
  reader r(bytes);
  if (r.byte() != 0xE0) return m.error = "no MB", m;
  m.processor = r.name();
  m.name = r.name();
  if (r.byte() != 0xEC) return m.error = "no AD", m;
  r.number();
  r.number();
  r.byte();
  for (int i = 0; i < 8; i++) {
    if (r.byte() != 0xE2 || r.byte() != 0xD7 || r.number() != static_cast<uint64_t>(i))
      return m.error = "bad part pointer " + std::to_string(i), m;
    m.place[i] = r.p;
    m.part[i] = static_cast<uint32_t>(r.number());
  }
  // Sections: ST index letters name [alignment]; AS L and AS S with their values.
  if (m.part[2]) {
    reader s(bytes);
    s.p = m.part[2];
    while (s.peek() == 0xE6 || s.peek() == 0xE7 || (s.peek() == 0xE2 && s.p + 1 < bytes.size() &&
                                                     (bytes[s.p + 1] == 0xCC || bytes[s.p + 1] == 0xD3))) {
      uint8_t code = s.byte();
      if (code == 0xE6) {
        uint32_t index = static_cast<uint32_t>(s.number());
        section &sec = m.sections[index];
        while (s.peek() >= 0xC0 && s.peek() <= 0xDA) sec.letters += static_cast<char>('@' + (s.byte() - 0xC0));
        sec.name = m.st_names[index] = s.name();
        s.expression(nullptr);
      } else if (code == 0xE2) {
        uint8_t letter = s.byte();
        section &sec = m.sections[static_cast<uint32_t>(s.number())];
        uint64_t v = 0;
        bool single = s.expression(&v);
        if (letter == 0xCC) sec.has_l = single, sec.l = v;
        else sec.has_s = single, sec.s = v;
      } else {
        s.expression(nullptr);
      }
    }
  }
  // Names: NI and NX with their names, AT records, AS I and AS X values.
  if (m.part[3]) {
    reader n(bytes);
    n.p = m.part[3];
    for (;;) {
      uint8_t code = n.peek();
      if (code == 0xE8 || code == 0xE9) {
        n.byte();
        uint32_t index = static_cast<uint32_t>(n.number());
        (code == 0xE8 ? m.publics : m.externals)[index].name = n.name();
      } else if (code == 0xF1) {
        n.byte();
        n.byte();
        n.number();
        n.expression(nullptr);
      } else if (code == 0xE2 && n.p + 1 < bytes.size() && (bytes[n.p + 1] == 0xC9 || bytes[n.p + 1] == 0xD8)) {
        n.byte();
        uint8_t letter = n.byte();
        symbol &sym = (letter == 0xC9 ? m.publics : m.externals)[static_cast<uint32_t>(n.number())];
        sym.has_value = n.expression(&sym.value);
      } else {
        break;
      }
      if (n.bad) return m.error = "names part cut", m;
    }
  }
  if (m.part[4]) {
    reader d(bytes);
    d.p = m.part[4];
    read_debug(d, m, m.part[5] ? m.part[5] : m.part[6] ? m.part[6] : m.part[7]);
    if (d.bad) m.error = "debug part cut";
    if (!m.error.empty()) return m;
  }
  if (m.part[5]) {
    reader d(bytes);
    d.p = m.part[5];
    read_data(d, m, m.part[6] ? m.part[6] : m.part[7]);
    if (d.bad) m.error = "data part cut";
    if (!m.error.empty()) return m;
  }
  if (m.part[6]) {
    reader d(bytes);
    d.p = m.part[6];
    if (d.byte() == 0xE2 && d.byte() == 0xC7) {
      m.has_start = d.expression(&m.start);
      if (!m.has_start) m.error = "start address is not a number";
    }
  }
  if (m.part[7] == 0 || m.part[7] >= bytes.size() || bytes[m.part[7]] != 0xE1) return m.error = "no ME at W7", m;
  m.me_at = m.part[7];
  if (m.part[7] + 1 != bytes.size()) m.error = "bytes after ME";
  return m;
}

}  // namespace i695
