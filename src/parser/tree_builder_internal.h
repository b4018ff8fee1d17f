// Small helpers shared by the tree builder's source files.
#pragma once

#include <cstddef>
#include <string_view>

namespace nc::parser::detail {

inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

inline std::size_t leading_space(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && is_space(s[n])) ++n;
  return n;
}

// Splits the leading ASCII whitespace off a character run.
inline std::string_view split_leading_space(std::string_view& text) {
  std::size_t n = leading_space(text);
  std::string_view ws = text.substr(0, n);
  text.remove_prefix(n);
  return ws;
}

inline bool all_space(std::string_view s) { return leading_space(s) == s.size(); }

inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

inline bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

inline bool istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

}  // namespace nc::parser::detail
