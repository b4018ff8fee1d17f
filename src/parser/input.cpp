#include "parser/input.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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

}  // namespace

bool is_clean_input(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* const end = p + s.size();
  while ((p = next_special(p, end)) != end) {
    if (*p == '\r') return false;
    std::size_t subpart;
    std::size_t n = multibyte_length(p, end, &subpart);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

void append_clean_input(std::string_view s, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* const end = p + s.size();
  const unsigned char* run = p;  // start of the bytes that are copied as they are
  auto flush = [&](const unsigned char* upto) {
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(upto - run));
  };
  while ((p = next_special(p, end)) != end) {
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
}

std::string_view prepare_input(std::string_view raw, bool drop_bom, std::string& storage) {
  if (drop_bom && raw.size() >= 3 && raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);
  if (is_clean_input(raw)) return raw;
  storage.clear();
  storage.reserve(raw.size() + raw.size() / 8);
  append_clean_input(raw, storage);
  return storage;
}

}  // namespace nc::parser
