// Character references: the character reference state, the named character
// reference and ambiguous ampersand states, and the numeric character
// reference states up to the numeric character reference end state.
#include <algorithm>

#include "parser/input.h"
#include "parser/tokenizer.h"
#include "parser/tokenizer_internal.h"

namespace nc::parser {

using namespace tok;

namespace {

// Numeric character reference end state: what 0x80 to 0x9F stand for
// (windows-1252); 0 where the code point stays as it is.
constexpr char16_t kC1Replacements[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

bool is_noncharacter(char32_t c) {
  return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool is_ascii_whitespace(char32_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}

// The code point of "amp;", "lt;", "gt;", "quot;" or "nbsp;" when [p, end)
// starts with one of them, else 0.
char32_t common_named_reference(const char* p, const char* end) {
  auto is = [p, end](std::string_view name) {
    return static_cast<std::size_t>(end - p) >= name.size() &&
           std::string_view(p, name.size()) == name;
  };
  switch (*p) {
    case 'a': return is("amp;") ? U'&' : 0;
    case 'l': return is("lt;") ? U'<' : 0;
    case 'g': return is("gt;") ? U'>' : 0;
    case 'q': return is("quot;") ? U'"' : 0;
    case 'n': return is("nbsp;") ? U'\u00A0' : 0;
    default: return 0;
  }
}

}  // namespace

// "Flush code points consumed as a character reference": input characters.
void Tokenizer::flush_consumed(bool in_attribute, const char* begin, const char* end) {
  if (in_attribute)
    attr_value_append(begin, end);
  else
    emit_chars(begin, end);
}

void Tokenizer::flush_code_point(bool in_attribute, char32_t c) {
  if (in_attribute)
    attr_value_append_code_point(c);
  else
    emit_code_point(c);
}

// The longest name of the table that [p, end) starts with, or null; p is
// before end. The table is sorted by bytes, so the names sharing the first
// k bytes of the input form one range, narrowed one byte at a time from the
// range of the first byte; a name of exactly k+1 bytes sorts first in its
// range.
const NamedEntity* Tokenizer::longest_named_match(const char* p, const char* end) {
  const std::span<const NamedEntity> table = named_entities_starting_with(static_cast<unsigned char>(*p));
  std::size_t lo = 0, hi = table.size();
  const NamedEntity* best = nullptr;
  if (hi == 0) return nullptr;
  if (table[0].name.size() == 1) best = &table[0];
  for (std::size_t k = 1; p + k != end && k < kLongestNamedEntity; ++k) {
    const int c = static_cast<unsigned char>(p[k]);
    auto byte_at = [k](const NamedEntity& e) {
      return e.name.size() > k ? static_cast<int>(static_cast<unsigned char>(e.name[k])) : -1;
    };
    auto first = table.begin() + static_cast<std::ptrdiff_t>(lo);
    auto last = table.begin() + static_cast<std::ptrdiff_t>(hi);
    first = std::partition_point(first, last, [&](const NamedEntity& e) { return byte_at(e) < c; });
    last = std::partition_point(first, last, [&](const NamedEntity& e) { return byte_at(e) == c; });
    lo = static_cast<std::size_t>(first - table.begin());
    hi = static_cast<std::size_t>(last - table.begin());
    if (lo == hi) break;
    if (table[lo].name.size() == k + 1) best = &table[lo];
  }
  return best;
}

// Character reference state, entered with p_ just past the '&'; the return
// state is the state the caller is in, which is left unchanged.
void Tokenizer::consume_character_reference(bool in_attribute) {
  const char* const amp = p_ - 1;
  if (at_eof()) {
    flush_consumed(in_attribute, amp, p_);
    return;
  }
  const unsigned char c = static_cast<unsigned char>(*p_);

  if (is_ascii_alnum(c)) {
    // Named character reference state. The few references that most pages
    // use are matched without the search; each ends in ';', so no longer
    // name can start with it.
    if (const char32_t common = common_named_reference(p_, end_); common != 0) {
      p_ = std::find(p_, end_, ';') + 1;
      flush_code_point(in_attribute, common);
      return;
    }
    const NamedEntity* match = longest_named_match(p_, end_);
    if (match == nullptr) {
      // Flush the '&'; the ambiguous ampersand state then passes the
      // alphanumerics on as they are, which the return state does too, so
      // only its parse error is left to find here.
      flush_consumed(in_attribute, amp, p_);
      const char* q = p_;
      while (q != end_ && is_ascii_alnum(static_cast<unsigned char>(*q))) ++q;
      if (q != end_ && *q == ';') error("unknown-named-character-reference");
      return;
    }
    const char* after = p_ + match->name.size();
    const bool has_semicolon = match->name.back() == ';';
    if (in_attribute && !has_semicolon && after != end_ &&
        (*after == '=' || is_ascii_alnum(static_cast<unsigned char>(*after)))) {
      // For historical reasons: "&amp=" and "&copyx" in an attribute value
      // stay as written.
      flush_consumed(in_attribute, amp, after);
      p_ = after;
      return;
    }
    if (!has_semicolon) error("missing-semicolon-after-character-reference");
    p_ = after;
    flush_code_point(in_attribute, match->first);
    if (match->second != 0) flush_code_point(in_attribute, match->second);
    return;
  }

  if (c != '#') {
    // Anything else: flush the '&' and reconsume in the return state.
    flush_consumed(in_attribute, amp, p_);
    return;
  }

  // Numeric character reference state.
  ++p_;
  bool hex = false;
  if (!at_eof() && (*p_ == 'x' || *p_ == 'X')) {
    hex = true;
    ++p_;
  }
  // Hexadecimal / decimal character reference start state.
  auto is_digit = [hex](unsigned char d) { return hex ? is_ascii_hex_digit(d) : is_ascii_digit(d); };
  if (at_eof() || !is_digit(static_cast<unsigned char>(*p_))) {
    error("absence-of-digits-in-numeric-character-reference");
    flush_consumed(in_attribute, amp, p_);
    return;
  }
  // Hexadecimal / decimal character reference state. The code saturates
  // just past U+10FFFF so that long digit runs cannot overflow it.
  char32_t code = 0;
  while (!at_eof() && is_digit(static_cast<unsigned char>(*p_))) {
    const unsigned char d = static_cast<unsigned char>(*p_++);
    const char32_t v = is_ascii_digit(d) ? d - '0' : (d | 0x20) - 'a' + 10;
    code = code * (hex ? 16 : 10) + v;
    if (code > 0x10FFFF) code = 0x110000;
  }
  if (!at_eof() && *p_ == ';')
    ++p_;
  else
    error("missing-semicolon-after-character-reference");

  // Numeric character reference end state.
  if (code == 0) {
    error("null-character-reference");
    code = 0xFFFD;
  } else if (code > 0x10FFFF) {
    error("character-reference-outside-unicode-range");
    code = 0xFFFD;
  } else if (code >= 0xD800 && code <= 0xDFFF) {
    error("surrogate-character-reference");
    code = 0xFFFD;
  } else {
    if (is_noncharacter(code)) error("noncharacter-character-reference");
    if (code == 0x0D || (is_control(code) && !is_ascii_whitespace(code))) {
      error("control-character-reference");
      if (code >= 0x80 && code <= 0x9F && kC1Replacements[code - 0x80] != 0)
        code = kC1Replacements[code - 0x80];
    }
  }
  flush_code_point(in_attribute, code);
}

}  // namespace nc::parser
