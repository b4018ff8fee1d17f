// Output for strings that go to the JS side: code units in the two forms
// the JS engine keeps strings in. A UnitBuffer holds Latin-1 (one byte per
// character) until its first character above U+00FF, then UTF-16, so the
// finished buffer can become a JS string as it is.
//
// The memory comes in blocks with their capacity in a small header, so a
// block can be given back from its data pointer alone; a BlockPool keeps
// given-back blocks for reuse (fresh pages cost more to fault in than the
// copying they would save).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace nc::serializer {

// ---------------------------------------------------------------------------
// Blocks and the pool that keeps them.

class BlockPool {
 public:
  // Kept blocks beyond this many bytes in all are freed instead.
  static constexpr std::size_t kKeepBytes = std::size_t{64} << 20;

  // Made on the heap; `close` ends it.
  static BlockPool* create() { return new BlockPool(); }
  // The owner is done: kept blocks are freed now, and the pool itself as
  // soon as no block is lent out.
  void close();

  // A block of at least `bytes` bytes: the smallest kept one that is not
  // far larger, else a new one.
  unsigned char* take(std::size_t bytes);
  // Keeps the block for reuse, or frees it when the pool is full or closed.
  void give_back(unsigned char* data);

  // A taken block whose owner is now outside (a JS string), until it comes
  // back through `lent_block_returned`, which may be the pool's last act
  // (closed and nothing else lent out): the pool must not be used after.
  void lend(unsigned char* data);
  void lent_block_returned(unsigned char* data);
  // Bytes of the blocks lent out and not yet returned.
  std::size_t lent_bytes() const { return lent_bytes_; }
  std::size_t kept_bytes() const { return kept_bytes_; }

  // Blocks without a pool.
  static unsigned char* allocate(std::size_t bytes);
  static void free_block(unsigned char* data);
  static std::size_t capacity(const unsigned char* data);

 private:
  BlockPool() = default;
  ~BlockPool();

  std::vector<unsigned char*> kept_;  // by capacity, smallest first
  std::size_t kept_bytes_ = 0;
  std::size_t lent_count_ = 0;
  std::size_t lent_bytes_ = 0;
  bool closed_ = false;
};

// ---------------------------------------------------------------------------
// UTF-8 decoding as the JS side's strings see it: a malformed or truncated
// sequence, an overlong form or a surrogate becomes U+FFFD and consumes one
// byte. `p` < `end`; sets *length to the bytes consumed.
inline char32_t decode_utf8(const unsigned char* p, const unsigned char* end, std::size_t* length) {
  const unsigned char c = p[0];
  const std::size_t left = static_cast<std::size_t>(end - p);
  auto cont = [&](std::size_t k) { return k < left && (p[k] & 0xC0) == 0x80; };
  *length = 1;
  if (c < 0x80) return c;
  if (c >= 0xC2 && c <= 0xDF && cont(1)) {
    *length = 2;
    return ((c & 0x1Fu) << 6) | (p[1] & 0x3Fu);
  }
  if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
    char32_t cp = ((c & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
      *length = 3;
      return cp;
    }
    return 0xFFFD;
  }
  if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    char32_t cp = ((c & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      *length = 4;
      return cp;
    }
  }
  return 0xFFFD;
}

// ---------------------------------------------------------------------------
// The buffer.

class UnitBuffer {
 public:
  // Room always kept past the end, so that bulk copies may store whole
  // groups of 16 units beyond what they keep.
  static constexpr std::size_t kSlackUnits = 32;

  // Blocks come from `pool` and go back to it; without one they are
  // allocated and freed directly.
  explicit UnitBuffer(BlockPool* pool = nullptr) : pool_(pool) {}
  ~UnitBuffer() { drop_block(); }
  UnitBuffer(const UnitBuffer&) = delete;
  UnitBuffer& operator=(const UnitBuffer&) = delete;

  bool two_byte() const { return two_byte_; }
  std::size_t size() const { return size_; }
  // Latin-1 units (one-byte form) or UTF-16 units (two-byte form).
  const unsigned char* latin1_data() const { return data_; }
  const char16_t* utf16_data() const { return reinterpret_cast<const char16_t*>(data_); }
  std::size_t capacity_bytes() const { return capacity_; }

  // Empty and one-byte again; the block stays.
  void clear() {
    size_ = 0;
    expected_ = 0;
    two_byte_ = false;
  }
  // Room for `units` more units (and the slack) with no further allocation.
  void reserve(std::size_t units) {
    if (((size_ + units + kSlackUnits) << two_byte_) > capacity_) grow(units);
  }
  // The same, for a total the caller expects to write: the room is made
  // for two bytes a unit, so that widening, should it come, happens in
  // place.
  void expect(std::size_t units) {
    expected_ = std::max(expected_, size_ + units + kSlackUnits);
    if (2 * expected_ > capacity_) move_to_block(2 * expected_, two_byte_);
  }
  // Hands the block over to the caller, who then owns it (nullptr when the
  // buffer has none); the buffer is left empty and without a block.
  unsigned char* release();
  // The same, except that when the block is far larger than the units
  // need (it would sit mostly unused for as long as its new owner keeps
  // it), the units are copied to a block that fits and handed over in that
  // one; the buffer then keeps its own block, emptied.
  unsigned char* release_fitted();
  // Gives the block back (to the pool, or frees it); the buffer is left
  // empty and without a block.
  void drop_block();
  // Back to the first `units` units, in the one-byte form again unless
  // `two_byte` (every unit kept must then be at most 0xFF).
  void truncate(std::size_t units, bool two_byte);
  // Turns every unit so far into two bytes; later units are UTF-16.
  void widen();

  // Plain ASCII bytes.
  void append_ascii(char c) {
    reserve(1);
    if (two_byte_) wide_end()[0] = static_cast<unsigned char>(c);
    else narrow_end()[0] = static_cast<unsigned char>(c);
    ++size_;
  }
  void append_ascii(const char* s, std::size_t n);
  // One code point (widening first when the one-byte form cannot hold it).
  void append_code_point(char32_t cp);

  // For writers that fill the buffer in bulk: the end of the units in the
  // current form, written to directly after a `reserve` and then taken in
  // with `set_size`.
  unsigned char* narrow_end() { return data_ + size_; }
  char16_t* wide_end() { return reinterpret_cast<char16_t*>(data_) + size_; }
  unsigned char* narrow_data() { return data_; }
  char16_t* wide_data() { return reinterpret_cast<char16_t*>(data_); }
  void set_size(std::size_t units) { size_ = units; }

 private:
  void grow(std::size_t units);
  // Replaces the block by one of `bytes` bytes holding the same units in
  // the form `two_byte`.
  void move_to_block(std::size_t bytes, bool two_byte);

  BlockPool* pool_ = nullptr;
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;      // units
  std::size_t capacity_ = 0;  // bytes
  std::size_t expected_ = 0;  // units, from `expect`
  bool two_byte_ = false;
};

}  // namespace nc::serializer
