#pragma once
// Small vectors: the first N items live inside the record, more go to one heap block; for the many records that hold one or two.

#include <cstdint>
#include <cstdlib>
#include <cstring>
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
  ~small_vec() { std::free(heap_); }

  T *data() { return heap_ ? heap_ : inline_; }
  const T *data() const { return heap_ ? heap_ : inline_; }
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
    data()[size_++] = item;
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
  void append(const T *items, uint32_t n) {
    while (capacity_ < size_ + n) grow();
    if (n) std::memcpy(static_cast<void *>(data() + size_), items, n * sizeof(T));
    size_ += n;
  }
  void grow() {
    uint32_t capacity = capacity_ * 2;
    T *block = static_cast<T *>(alloc_bytes(capacity * sizeof(T)));
    if (size_) std::memcpy(static_cast<void *>(block), data(), size_ * sizeof(T));
    std::free(heap_);
    heap_ = block;
    capacity_ = capacity;
  }

  T inline_[N];
  T *heap_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = N;
};
