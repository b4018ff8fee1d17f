// Character classes shared by the tokenizer's source files.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace nc::parser::tok {

inline bool is_ascii_alpha(unsigned char c) { return static_cast<unsigned>((c | 0x20) - 'a') < 26u; }
inline bool is_ascii_upper(unsigned char c) { return static_cast<unsigned>(c - 'A') < 26u; }
inline bool is_ascii_digit(unsigned char c) { return static_cast<unsigned>(c - '0') < 10u; }
inline bool is_ascii_alnum(unsigned char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
inline bool is_ascii_hex_digit(unsigned char c) {
  return is_ascii_digit(c) || static_cast<unsigned>((c | 0x20) - 'a') < 6u;
}
// The tokenizer's whitespace: tab, LF, FF, space (CR never reaches it).
inline bool is_space(unsigned char c) { return c == '\t' || c == '\n' || c == '\f' || c == ' '; }
inline char to_ascii_lower(unsigned char c) {
  return static_cast<char>(is_ascii_upper(c) ? c + 0x20 : c);
}

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Byte sets that end a bulk scan, one bit per set.
enum StopSet : std::uint16_t {
  kStopData = 1 << 0,            // data, RCDATA: < & NUL
  kStopRawtext = 1 << 1,         // RAWTEXT, script data: < NUL
  kStopPlaintext = 1 << 2,       // PLAINTEXT: NUL
  kStopTagName = 1 << 3,         // whitespace / > NUL
  kStopAttributeName = 1 << 4,   // whitespace / > = NUL " ' <
  kStopDoubleQuoted = 1 << 5,    // " & NUL
  kStopSingleQuoted = 1 << 6,    // ' & NUL
  kStopUnquoted = 1 << 7,        // whitespace & > NUL " ' < = `
  kStopComment = 1 << 8,         // < - NUL
  kStopBogusComment = 1 << 9,    // > NUL
  kStopScriptEscaped = 1 << 10,  // - < NUL
  kStopCdata = 1 << 11,          // ] NUL
  kStopDoctypeName = 1 << 12,    // whitespace > NUL
};

inline constexpr std::array<std::uint16_t, 256> kStopTable = [] {
  std::array<std::uint16_t, 256> t{};
  auto add = [&t](std::string_view bytes, std::uint16_t set) {
    for (char c : bytes) t[static_cast<unsigned char>(c)] |= set;
  };
  using namespace std::string_view_literals;
  const std::string_view nul = "\0"sv;
  const std::string_view space = "\t\n\f "sv;
  add(nul, 0x1FFF);  // NUL ends every scan
  add("<&", kStopData);
  add("<", kStopRawtext);
  add(space, kStopTagName | kStopAttributeName | kStopUnquoted | kStopDoctypeName);
  add("/>", kStopTagName | kStopAttributeName);
  add("=\"'<", kStopAttributeName);
  add("\"&", kStopDoubleQuoted);
  add("'&", kStopSingleQuoted);
  add("&>\"'<=`", kStopUnquoted);
  add("<-", kStopComment);
  add(">", kStopBogusComment | kStopDoctypeName);
  add("-<", kStopScriptEscaped);
  add("]", kStopCdata);
  return t;
}();

// The first byte at or after p that is in set, or end.
inline const char* scan(const char* p, const char* end, std::uint16_t set) {
  while (end - p >= 4) {
    if (kStopTable[static_cast<unsigned char>(p[0])] & set) return p;
    if (kStopTable[static_cast<unsigned char>(p[1])] & set) return p + 1;
    if (kStopTable[static_cast<unsigned char>(p[2])] & set) return p + 2;
    if (kStopTable[static_cast<unsigned char>(p[3])] & set) return p + 3;
    p += 4;
  }
  while (p != end && !(kStopTable[static_cast<unsigned char>(*p)] & set)) ++p;
  return p;
}

inline const char* skip_spaces(const char* p, const char* end) {
  while (p != end && is_space(static_cast<unsigned char>(*p))) ++p;
  return p;
}

}  // namespace nc::parser::tok
