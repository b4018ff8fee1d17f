#include "parser/input.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#include <immintrin.h>
#define NC_INPUT_VECTOR_LOOPS 1
#endif
// NEON is part of every AArch64 processor: its loops need no check.
#if defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define NC_INPUT_NEON_LOOPS 1
#endif
#if defined(NC_INPUT_VECTOR_LOOPS) || defined(NC_INPUT_NEON_LOOPS)
#define NC_INPUT_TABLE_LOOPS 1
#endif

namespace nc::parser {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
constexpr std::uint64_t kOnes = 0x0101010101010101ull;

std::uint64_t load8(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// Flags (bit 7 of a byte) the bytes of a little-endian word that need a
// closer look: CR and the bytes of multi-byte sequences. Bytes above a CR
// may be flagged wrongly, but the lowest flag is always right, and that is
// the only one used.
std::uint64_t special_bytes(std::uint64_t w) {
  std::uint64_t x = w ^ (kOnes * '\r');
  return (w | ((x - kOnes) & ~x)) & kHighBits;
}

// The first byte at or after p that is CR or not ASCII, or end.
const unsigned char* next_special(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // movemask takes the high bits: the non-ASCII bytes, and the CRs.
    const int mask = _mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, cr)));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#elif defined(NC_INPUT_NEON_LOOPS)
  while (end - p >= 16) {
    const uint8x16_t v = vld1q_u8(p);
    // Bytes at 0x80 and above, and CRs, as 0xFF; then four bits per byte.
    const uint8x16_t special = vorrq_u8(vcltzq_s8(vreinterpretq_s8_u8(v)), vceqq_u8(v, vdupq_n_u8('\r')));
    const std::uint64_t mask =
        vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(special), 4)), 0);
    if (mask != 0) return p + std::countr_zero(mask) / 4;
    p += 16;
  }
#endif
  while (end - p >= 8) {
    std::uint64_t m = special_bytes(load8(p));
    if (m != 0) {
      if constexpr (std::endian::native == std::endian::little)
        return p + std::countr_zero(m) / 8;
      break;
    }
    p += 8;
  }
  while (p != end && *p < 0x80 && *p != '\r') ++p;
  return p;
}

// The length (2 to 4) of the well-formed multi-byte sequence at p, or 0 when
// there is none; then *subpart is the length of the maximal subpart that one
// U+FFFD replaces. Bytes allowed after a lead byte follow the WHATWG UTF-8
// decoder: E0 needs A0-BF next, ED 80-9F (no surrogates), F0 90-BF, F4 80-8F
// (nothing past U+10FFFF); C0, C1 and F5-FF never start a sequence.
std::size_t multibyte_length(const unsigned char* p, const unsigned char* end,
                             std::size_t* subpart) {
  const unsigned lead = p[0];
  std::size_t need;
  unsigned lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    *subpart = 1;
    return 0;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (p + i == end || p[i] < lo || p[i] > hi) {
      *subpart = i;
      return 0;
    }
    lo = 0x80;
    hi = 0xBF;
  }
  return need + 1;
}


// The first point at or after p that is CR, ill-formed, or end.
const unsigned char* portable_clean_end(const unsigned char* p, const unsigned char* end) {
  while ((p = next_special(p, end)) != end) {
    if (*p == '\r') return p;
    std::size_t subpart;
    std::size_t n = multibyte_length(p, end, &subpart);
    if (n == 0) return p;
    p += n;
  }
  return p;
}

// The careful cleaning loop: copies [p, end) to out as append_clean_input
// does, but returns at the first point between two characters at or after
// limit, so that a faster loop can go on from there.
const unsigned char* repair(const unsigned char* p, const unsigned char* end,
                            const unsigned char* limit, std::string& out) {
  const unsigned char* run = p;  // start of the bytes that are copied as they are
  auto flush = [&](const unsigned char* upto) {
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(upto - run));
  };
  while ((p = next_special(p, end)) != end && p < limit) {
    if (*p == '\r') {
      // CR LF drops the CR; a lone CR becomes LF.
      flush(p);
      ++p;
      if (p == end || *p != '\n') out.push_back('\n');
      run = p;
      continue;
    }
    std::size_t subpart;
    std::size_t n = multibyte_length(p, end, &subpart);
    if (n != 0) {
      p += n;
    } else {
      flush(p);
      out.append("\xEF\xBF\xBD");
      p += subpart;
      run = p;
    }
  }
  flush(p);
  return p;
}

#if defined(NC_INPUT_TABLE_LOOPS)

// Where the vector loops stop: everything before c passed their checks, so it
// is well-formed except that the last sequence may still be open at c (at
// most three bytes back). The answer is the start of that sequence, or c.
std::size_t boundary_before(const unsigned char* s, std::size_t c) {
  for (std::size_t i = c; i > 0 && c - i < 4; --i) {
    const unsigned b = s[i - 1];
    if ((b & 0xC0) != 0x80) return b < 0x80 ? i : i - 1;
  }
  return 0;
}

// UTF-8 checked 16 bytes at a time by three table lookups per byte pair (the
// first byte's high and low nibble, the second byte's high nibble). Each
// table entry holds the errors its nibble allows; a pair is wrong where all
// three share a bit. What pairs cannot see (a third or fourth byte that must
// be a continuation) comes from the bytes two and three back.
constexpr std::uint8_t kTooShort = 1 << 0;      // lead byte, then no continuation
constexpr std::uint8_t kTooLong = 1 << 1;       // ASCII, then a continuation
constexpr std::uint8_t kOverlong3 = 1 << 2;     // E0 80-9F
constexpr std::uint8_t kTooLarge = 1 << 3;      // F4 90-BF; F5-FF 90-BF
constexpr std::uint8_t kSurrogate = 1 << 4;     // ED A0-BF
constexpr std::uint8_t kOverlong2 = 1 << 5;     // C0 or C1, then a continuation
constexpr std::uint8_t kTooLarge1000 = 1 << 6;  // F5-FF 80-8F
constexpr std::uint8_t kOverlong4 = 1 << 6;     // F0 80-8F (told apart from the above by the low nibble)
constexpr std::uint8_t kTwoConts = 1 << 7;      // two continuations: right only inside a long sequence
// Flags the high nibbles decide alone.
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

alignas(16) constexpr std::uint8_t kFirstHigh[16] = {
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
    kTwoConts, kTwoConts, kTwoConts, kTwoConts,
    kTooShort | kOverlong2,
    kTooShort,
    kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4,
};
alignas(16) constexpr std::uint8_t kFirstLow[16] = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4,
    kCarry | kOverlong2,
    kCarry,
    kCarry,
    kCarry | kTooLarge,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
};
alignas(16) constexpr std::uint8_t kSecondHigh[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooShort, kTooShort, kTooShort, kTooShort,
};

// The loops read 64-byte chunks; the fold loop reads one byte past a chunk
// (the byte after a CR). The last bytes of the input go through a zeroed
// local copy, so nothing is read past the input, and the zeros after the
// last byte show a sequence cut off by the end.
constexpr std::size_t kChunk = 64;
constexpr std::size_t kFoldReach = kChunk + 1;
// Output gathered on the stack and appended in blocks of about this size.
constexpr std::size_t kOutBlock = 4096;

// Shuffles that drop byte i of 16 and move the rest down; the last one
// (i = 16) keeps all.
struct DropTable {
  alignas(16) std::uint8_t masks[17][16];
  constexpr DropTable() : masks() {
    for (int i = 0; i <= 16; ++i)
      for (int k = 0; k < 16; ++k)
        masks[i][k] = static_cast<std::uint8_t>(k < i ? k : k + 1 < 16 ? k + 1 : 0x80);
  }
};
constexpr DropTable kDrop;

// The fold loops gather their output on the stack and append it in blocks.
// Room past kOutBlock: two chunks.
struct FoldBuffer {
  alignas(16) unsigned char bytes[kOutBlock + 2 * kChunk];
};

unsigned char* flush_fold(FoldBuffer& b, unsigned char* o, std::string& out) {
  out.append(reinterpret_cast<const char*>(b.bytes), static_cast<std::size_t>(o - b.bytes));
  return b.bytes;
}

// The chunk at c was ill-formed: everything before it goes out, except the
// bytes of a sequence still open at c. Returns where the careful loop starts.
std::size_t stop_fold(const unsigned char* s, std::size_t c, FoldBuffer& b, unsigned char* o,
                      std::string& out) {
  flush_fold(b, o, out);
  const std::size_t start = boundary_before(s, c);
  out.resize(out.size() - (c - start));
  return start;
}

#endif  // NC_INPUT_TABLE_LOOPS

#if defined(NC_INPUT_VECTOR_LOOPS)

#define NC_SSSE3 __attribute__((target("ssse3")))

NC_SSSE3 inline __m128i load16(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

NC_SSSE3 inline __m128i high_nibbles(__m128i v) {
  return _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0F));
}

// Non-zero bytes where v breaks UTF-8, given the 16 bytes before it.
NC_SSSE3 inline __m128i utf8_errors(__m128i v, __m128i prev) {
  const __m128i prev1 = _mm_alignr_epi8(v, prev, 15);
  const __m128i by_high = _mm_shuffle_epi8(load16(kFirstHigh), high_nibbles(prev1));
  const __m128i by_low =
      _mm_shuffle_epi8(load16(kFirstLow), _mm_and_si128(prev1, _mm_set1_epi8(0x0F)));
  const __m128i by_next = _mm_shuffle_epi8(load16(kSecondHigh), high_nibbles(v));
  const __m128i pairs = _mm_and_si128(_mm_and_si128(by_high, by_low), by_next);
  // Bit 7 where two or three bytes back is a lead byte of that length or
  // more: there a continuation must follow, and only there two may meet.
  const __m128i third = _mm_subs_epu8(_mm_alignr_epi8(v, prev, 14), _mm_set1_epi8(0xE0 - 0x80));
  const __m128i fourth = _mm_subs_epu8(_mm_alignr_epi8(v, prev, 13), _mm_set1_epi8(0xF0 - 0x80));
  const __m128i must_continue =
      _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
  return _mm_xor_si128(must_continue, pairs);
}

#define NC_SSSE3_INLINE __attribute__((target("ssse3"), always_inline)) inline

// A chunk and what the first look at it found.
struct Chunk16 {
  __m128i v[4];
  int high;  // non-zero when a byte is 0x80 or above
  int crs;   // non-zero when a byte is CR
};

NC_SSSE3_INLINE Chunk16 read_chunk16(const unsigned char* q) {
  Chunk16 c;
  const __m128i cr = _mm_set1_epi8('\r');
  for (int k = 0; k < 4; ++k) c.v[k] = load16(q + 16 * k);
  c.high = _mm_movemask_epi8(
      _mm_or_si128(_mm_or_si128(c.v[0], c.v[1]), _mm_or_si128(c.v[2], c.v[3])));
  c.crs = _mm_movemask_epi8(_mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(c.v[0], cr), _mm_cmpeq_epi8(c.v[1], cr)),
      _mm_or_si128(_mm_cmpeq_epi8(c.v[2], cr), _mm_cmpeq_epi8(c.v[3], cr))));
  return c;
}

// Whether the 64 bytes v0..v3, after prev, break UTF-8. Out of line: most
// chunks are ASCII and skip it.
NC_SSSE3 bool utf8_errors_in(__m128i v0, __m128i v1, __m128i v2, __m128i v3, __m128i prev) {
  const __m128i errors =
      _mm_or_si128(_mm_or_si128(utf8_errors(v0, prev), utf8_errors(v1, v0)),
                   _mm_or_si128(utf8_errors(v2, v1), utf8_errors(v3, v2)));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(errors, _mm_setzero_si128())) != 0xFFFF;
}

// The UTF-8 check across chunks: the last 16 bytes seen, and whether they
// were all ASCII (then an ASCII chunk after them needs no check).
struct Utf8Carry16 {
  __m128i prev;
  bool ascii;
};

NC_SSSE3_INLINE bool utf8_chunk_ok(const Chunk16& c, Utf8Carry16& carry) {
  if (c.high == 0 && carry.ascii) return true;
  if (utf8_errors_in(c.v[0], c.v[1], c.v[2], c.v[3], carry.prev)) return false;
  carry.prev = c.v[3];
  carry.ascii = c.high == 0;
  return true;
}

NC_SSSE3_INLINE bool clean_chunk16(const unsigned char* q, Utf8Carry16& carry) {
  const Chunk16 c = read_chunk16(q);
  return c.crs == 0 && utf8_chunk_ok(c, carry);
}

NC_SSSE3 std::size_t clean_prefix_ssse3(const unsigned char* s, std::size_t n) {
  Utf8Carry16 carry{_mm_setzero_si128(), true};
  std::size_t i = 0;
  for (; n - i >= kChunk; i += kChunk)
    if (!clean_chunk16(s + i, carry)) return boundary_before(s, i);
  alignas(16) unsigned char tail[kChunk] = {};
  if (n > i) std::memcpy(tail, s + i, n - i);
  if (!clean_chunk16(tail, carry)) return boundary_before(s, i);
  return n;
}

// Writes the 16 bytes v (read from q) to o with the CR of each CR LF pair
// left out and each lone CR as LF; reads the byte after them. Without
// branches for the usual case of at most one pair, as CRs come at random.
NC_SSSE3_INLINE unsigned char* fold_block16(const unsigned char* q, __m128i v, unsigned char* o) {
  const __m128i crs = _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'));
  const __m128i lf_next = _mm_cmpeq_epi8(load16(q + 1), _mm_set1_epi8('\n'));
  // CR ^ 7 is LF.
  v = _mm_xor_si128(v, _mm_and_si128(_mm_andnot_si128(lf_next, crs), _mm_set1_epi8('\r' ^ '\n')));
  unsigned pairs = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(crs, lf_next)));
  unsigned first = static_cast<unsigned>(std::countr_zero(pairs | 0x10000));  // 16: no pair
  // Keeps the compiler from making the no-pair case a branch of its own,
  // which CRs at random positions would mispredict.
  __asm__("" : "+r"(first));
  unsigned kept = 15 + (first >> 4);
  v = _mm_shuffle_epi8(v, load16(kDrop.masks[first]));
  // Each drop moves the later bytes, and the later pairs' bits, down one.
  for (pairs = (pairs & (pairs - 1)) >> 1; pairs != 0; pairs = (pairs & (pairs - 1)) >> 1) {
    v = _mm_shuffle_epi8(v, load16(kDrop.masks[std::countr_zero(pairs)]));
    --kept;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
  return o + kept;
}

// Writes the cleaned chunk at q (kFoldReach bytes readable) to o and returns
// the end of what it wrote, or returns nullptr, writing nothing, when the
// chunk holds ill-formed UTF-8.
NC_SSSE3_INLINE unsigned char* fold_chunk16(const unsigned char* q, Utf8Carry16& carry, unsigned char* o) {
  const Chunk16 c = read_chunk16(q);
  if (!utf8_chunk_ok(c, carry)) return nullptr;
  if (c.crs == 0) {
    for (int k = 0; k < 4; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16 * k), c.v[k]);
    return o + kChunk;
  }
  for (int k = 0; k < 4; ++k) o = fold_block16(q + 16 * k, c.v[k], o);
  return o;
}

// Appends s to out with CRs folded while it is well-formed UTF-8. Returns how
// far it got: n, or a point between two characters before the first
// ill-formed byte.
NC_SSSE3 std::size_t fold_ssse3(const unsigned char* s, std::size_t n, std::string& out) {
  FoldBuffer b;
  unsigned char* o = b.bytes;
  Utf8Carry16 carry{_mm_setzero_si128(), true};
  std::size_t i = 0;
  for (; n - i >= kFoldReach; i += kChunk) {
    unsigned char* next = fold_chunk16(s + i, carry, o);
    if (next == nullptr) return stop_fold(s, i, b, o, out);
    o = next - b.bytes >= static_cast<std::ptrdiff_t>(kOutBlock) ? flush_fold(b, next, out) : next;
  }
  // Fewer than kFoldReach bytes are left: one or two padded chunks cover
  // them and at least one zero after them.
  alignas(16) unsigned char tail[kChunk + kFoldReach] = {};
  const std::size_t rest = n - i;
  if (rest != 0) std::memcpy(tail, s + i, rest);
  std::size_t k = 0;
  for (; k <= rest; k += kChunk) {
    unsigned char* next = fold_chunk16(tail + k, carry, o);
    if (next == nullptr) return stop_fold(s, i + k, b, o, out);
    o = next;
  }
  // The zeros after the last byte went out as they are: take them back.
  flush_fold(b, o - (k - rest), out);
  return n;
}

// The same loops 32 bytes at a time. CR folding stays 16 bytes at a time,
// since a byte shuffle does not cross the halves of a 32-byte register.
#define NC_AVX2 __attribute__((target("avx2")))
#define NC_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

NC_AVX2_INLINE __m256i load32(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

NC_AVX2_INLINE __m256i table32(const std::uint8_t* t) { return _mm256_broadcastsi128_si256(load16(t)); }

NC_AVX2_INLINE __m256i high_nibbles(__m256i v) {
  return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}

NC_AVX2_INLINE __m256i utf8_errors(__m256i v, __m256i prev) {
  // The 32 bytes before v's, moved by one lane: prev's upper half, v's lower.
  const __m256i before = _mm256_permute2x128_si256(prev, v, 0x21);
  const __m256i prev1 = _mm256_alignr_epi8(v, before, 15);
  const __m256i by_high = _mm256_shuffle_epi8(table32(kFirstHigh), high_nibbles(prev1));
  const __m256i by_low =
      _mm256_shuffle_epi8(table32(kFirstLow), _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)));
  const __m256i by_next = _mm256_shuffle_epi8(table32(kSecondHigh), high_nibbles(v));
  const __m256i pairs = _mm256_and_si256(_mm256_and_si256(by_high, by_low), by_next);
  const __m256i third =
      _mm256_subs_epu8(_mm256_alignr_epi8(v, before, 14), _mm256_set1_epi8(0xE0 - 0x80));
  const __m256i fourth =
      _mm256_subs_epu8(_mm256_alignr_epi8(v, before, 13), _mm256_set1_epi8(0xF0 - 0x80));
  const __m256i must_continue =
      _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  return _mm256_xor_si256(must_continue, pairs);
}

struct Chunk32 {
  __m256i v[2];
  int high;
  int crs;
};

NC_AVX2_INLINE Chunk32 read_chunk32(const unsigned char* q) {
  Chunk32 c;
  const __m256i cr = _mm256_set1_epi8('\r');
  c.v[0] = load32(q);
  c.v[1] = load32(q + 32);
  c.high = _mm256_movemask_epi8(_mm256_or_si256(c.v[0], c.v[1]));
  c.crs = _mm256_movemask_epi8(
      _mm256_or_si256(_mm256_cmpeq_epi8(c.v[0], cr), _mm256_cmpeq_epi8(c.v[1], cr)));
  return c;
}

NC_AVX2 bool utf8_errors_in(__m256i v0, __m256i v1, __m256i prev) {
  const __m256i errors = _mm256_or_si256(utf8_errors(v0, prev), utf8_errors(v1, v0));
  return !_mm256_testz_si256(errors, errors);
}

struct Utf8Carry32 {
  __m256i prev;
  bool ascii;
};

NC_AVX2_INLINE bool utf8_chunk_ok(const Chunk32& c, Utf8Carry32& carry) {
  if (c.high == 0 && carry.ascii) return true;
  if (utf8_errors_in(c.v[0], c.v[1], carry.prev)) return false;
  carry.prev = c.v[1];
  carry.ascii = c.high == 0;
  return true;
}

NC_AVX2_INLINE bool clean_chunk32(const unsigned char* q, Utf8Carry32& carry) {
  const Chunk32 c = read_chunk32(q);
  return c.crs == 0 && utf8_chunk_ok(c, carry);
}

NC_AVX2 std::size_t clean_prefix_avx2(const unsigned char* s, std::size_t n) {
  Utf8Carry32 carry{_mm256_setzero_si256(), true};
  std::size_t i = 0;
  for (; n - i >= kChunk; i += kChunk)
    if (!clean_chunk32(s + i, carry)) return boundary_before(s, i);
  alignas(32) unsigned char tail[kChunk] = {};
  if (n > i) std::memcpy(tail, s + i, n - i);
  if (!clean_chunk32(tail, carry)) return boundary_before(s, i);
  return n;
}

NC_AVX2_INLINE unsigned char* fold_chunk32(const unsigned char* q, Utf8Carry32& carry, unsigned char* o) {
  const Chunk32 c = read_chunk32(q);
  if (!utf8_chunk_ok(c, carry)) return nullptr;
  if (c.crs == 0) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), c.v[0]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), c.v[1]);
    return o + kChunk;
  }
  for (int k = 0; k < 4; ++k) o = fold_block16(q + 16 * k, load16(q + 16 * k), o);
  return o;
}

NC_AVX2 std::size_t fold_avx2(const unsigned char* s, std::size_t n, std::string& out) {
  FoldBuffer b;
  unsigned char* o = b.bytes;
  Utf8Carry32 carry{_mm256_setzero_si256(), true};
  std::size_t i = 0;
  for (; n - i >= kFoldReach; i += kChunk) {
    unsigned char* next = fold_chunk32(s + i, carry, o);
    if (next == nullptr) return stop_fold(s, i, b, o, out);
    o = next - b.bytes >= static_cast<std::ptrdiff_t>(kOutBlock) ? flush_fold(b, next, out) : next;
  }
  alignas(32) unsigned char tail[kChunk + kFoldReach] = {};
  const std::size_t rest = n - i;
  if (rest != 0) std::memcpy(tail, s + i, rest);
  std::size_t k = 0;
  for (; k <= rest; k += kChunk) {
    unsigned char* next = fold_chunk32(tail + k, carry, o);
    if (next == nullptr) return stop_fold(s, i + k, b, o, out);
    o = next;
  }
  flush_fold(b, o - (k - rest), out);
  return n;
}

#endif  // NC_INPUT_VECTOR_LOOPS

#if defined(NC_INPUT_NEON_LOOPS)

// The same loops with NEON, 16 bytes a register as SSSE3 has them: the
// table lookups are TBL, the byte alignments EXT. NEON has no byte mask
// move; a compare result narrowed by four bits per byte takes its place.

inline std::uint64_t nibble_mask(uint8x16_t m) {
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(m), 4)), 0);
}

inline uint8x16_t utf8_errors(uint8x16_t v, uint8x16_t prev) {
  const uint8x16_t prev1 = vextq_u8(prev, v, 15);
  const uint8x16_t by_high = vqtbl1q_u8(vld1q_u8(kFirstHigh), vshrq_n_u8(prev1, 4));
  const uint8x16_t by_low = vqtbl1q_u8(vld1q_u8(kFirstLow), vandq_u8(prev1, vdupq_n_u8(0x0F)));
  const uint8x16_t by_next = vqtbl1q_u8(vld1q_u8(kSecondHigh), vshrq_n_u8(v, 4));
  const uint8x16_t pairs = vandq_u8(vandq_u8(by_high, by_low), by_next);
  const uint8x16_t third = vqsubq_u8(vextq_u8(prev, v, 14), vdupq_n_u8(0xE0 - 0x80));
  const uint8x16_t fourth = vqsubq_u8(vextq_u8(prev, v, 13), vdupq_n_u8(0xF0 - 0x80));
  const uint8x16_t must_continue = vandq_u8(vorrq_u8(third, fourth), vdupq_n_u8(0x80));
  return veorq_u8(must_continue, pairs);
}

struct ChunkNeon {
  uint8x16_t v[4];
  bool high;  // a byte is 0x80 or above
  bool crs;   // a byte is CR
};

[[gnu::always_inline]] inline ChunkNeon read_chunk_neon(const unsigned char* q) {
  ChunkNeon c;
  const uint8x16_t cr = vdupq_n_u8('\r');
  for (int k = 0; k < 4; ++k) c.v[k] = vld1q_u8(q + 16 * k);
  c.high = vmaxvq_u8(vorrq_u8(vorrq_u8(c.v[0], c.v[1]), vorrq_u8(c.v[2], c.v[3]))) >= 0x80;
  c.crs = nibble_mask(vorrq_u8(vorrq_u8(vceqq_u8(c.v[0], cr), vceqq_u8(c.v[1], cr)),
                               vorrq_u8(vceqq_u8(c.v[2], cr), vceqq_u8(c.v[3], cr)))) != 0;
  return c;
}

bool utf8_errors_in(uint8x16_t v0, uint8x16_t v1, uint8x16_t v2, uint8x16_t v3, uint8x16_t prev) {
  const uint8x16_t errors = vorrq_u8(vorrq_u8(utf8_errors(v0, prev), utf8_errors(v1, v0)),
                                     vorrq_u8(utf8_errors(v2, v1), utf8_errors(v3, v2)));
  return vmaxvq_u8(errors) != 0;
}

struct Utf8CarryNeon {
  uint8x16_t prev;
  bool ascii;
};

[[gnu::always_inline]] inline bool utf8_chunk_ok(const ChunkNeon& c, Utf8CarryNeon& carry) {
  if (!c.high && carry.ascii) return true;
  if (utf8_errors_in(c.v[0], c.v[1], c.v[2], c.v[3], carry.prev)) return false;
  carry.prev = c.v[3];
  carry.ascii = !c.high;
  return true;
}

[[gnu::always_inline]] inline bool clean_chunk_neon(const unsigned char* q, Utf8CarryNeon& carry) {
  const ChunkNeon c = read_chunk_neon(q);
  return !c.crs && utf8_chunk_ok(c, carry);
}

std::size_t clean_prefix_neon(const unsigned char* s, std::size_t n) {
  Utf8CarryNeon carry{vdupq_n_u8(0), true};
  std::size_t i = 0;
  for (; n - i >= kChunk; i += kChunk)
    if (!clean_chunk_neon(s + i, carry)) return boundary_before(s, i);
  alignas(16) unsigned char tail[kChunk] = {};
  if (n > i) std::memcpy(tail, s + i, n - i);
  if (!clean_chunk_neon(tail, carry)) return boundary_before(s, i);
  return n;
}

// fold_block16 with NEON: the mask of CR LF pairs keeps the top bit of each
// byte's four, so that bit 4i + 3 stands for byte i.
[[gnu::always_inline]] inline unsigned char* fold_block_neon(const unsigned char* q, uint8x16_t v,
                                                              unsigned char* o) {
  const uint8x16_t crs = vceqq_u8(v, vdupq_n_u8('\r'));
  const uint8x16_t lf_next = vceqq_u8(vld1q_u8(q + 1), vdupq_n_u8('\n'));
  v = veorq_u8(v, vandq_u8(vbicq_u8(crs, lf_next), vdupq_n_u8('\r' ^ '\n')));
  std::uint64_t pairs = nibble_mask(vandq_u8(crs, lf_next)) & 0x8888888888888888ull;
  unsigned first = static_cast<unsigned>(std::countr_zero(pairs)) / 4;  // 16: no pair
  __asm__("" : "+r"(first));
  unsigned kept = 15 + (first >> 4);
  v = vqtbl1q_u8(v, vld1q_u8(kDrop.masks[first]));
  for (pairs = (pairs & (pairs - 1)) >> 4; pairs != 0; pairs = (pairs & (pairs - 1)) >> 4) {
    v = vqtbl1q_u8(v, vld1q_u8(kDrop.masks[std::countr_zero(pairs) / 4]));
    --kept;
  }
  vst1q_u8(o, v);
  return o + kept;
}

[[gnu::always_inline]] inline unsigned char* fold_chunk_neon(const unsigned char* q, Utf8CarryNeon& carry,
                                                              unsigned char* o) {
  const ChunkNeon c = read_chunk_neon(q);
  if (!utf8_chunk_ok(c, carry)) return nullptr;
  if (!c.crs) {
    for (int k = 0; k < 4; ++k) vst1q_u8(o + 16 * k, c.v[k]);
    return o + kChunk;
  }
  for (int k = 0; k < 4; ++k) o = fold_block_neon(q + 16 * k, c.v[k], o);
  return o;
}

std::size_t fold_neon(const unsigned char* s, std::size_t n, std::string& out) {
  FoldBuffer b;
  unsigned char* o = b.bytes;
  Utf8CarryNeon carry{vdupq_n_u8(0), true};
  std::size_t i = 0;
  for (; n - i >= kFoldReach; i += kChunk) {
    unsigned char* next = fold_chunk_neon(s + i, carry, o);
    if (next == nullptr) return stop_fold(s, i, b, o, out);
    o = next - b.bytes >= static_cast<std::ptrdiff_t>(kOutBlock) ? flush_fold(b, next, out) : next;
  }
  alignas(16) unsigned char tail[kChunk + kFoldReach] = {};
  const std::size_t rest = n - i;
  if (rest != 0) std::memcpy(tail, s + i, rest);
  std::size_t k = 0;
  for (; k <= rest; k += kChunk) {
    unsigned char* next = fold_chunk_neon(tail + k, carry, o);
    if (next == nullptr) return stop_fold(s, i + k, b, o, out);
    o = next;
  }
  flush_fold(b, o - (k - rest), out);
  return n;
}

#endif  // NC_INPUT_NEON_LOOPS

}  // namespace

bool input_scan_available(InputScan scan) {
  switch (scan) {
    case InputScan::Portable: return true;
    case InputScan::Ssse3:
#if defined(NC_INPUT_VECTOR_LOOPS)
      return __builtin_cpu_supports("ssse3");
#else
      return false;
#endif
    case InputScan::Avx2:
#if defined(NC_INPUT_VECTOR_LOOPS)
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
    case InputScan::Neon:
#if defined(NC_INPUT_NEON_LOOPS)
      return true;
#else
      return false;
#endif
  }
  return false;
}

InputScan best_input_scan() {
#if defined(NC_INPUT_NEON_LOOPS)
  return InputScan::Neon;
#else
  for (InputScan scan : {InputScan::Avx2, InputScan::Ssse3})
    if (input_scan_available(scan)) return scan;
  return InputScan::Portable;
#endif
}

std::size_t clean_prefix_length(std::string_view s, InputScan scan) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  switch (scan) {
#if defined(NC_INPUT_VECTOR_LOOPS)
    case InputScan::Ssse3: return clean_prefix_ssse3(p, s.size());
    case InputScan::Avx2: return clean_prefix_avx2(p, s.size());
#endif
#if defined(NC_INPUT_NEON_LOOPS)
    case InputScan::Neon: return clean_prefix_neon(p, s.size());
#endif
    default: return static_cast<std::size_t>(portable_clean_end(p, p + s.size()) - p);
  }
}

bool is_clean_input(std::string_view s) {
  return clean_prefix_length(s, best_input_scan()) == s.size();
}

void append_clean_input(std::string_view s, std::string& out, InputScan scan) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* const end = p + s.size();
  switch (scan) {
#if defined(NC_INPUT_VECTOR_LOOPS)
    case InputScan::Ssse3:
    case InputScan::Avx2:
      for (;;) {
        p += scan == InputScan::Avx2 ? fold_avx2(p, static_cast<std::size_t>(end - p), out)
                                     : fold_ssse3(p, static_cast<std::size_t>(end - p), out);
        if (p == end) return;
        // Ill-formed bytes ahead: the careful loop takes them, and a little
        // more so that a run of them is not handed back and forth.
        p = repair(p, end, p + std::min<std::size_t>(static_cast<std::size_t>(end - p), 128), out);
        if (p == end) return;
      }
#endif
#if defined(NC_INPUT_NEON_LOOPS)
    case InputScan::Neon:
      for (;;) {
        p += fold_neon(p, static_cast<std::size_t>(end - p), out);
        if (p == end) return;
        p = repair(p, end, p + std::min<std::size_t>(static_cast<std::size_t>(end - p), 128), out);
        if (p == end) return;
      }
#endif
    default: repair(p, end, end, out);
  }
}

std::string_view prepare_input(std::string_view raw, bool drop_bom, std::string& storage) {
  if (drop_bom && raw.size() >= 3 && raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);
  const InputScan scan = best_input_scan();
  const std::size_t clean = clean_prefix_length(raw, scan);
  if (clean == raw.size()) return raw;
  storage.clear();
  storage.reserve(raw.size() + raw.size() / 8);
  // The clean prefix goes over as it is; cleaning starts where it ends.
  storage.append(raw.data(), clean);
  append_clean_input(raw.substr(clean), storage, scan);
  return storage;
}

}  // namespace nc::parser
