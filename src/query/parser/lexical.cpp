#include "query/parser/lexical.h"

#include <algorithm>

#include "node/node.h"

namespace nc::query {

namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Reads the hex escape whose first digit is at pos: up to six digits and one
// ASCII whitespace character after them. Surrogates and values past the
// Unicode range become U+FFFD.
char32_t read_hex_escape(std::string_view text, std::size_t& pos) {
  std::uint32_t v = 0;
  for (int n = 0; n < 6 && pos < text.size() && is_hex_digit(text[pos]); ++n, ++pos) {
    v = v * 16 + static_cast<std::uint32_t>(hex_value(text[pos]));
  }
  if (pos < text.size() && is_ascii_whitespace(text[pos])) ++pos;
  if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) return 0xFFFD;
  return v;
}

// Skips the escape whose backslash is at pos - 1, without decoding it.
// False for a backslash at the very end.
bool skip_escape(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) return false;
  if (is_hex_digit(text[pos])) {
    for (int n = 0; n < 6 && pos < text.size() && is_hex_digit(text[pos]); ++n) ++pos;
    if (pos < text.size() && is_ascii_whitespace(text[pos])) ++pos;
  } else {
    pos += char_length(text, pos);
  }
  return true;
}

}  // namespace

char32_t decode_char(std::string_view text, std::size_t pos, std::size_t* length) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  *length = 1;
  if (b0 < 0x80) return b0;
  std::size_t n;
  char32_t c;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0xFFFD;
  }
  if (text.size() - pos < n) return 0xFFFD;
  const auto b1 = static_cast<unsigned char>(text[pos + 1]);
  if (b1 < lo || b1 > hi) return 0xFFFD;
  c = (c << 6) | (b1 & 0x3F);
  for (std::size_t i = 2; i < n; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if (!is_continuation(b)) return 0xFFFD;
    c = (c << 6) | (b & 0x3F);
  }
  *length = n;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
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

void ascii_lowercase_in_place(std::string& s) {
  for (char& c : s) c = ascii_lower(c);
}

std::size_t unicode_whitespace_length(std::string_view text, std::size_t pos) {
  const std::size_t left = text.size() - pos;
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if ((b0 >= 0x09 && b0 <= 0x0D) || b0 == 0x20) return 1;
  if (b0 == 0xC2 && left >= 2) {
    const auto b1 = static_cast<unsigned char>(text[pos + 1]);
    return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0;  // U+0085, U+00A0
  }
  if (left < 3 || (b0 != 0xE1 && b0 != 0xE2 && b0 != 0xE3)) return 0;
  const auto b1 = static_cast<unsigned char>(text[pos + 1]);
  const auto b2 = static_cast<unsigned char>(text[pos + 2]);
  switch (b0) {
    case 0xE1:  // U+1680
      return (b1 == 0x9A && b2 == 0x80) ? 3 : 0;
    case 0xE2:
      if (b1 == 0x80) {
        // U+2000..U+200A, U+2028, U+2029, U+202F
        return ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) ? 3 : 0;
      }
      return (b1 == 0x81 && b2 == 0x9F) ? 3 : 0;  // U+205F
    default:  // U+3000
      return (b1 == 0x80 && b2 == 0x80) ? 3 : 0;
  }
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t n = unicode_whitespace_length(text, begin);
    if (n == 0) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // A White_Space character is 1 to 3 bytes long, and none of its bytes
    // can be the tail of a longer valid sequence.
    std::size_t n = 0;
    for (std::size_t k = 1; k <= 3 && k <= end - begin; ++k) {
      if (unicode_whitespace_length(text.substr(0, end), end - k) == k) {
        n = k;
        break;
      }
    }
    if (n == 0) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

bool skip_ascii_whitespace(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < text.size() && is_ascii_whitespace(text[pos])) ++pos;
  return pos != start;
}

std::optional<IdentifierUnit> consume_identifier_character(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) return std::nullopt;
  std::size_t n = 1;
  if (text[pos] != '\\') {
    const char32_t c = decode_char(text, pos, &n);
    pos += n;
    return IdentifierUnit{c, false};
  }
  ++pos;
  if (pos >= text.size()) return std::nullopt;
  if (!is_hex_digit(text[pos])) {
    const char32_t c = decode_char(text, pos, &n);
    pos += n;
    return IdentifierUnit{c, true};
  }
  return IdentifierUnit{read_hex_escape(text, pos), true};
}

bool is_valid_identifier(std::string_view text) {
  std::size_t pos = 0;
  auto first = consume_identifier_character(text, pos);
  if (!first) return false;
  if (!first->escaped) {
    const char32_t c = first->ch;
    if (!(c == '-' || c == '_' || is_ascii_letter(c) || c >= 0x80)) return false;
  }
  while (pos < text.size()) {
    auto unit = consume_identifier_character(text, pos);
    if (!unit) return false;
    if (unit->escaped) continue;
    const char32_t c = unit->ch;
    if (!(c == '-' || c == '_' || is_ascii_letter(c) || is_ascii_digit(c) || c >= 0x80)) return false;
  }
  return true;
}

std::string unescape_identifier(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Copy the run up to the next backslash as it is.
    const std::size_t slash = text.find('\\', pos);
    const std::size_t run_end = slash == std::string_view::npos ? text.size() : slash;
    out.append(text.data() + pos, run_end - pos);
    pos = run_end;
    if (pos >= text.size()) break;
    ++pos;  // the backslash
    if (pos >= text.size()) break;  // a lone backslash at the end is dropped
    if (is_hex_digit(text[pos])) {
      append_utf8(out, read_hex_escape(text, pos));
    } else {
      const std::size_t n = char_length(text, pos);
      out.append(text.data() + pos, n);
      pos += n;
    }
  }
  return out;
}

SelectorResult<std::string> parse_identifier(std::string_view text, std::string_view context) {
  if (text.empty() || !is_valid_identifier(text)) return Err{unsupported(context)};
  return unescape_identifier(text);
}

SelectorResult<std::string_view> non_empty(std::string_view text, std::string_view context) {
  if (text.empty()) return Err{unsupported(context)};
  return text;
}

std::optional<ScannedName> read_name(std::string_view text, std::size_t start) {
  std::size_t i = start;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '#' || c == '.' || c == '[' || c == ']') break;
    ++i;
    if (c == '\\' && !skip_escape(text, i)) return std::nullopt;
  }
  const std::string_view scanned = text.substr(start, i - start);
  if (scanned.empty() || !is_valid_identifier(scanned)) return std::nullopt;
  return ScannedName{unescape_identifier(scanned), i};
}

std::optional<std::size_t> find_attribute_selector_end(std::string_view text, std::size_t start) {
  char quote = 0;
  std::size_t i = start;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\\') {
      if (i + 1 >= text.size()) return std::nullopt;
      i += 1 + char_length(text, i + 1);
      continue;
    }
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ']') {
      return i;
    }
    ++i;
  }
  return std::nullopt;
}

std::string normalize_attribute_name(std::string_view text) {
  std::string name = unescape_identifier(text);
  ascii_lowercase_in_place(name);
  return name;
}

namespace {

// The flag letter of a bare value "v i": whitespace that no escape takes
// up must stand between the value and the letter.
std::optional<char> bare_value_flag(std::string_view t, std::string_view* rest) {
  if (t.size() < 3) return std::nullopt;
  const char f = ascii_lower(t.back());
  if (f != 'i' && f != 's') return std::nullopt;
  const std::string_view before = t.substr(0, t.size() - 1);
  // Where the last escape ends: a hex escape takes one whitespace character
  // after its digits, and "\ " is an escaped space.
  std::size_t escape_end = 0;
  for (std::size_t i = 0; i < before.size();) {
    if (before[i] == '\\') {
      ++i;
      if (!skip_escape(before, i)) return std::nullopt;
      escape_end = i;
    } else {
      ++i;
    }
  }
  const std::size_t value_end = std::max(trim_unicode_whitespace(before).size(), escape_end);
  if (value_end == 0 || value_end >= before.size()) return std::nullopt;
  *rest = before.substr(0, value_end);
  return f;
}

}  // namespace

SelectorResult<AttributeValue> parse_attribute_value_and_flag(std::string_view text, std::string_view context) {
  const std::string_view t = trim_unicode_whitespace(text);
  if (t.empty()) return Err{unsupported(context)};
  const char q = t[0];
  if (q != '"' && q != '\'') {
    std::string_view value;
    if (auto f = bare_value_flag(t, &value)) return AttributeValue{unescape_identifier(value), *f == 'i', *f == 's'};
    return AttributeValue{unescape_identifier(t), false, false};
  }
  const std::size_t last = t.rfind(q);
  if (last == 0) return Err{unsupported(context)};
  const std::string_view flag = trim_unicode_whitespace(t.substr(last + 1));
  char f = 0;
  if (!flag.empty()) {
    f = flag.size() == 1 ? ascii_lower(flag[0]) : 0;
    if (f != 'i' && f != 's') return Err{unsupported(context)};
  }
  return AttributeValue{unescape_identifier(t.substr(1, last - 1)), f == 'i', f == 's'};
}

SelectorResult<std::string> parse_attribute_value(std::string_view text, std::string_view context) {
  auto parsed = parse_attribute_value_and_flag(text, context);
  if (!parsed.ok()) return Err{parsed.error()};
  return std::move(parsed.value().value);
}

bool contains_unescaped(std::string_view text, char c) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == c) {
      return true;
    }
  }
  return false;
}

}  // namespace nc::query
