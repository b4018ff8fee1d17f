// The input scan and cleaning loops (portable and vector) held to a plain
// byte-at-a-time decoder: every kind of ill-formed sequence and CR placed at
// every offset around the 16-, 32- and 64-byte block edges, inputs that end
// inside a sequence, the leading BOM, and random inputs.
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "parser/input.h"
#include "visible_bytes.h"

using namespace nc::parser;

namespace {

int failures = 0;

void check(bool ok, const char* what, std::string_view input) {
  if (ok) return;
  if (++failures <= 20) std::printf("FAIL %s: %s\n", what, visible(input).c_str());
}

// The WHATWG UTF-8 decoder one byte at a time (U+FFFD for each ill-formed
// subpart), then CR LF and lone CR as LF.
std::string reference_clean(std::string_view s) {
  std::string decoded;
  std::size_t needed = 0, seen = 0;
  unsigned lower = 0x80, upper = 0xBF;
  std::size_t start = 0;  // first byte of the sequence being read
  for (std::size_t i = 0; i < s.size();) {
    const unsigned b = static_cast<unsigned char>(s[i]);
    if (needed == 0) {
      start = i++;
      if (b <= 0x7F) {
        decoded.push_back(static_cast<char>(b));
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
      } else if (b >= 0xE0 && b <= 0xEF) {
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3;
      } else {
        decoded += "\xEF\xBF\xBD";
      }
      continue;
    }
    if (b < lower || b > upper) {
      // The byte is read again as the start of something new.
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      decoded += "\xEF\xBF\xBD";
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    ++i;
    if (++seen == needed) {
      decoded.append(s.substr(start, i - start));
      needed = seen = 0;
    }
  }
  if (needed != 0) decoded += "\xEF\xBF\xBD";
  std::string out;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    if (decoded[i] != '\r') {
      out.push_back(decoded[i]);
    } else if (i + 1 == decoded.size() || decoded[i + 1] != '\n') {
      out.push_back('\n');
    }
  }
  return out;
}

std::vector<InputScan> scans() {
  std::vector<InputScan> v;
  for (InputScan s : {InputScan::Portable, InputScan::Ssse3, InputScan::Avx2, InputScan::Neon})
    if (input_scan_available(s)) v.push_back(s);
  return v;
}

const char* scan_name(InputScan s) {
  switch (s) {
    case InputScan::Portable: return "portable";
    case InputScan::Ssse3: return "ssse3";
    case InputScan::Avx2: return "avx2";
    case InputScan::Neon: return "neon";
  }
  return "?";
}

// Every loop against the reference on one input.
void check_input(std::string_view s, const std::vector<InputScan>& loops) {
  const std::string expected = reference_clean(s);
  const bool clean = expected == s;
  for (InputScan scan : loops) {
    const std::size_t n = clean_prefix_length(s, scan);
    std::string what = std::string("clean prefix (") + scan_name(scan) + ")";
    if (clean) {
      check(n == s.size(), what.c_str(), s);
    } else {
      // Short of the end, and clean itself (so it ends between characters).
      check(n < s.size() && reference_clean(s.substr(0, n)) == s.substr(0, n), what.c_str(), s);
    }
    std::string out = "prefix:";
    append_clean_input(s, out, scan);
    what = std::string("cleaned copy (") + scan_name(scan) + ")";
    check(out == "prefix:" + expected, what.c_str(), s);
  }
  check(is_clean_input(s) == clean, "is_clean_input", s);
  std::string storage;
  const std::string_view prepared = prepare_input(s, false, storage);
  check(prepared == expected, "prepare_input", s);
  if (clean) check(prepared.data() == s.data(), "clean input used in place", s);
}

// Well-formed sequences, ill-formed ones of every kind, and CRs.
const std::string_view kPatterns[] = {
    "\xC2\xA9", "\xDF\xBF", "\xE2\x82\xAC", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80",
    "\xEF\xBB\xBF", "\xF0\x90\x80\x80", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",
    // Lone continuations and bad lead bytes.
    "\x80", "\xBF", "\xC2\x80\x80", "\xE2\x82\xAC\x80", "\xF0\x9F\x98\x80\xBF", "\xC0\x80", "\xC1\xBF",
    "\xF5\x80\x80\x80", "\xF8\x88\x80\x80\x80", "\xFE", "\xFF",
    // Overlong forms, surrogates, past U+10FFFF.
    "\xE0\x80\x80", "\xE0\x9F\xBF", "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF", "\xED\xA0\x80",
    "\xED\xBF\xBF", "\xF4\x90\x80\x80", "\xF4\xBF\xBF\xBF",
    // Cut short by ASCII, by another lead byte, or by the end of the input.
    "\xC2", "\xE2\x82", "\xF0\x9F\x98", "\xC2\x41", "\xE2\x41", "\xE2\x82\x41", "\xF0\x9F\x41",
    "\xE2\xC2\xA9", "\xF0\x9F\x98\xE2\x82\xAC",
    // CR in every arrangement.
    "\r", "\r\n", "\r\r\n", "\n\r", "\r\r", "\r\n\r\n", "\xC2\xA9\r\n", "\r\xC2\xA9", "\xE2\x82\r",
};

void test_patterns_at_block_edges(const std::vector<InputScan>& loops) {
  const std::size_t tails[] = {0, 1, 2, 3, 5, 15, 16, 17, 63, 64, 65, 80, 130};
  for (std::string_view pattern : kPatterns) {
    for (std::size_t lead = 0; lead <= 70; ++lead) {
      for (std::size_t tail : tails) {
        const std::string s = std::string(lead, 'a') + std::string(pattern) + std::string(tail, 'z');
        check_input(s, loops);
      }
    }
  }
  // Two patterns with a gap between them, after non-ASCII text so that the
  // vector check is not on its all-ASCII path.
  for (std::string_view a : kPatterns) {
    for (std::string_view b : kPatterns) {
      for (std::size_t gap : {0, 1, 14, 47}) {
        const std::string s =
            "\xC3\xA9t\xC3\xA9 " + std::string(a) + std::string(gap, '-') + std::string(b) + "!";
        check_input(s, loops);
      }
    }
  }
}

void test_bom() {
  std::string storage;
  for (std::string_view pattern : kPatterns) {
    const std::string s = std::string(pattern) + "<p>x";
    const std::string with_bom = "\xEF\xBB\xBF" + s;
    const std::string expected = reference_clean(s);
    check(prepare_input(with_bom, true, storage) == expected, "BOM dropped", with_bom);
    check(prepare_input(with_bom, false, storage) == "\xEF\xBB\xBF" + expected, "BOM kept", with_bom);
  }
  const std::string clean = "\xEF\xBB\xBF" + std::string(100, 'x');
  check(prepare_input(clean, true, storage).data() == clean.data() + 3, "BOM dropped in place", clean);
}

// Random bytes drawn from pieces that meet at random offsets: ASCII, CR, LF,
// well-formed and ill-formed sequences and random high bytes.
void test_random(const std::vector<InputScan>& loops) {
  std::mt19937 rng(17);
  const std::string_view ascii_pieces[] = {"a", "<div class=x>", "\r", "\n", "\r\n", " ", "0123456789abcdef"};
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    const std::size_t len = rng() % 600;
    // Some rounds stay well-formed, so that they reach the end of the input.
    const bool well_formed = round % 3 == 0;
    while (s.size() < len) {
      const unsigned pick = rng() % 16;
      if (pick < 8) {
        s += ascii_pieces[rng() % std::size(ascii_pieces)];
      } else if (pick < 12 || well_formed) {
        std::string_view p = kPatterns[rng() % 10];  // the well-formed ones
        s += p;
      } else if (pick < 14) {
        s += kPatterns[rng() % std::size(kPatterns)];
      } else {
        s.push_back(static_cast<char>(0x80 + rng() % 0x80));
      }
    }
    check_input(s, loops);
  }
}

// Long inputs: the stops of the vector loops far from the start and the
// hand-over between the vector and the careful loop over many errors.
void test_long(const std::vector<InputScan>& loops) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += (i % 7 == 0) ? "caf\xC3\xA9 \xE2\x82\xAC " : "plain words ";
  check_input(text, loops);
  check_input(text + "\xE2\x82", loops);
  std::string late_error = text;
  late_error.insert(late_error.size() - 100, "\xED\xA0\x80");
  check_input(late_error, loops);
  std::string crlf;
  for (int i = 0; i < 2000; ++i) crlf += "line " + std::to_string(i) + (i % 5 ? "\r\n" : "\r");
  check_input(crlf, loops);
  // Latin-1 text read as UTF-8: an ill-formed byte every few characters.
  std::string latin1;
  for (int i = 0; i < 2000; ++i) latin1 += "caf\xE9 na\xEFve\r\n";
  check_input(latin1, loops);
}

}  // namespace

int main() {
  const std::vector<InputScan> loops = scans();
  std::printf("input loops:");
  for (InputScan s : loops) std::printf(" %s", scan_name(s));
  std::printf("\n");
  check(best_input_scan() == loops.back(), "best loop is the last available", "");
  test_patterns_at_block_edges(loops);
  test_bom();
  test_random(loops);
  test_long(loops);
  if (failures) {
    std::printf("%d failures\n", failures);
    return 1;
  }
  std::printf("all input scan tests passed\n");
  return 0;
}
