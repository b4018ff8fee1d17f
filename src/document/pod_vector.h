// PodVector: a growable array of trivially copyable records.
//
// The store's tables are reserved generously before a parse and trimmed to
// their size after it. A table of a few megabytes or more lives in a block
// of pages of its own (page_memory.h): it grows by remapping, without
// copying what it holds, and is trimmed in place, its tail given back to the
// system. A smaller one lives in malloc memory and grows through realloc;
// trimming it copies, into a block of the exact size: a heap block trimmed
// in place leaves its tail as a free fragment beside live data, and a heap
// holding one such fragment per table of every document makes each later
// allocation slower.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "document/page_memory.h"

namespace nc {

template <class T>
class PodVector {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "records are moved by realloc");
  static_assert(sizeof(T) <= 4096, "a capacity tells the length of its block to the page");

 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  PodVector() = default;
  PodVector(PodVector&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)),
        mapped_(std::exchange(other.mapped_, false)) {}
  PodVector& operator=(PodVector&& other) noexcept {
    if (this != &other) {
      release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
      mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
  }
  PodVector(const PodVector&) = delete;
  PodVector& operator=(const PodVector&) = delete;
  ~PodVector() { release(); }

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }

  void push_back(const T& value) {
    if (size_ == capacity_) [[unlikely]] grow(size_ + 1);
    data_[size_++] = value;
  }
  T& emplace_back() {
    push_back(T{});
    return data_[size_ - 1];
  }
  // New entries are value-initialized records.
  void resize(std::size_t n) {
    if (n > capacity_) grow(n);
    for (std::size_t i = size_; i < n; ++i) data_[i] = T{};
    size_ = n;
  }
  void reserve(std::size_t n) {
    if (n > capacity_) reallocate(n);
  }
  void shrink_to_fit() {
    if (capacity_ == size_) return;
    if (size_ == 0) {
      release();
      return;
    }
    if (mapped_ && size_ * sizeof(T) >= pages::kMappedBytes) {
      // In place: whole pages past the records go back.
      std::size_t bytes = size_ * sizeof(T);
      data_ = static_cast<T*>(pages::resize(data_, mapped_length(), bytes));
      capacity_ = bytes / sizeof(T);
      return;
    }
    void* p = std::malloc(size_ * sizeof(T));
    if (!p) throw std::bad_alloc();
    std::memcpy(p, data_, size_ * sizeof(T));
    free_block();
    mapped_ = false;
    data_ = static_cast<T*>(p);
    capacity_ = size_;
  }
  void clear() { size_ = 0; }

  // Room for n more records past the end, to be filled by the caller and
  // then counted with set_size(). Growth is geometric, as for push_back.
  T* tail(std::size_t n) {
    if (capacity_ - size_ < n) grow(size_ + n);
    return data_ + size_;
  }
  // Counts records written through tail(); n stays within the capacity.
  void set_size(std::size_t n) { size_ = n; }

 private:
  void grow(std::size_t need) {
    std::size_t n = capacity_ ? capacity_ * 2 : 8;
    reallocate(n < need ? need : n);
  }
  // Capacity for n records (at least size_), moving between malloc memory
  // and mapped pages as the size calls for.
  void reallocate(std::size_t n) {
    if (n == 0) {
      release();
      return;
    }
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= pages::kMappedBytes) {
      std::size_t length = bytes;
      void* p = mapped_ ? pages::resize(data_, mapped_length(), length) : pages::map(length);
      if (p) {
        if (!mapped_) {
          if (size_) std::memcpy(p, data_, size_ * sizeof(T));
          std::free(data_);
          mapped_ = true;
        }
        data_ = static_cast<T*>(p);
        // The rest of the block is room too.
        capacity_ = length / sizeof(T);
        return;
      }
      if (mapped_) throw std::bad_alloc();
      // No pages to be had: malloc memory will do.
    } else if (mapped_) {
      void* p = std::malloc(bytes);
      if (!p) throw std::bad_alloc();
      if (size_) std::memcpy(p, data_, size_ * sizeof(T));
      free_block();
      mapped_ = false;
      data_ = static_cast<T*>(p);
      capacity_ = n;
      return;
    }
    void* p = std::realloc(data_, bytes);
    if (!p) throw std::bad_alloc();
    data_ = static_cast<T*>(p);
    capacity_ = n;
  }
  // The length of the mapped block: the capacity always covers all of it
  // but the part of its last page too small for a record.
  std::size_t mapped_length() const { return pages::round_up(capacity_ * sizeof(T)); }
  // Frees the block, whatever it came from; leaves the fields as they are.
  void free_block() {
    if (mapped_) {
      pages::unmap(data_, mapped_length());
    } else {
      std::free(data_);
    }
  }
  // Frees the block and empties the vector.
  void release() {
    free_block();
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
    mapped_ = false;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool mapped_ = false;  // data_ is a block of pages::map
};

}  // namespace nc
