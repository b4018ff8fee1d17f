// Character classes shared by the tokenizer's source files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif
// NEON is part of every AArch64 processor: its scans need no check.
#if defined(__aarch64__) && defined(__ARM_NEON) && !defined(__SSE2__)
#include <arm_neon.h>
#define NC_TOKENIZER_NEON 1
#endif

namespace nc::parser::tok {

inline bool is_ascii_alpha(unsigned char c) { return static_cast<unsigned>((c | 0x20) - 'a') < 26u; }
inline bool is_ascii_upper(unsigned char c) { return static_cast<unsigned>(c - 'A') < 26u; }
inline bool is_ascii_digit(unsigned char c) { return static_cast<unsigned>(c - '0') < 10u; }
inline bool is_ascii_alnum(unsigned char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
inline bool is_ascii_hex_digit(unsigned char c) {
  return is_ascii_digit(c) || static_cast<unsigned>((c | 0x20) - 'a') < 6u;
}
// The tokenizer's whitespace: tab, LF, FF, space (CR never reaches it).
inline bool is_space(unsigned char c) {
  // One bit per byte up to the space: tab, LF, FF, space.
  constexpr std::uint64_t kSpaces = (1ull << '\t') | (1ull << '\n') | (1ull << '\f') | (1ull << ' ');
  return c <= ' ' && ((kSpaces >> c) & 1) != 0;
}
inline char to_ascii_lower(unsigned char c) {
  return static_cast<char>(is_ascii_upper(c) ? c + 0x20 : c);
}

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Byte sets that end a bulk scan of a short run (names, unquoted values),
// one bit per set.
enum StopSet : std::uint8_t {
  kStopTagName = 1 << 0,        // whitespace / > NUL
  kStopAttributeName = 1 << 1,  // whitespace / > = NUL " ' <
  kStopUnquoted = 1 << 2,       // whitespace & > NUL " ' < = `
  kStopDoctypeName = 1 << 3,    // whitespace > NUL
  kStopTagNameOrUpper = 1 << 4, // the tag name stops and A-Z
  kStopAttributeNameOrUpper = 1 << 5,  // the attribute name stops and A-Z
  kEndsPlainTagName = 1 << 6,   // whitespace / >: what may follow a tag name
  kEndsPlainAttributeName = 1 << 7,  // whitespace / > =: what may follow an attribute name
};

inline constexpr std::array<std::uint8_t, 256> kStopTable = [] {
  std::array<std::uint8_t, 256> t{};
  auto add = [&t](std::string_view bytes, std::uint8_t set) {
    for (char c : bytes) t[static_cast<unsigned char>(c)] |= set;
  };
  using namespace std::string_view_literals;
  add("\0\t\n\f >"sv, kStopTagName | kStopAttributeName | kStopUnquoted | kStopDoctypeName);
  add("/", kStopTagName | kStopAttributeName);
  add("\0\t\n\f >/ABCDEFGHIJKLMNOPQRSTUVWXYZ"sv, kStopTagNameOrUpper);
  add("=\"'<", kStopAttributeName | kStopAttributeNameOrUpper);
  add("\0\t\n\f >/ABCDEFGHIJKLMNOPQRSTUVWXYZ"sv, kStopAttributeNameOrUpper);
  add("&\"'<=`", kStopUnquoted);
  add("\t\n\f />"sv, kEndsPlainTagName | kEndsPlainAttributeName);
  add("=", kEndsPlainAttributeName);
  return t;
}();

// The first byte at or after p that is in set, or end.
inline const char* scan(const char* p, const char* end, std::uint8_t set) {
  while (end - p >= 4) {
    if (kStopTable[static_cast<unsigned char>(p[0])] & set) return p;
    if (kStopTable[static_cast<unsigned char>(p[1])] & set) return p + 1;
    if (kStopTable[static_cast<unsigned char>(p[2])] & set) return p + 2;
    if (kStopTable[static_cast<unsigned char>(p[3])] & set) return p + 3;
    p += 4;
  }
  while (p != end && !(kStopTable[static_cast<unsigned char>(*p)] & set)) ++p;
  return p;
}

// The first byte at or after p that is not a lowercase ASCII letter, a
// digit or '-', or end: the bytes that most tag and attribute names are
// made of, found 16 at a time where SSE2 or NEON is there and 16 bytes are
// left (a name ends within the first 16 nearly always, so one compare
// settles it without a branch per byte). What stops it still needs its own
// test.
#if defined(__SSE2__)
// One bit per byte of v that is not a lowercase ASCII letter, a digit or '-'.
[[gnu::always_inline]] inline unsigned not_plain_name_bytes(__m128i v) {
  // Bytes b with b - base < n (unsigned), as a signed compare after
  // shifting base to -128.
  auto in_range = [v](char base, char n) {
    const __m128i shifted = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(-128 - base)));
    return _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + n)));
  };
  const __m128i plain = _mm_or_si128(_mm_or_si128(in_range('a', 26), in_range('0', 10)),
                                     _mm_cmpeq_epi8(v, _mm_set1_epi8('-')));
  return ~static_cast<unsigned>(_mm_movemask_epi8(plain)) & 0xFFFFu;
}
#endif

#if defined(NC_TOKENIZER_NEON)
// NEON has no byte mask move. Four bits per byte of a compare result (the
// result narrowed by a shift): byte i at bits 4i to 4i + 3.
[[gnu::always_inline]] inline std::uint64_t nibble_mask(uint8x16_t m) {
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(m), 4)), 0);
}

// One bit per byte of a compare result, as SSE2's movemask gives it.
[[gnu::always_inline]] inline unsigned byte_mask(uint8x16_t m) {
  const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t bits = vandq_u8(m, weights);
  return vaddv_u8(vget_low_u8(bits)) | static_cast<unsigned>(vaddv_u8(vget_high_u8(bits))) << 8;
}

// 0xFF for each byte of v that is a lowercase ASCII letter, a digit or '-'.
[[gnu::always_inline]] inline uint8x16_t plain_name_bytes(uint8x16_t v) {
  const uint8x16_t lower = vcltq_u8(vsubq_u8(v, vdupq_n_u8('a')), vdupq_n_u8(26));
  const uint8x16_t digit = vcltq_u8(vsubq_u8(v, vdupq_n_u8('0')), vdupq_n_u8(10));
  return vorrq_u8(vorrq_u8(lower, digit), vceqq_u8(v, vdupq_n_u8('-')));
}

// One bit per byte of v that is not a lowercase ASCII letter, a digit or '-'.
[[gnu::always_inline]] inline unsigned not_plain_name_bytes(uint8x16_t v) {
  return ~byte_mask(plain_name_bytes(v)) & 0xFFFFu;
}
#endif

inline const char* skip_plain_name(const char* p, const char* end) {
#if defined(__SSE2__)
  if (end - p >= 16) {
    const unsigned stop = not_plain_name_bytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (stop != 0) return p + __builtin_ctz(stop);
    p += 16;
  }
#elif defined(NC_TOKENIZER_NEON)
  if (end - p >= 16) {
    const std::uint64_t stop =
        nibble_mask(vmvnq_u8(plain_name_bytes(vld1q_u8(reinterpret_cast<const std::uint8_t*>(p)))));
    if (stop != 0) return p + __builtin_ctzll(stop) / 4;
    p += 16;
  }
#endif
  while (p != end && (static_cast<unsigned>(*p - 'a') < 26u || static_cast<unsigned>(*p - '0') < 10u || *p == '-'))
    ++p;
  return p;
}

#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define NC_TOKENIZER_WIDE_SCAN 1
#endif

#if defined(NC_TOKENIZER_WIDE_SCAN)
// The rest of a long run, 64 bytes a round with AVX2 (the machines that
// have it; the caller checks). Out of line: a run that gets here is long
// enough that the call is lost in it.
template <char... Bytes>
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint32_t hits_avx2(const char* q) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8((... | _mm256_cmpeq_epi8(v, _mm256_set1_epi8(Bytes)))));
}

template <char... Bytes>
[[gnu::target("avx2"), gnu::noinline]] const char* scan_any_avx2(const char* p, const char* end) {
  constexpr auto hits = hits_avx2<Bytes...>;
  while (end - p >= 64) {
    const std::uint64_t mask = hits(p) | static_cast<std::uint64_t>(hits(p + 32)) << 32;
    if (mask != 0) return p + __builtin_ctzll(mask);
    p += 64;
  }
  if (end - p >= 32) {
    const std::uint32_t mask = hits(p);
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 32;
  }
  while (p != end && ((*p != Bytes) && ...)) ++p;
  return p;
}
#endif

#if defined(NC_TOKENIZER_NEON)
// 0xFF for each of the 16 bytes at q that is one of Bytes.
template <char... Bytes>
[[gnu::always_inline]] inline uint8x16_t hits_neon(const char* q) {
  const uint8x16_t v = vld1q_u8(reinterpret_cast<const std::uint8_t*>(q));
  return (... | vceqq_u8(v, vdupq_n_u8(static_cast<std::uint8_t>(Bytes))));
}

// The rest of a long run, 64 bytes a round, then 16. Out of line, as the
// AVX2 form is.
template <char... Bytes>
[[gnu::noinline]] const char* scan_any_neon(const char* p, const char* end) {
  constexpr auto hits = hits_neon<Bytes...>;
  while (end - p >= 64) {
    const uint8x16_t a = hits(p), b = hits(p + 16), c = hits(p + 32), d = hits(p + 48);
    if (nibble_mask(vorrq_u8(vorrq_u8(a, b), vorrq_u8(c, d))) != 0) {
      const uint8x16_t blocks[4] = {a, b, c, d};
      for (int k = 0;; ++k) {
        const std::uint64_t mask = nibble_mask(blocks[k]);
        if (mask != 0) return p + 16 * k + __builtin_ctzll(mask) / 4;
      }
    }
    p += 64;
  }
  while (end - p >= 16) {
    const std::uint64_t mask = nibble_mask(hits(p));
    if (mask != 0) return p + __builtin_ctzll(mask) / 4;
    p += 16;
  }
  while (p != end && ((*p != Bytes) && ...)) ++p;
  return p;
}
#endif

// The first byte at or after p that is one of Bytes, or end: 16 bytes at a
// time where SSE2 (every x86-64) or NEON (every AArch64) is there, else one
// by one. For the long runs: text, attribute values, comments. Most runs end
// in their first 16 bytes; past them a machine with AVX2, or NEON, goes on
// 64 at a time.
template <char... Bytes>
[[gnu::always_inline]] inline const char* scan_any(const char* p, const char* end) {
#if defined(__SSE2__)
  auto hits = [](const char* q) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    return static_cast<unsigned>(_mm_movemask_epi8((... | _mm_cmpeq_epi8(v, _mm_set1_epi8(Bytes)))));
  };
  if (end - p >= 16) {
    const unsigned mask = hits(p);
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
#if defined(NC_TOKENIZER_WIDE_SCAN)
    if (end - p >= 32 && __builtin_cpu_supports("avx2")) return scan_any_avx2<Bytes...>(p, end);
#endif
  }
  while (end - p >= 16) {
    const unsigned mask = hits(p);
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#elif defined(NC_TOKENIZER_NEON)
  if (end - p >= 16) {
    const std::uint64_t mask = nibble_mask(hits_neon<Bytes...>(p));
    if (mask != 0) return p + __builtin_ctzll(mask) / 4;
    p += 16;
    if (end - p >= 16) return scan_any_neon<Bytes...>(p, end);
  }
#endif
  while (p != end && ((*p != Bytes) && ...)) ++p;
  return p;
}

// Appends [begin, end) (the pointer-and-length append: the iterator-pair
// overload of std::string goes through the general replace path).
inline void append_range(std::string& out, const char* begin, const char* end) {
  out.append(begin, static_cast<std::size_t>(end - begin));
}

inline const char* skip_spaces(const char* p, const char* end) {
  while (p != end && is_space(static_cast<unsigned char>(*p))) ++p;
  return p;
}

}  // namespace nc::parser::tok
