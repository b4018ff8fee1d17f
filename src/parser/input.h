// The input stream of the tokenizer: UTF-8 decoding with replacement and the
// WHATWG "preprocessing the input stream" step (CR and CR LF become LF).
//
// The tokenizer reads bytes. It relies on its input being well-formed UTF-8
// without CR, so that every byte it treats specially is an ASCII character
// and every run of other bytes holds whole characters. prepare_input gives it
// such a view: the caller's own bytes when they already qualify (the common
// case, found by one fast scan), otherwise a cleaned copy.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nc::parser {

// The loops that scan and clean input. Portable runs anywhere; the vector
// loops run where the CPU has them (input_scan_available) and give the same
// results. Neon is every AArch64 processor's; the others are x86-64's.
enum class InputScan { Portable, Ssse3, Avx2, Neon };

bool input_scan_available(InputScan scan);
// The fastest loop this CPU runs.
InputScan best_input_scan();

// The length of the longest prefix of s known clean that ends between two
// characters: s.size() exactly when s is well-formed UTF-8 without CR,
// otherwise a point at or before the first CR or ill-formed byte.
std::size_t clean_prefix_length(std::string_view s, InputScan scan);

// True when s is well-formed UTF-8 and holds no CR.
bool is_clean_input(std::string_view s);

// Appends s to out with ill-formed UTF-8 decoded as U+FFFD, one per maximal
// subpart (the WHATWG UTF-8 decoder's practice), and each CR LF pair and each
// lone CR turned into LF.
void append_clean_input(std::string_view s, std::string& out, InputScan scan);
inline void append_clean_input(std::string_view s, std::string& out) {
  append_clean_input(s, out, best_input_scan());
}

// The text the tokenizer reads: raw with one leading U+FEFF dropped when
// drop_bom, and cleaned into storage if it needs cleaning. The result views
// either raw or storage.
std::string_view prepare_input(std::string_view raw, bool drop_bom, std::string& storage);

// Appends the UTF-8 form of a scalar value (U+D800 to U+DFFF and values past
// U+10FFFF are never passed).
inline void append_utf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace nc::parser
