/*
 * Hands out room from 64 KiB chunks by moving a cursor, and rewrites or extends strings in place
 * while they fit their capacity.
 */
#include "document/string_arena.h"

#include <algorithm>
#include <cstring>

namespace nc {

char* StringArena::allocate(std::size_t n) {
  if (n == 0) return nullptr;
  if (n > left_) {
    // Large strings get a chunk of their own so the current chunk's tail is
    // not wasted.
    if (n > kChunkSize / 4) {
      // Above 16384 bytes cursor_ and left_ are left alone, so small strings go on filling the
      // current chunk.
      chunks_.emplace_back(new char[n + kReadPadding]);
      reserved_ += n;
      return chunks_.back().get();
    }
    std::size_t size = std::max(kChunkSize, n);
    chunks_.emplace_back(new char[size + kReadPadding]);
    reserved_ += size;
    cursor_ = chunks_.back().get();
    left_ = size;
  }
  char* p = cursor_;
  cursor_ += n;
  left_ -= n;
  return p;
}

void StringArena::assign(StrRef& ref, std::string_view s) {
  if (s.size() <= ref.capacity) {
    // memmove: s may be a view of ref itself.
    if (!s.empty()) std::memmove(const_cast<char*>(ref.data), s.data(), s.size());
    ref.size = static_cast<std::uint32_t>(s.size());
    return;
  }
  ref = store(s);
}

void StringArena::append(StrRef& ref, std::string_view s) {
  if (s.empty()) return;
  std::size_t need = std::size_t(ref.size) + s.size();
  if (need <= ref.capacity) {
    // s may view ref's own content: that ends where the target begins, so the two do not overlap.
    std::memcpy(const_cast<char*>(ref.data) + ref.size, s.data(), s.size());
    ref.size = static_cast<std::uint32_t>(need);
    return;
  }
  // Size and capacity 6 with 2 more bytes give a need of 8 and a capacity of 12.
  std::size_t capacity = std::max(need, std::size_t(ref.capacity) * 2);
  char* p = allocate(capacity);
  if (ref.size) std::memcpy(p, ref.data, ref.size);
  std::memcpy(p + ref.size, s.data(), s.size());
  ref = StrRef{p, static_cast<std::uint32_t>(need), static_cast<std::uint32_t>(capacity)};
}

}  // namespace nc
