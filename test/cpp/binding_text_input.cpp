// The conversion of document text from JS: every loop this machine can run
// must give the bytes of a plain reference (written apart from the module,
// code point by code point) for CR, CR LF, non-ASCII and surrogate units
// at every offset around the vector blocks, for random mixes of them, and
// for text that needs the full three bytes per unit.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "binding/text_input.h"

#include "check.h"

using nc::binding::TextLoop;

namespace {

void put_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Code points first (pairs joined, lone surrogates U+FFFD), then newlines.
std::string reference(const std::u16string& in) {
  std::u32string points;
  for (std::size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      points += 0x10000 + ((c - 0xD800) << 10) + (in[++i] - 0xDC00);
    } else {
      points += (c >= 0xD800 && c <= 0xDFFF) ? char32_t{0xFFFD} : c;
    }
  }
  std::string out;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (points[i] == '\r') {
      out += '\n';
      if (i + 1 < points.size() && points[i + 1] == '\n') ++i;
    } else {
      put_utf8(out, points[i]);
    }
  }
  return out;
}

const char* loop_name(TextLoop loop) {
  switch (loop) {
    case TextLoop::Portable: return "portable";
    case TextLoop::Sse2: return "sse2";
    case TextLoop::Avx2: return "avx2";
    case TextLoop::Avx512: return "avx512";
    case TextLoop::Neon: return "neon";
  }
  return "?";
}

int reported = 0;

void check_text(const std::u16string& in, TextLoop loop, const char* what) {
  // The exact room the binding gives, so that a store past it shows under
  // the sanitizers.
  std::vector<char> out(in.size() * 3 + 1);
  const std::size_t n = nc::binding::utf16_to_clean_utf8(in.data(), in.size(), out.data(), loop);
  const std::string want = reference(in);
  const bool same = std::string(out.data(), n) == want;
  CHECK(same);
  if (!same && reported++ < 5) {
    std::fprintf(stderr, "  %s loop, %s, %zu units: %zu bytes, want %zu\n", loop_name(loop), what, in.size(), n,
                 want.size());
  }
}

// The conversion over the units' own memory, finished as the binding
// finishes it: the units it left are converted, from where they are, into
// memory apart. Those units must be as they were, and the whole the same as
// the reference.
void check_in_place(const std::u16string& in, TextLoop loop, const char* what, bool must_finish) {
  std::vector<char16_t> units(in.begin(), in.end());
  units.push_back(0);
  const auto r = nc::binding::utf16_to_clean_utf8_in_place(units.data(), in.size(), loop);
  std::string got(reinterpret_cast<const char*>(units.data()), r.bytes);
  if (r.units < in.size()) {
    std::vector<char> rest((in.size() - r.units) * 3 + 1);
    got.append(rest.data(), nc::binding::utf16_to_clean_utf8(units.data() + r.units, in.size() - r.units, rest.data(), loop));
  }
  const bool same = got == reference(in);
  CHECK(same);
  CHECK(r.units <= in.size());
  if (must_finish) CHECK(r.units == in.size());
  if ((!same || (must_finish && r.units < in.size())) && reported++ < 5) {
    std::fprintf(stderr, "  %s loop, in place, %s, %zu units: stopped at %zu\n", loop_name(loop), what, in.size(),
                 r.units);
  }
}

}  // namespace

int main() {
  std::vector<TextLoop> loops;
  for (TextLoop loop : {TextLoop::Portable, TextLoop::Sse2, TextLoop::Avx2, TextLoop::Avx512, TextLoop::Neon}) {
    if (nc::binding::text_loop_available(loop)) loops.push_back(loop);
  }
  CHECK(nc::binding::text_loop_available(nc::binding::best_text_loop()));
  std::printf("text loops:");
  for (TextLoop loop : loops) std::printf(" %s", loop_name(loop));
  std::printf("\n");

  // One or two odd units at every offset of ASCII runs around the block
  // sizes, the second right after the first or a block further on.
  // (Surrogates as numbers: a string literal cannot hold a lone one.)
  const std::u16string odd[] = {u"\r", u"\r\n", u"\r\r", u"\n", u"\u00e9", u"\u20ac", u"\u07ff", u"\u0800",
                                {0xD83D, 0xDE00}, {0xD83D}, {0xDE00}, {0xD83D, u'\r', u'\n'}, u"\u00e9\r\n",
                                u"\uffff"};
  for (TextLoop loop : loops) {
    for (std::size_t len : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 48u, 49u, 64u, 65u, 100u, 130u}) {
      for (const std::u16string& a : odd) {
        for (std::size_t at = 0; at <= len; ++at) {
          std::u16string s(len, u'x');
          s.insert(at, a);
          check_text(s, loop, "one odd unit");
          for (std::size_t gap : {0u, 1u, 31u, 32u}) {
            std::u16string t = s;
            const std::size_t second = std::min(t.size(), at + a.size() + gap);
            t.insert(second, a);
            check_text(t, loop, "two odd units");
          }
        }
      }
    }
  }

  // Random mixes, from mostly ASCII to mostly other units.
  std::mt19937 rng(17);
  const char16_t pool[] = {u'a', u'<', u' ', u'\r', u'\n', 0x7F, 0x80, 0xE9, 0x7FF, 0x800, 0x4E2D, 0xFFFD, 0xFEFF,
                           0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0};
  for (TextLoop loop : loops) {
    for (int round = 0; round < 3000; ++round) {
      const std::size_t len = rng() % 300;
      const unsigned plain = rng() % 100;
      std::u16string s;
      for (std::size_t i = 0; i < len; ++i) {
        s += (rng() % 100 < plain) ? u'x' : pool[rng() % (sizeof(pool) / sizeof(pool[0]))];
      }
      check_text(s, loop, "random mix");
    }
    // Three bytes per unit all the way: the output's room is exactly used.
    check_text(std::u16string(1000, u'\u4e2d'), loop, "all three-byte");
    check_text(std::u16string(1000, u'\u00e9'), loop, "all two-byte");
    std::u16string pairs;
    for (int i = 0; i < 500; ++i) pairs += {0xD83D, 0xDE00};
    check_text(pairs, loop, "all pairs");
    std::u16string crlf;
    for (int i = 0; i < 500; ++i) crlf += u"\r\n";
    check_text(crlf, loop, "all CR LF");
  }

  // In place: odd units around the pieces' ends (4096 units apart), random
  // mostly-ASCII mixes that finish in place, and three-byte runs that make
  // the bytes overtake the units, at the start, in the middle and at the end.
  for (TextLoop loop : loops) {
    for (const std::u16string& a : odd) {
      for (std::size_t at : {0u, 1u, 4094u, 4095u, 4096u, 4097u, 8191u, 8192u, 12287u}) {
        std::u16string s(13000, u'x');
        s.insert(at, a);
        check_in_place(s, loop, "odd unit near a piece's end", true);
      }
    }
    for (int round = 0; round < 20; ++round) {
      std::u16string s;
      for (std::size_t i = 0; i < 20000; ++i) {
        s += (rng() % 100 < 90) ? u'x' : pool[rng() % (sizeof(pool) / sizeof(pool[0]))];
      }
      check_in_place(s, loop, "random mix", false);
    }
    const std::u16string cjk(20000, u'\u4e2d');
    const std::u16string ascii(12000, u'x');
    check_in_place(cjk, loop, "all three-byte", false);
    check_in_place(ascii + cjk, loop, "three-byte after ASCII", false);
    check_in_place(ascii + cjk + ascii, loop, "three-byte between ASCII", false);
    check_in_place(ascii + std::u16string(3000, u'\u4e2d'), loop, "a few three-byte at the end", true);
    check_in_place(std::u16string(), loop, "empty", true);
  }

  if (failures) std::fprintf(stderr, "%d check(s) failed\n", failures);
  return failures ? 1 : 0;
}
