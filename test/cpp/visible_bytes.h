// Bytes as a failed check prints them: printable ASCII as it is, every
// other byte as \xHH, so that CR, NUL and UTF-8 sequences can be read.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

inline std::string visible(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}
