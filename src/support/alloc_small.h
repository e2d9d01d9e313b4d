#pragma once
// Small vectors: the first N items live inside the record, more go to one heap block; for the many records that hold one or two.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "support/alloc.h"

template <class T, uint32_t N>
class small_vec {
  static_assert(std::is_trivially_copyable_v<T> && N > 0, "items are moved as bytes");

 public:
  small_vec() = default;
  small_vec(const small_vec &other) { append(other.data(), other.size_); }
  small_vec &operator=(const small_vec &other) {
    if (this != &other) {
      size_ = 0;
      append(other.data(), other.size_);
    }
    return *this;
  }
  ~small_vec() {
    if (on_heap()) std::free(heap());
  }

  T *data() { return on_heap() ? heap() : std::launder(reinterpret_cast<T *>(room_)); }
  const T *data() const { return on_heap() ? heap() : std::launder(reinterpret_cast<const T *>(room_)); }
  T *begin() { return data(); }
  T *end() { return data() + size_; }
  const T *begin() const { return data(); }
  const T *end() const { return data() + size_; }
  uint32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T &operator[](uint32_t i) { return data()[i]; }
  const T &operator[](uint32_t i) const { return data()[i]; }
  T &front() { return data()[0]; }
  const T &front() const { return data()[0]; }

  void push_back(const T &item) {
    if (size_ == capacity_) grow();
    std::memcpy(static_cast<void *>(data() + size_), &item, sizeof(T));
    size_++;
  }
  // Removes the item at `at` (one of this vector's); the later ones move down.
  void erase(T *at) {
    T *last = end();
    std::memmove(static_cast<void *>(at), at + 1, size_t(last - at - 1) * sizeof(T));
    size_--;
  }
  // Empties the vector; a heap block is kept for reuse.
  void clear() { size_ = 0; }

 private:
  // The room holds the items while they fit, else the address of their heap block.
  static constexpr size_t ROOM = std::max(sizeof(T) * N, sizeof(T *));

  bool on_heap() const { return capacity_ > N; }
  T *heap() const {
    T *block;
    std::memcpy(&block, room_, sizeof block);
    return block;
  }
  void append(const T *items, uint32_t n) {
    while (capacity_ < size_ + n) grow();
    if (n) std::memcpy(static_cast<void *>(data() + size_), items, n * sizeof(T));
    size_ += n;
  }
  void grow() {
    uint32_t capacity = capacity_ * 2;
    T *block = static_cast<T *>(alloc_bytes(capacity * sizeof(T)));
    if (size_) std::memcpy(static_cast<void *>(block), data(), size_ * sizeof(T));
    if (on_heap()) std::free(heap());
    std::memcpy(room_, &block, sizeof block);
    capacity_ = capacity;
  }

  alignas(T) alignas(T *) unsigned char room_[ROOM];
  uint32_t size_ = 0;
  uint32_t capacity_ = N;
};
