// Chunked storage for the strings of one document.
//
// Strings are allocated at the end of the current chunk and never move, so a
// StrRef stays valid for the life of the arena. Nothing is freed on its own:
// like a removed node, a replaced string keeps its bytes until the document
// is dropped, except that a string which still fits its reserved capacity is
// rewritten in place.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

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
  StrRef store_with_capacity(std::string_view s, std::size_t capacity);

  // Replaces the content of ref with s, in place when it fits.
  void assign(StrRef& ref, std::string_view s);
  // Appends s to ref, in place when it fits; otherwise moves the string to a
  // new place with doubled capacity so that runs of appends stay linear.
  void append(StrRef& ref, std::string_view s);

  std::size_t bytes_reserved() const { return reserved_; }

 private:
  char* allocate(std::size_t n);

  static constexpr std::size_t kChunkSize = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> chunks_;
  char* cursor_ = nullptr;
  std::size_t left_ = 0;
  std::size_t reserved_ = 0;
};

}  // namespace nc
