// The tokenizer's bulk scans (the vector forms this build has: SSE2 and
// AVX2, or NEON) held to byte-at-a-time loops: each byte set the tokenizer
// scans for, found at every offset of runs across the 16-, 32- and 64-byte
// rounds, among fillers that include every byte value; the name scan and
// its per-byte mask for every byte value at every position. Each input sits
// at the very end of its own heap block, so that the sanitizers see a read
// past it.
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "parser/tokenizer_internal.h"
#include "visible_bytes.h"

using namespace nc::parser::tok;

namespace {

int failures = 0;

void check(bool ok, const std::string& what, std::string_view input) {
  if (ok) return;
  if (++failures <= 20) std::printf("FAIL %s: %s\n", what.c_str(), visible(input).c_str());
}

// A copy of s in a heap block of exactly its size.
struct Exact {
  std::unique_ptr<char[]> bytes;
  std::size_t n;
  explicit Exact(std::string_view s) : bytes(new char[s.size() ? s.size() : 1]), n(s.size()) {
    if (n) std::memcpy(bytes.get(), s.data(), n);
  }
  const char* begin() const { return bytes.get(); }
  const char* end() const { return bytes.get() + n; }
};

// The byte sets the tokenizer's states scan for, each with its scan.
struct ByteSet {
  std::string_view bytes;
  const char* (*scan)(const char*, const char*);
};
const ByteSet kSets[] = {
    {std::string_view("<&\0", 3), scan_any<'<', '&', '\0'>},
    {std::string_view("\"&\0", 3), scan_any<'"', '&', '\0'>},
    {std::string_view("'&\0", 3), scan_any<'\'', '&', '\0'>},
    {std::string_view("-<\0", 3), scan_any<'-', '<', '\0'>},
    {std::string_view("<-\0", 3), scan_any<'<', '-', '\0'>},
    {std::string_view("<\0", 2), scan_any<'<', '\0'>},
    {std::string_view(">\0", 2), scan_any<'>', '\0'>},
    {std::string_view("]\0", 2), scan_any<']', '\0'>},
    {std::string_view("\0", 1), scan_any<'\0'>},
};

const char* reference_scan(const char* p, const char* end, std::string_view set) {
  while (p != end && set.find(*p) == std::string_view::npos) ++p;
  return p;
}

bool is_plain_name_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

void check_scan(const ByteSet& set, std::string_view s, std::size_t from, const char* what) {
  const Exact in(s);
  const char* got = set.scan(in.begin() + from, in.end());
  const char* want = reference_scan(in.begin() + from, in.end(), set.bytes);
  check(got == want, std::string(what) + " for " + visible(set.bytes) + " from " + std::to_string(from), s);
}

// Each byte of the set alone at every offset of a run, no stop at all, and
// two stops (the first must win), with runs past four 16-byte blocks plus
// the round after, and starts that move the blocks against the input.
void test_stops_at_every_offset() {
  for (const ByteSet& set : kSets) {
    for (std::size_t len = 0; len <= 150; ++len) {
      for (std::size_t from : {0u, 1u, 7u, 15u}) {
        if (from > len) continue;
        const std::string run(len, 'x');
        check_scan(set, run, from, "no stop");
        for (std::size_t at = from; at < len; ++at) {
          for (char stop : set.bytes) {
            std::string s = run;
            s[at] = stop;
            check_scan(set, s, from, "one stop");
            if (at + 17 < len) {
              s[at + 17] = set.bytes[0];
              check_scan(set, s, from, "two stops");
            }
          }
        }
      }
    }
  }
}

// Fillers of every byte value that is not in the set (high bytes among
// them, which a signed compare could mistake), with a stop or none.
void test_every_filler_byte() {
  for (const ByteSet& set : kSets) {
    for (unsigned b = 0; b < 256; ++b) {
      const char filler = static_cast<char>(b);
      if (set.bytes.find(filler) != std::string_view::npos) continue;
      for (std::size_t len : {16u, 31u, 64u, 97u, 130u}) {
        std::string s(len, filler);
        check_scan(set, s, 0, "filler only");
        for (std::size_t at : {std::size_t{0}, std::size_t{5}, len / 2, len - 1}) {
          std::string t = s;
          t[at] = set.bytes.back();
          check_scan(set, t, 0, "filler then stop");
        }
      }
    }
  }
}

void test_random_scans() {
  std::mt19937 rng(29);
  for (int round = 0; round < 20000; ++round) {
    const ByteSet& set = kSets[rng() % std::size(kSets)];
    const std::size_t len = rng() % 300;
    // Stops rare enough that many land past the first 64 bytes.
    const unsigned rarity = 1 + rng() % 200;
    std::string s;
    for (std::size_t i = 0; i < len; ++i) {
      s.push_back(rng() % rarity == 0 ? set.bytes[rng() % set.bytes.size()]
                                      : static_cast<char>(rng() % 256));
    }
    check_scan(set, s, len ? rng() % len : 0, "random");
  }
}

// The name scan: every byte value at every position of a run of name bytes.
void test_plain_names() {
  const std::string_view name_bytes = "abcxyz0189-";
  for (std::size_t len = 0; len <= 40; ++len) {
    std::string run;
    for (std::size_t i = 0; i < len; ++i) run.push_back(name_bytes[i % name_bytes.size()]);
    {
      const Exact in(run);
      check(skip_plain_name(in.begin(), in.end()) == in.end(), "plain name to the end", run);
    }
    for (std::size_t at = 0; at < len; ++at) {
      for (unsigned b = 0; b < 256; ++b) {
        std::string s = run;
        s[at] = static_cast<char>(b);
        const Exact in(s);
        const char* want = in.begin() + (is_plain_name_byte(static_cast<unsigned char>(b)) ? len : at);
        check(skip_plain_name(in.begin(), in.end()) == want, "plain name stop", s);
      }
    }
  }
}

// The 16-byte mask of name bytes that the data state takes from its first
// load, against the per-byte rule.
void test_name_mask() {
#if defined(__SSE2__) || defined(NC_TOKENIZER_NEON)
  std::mt19937 rng(31);
  for (int round = 0; round < 4096; ++round) {
    unsigned char bytes[16];
    for (int k = 0; k < 16; ++k) {
      // Every byte value in every lane over the first rounds, random after.
      bytes[k] = static_cast<unsigned char>(round < 256 ? (round + 37 * k) & 0xFF : rng() % 256);
    }
#if defined(__SSE2__)
    const unsigned got = not_plain_name_bytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
#else
    const unsigned got = not_plain_name_bytes(vld1q_u8(bytes));
#endif
    unsigned want = 0;
    for (int k = 0; k < 16; ++k)
      if (!is_plain_name_byte(bytes[k])) want |= 1u << k;
    check(got == want, "name mask", std::string_view(reinterpret_cast<const char*>(bytes), 16));
  }
#endif
}

}  // namespace

int main() {
#if defined(__SSE2__)
  std::printf("tokenizer scans: sse2%s\n", __builtin_cpu_supports("avx2") ? " avx2" : "");
#elif defined(NC_TOKENIZER_NEON)
  std::printf("tokenizer scans: neon\n");
#else
  std::printf("tokenizer scans: portable\n");
#endif
  test_stops_at_every_offset();
  test_every_filler_byte();
  test_random_scans();
  test_plain_names();
  test_name_mask();
  if (failures) {
    std::printf("%d failures\n", failures);
    return 1;
  }
  std::printf("all tokenizer scan tests passed\n");
  return 0;
}
