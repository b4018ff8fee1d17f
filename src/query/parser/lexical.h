// Lexical operations of the selector parser: whitespace, identifiers with
// CSS backslash escapes, names inside a compound head, attribute names and
// values.
//
// Text is UTF-8 and every position is a byte offset. Bytes that do not form
// a valid UTF-8 sequence are read one at a time as U+FFFD, so no input can
// make a scan stop short or read past the end.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "query/model.h"

namespace nc::query {

// --- characters ---------------------------------------------------------------

// The scalar value at pos and its encoded length (U+FFFD and 1 for a byte
// that does not start a valid sequence). pos must be before the end.
char32_t decode_char(std::string_view text, std::size_t pos, std::size_t* length);
inline std::size_t char_length(std::string_view text, std::size_t pos) {
  std::size_t n = 1;
  if (static_cast<unsigned char>(text[pos]) >= 0x80) decode_char(text, pos, &n);
  return n;
}
void append_utf8(std::string& out, char32_t c);

inline bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
void ascii_lowercase_in_place(std::string& s);

// Length in bytes of the White_Space character at pos, or 0.
std::size_t unicode_whitespace_length(std::string_view text, std::size_t pos);
// Trims White_Space characters from both ends.
std::string_view trim_unicode_whitespace(std::string_view text);

// --- the operations of the selector grammar ---------------------------------

// Advances over ASCII whitespace; whether anything was skipped.
bool skip_ascii_whitespace(std::string_view text, std::size_t& pos);

// One character of an identifier and whether it came from an escape.
struct IdentifierUnit {
  char32_t ch = 0;
  bool escaped = false;
};
// Reads one identifier character at pos; nothing at the end of the text and
// for a lone backslash at the end.
std::optional<IdentifierUnit> consume_identifier_character(std::string_view text, std::size_t& pos);

bool is_valid_identifier(std::string_view text);
// Resolves escapes without validating anything.
std::string unescape_identifier(std::string_view text);
// The unescaped identifier, or Unsupported(context) when it is empty or
// invalid.
SelectorResult<std::string> parse_identifier(std::string_view text, std::string_view context);
SelectorResult<std::string_view> non_empty(std::string_view text, std::string_view context);

// A name read inside a compound head: its unescaped text and the position
// where the scan stopped.
struct ScannedName {
  std::string name;
  std::size_t end = 0;
};
// Scans from start to the next "#", ".", "[", "]" or the end (escapes are
// skipped whole); nothing when the scanned text is not a valid identifier.
std::optional<ScannedName> read_name(std::string_view text, std::size_t start);

// Position of the "]" that closes an attribute selector whose "[" lies just
// before start, honouring quotes and backslashes.
std::optional<std::size_t> find_attribute_selector_end(std::string_view text, std::size_t start);

// Unescaped and ASCII-lowercased; neither trimmed nor validated.
std::string normalize_attribute_name(std::string_view text);
// A quoted or bare attribute value and its case flag: "i" or "s" (either
// case) after the closing quote, or after whitespace that ends a bare value.
struct AttributeValue {
  std::string value;
  bool case_insensitive = false;  // the "i" flag
  bool case_sensitive = false;    // the "s" flag
};
SelectorResult<AttributeValue> parse_attribute_value_and_flag(std::string_view text, std::string_view context);
// The value alone.
SelectorResult<std::string> parse_attribute_value(std::string_view text, std::string_view context);

// Whether text holds c outside a backslash escape.
bool contains_unescaped(std::string_view text, char c);

}  // namespace nc::query
