#include "document/string_arena.h"

#include <algorithm>
#include <cstring>

namespace nc {

char* StringArena::add_chunk(std::size_t& n) {
  std::size_t bytes = n + kReadPadding;
  char* p = bytes >= pages::kMappedBytes ? static_cast<char*>(pages::map(bytes)) : nullptr;
  if (p) {
    chunks_.emplace_back(p, ChunkFree{bytes});
    n = bytes - kReadPadding;
  } else {
    chunks_.emplace_back(new char[bytes], ChunkFree{});
  }
  reserved_ += n;
  return chunks_.back().get();
}

void StringArena::reserve(std::size_t n) {
  if (n <= left_) return;
  cursor_ = add_chunk(n);
  current_ = chunks_.size() - 1;
  left_ = n;
}

void StringArena::trim() {
  if (left_ == 0) return;
  auto& chunk = chunks_[current_];
  ChunkFree& free = chunk.get_deleter();
  if (free.bytes == 0) return;
  const std::size_t used = static_cast<std::size_t>(cursor_ - chunk.get());
  std::size_t keep = used + kReadPadding;
  if (keep >= free.bytes) return;
  pages::resize(chunk.get(), free.bytes, keep);
  reserved_ -= free.bytes - keep;
  left_ -= free.bytes - keep;
  free.bytes = keep;
}

char* StringArena::allocate(std::size_t n) {
  if (n == 0) return nullptr;
  if (n > left_) {
    // Large strings get a chunk of their own so the current chunk's tail is
    // not wasted.
    if (n > kChunkSize / 4) {
      std::size_t room = n;
      return add_chunk(room);
    }
    // Chunks grow with the arena, so that a large document takes few of
    // them; the waste stays within an eighth.
    std::size_t size = std::max({kChunkSize, n, std::min(reserved_ / 8, kMaxChunkSize)});
    cursor_ = add_chunk(size);
    current_ = chunks_.size() - 1;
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
