#include "binding/text_input.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64) || defined(__SSE2__)
#include <emmintrin.h>
#endif
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#include <immintrin.h>
#define NC_TEXT_WIDE_LOOPS 1
#endif
#if defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define NC_TEXT_NEON_LOOPS 1
#endif

namespace nc::binding {
namespace {

// Units from `in` up to `stop` (one more when a CR LF pair or a surrogate
// pair straddles it), one at a time.
inline void scalar_units(const char16_t*& in_ref, const char16_t* stop, const char16_t* end, char*& o_ref) {
  const char16_t* in = in_ref;
  char* o = o_ref;
  while (in < stop) {
    std::uint32_t c = *in++;
    if (c < 0x80) {
      if (c == '\r') {
        c = '\n';
        if (in < end && *in == '\n') ++in;
      }
      *o++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *o++ = static_cast<char>(0xC0 | (c >> 6));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      if (c >= 0xD800 && c <= 0xDFFF) {
        if (c <= 0xDBFF && in < end && *in >= 0xDC00 && *in <= 0xDFFF) {
          c = 0x10000 + ((c - 0xD800) << 10) + (*in++ - 0xDC00u);
          *o++ = static_cast<char>(0xF0 | (c >> 18));
          *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
          *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
          *o++ = static_cast<char>(0x80 | (c & 0x3F));
          continue;
        }
        c = 0xFFFD;
      }
      *o++ = static_cast<char>(0xE0 | (c >> 12));
      *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  in_ref = in;
  o_ref = o;
}

// Eight units a step through 64-bit words, for any processor: a run of
// ASCII without CR is narrowed in the word; anything else goes through the
// scalar loop up to the next such run.
std::size_t convert_portable(const char16_t* in, std::size_t n, char* out) {
  const char16_t* const end = in + n;
  char* o = out;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kHigh = 0xFF80FF80FF80FF80ULL;
    constexpr std::uint64_t kOnes = 0x0001000100010001ULL;
    constexpr std::uint64_t kTops = 0x8000800080008000ULL;
    constexpr std::uint64_t kCr = 0x000D000D000D000DULL;
    // The four low bytes of the units of w, in order.
    const auto narrow = [](std::uint64_t w) {
      return static_cast<std::uint32_t>((w & 0xFF) | ((w >> 8) & 0xFF00) | ((w >> 16) & 0xFF0000) |
                                        ((w >> 24) & 0xFF000000));
    };
    // Whether every unit of w is ASCII other than CR (a unit equal to CR
    // makes its lane of w ^ kCr zero).
    const auto plain = [](std::uint64_t w) {
      const std::uint64_t x = w ^ kCr;
      return (w & kHigh) == 0 && ((x - kOnes) & ~x & kTops) == 0;
    };
    while (end - in >= 8) {
      std::uint64_t a, b;
      std::memcpy(&a, in, 8);
      std::memcpy(&b, in + 4, 8);
      if (plain(a) && plain(b)) {
        const std::uint32_t lo = narrow(a), hi = narrow(b);
        std::memcpy(o, &lo, 4);
        std::memcpy(o + 4, &hi, 4);
        in += 8;
        o += 8;
        continue;
      }
      scalar_units(in, in + 8, end, o);
    }
  }
  scalar_units(in, end, end, o);
  return static_cast<std::size_t>(o - out);
}

#if defined(__SSE2__)
// Plain ASCII sixteen units at a time; a block is stored whole and the
// output advanced only up to its first CR or non-ASCII unit, which the
// scalar loop takes, with any run of such units after it.
std::size_t convert_sse2(const char16_t* in, std::size_t n, char* out) {
  const char16_t* const end = in + n;
  char* o = out;
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i cr = _mm_set1_epi16('\r');
  const __m128i zero = _mm_setzero_si128();
  while (in < end) {
    while (end - in >= 16) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
      __m128i bad_a = _mm_or_si128(_mm_and_si128(a, high), _mm_cmpeq_epi16(a, cr));
      __m128i bad_b = _mm_or_si128(_mm_and_si128(b, high), _mm_cmpeq_epi16(b, cr));
      // One byte per unit, 0xFF where the unit is plain.
      __m128i good = _mm_packs_epi16(_mm_cmpeq_epi16(bad_a, zero), _mm_cmpeq_epi16(bad_b, zero));
      // Room: at least 16 units remain, and each may need 3 bytes.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(a, b));
      const unsigned bad = ~static_cast<unsigned>(_mm_movemask_epi8(good)) & 0xFFFFu;
      if (bad == 0) {
        in += 16;
        o += 16;
        continue;
      }
      const unsigned k = static_cast<unsigned>(__builtin_ctz(bad));
      in += k;
      o += k;
      break;
    }
    if (in == end) break;
    // Up to the next plain ASCII unit (at least one unit, so the loop
    // always moves on).
    do {
      scalar_units(in, in + 1, end, o);
    } while (in < end && (*in >= 0x80 || *in == '\r' || end - in < 16));
  }
  return static_cast<std::size_t>(o - out);
}
#endif

#if defined(NC_TEXT_NEON_LOOPS)
// The SSE2 loop with NEON (every AArch64 processor has it): the units of a
// block narrowed and stored whole, the output advanced up to the first CR
// or non-ASCII unit, found by four bits per unit of the narrowed compare.
std::size_t convert_neon(const char16_t* in, std::size_t n, char* out) {
  const char16_t* const end = in + n;
  char* o = out;
  const uint16x8_t ascii_end = vdupq_n_u16(0x80);
  const uint16x8_t cr = vdupq_n_u16('\r');
  while (in < end) {
    while (end - in >= 16) {
      const uint16x8_t a = vld1q_u16(reinterpret_cast<const std::uint16_t*>(in));
      const uint16x8_t b = vld1q_u16(reinterpret_cast<const std::uint16_t*>(in + 8));
      // One byte per unit, 0xFF where the unit is plain.
      const uint8x16_t good = vcombine_u8(vmovn_u16(vbicq_u16(vcltq_u16(a, ascii_end), vceqq_u16(a, cr))),
                                          vmovn_u16(vbicq_u16(vcltq_u16(b, ascii_end), vceqq_u16(b, cr))));
      vst1q_u8(reinterpret_cast<std::uint8_t*>(o), vcombine_u8(vmovn_u16(a), vmovn_u16(b)));
      const std::uint64_t bad =
          ~vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(good), 4)), 0);
      if (bad == 0) {
        in += 16;
        o += 16;
        continue;
      }
      const unsigned k = static_cast<unsigned>(std::countr_zero(bad)) / 4;
      in += k;
      o += k;
      break;
    }
    if (in == end) break;
    do {
      scalar_units(in, in + 1, end, o);
    } while (in < end && (*in >= 0x80 || *in == '\r' || end - in < 16));
  }
  return static_cast<std::size_t>(o - out);
}
#endif

#if defined(NC_TEXT_WIDE_LOOPS)
// For each 8-bit keep mask, the indices of the kept bytes, in order: a
// shuffle that packs them to the front.
constexpr std::array<std::uint64_t, 256> make_pack_table() {
  std::array<std::uint64_t, 256> t{};
  for (unsigned m = 0; m < 256; ++m) {
    std::uint64_t v = 0;
    unsigned k = 0;
    for (unsigned i = 0; i < 8; ++i) {
      if (m & (1u << i)) v |= std::uint64_t{i} << (8 * k++);
    }
    for (; k < 8; ++k) v |= std::uint64_t{0x80} << (8 * k);
    t[m] = v;
  }
  return t;
}
constexpr std::array<std::uint64_t, 256> kPackTable = make_pack_table();

// Thirty-two units a step. A block of ASCII is narrowed in one go; its
// CRs become LFs and a CR followed by LF is dropped (whether that LF is in
// the block or the first unit after it), the rest packed eight bytes at a
// time. Blocks with other units go through the scalar loop.
__attribute__((target("avx2"))) std::size_t convert_avx2(const char16_t* in, std::size_t n, char* out) {
  const char16_t* const end = in + n;
  char* o = out;
  const __m256i high = _mm256_set1_epi16(static_cast<short>(0xFF80));
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  // The look at the unit after the block needs 33.
  while (end - in >= 33) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 16));
    if (!_mm256_testz_si256(_mm256_or_si256(a, b), high)) {
      scalar_units(in, in + 32, end, o);
      continue;
    }
    __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    const __m256i is_cr = _mm256_cmpeq_epi8(bytes, cr);
    const auto crs = static_cast<std::uint32_t>(_mm256_movemask_epi8(is_cr));
    if (crs == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), bytes);
      in += 32;
      o += 32;
      continue;
    }
    // The units one further on, for the CRs that an LF follows (the one
    // after the block may be any unit).
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 1));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 17));
    const __m256i lf16 = _mm256_set1_epi16('\n');
    const __m256i next_lf = _mm256_permute4x64_epi64(
        _mm256_packs_epi16(_mm256_cmpeq_epi16(a1, lf16), _mm256_cmpeq_epi16(b1, lf16)), 0xD8);
    const std::uint32_t drop = crs & static_cast<std::uint32_t>(_mm256_movemask_epi8(next_lf));
    bytes = _mm256_blendv_epi8(bytes, lf, is_cr);
    if (drop == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), bytes);
      in += 32;
      o += 32;
      continue;
    }
    const __m128i halves[2] = {_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1)};
    for (unsigned g = 0; g < 4; ++g) {
      const unsigned keep = ~(drop >> (8 * g)) & 0xFFu;
      const __m128i shuffle = _mm_add_epi8(_mm_cvtsi64_si128(static_cast<long long>(kPackTable[keep])),
                                           _mm_set1_epi8(static_cast<char>(8 * (g & 1))));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(halves[g >> 1], shuffle));
      o += std::popcount(keep);
    }
    in += 32;
  }
  scalar_units(in, end, end, o);
  return static_cast<std::size_t>(o - out);
}

#define NC_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2")))

// Sixteen units of the Basic Multilingual Plane other than surrogates, in
// 32-bit lanes: each lane's one to three UTF-8 bytes built in place (a
// dropped CR gets none), then all packed together. Writes 64 bytes.
NC_AVX512_TARGET inline char* encode_bmp16(__m256i units, std::uint32_t crs, std::uint32_t drop, char* o) {
  __m512i c = _mm512_cvtepu16_epi32(units);
  c = _mm512_mask_mov_epi32(c, static_cast<__mmask16>(crs), _mm512_set1_epi32('\n'));
  const __mmask16 one = _mm512_cmplt_epu32_mask(c, _mm512_set1_epi32(0x80));
  const __mmask16 two = _mm512_cmplt_epu32_mask(c, _mm512_set1_epi32(0x800));
  const __m512i low6 = _mm512_set1_epi32(0x3F);
  const __m512i cont = _mm512_set1_epi32(0x80);
  const __m512i tail = _mm512_or_si512(cont, _mm512_and_si512(c, low6));
  const __m512i mid = _mm512_or_si512(cont, _mm512_and_si512(_mm512_srli_epi32(c, 6), low6));
  // Lead byte.
  __m512i b0 = _mm512_or_si512(_mm512_set1_epi32(0xE0), _mm512_srli_epi32(c, 12));
  b0 = _mm512_mask_mov_epi32(b0, two, _mm512_or_si512(_mm512_set1_epi32(0xC0), _mm512_srli_epi32(c, 6)));
  b0 = _mm512_mask_mov_epi32(b0, one, c);
  // Second byte: the last of a two-byte form, the middle of a three-byte one.
  const __m512i b1 = _mm512_mask_mov_epi32(mid, two, tail);
  const __m512i lanes = _mm512_or_si512(b0, _mm512_or_si512(_mm512_slli_epi32(b1, 8), _mm512_slli_epi32(tail, 16)));
  __m512i len = _mm512_set1_epi32(3);
  len = _mm512_mask_mov_epi32(len, two, _mm512_set1_epi32(2));
  len = _mm512_mask_mov_epi32(len, one, _mm512_set1_epi32(1));
  len = _mm512_maskz_mov_epi32(static_cast<__mmask16>(~drop), len);
  // Byte j of a lane is kept when j < its length.
  const __m512i len_bytes = _mm512_mullo_epi32(len, _mm512_set1_epi32(0x01010101));
  const __mmask64 keep = _mm512_cmpgt_epu8_mask(len_bytes, _mm512_set1_epi32(0x03020100));
  _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, lanes));
  return o + std::popcount(static_cast<std::uint64_t>(keep));
}

// Thirty-two units a step: a block of ASCII narrowed in one go, its CRs
// made LFs and a CR followed by LF dropped by one compress; a block of
// other BMP units encoded sixteen at a time; only blocks with surrogates go
// unit by unit.
NC_AVX512_TARGET std::size_t convert_avx512(const char16_t* in, std::size_t n, char* out) {
  const char16_t* const end = in + n;
  char* o = out;
  const __m512i ascii_top = _mm512_set1_epi16(0x7F);
  const __m512i cr = _mm512_set1_epi16('\r');
  const __m512i lf = _mm512_set1_epi16('\n');
  const __m512i surrogate_bits = _mm512_set1_epi16(static_cast<short>(0xF800));
  const __m512i surrogate = _mm512_set1_epi16(static_cast<short>(0xD800));
  // 33 units for the look at the unit after the block; 48, so that the
  // 64-byte stores of encode_bmp16 (up to 3 bytes per unit consumed so
  // far, plus 64) stay inside the 3-bytes-per-unit output.
  while (end - in >= 48) {
    const __m512i v = _mm512_loadu_si512(in);
    const __mmask32 other = _mm512_cmpgt_epu16_mask(v, ascii_top);
    const __mmask32 crs = _mm512_cmpeq_epi16_mask(v, cr);
    __mmask32 drop = 0;
    if (crs) drop = crs & _mm512_cmpeq_epi16_mask(_mm512_loadu_si512(in + 1), lf);
    if (other == 0) {
      __m256i bytes = _mm512_cvtepi16_epi8(v);
      bytes = _mm256_mask_mov_epi8(bytes, crs, _mm256_set1_epi8('\n'));
      if (drop) bytes = _mm256_maskz_compress_epi8(~drop, bytes);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), bytes);
      o += 32 - std::popcount(static_cast<std::uint32_t>(drop));
      in += 32;
      continue;
    }
    if (_mm512_cmpeq_epi16_mask(_mm512_and_si512(v, surrogate_bits), surrogate) != 0) {
      scalar_units(in, in + 32, end, o);
      continue;
    }
    o = encode_bmp16(_mm512_castsi512_si256(v), crs & 0xFFFFu, drop & 0xFFFFu, o);
    o = encode_bmp16(_mm512_extracti64x4_epi64(v, 1), crs >> 16, drop >> 16, o);
    in += 32;
  }
  scalar_units(in, end, end, o);
  return static_cast<std::size_t>(o - out);
}
#endif

}  // namespace

bool text_loop_available(TextLoop loop) {
  switch (loop) {
    case TextLoop::Portable: return true;
    case TextLoop::Sse2:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case TextLoop::Avx2:
#if defined(NC_TEXT_WIDE_LOOPS)
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
    case TextLoop::Avx512:
#if defined(NC_TEXT_WIDE_LOOPS)
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2");
#else
      return false;
#endif
    case TextLoop::Neon:
#if defined(NC_TEXT_NEON_LOOPS)
      return true;
#else
      return false;
#endif
  }
  return false;
}

TextLoop best_text_loop() {
#if defined(NC_TEXT_NEON_LOOPS)
  return TextLoop::Neon;
#else
  for (TextLoop loop : {TextLoop::Avx512, TextLoop::Avx2, TextLoop::Sse2}) {
    if (text_loop_available(loop)) return loop;
  }
  return TextLoop::Portable;
#endif
}

std::size_t utf16_to_clean_utf8(const char16_t* in, std::size_t n, char* out, TextLoop loop) {
  switch (loop) {
#if defined(NC_TEXT_WIDE_LOOPS)
    case TextLoop::Avx512: return convert_avx512(in, n, out);
    case TextLoop::Avx2: return convert_avx2(in, n, out);
#endif
#if defined(__SSE2__)
    case TextLoop::Sse2: return convert_sse2(in, n, out);
#endif
#if defined(NC_TEXT_NEON_LOOPS)
    case TextLoop::Neon: return convert_neon(in, n, out);
#endif
    default: return convert_portable(in, n, out);
  }
}

InPlaceResult utf16_to_clean_utf8_in_place(char16_t* units, std::size_t n, TextLoop loop) {
  // Pieces of this many units. A piece whose worst case (3 bytes a unit)
  // fits behind its first unit is converted straight into place; one whose
  // slack is smaller goes through a buffer that stays in cache, and is
  // copied into place when its actual bytes fit behind its last unit.
  constexpr std::size_t kPiece = 4096;
  char staged[kPiece * 3 + 1];
  char* const base = reinterpret_cast<char*>(units);
  std::size_t at = 0;     // units converted
  std::size_t bytes = 0;  // bytes written
  while (at < n) {
    std::size_t take = n - at < kPiece ? n - at : kPiece;
    // A piece that is not the last ends neither on a CR (an LF may follow)
    // nor on a high surrogate (its low half may follow): the next piece
    // takes that unit.
    if (at + take < n) {
      const char16_t last = units[at + take - 1];
      if (last == u'\r' || (last >= 0xD800 && last <= 0xDBFF)) --take;
    }
    const std::size_t read_end = 2 * (at + take);
    if (bytes + 3 * take + 1 <= 2 * at) {
      bytes += utf16_to_clean_utf8(units + at, take, base + bytes, loop);
    } else {
      const std::size_t m = utf16_to_clean_utf8(units + at, take, staged, loop);
      if (bytes + m > read_end) break;
      std::memcpy(base + bytes, staged, m);
      bytes += m;
    }
    at += take;
  }
  return {bytes, at};
}

}  // namespace nc::binding
