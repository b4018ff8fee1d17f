// Chunked storage for the strings of one document.
//
// Strings are allocated at the end of the current chunk and never move, so a
// StrRef stays valid for the life of the arena. Chunks grow with the arena
// (an eighth of what it holds), and a parse reserves one chunk from the size
// of its input up front, which it trims once done; chunks of a few megabytes
// or more are blocks of pages of their own (page_memory.h), whose untouched
// pages cost nothing. Nothing is freed on its own:
// like a removed node, a replaced string keeps its bytes until the document
// is dropped, except that a string which still fits its reserved capacity is
// rewritten in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "document/page_memory.h"
#include "node/node.h"

namespace nc {

class StringArena {
 public:
  StringArena() = default;
  StringArena(StringArena&&) noexcept = default;
  StringArena& operator=(StringArena&&) noexcept = default;
  StringArena(const StringArena&) = delete;
  StringArena& operator=(const StringArena&) = delete;

  // A copy of s with exactly its own size reserved.
  StrRef store(std::string_view s) { return store_with_capacity(s, s.size()); }
  // Inline: a parse stores several short strings per node, and the bump of
  // the cursor is most of the work.
  StrRef store_with_capacity(std::string_view s, std::size_t capacity) {
    capacity = capacity < s.size() ? s.size() : capacity;
    char* p;
    if (capacity == 0) {
      p = nullptr;
    } else if (capacity <= left_) {
      p = cursor_;
      cursor_ += capacity;
      left_ -= capacity;
    } else {
      p = allocate(capacity);
    }
    copy_bytes(p, s.data(), s.size());
    return StrRef{p, static_cast<std::uint32_t>(s.size()), static_cast<std::uint32_t>(capacity)};
  }

  // Room for n bytes, to be filled with place(): several strings made at
  // once take one bump of the cursor.
  [[gnu::always_inline]] char* take(std::size_t n) {
    if (n <= left_) [[likely]] {
      char* p = cursor_;
      cursor_ += n;
      left_ -= n;
      return p;
    }
    return allocate(n);
  }
  // Copies s to `at` (room from take()) with exactly its size reserved, and
  // moves `at` past it.
  [[gnu::always_inline]] static StrRef place(char*& at, std::string_view s) {
    char* p = s.empty() ? nullptr : at;
    copy_bytes(at, s.data(), s.size());
    at += s.size();
    return StrRef{p, static_cast<std::uint32_t>(s.size()), static_cast<std::uint32_t>(s.size())};
  }

  // Replaces the content of ref with s, in place when it fits.
  void assign(StrRef& ref, std::string_view s);
  // Appends s to ref, in place when it fits; otherwise moves the string to a
  // new place with doubled capacity so that runs of appends stay linear.
  void append(StrRef& ref, std::string_view s);

  std::size_t bytes_reserved() const { return reserved_; }

  // A chunk with room for `n` bytes of strings made from now on, for a
  // caller that knows about how much is coming; trim() gives back what
  // stayed unused.
  void reserve(std::size_t n);
  // Gives back the room past the strings in the current chunk, where that
  // chunk is a block of pages (whole pages only).
  void trim();

  // Every chunk is followed by this many readable bytes, so a reader may
  // load sixteen bytes at once from anywhere inside a stored string (the
  // bytes past the string are whatever is there: other strings, unused
  // room or the padding).
  static constexpr std::size_t kReadPadding = 16;

 private:
  char* allocate(std::size_t n);
  // A new chunk of at least `n` bytes (`n` becomes its room) and the read
  // padding, kept until the arena goes.
  char* add_chunk(std::size_t& n);
  // memcpy for the short strings most are, without the call: two
  // overlapping fixed-size moves cover any length up to twice their size
  // (up to 64 bytes in four 16-byte moves).
  static void copy_bytes(char* d, const char* s, std::size_t n) {
    if (n > 16) {
      if (n <= 32) {
        copy16(d, s);
        copy16(d + n - 16, s + n - 16);
      } else if (n <= 64) {
        copy16(d, s);
        copy16(d + 16, s + 16);
        copy16(d + n - 32, s + n - 32);
        copy16(d + n - 16, s + n - 16);
      } else {
        std::memcpy(d, s, n);
      }
      return;
    }
    if (n >= 8) {
      std::uint64_t a, b;
      std::memcpy(&a, s, 8);
      std::memcpy(&b, s + n - 8, 8);
      std::memcpy(d, &a, 8);
      std::memcpy(d + n - 8, &b, 8);
    } else if (n >= 4) {
      std::uint32_t a, b;
      std::memcpy(&a, s, 4);
      std::memcpy(&b, s + n - 4, 4);
      std::memcpy(d, &a, 4);
      std::memcpy(d + n - 4, &b, 4);
    } else if (n != 0) {
      // 1 to 3 bytes: the first, middle and last cover them all.
      const char a = s[0], b = s[n / 2], c = s[n - 1];
      d[0] = a;
      d[n / 2] = b;
      d[n - 1] = c;
    }
  }
  static void copy16(char* d, const char* s) {
    unsigned char b[16];
    std::memcpy(b, s, 16);
    std::memcpy(d, b, 16);
  }

  static constexpr std::size_t kChunkSize = 64 * 1024;
  static constexpr std::size_t kMaxChunkSize = std::size_t(64) << 20;
  // Frees a chunk: a block of pages of that length, or (0) heap memory.
  struct ChunkFree {
    std::size_t bytes = 0;
    void operator()(char* p) const {
      if (bytes) {
        pages::unmap(p, bytes);
      } else {
        delete[] p;
      }
    }
  };
  std::vector<std::unique_ptr<char[], ChunkFree>> chunks_;
  char* cursor_ = nullptr;
  std::size_t left_ = 0;
  std::size_t current_ = 0;  // the chunk cursor_ is in, once there is one
  std::size_t reserved_ = 0;
};

}  // namespace nc
