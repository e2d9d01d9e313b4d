#pragma once
// The chunk store in its direct form, for comparison: one ordered tree of
// chunks, joined as they are put, the first chunk in memory spilled to a
// file (here a string) while the held bytes would reach the limit, file
// chunks read back in pieces of 4048 bytes. Equal starts are kept after
// each other. Slow (a spill walks the tree) and exact.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace direct {

struct call {               // one call of the flush call-back
  uint32_t start, end;
  std::string bytes;
  bool operator==(const call &) const = default;
};

// Start, end and length, for the failure messages.
inline void PrintTo(const call &c, std::ostream *os) {
  *os << std::hex << c.start << "-" << c.end << std::dec << " (" << c.bytes.size() << " bytes)";
}

class store {
 public:
  store(uint32_t limit, bool join) : limit_(limit), join_(join) {}

  void put(const std::string &bytes, uint32_t start, uint32_t end) {
    chunk c{0, start, end, {}, static_cast<uint32_t>(bytes.size()), 0};
    uint64_t cost = bytes.size() + 10;
    if (cost < limit_) {
      if (held_ + cost >= limit_) spill(cost);
      c.state = 1;
      c.bytes = bytes;
      held_ += cost;
    } else {
      c.state = 2;
      c.offset = file_.size();
      file_ += bytes;
    }
    auto it = tree_.emplace(key{start, seq_++}, c).first;
    if (it != tree_.begin()) {
      auto before = std::prev(it);
      if (merge(before, it)) it = before;
    }
    auto after = std::next(it);
    if (after != tree_.end()) merge(it, after);
  }

  std::vector<call> flush() {
    std::vector<call> calls;
    for (auto &[k, c] : tree_) {
      if (c.state == 1) {
        calls.push_back({c.start, c.end, c.bytes});
        continue;
      }
      for (uint64_t done = 0; done < c.length; done += 4048) {
        uint64_t n = std::min<uint64_t>(4048, c.length - done);
        calls.push_back({c.start, c.end, file_.substr(c.offset + done, n)});
      }
    }
    tree_.clear();
    held_ = 0;
    return calls;
  }

  uint64_t held() const { return held_; }

 private:
  using key = std::pair<uint32_t, uint64_t>;   // start, put order
  struct chunk {
    int state;              // 1 memory, 2 file
    uint32_t start, end;
    std::string bytes;
    uint32_t length;
    uint64_t offset;
  };
  using iter = std::map<key, chunk>::iterator;

  // Joins b into a; b must follow a in the tree.
  bool merge(iter a_it, iter b_it) {
    chunk &a = a_it->second, &b = b_it->second;
    if (!join_ || a.state != b.state || a.end != b.start) return false;
    if (a.state == 1) {
      if (uint64_t{a.length} + b.length >= 65535) return false;
      a.bytes += b.bytes;
      held_ -= 10;
    } else if (a.offset + a.length != b.offset) {
      return false;
    }
    a.end = b.end;
    a.length += b.length;
    tree_.erase(b_it);
    return true;
  }

  void spill(uint64_t cost) {
    while (held_ + cost > limit_) {
      iter it = tree_.begin();
      while (it != tree_.end() && it->second.state != 1) ++it;
      if (it == tree_.end()) return;
      chunk &c = it->second;
      c.state = 2;
      c.offset = file_.size();
      file_ += c.bytes;
      c.bytes.clear();
      held_ -= c.length + 10;
      if (it != tree_.begin()) merge(std::prev(it), it);
    }
  }

  uint32_t limit_;
  bool join_;
  uint64_t held_ = 0, seq_ = 0;
  std::map<key, chunk> tree_;
  std::string file_;
};

}  // namespace direct
