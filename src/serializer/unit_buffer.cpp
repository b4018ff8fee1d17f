#include "serializer/unit_buffer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nc::serializer {

namespace {

// Sixteen bytes before the data: the capacity, and padding that keeps the
// data as aligned as the allocation.
struct BlockHeader {
  std::size_t capacity;
  std::size_t unused;
};
static_assert(sizeof(BlockHeader) == 16);

BlockHeader* header_of(const unsigned char* data) {
  return reinterpret_cast<BlockHeader*>(const_cast<unsigned char*>(data) - sizeof(BlockHeader));
}

// Capacities are rounded up to one of eight steps between powers of two,
// so that blocks for outputs of about the same size fit each other.
std::size_t rounded_capacity(std::size_t bytes) {
  if (bytes <= 4096) return 4096;
  const std::size_t step = std::size_t{1} << (std::bit_width(bytes) - 4);
  return (bytes + step - 1) & ~(step - 1);
}

// Latin-1 units to UTF-16 units.
void widen_units(const unsigned char* from, std::size_t n, char16_t* to) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 8), _mm_unpackhi_epi8(v, zero));
  }
#endif
  for (; i < n; ++i) to[i] = from[i];
}

}  // namespace

// ---------------------------------------------------------------------------
// BlockPool

unsigned char* BlockPool::allocate(std::size_t bytes) {
  const std::size_t capacity = rounded_capacity(bytes);
  auto* header = static_cast<BlockHeader*>(::operator new(sizeof(BlockHeader) + capacity));
  header->capacity = capacity;
  header->unused = 0;
  return reinterpret_cast<unsigned char*>(header + 1);
}

void BlockPool::free_block(unsigned char* data) {
  if (data) ::operator delete(header_of(data));
}

std::size_t BlockPool::capacity(const unsigned char* data) { return header_of(data)->capacity; }

BlockPool::~BlockPool() {
  for (unsigned char* b : kept_) free_block(b);
}

void BlockPool::close() {
  for (unsigned char* b : kept_) free_block(b);
  kept_.clear();
  kept_bytes_ = 0;
  closed_ = true;
  if (lent_count_ == 0) delete this;
}

unsigned char* BlockPool::take(std::size_t bytes) {
  auto it = std::lower_bound(kept_.begin(), kept_.end(), bytes,
                             [](const unsigned char* b, std::size_t n) { return capacity(b) < n; });
  // A kept block much larger than asked for would sit mostly unused for as
  // long as its string lives.
  if (it != kept_.end() && capacity(*it) <= 2 * bytes + (std::size_t{64} << 10)) {
    unsigned char* b = *it;
    kept_.erase(it);
    kept_bytes_ -= capacity(b);
    return b;
  }
  return allocate(bytes);
}

void BlockPool::give_back(unsigned char* data) {
  if (!data) return;
  const std::size_t cap = capacity(data);
  if (closed_ || kept_bytes_ + cap > kKeepBytes) {
    free_block(data);
    return;
  }
  auto it = std::lower_bound(kept_.begin(), kept_.end(), cap,
                             [](const unsigned char* b, std::size_t n) { return capacity(b) < n; });
  kept_.insert(it, data);
  kept_bytes_ += cap;
}

void BlockPool::lend(unsigned char* data) {
  ++lent_count_;
  lent_bytes_ += capacity(data);
}

void BlockPool::lent_block_returned(unsigned char* data) {
  --lent_count_;
  lent_bytes_ -= capacity(data);
  give_back(data);
  if (closed_ && lent_count_ == 0) delete this;
}

// ---------------------------------------------------------------------------
// UnitBuffer

unsigned char* UnitBuffer::release() {
  unsigned char* b = data_;
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
  two_byte_ = false;
  return b;
}

unsigned char* UnitBuffer::release_fitted() {
  const std::size_t bytes = size_ << two_byte_;
  if (capacity_ <= bytes + bytes / 4 + (std::size_t{64} << 10)) return release();
  unsigned char* fitted = pool_ ? pool_->take(bytes) : BlockPool::allocate(bytes);
  std::memcpy(fitted, data_, bytes);
  clear();
  return fitted;
}

void UnitBuffer::drop_block() {
  unsigned char* b = release();
  if (pool_) pool_->give_back(b);
  else BlockPool::free_block(b);
}

void UnitBuffer::grow(std::size_t units) {
  const std::size_t needed = (size_ + units + kSlackUnits) << two_byte_;
  move_to_block(std::max(needed, 2 * capacity_), two_byte_);
}

void UnitBuffer::move_to_block(std::size_t bytes, bool two_byte) {
  unsigned char* fresh = pool_ ? pool_->take(bytes) : BlockPool::allocate(bytes);
  if (size_) {
    if (two_byte == two_byte_) std::memcpy(fresh, data_, size_ << two_byte_);
    else widen_units(data_, size_, reinterpret_cast<char16_t*>(fresh));
  }
  const std::size_t size = size_;
  drop_block();
  data_ = fresh;
  size_ = size;
  capacity_ = BlockPool::capacity(fresh);
  two_byte_ = two_byte;
}

void UnitBuffer::widen() {
  if (two_byte_) return;
  const std::size_t bytes = 2 * std::max(size_ + kSlackUnits, expected_);
  if (capacity_ < bytes) {
    move_to_block(bytes, true);
    return;
  }
  // In place, from the back: the group of units at i is loaded before it is
  // overwritten, and its two-byte form lands at 2i or later, beyond every
  // unit still to be read.
  std::size_t i = size_;
  char16_t* wide = wide_data();
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i >= 16; i -= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data_ + i - 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(wide + i - 16), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(wide + i - 8), _mm_unpackhi_epi8(v, zero));
  }
#endif
  for (; i > 0; --i) wide[i - 1] = data_[i - 1];
  two_byte_ = true;
}

void UnitBuffer::truncate(std::size_t units, bool two_byte) {
  size_ = std::min(units, size_);
  if (two_byte_ && !two_byte) {
    const char16_t* wide = wide_data();
    // Forward is safe in place: unit i is read from bytes 2i and 2i+1
    // before byte i is written, and i <= 2i.
    for (std::size_t i = 0; i < size_; ++i) data_[i] = static_cast<unsigned char>(wide[i]);
    two_byte_ = false;
  }
}

void UnitBuffer::append_ascii(const char* s, std::size_t n) {
  reserve(n);
  if (two_byte_) {
    widen_units(reinterpret_cast<const unsigned char*>(s), n, wide_end());
  } else if (n) {
    std::memcpy(narrow_end(), s, n);
  }
  size_ += n;
}

void UnitBuffer::append_code_point(char32_t cp) {
  if (cp > 0xFF && !two_byte_) widen();
  reserve(2);
  if (!two_byte_) {
    narrow_end()[0] = static_cast<unsigned char>(cp);
    ++size_;
  } else if (cp >= 0x10000) {
    cp -= 0x10000;
    char16_t* w = wide_end();
    w[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
    w[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    size_ += 2;
  } else {
    wide_end()[0] = static_cast<char16_t>(cp);
    ++size_;
  }
}

}  // namespace nc::serializer
