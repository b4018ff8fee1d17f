#include "parser/encoding.h"

#include <algorithm>
#include <cstring>
#include <vector>


namespace nc::parser {

namespace {

struct Label {
  std::string_view label;
  Encoding encoding;
};

// The Encoding standard's table of labels.
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", Encoding::Utf8}, {"unicode11utf8", Encoding::Utf8},
    {"unicode20utf8", Encoding::Utf8}, {"utf-8", Encoding::Utf8}, {"utf8", Encoding::Utf8},
    {"x-unicode20utf8", Encoding::Utf8},
    {"866", Encoding::Ibm866}, {"cp866", Encoding::Ibm866}, {"csibm866", Encoding::Ibm866},
    {"ibm866", Encoding::Ibm866},
    {"csisolatin2", Encoding::Iso8859_2}, {"iso-8859-2", Encoding::Iso8859_2},
    {"iso-ir-101", Encoding::Iso8859_2}, {"iso8859-2", Encoding::Iso8859_2},
    {"iso88592", Encoding::Iso8859_2}, {"iso_8859-2", Encoding::Iso8859_2},
    {"iso_8859-2:1987", Encoding::Iso8859_2}, {"l2", Encoding::Iso8859_2}, {"latin2", Encoding::Iso8859_2},
    {"csisolatin3", Encoding::Iso8859_3}, {"iso-8859-3", Encoding::Iso8859_3},
    {"iso-ir-109", Encoding::Iso8859_3}, {"iso8859-3", Encoding::Iso8859_3},
    {"iso88593", Encoding::Iso8859_3}, {"iso_8859-3", Encoding::Iso8859_3},
    {"iso_8859-3:1988", Encoding::Iso8859_3}, {"l3", Encoding::Iso8859_3}, {"latin3", Encoding::Iso8859_3},
    {"csisolatin4", Encoding::Iso8859_4}, {"iso-8859-4", Encoding::Iso8859_4},
    {"iso-ir-110", Encoding::Iso8859_4}, {"iso8859-4", Encoding::Iso8859_4},
    {"iso88594", Encoding::Iso8859_4}, {"iso_8859-4", Encoding::Iso8859_4},
    {"iso_8859-4:1988", Encoding::Iso8859_4}, {"l4", Encoding::Iso8859_4}, {"latin4", Encoding::Iso8859_4},
    {"csisolatincyrillic", Encoding::Iso8859_5}, {"cyrillic", Encoding::Iso8859_5},
    {"iso-8859-5", Encoding::Iso8859_5}, {"iso-ir-144", Encoding::Iso8859_5},
    {"iso8859-5", Encoding::Iso8859_5}, {"iso88595", Encoding::Iso8859_5},
    {"iso_8859-5", Encoding::Iso8859_5}, {"iso_8859-5:1988", Encoding::Iso8859_5},
    {"arabic", Encoding::Iso8859_6}, {"asmo-708", Encoding::Iso8859_6}, {"csiso88596e", Encoding::Iso8859_6},
    {"csiso88596i", Encoding::Iso8859_6}, {"csisolatinarabic", Encoding::Iso8859_6},
    {"ecma-114", Encoding::Iso8859_6}, {"iso-8859-6", Encoding::Iso8859_6},
    {"iso-8859-6-e", Encoding::Iso8859_6}, {"iso-8859-6-i", Encoding::Iso8859_6},
    {"iso-ir-127", Encoding::Iso8859_6}, {"iso8859-6", Encoding::Iso8859_6},
    {"iso88596", Encoding::Iso8859_6}, {"iso_8859-6", Encoding::Iso8859_6},
    {"iso_8859-6:1987", Encoding::Iso8859_6},
    {"csisolatingreek", Encoding::Iso8859_7}, {"ecma-118", Encoding::Iso8859_7},
    {"elot_928", Encoding::Iso8859_7}, {"greek", Encoding::Iso8859_7}, {"greek8", Encoding::Iso8859_7},
    {"iso-8859-7", Encoding::Iso8859_7}, {"iso-ir-126", Encoding::Iso8859_7},
    {"iso8859-7", Encoding::Iso8859_7}, {"iso88597", Encoding::Iso8859_7},
    {"iso_8859-7", Encoding::Iso8859_7}, {"iso_8859-7:1987", Encoding::Iso8859_7},
    {"sun_eu_greek", Encoding::Iso8859_7},
    {"csiso88598e", Encoding::Iso8859_8}, {"csisolatinhebrew", Encoding::Iso8859_8},
    {"hebrew", Encoding::Iso8859_8}, {"iso-8859-8", Encoding::Iso8859_8},
    {"iso-8859-8-e", Encoding::Iso8859_8}, {"iso-ir-138", Encoding::Iso8859_8},
    {"iso8859-8", Encoding::Iso8859_8}, {"iso88598", Encoding::Iso8859_8},
    {"iso_8859-8", Encoding::Iso8859_8}, {"iso_8859-8:1988", Encoding::Iso8859_8},
    {"visual", Encoding::Iso8859_8},
    {"csiso88598i", Encoding::Iso8859_8I}, {"iso-8859-8-i", Encoding::Iso8859_8I},
    {"logical", Encoding::Iso8859_8I},
    {"csisolatin6", Encoding::Iso8859_10}, {"iso-8859-10", Encoding::Iso8859_10},
    {"iso-ir-157", Encoding::Iso8859_10}, {"iso8859-10", Encoding::Iso8859_10},
    {"iso885910", Encoding::Iso8859_10}, {"l6", Encoding::Iso8859_10}, {"latin6", Encoding::Iso8859_10},
    {"iso-8859-13", Encoding::Iso8859_13}, {"iso8859-13", Encoding::Iso8859_13},
    {"iso885913", Encoding::Iso8859_13},
    {"iso-8859-14", Encoding::Iso8859_14}, {"iso8859-14", Encoding::Iso8859_14},
    {"iso885914", Encoding::Iso8859_14},
    {"csisolatin9", Encoding::Iso8859_15}, {"iso-8859-15", Encoding::Iso8859_15},
    {"iso8859-15", Encoding::Iso8859_15}, {"iso885915", Encoding::Iso8859_15},
    {"iso_8859-15", Encoding::Iso8859_15}, {"l9", Encoding::Iso8859_15},
    {"iso-8859-16", Encoding::Iso8859_16},
    {"cskoi8r", Encoding::Koi8R}, {"koi", Encoding::Koi8R}, {"koi8", Encoding::Koi8R},
    {"koi8-r", Encoding::Koi8R}, {"koi8_r", Encoding::Koi8R},
    {"koi8-ru", Encoding::Koi8U}, {"koi8-u", Encoding::Koi8U},
    {"csmacintosh", Encoding::Macintosh}, {"mac", Encoding::Macintosh},
    {"macintosh", Encoding::Macintosh}, {"x-mac-roman", Encoding::Macintosh},
    {"dos-874", Encoding::Windows874}, {"iso-8859-11", Encoding::Windows874},
    {"iso8859-11", Encoding::Windows874}, {"iso885911", Encoding::Windows874},
    {"tis-620", Encoding::Windows874}, {"windows-874", Encoding::Windows874},
    {"cp1250", Encoding::Windows1250}, {"windows-1250", Encoding::Windows1250},
    {"x-cp1250", Encoding::Windows1250},
    {"cp1251", Encoding::Windows1251}, {"windows-1251", Encoding::Windows1251},
    {"x-cp1251", Encoding::Windows1251},
    {"ansi_x3.4-1968", Encoding::Windows1252}, {"ascii", Encoding::Windows1252},
    {"cp1252", Encoding::Windows1252}, {"cp819", Encoding::Windows1252},
    {"csisolatin1", Encoding::Windows1252}, {"ibm819", Encoding::Windows1252},
    {"iso-8859-1", Encoding::Windows1252}, {"iso-ir-100", Encoding::Windows1252},
    {"iso8859-1", Encoding::Windows1252}, {"iso88591", Encoding::Windows1252},
    {"iso_8859-1", Encoding::Windows1252}, {"iso_8859-1:1987", Encoding::Windows1252},
    {"l1", Encoding::Windows1252}, {"latin1", Encoding::Windows1252},
    {"us-ascii", Encoding::Windows1252}, {"windows-1252", Encoding::Windows1252},
    {"x-cp1252", Encoding::Windows1252},
    {"cp1253", Encoding::Windows1253}, {"windows-1253", Encoding::Windows1253},
    {"x-cp1253", Encoding::Windows1253},
    {"cp1254", Encoding::Windows1254}, {"csisolatin5", Encoding::Windows1254},
    {"iso-8859-9", Encoding::Windows1254}, {"iso-ir-148", Encoding::Windows1254},
    {"iso8859-9", Encoding::Windows1254}, {"iso88599", Encoding::Windows1254},
    {"iso_8859-9", Encoding::Windows1254}, {"iso_8859-9:1989", Encoding::Windows1254},
    {"l5", Encoding::Windows1254}, {"latin5", Encoding::Windows1254},
    {"windows-1254", Encoding::Windows1254}, {"x-cp1254", Encoding::Windows1254},
    {"cp1255", Encoding::Windows1255}, {"windows-1255", Encoding::Windows1255},
    {"x-cp1255", Encoding::Windows1255},
    {"cp1256", Encoding::Windows1256}, {"windows-1256", Encoding::Windows1256},
    {"x-cp1256", Encoding::Windows1256},
    {"cp1257", Encoding::Windows1257}, {"windows-1257", Encoding::Windows1257},
    {"x-cp1257", Encoding::Windows1257},
    {"cp1258", Encoding::Windows1258}, {"windows-1258", Encoding::Windows1258},
    {"x-cp1258", Encoding::Windows1258},
    {"x-mac-cyrillic", Encoding::XMacCyrillic}, {"x-mac-ukrainian", Encoding::XMacCyrillic},
    {"chinese", Encoding::Gbk}, {"csgb2312", Encoding::Gbk}, {"csiso58gb231280", Encoding::Gbk},
    {"gb2312", Encoding::Gbk}, {"gb_2312", Encoding::Gbk}, {"gb_2312-80", Encoding::Gbk},
    {"gbk", Encoding::Gbk}, {"iso-ir-58", Encoding::Gbk}, {"x-gbk", Encoding::Gbk},
    {"gb18030", Encoding::Gb18030},
    {"big5", Encoding::Big5}, {"big5-hkscs", Encoding::Big5}, {"cn-big5", Encoding::Big5},
    {"csbig5", Encoding::Big5}, {"x-x-big5", Encoding::Big5},
    {"cseucpkdfmtjapanese", Encoding::EucJp}, {"euc-jp", Encoding::EucJp}, {"x-euc-jp", Encoding::EucJp},
    {"csiso2022jp", Encoding::Iso2022Jp}, {"iso-2022-jp", Encoding::Iso2022Jp},
    {"csshiftjis", Encoding::ShiftJis}, {"ms932", Encoding::ShiftJis}, {"ms_kanji", Encoding::ShiftJis},
    {"shift-jis", Encoding::ShiftJis}, {"shift_jis", Encoding::ShiftJis}, {"sjis", Encoding::ShiftJis},
    {"windows-31j", Encoding::ShiftJis}, {"x-sjis", Encoding::ShiftJis},
    {"cseuckr", Encoding::EucKr}, {"csksc56011987", Encoding::EucKr}, {"euc-kr", Encoding::EucKr},
    {"iso-ir-149", Encoding::EucKr}, {"korean", Encoding::EucKr}, {"ks_c_5601-1987", Encoding::EucKr},
    {"ks_c_5601-1989", Encoding::EucKr}, {"ksc5601", Encoding::EucKr}, {"ksc_5601", Encoding::EucKr},
    {"windows-949", Encoding::EucKr},
    {"csiso2022kr", Encoding::Replacement}, {"hz-gb-2312", Encoding::Replacement},
    {"iso-2022-cn", Encoding::Replacement}, {"iso-2022-cn-ext", Encoding::Replacement},
    {"iso-2022-kr", Encoding::Replacement}, {"replacement", Encoding::Replacement},
    {"unicodefffe", Encoding::Utf16Be}, {"utf-16be", Encoding::Utf16Be},
    {"csunicode", Encoding::Utf16Le}, {"iso-10646-ucs-2", Encoding::Utf16Le}, {"ucs-2", Encoding::Utf16Le},
    {"unicode", Encoding::Utf16Le}, {"unicodefeff", Encoding::Utf16Le}, {"utf-16", Encoding::Utf16Le},
    {"utf-16le", Encoding::Utf16Le},
    {"x-user-defined", Encoding::XUserDefined},
};

constexpr std::string_view kNames[] = {
    "UTF-8",        "IBM866",       "ISO-8859-2",   "ISO-8859-3",   "ISO-8859-4",     "ISO-8859-5",
    "ISO-8859-6",   "ISO-8859-7",   "ISO-8859-8",   "ISO-8859-8-I", "ISO-8859-10",    "ISO-8859-13",
    "ISO-8859-14",  "ISO-8859-15",  "ISO-8859-16",  "KOI8-R",       "KOI8-U",         "macintosh",
    "windows-874",  "windows-1250", "windows-1251", "windows-1252", "windows-1253",   "windows-1254",
    "windows-1255", "windows-1256", "windows-1257", "windows-1258", "x-mac-cyrillic", "GBK",
    "gb18030",      "Big5",         "EUC-JP",       "ISO-2022-JP",  "Shift_JIS",      "EUC-KR",
    "replacement",  "UTF-16BE",     "UTF-16LE",     "x-user-defined",
};
static_assert(std::size(kNames) == static_cast<std::size_t>(Encoding::XUserDefined) + 1);

constexpr bool is_ascii_whitespace(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
constexpr unsigned char ascii_lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; }
constexpr bool is_ascii_alpha(char c) { return ascii_lower(static_cast<unsigned char>(c)) >= 'a' && ascii_lower(static_cast<unsigned char>(c)) <= 'z'; }

bool equals_ascii_ci(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(lower[i])) return false;
  }
  return true;
}

std::string_view trim_ascii_whitespace(std::string_view s) {
  while (!s.empty() && is_ascii_whitespace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && is_ascii_whitespace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The prescan's adjustment of what a declaration names.
Encoding adjust_declared(Encoding e) {
  if (e == Encoding::Utf16Be || e == Encoding::Utf16Le) return Encoding::Utf8;
  if (e == Encoding::XUserDefined) return Encoding::Windows1252;
  return e;
}

// ---------------------------------------------------------------------------
// MIME types (MIME Sniffing standard, "parse a MIME type").

constexpr bool is_http_whitespace(unsigned char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

constexpr bool is_http_token(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Bytes of a quoted-string token: tab, printable ASCII and anything past
// ASCII (the bytes of U+0080 to U+00FF in UTF-8; a charset label outside
// ASCII never names an encoding anyway).
constexpr bool is_quoted_string_token(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7F); }

bool all_of(std::string_view s, bool (*pred)(unsigned char)) {
  for (char c : s) {
    if (!pred(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The prescan.

class Prescan {
 public:
  explicit Prescan(std::string_view bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  std::optional<Encoding> run();

 private:
  struct Attribute {
    std::string name;
    std::string value;
  };

  bool at_end() const { return p_ >= end_; }
  unsigned char byte() const { return static_cast<unsigned char>(*p_); }
  bool starts_with(std::string_view s) const {
    return static_cast<std::size_t>(end_ - p_) >= s.size() && std::memcmp(p_, s.data(), s.size()) == 0;
  }
  // Moves to the first '>' at or after from, or to the end.
  void skip_to_gt(const char* from) {
    const void* gt = from < end_ ? std::memchr(from, '>', static_cast<std::size_t>(end_ - from)) : nullptr;
    p_ = gt ? static_cast<const char*>(gt) : end_;
  }

  // "Get an attribute". False when there is none (a '>' or the end).
  bool get_attribute(Attribute& attr);
  // The meta branch, with p_ on the space or slash after "<meta".
  std::optional<Encoding> meta();

  const char* p_;
  const char* end_;
};

bool Prescan::get_attribute(Attribute& attr) {
  attr.name.clear();
  attr.value.clear();
  // Step 1: skip whitespace and slashes.
  while (!at_end() && (is_ascii_whitespace(byte()) || byte() == '/')) ++p_;
  if (at_end() || byte() == '>') return false;
  // Steps 4-5: the name.
  for (;;) {
    if (at_end()) return false;
    const unsigned char c = byte();
    if (c == '=' && !attr.name.empty()) {
      ++p_;
      goto value;
    }
    if (is_ascii_whitespace(c)) break;
    if (c == '/' || c == '>') return true;
    attr.name.push_back(static_cast<char>(ascii_lower(c)));
    ++p_;
  }
  // Steps 6-8: spaces, then '=' or the attribute ends without a value.
  while (!at_end() && is_ascii_whitespace(byte())) ++p_;
  if (at_end()) return false;
  if (byte() != '=') return true;
  ++p_;
value:
  // Step 9.
  while (!at_end() && is_ascii_whitespace(byte())) ++p_;
  if (at_end()) return false;
  // Step 10.
  if (byte() == '"' || byte() == '\'') {
    const char quote = *p_++;
    for (;;) {
      if (at_end()) return false;
      if (*p_ == quote) {
        ++p_;
        return true;
      }
      attr.value.push_back(static_cast<char>(ascii_lower(byte())));
      ++p_;
    }
  }
  if (byte() == '>') return true;
  attr.value.push_back(static_cast<char>(ascii_lower(byte())));
  ++p_;
  // Steps 11-12: an unquoted value runs to whitespace or '>'.
  for (;;) {
    if (at_end()) return false;
    const unsigned char c = byte();
    if (is_ascii_whitespace(c) || c == '>') return true;
    attr.value.push_back(static_cast<char>(ascii_lower(c)));
    ++p_;
  }
}

std::optional<Encoding> Prescan::meta() {
  std::vector<std::string> names;  // attribute names seen: the first of a name counts
  bool got_pragma = false;
  enum class NeedPragma { Null, Yes, No } need_pragma = NeedPragma::Null;
  // Absent (charset_set false), failure (charset empty) or an encoding.
  bool charset_set = false;
  std::optional<Encoding> charset;
  Attribute attr;
  while (get_attribute(attr)) {
    if (std::find(names.begin(), names.end(), attr.name) != names.end()) continue;
    names.push_back(attr.name);
    if (attr.name == "http-equiv") {
      if (attr.value == "content-type") got_pragma = true;
    } else if (attr.name == "content") {
      if (auto e = encoding_from_meta_content(attr.value); e && !charset_set) {
        charset = e;
        charset_set = true;
        need_pragma = NeedPragma::Yes;
      }
    } else if (attr.name == "charset") {
      charset = encoding_for_label(attr.value);
      charset_set = true;
      need_pragma = NeedPragma::No;
    }
  }
  // The end of the bytes inside the tag ends the whole prescan.
  if (at_end()) return std::nullopt;
  if (need_pragma == NeedPragma::Null) return std::nullopt;
  if (need_pragma == NeedPragma::Yes && !got_pragma) return std::nullopt;
  if (!charset) return std::nullopt;
  return adjust_declared(*charset);
}

std::optional<Encoding> Prescan::run() {
  // UTF-16 XML declarations ("<?x" in either byte order).
  if (starts_with(std::string_view("<\0?\0x\0", 6))) return Encoding::Utf16Le;
  if (starts_with(std::string_view("\0<\0?\0x", 6))) return Encoding::Utf16Be;
  while (!at_end()) {
    if (starts_with("<!--")) {
      // To the '>' of the first "-->" after "<!" (its dashes may be those of
      // "<!--").
      const char* q = p_ + 2;
      for (;;) {
        const void* gt = q < end_ ? std::memchr(q, '>', static_cast<std::size_t>(end_ - q)) : nullptr;
        if (!gt) return std::nullopt;
        q = static_cast<const char*>(gt);
        if (q - p_ >= 4 && q[-1] == '-' && q[-2] == '-') break;
        ++q;
      }
      p_ = q;
    } else if (end_ - p_ >= 6 && p_[0] == '<' && ascii_lower(static_cast<unsigned char>(p_[1])) == 'm' &&
               ascii_lower(static_cast<unsigned char>(p_[2])) == 'e' &&
               ascii_lower(static_cast<unsigned char>(p_[3])) == 't' &&
               ascii_lower(static_cast<unsigned char>(p_[4])) == 'a' &&
               (is_ascii_whitespace(static_cast<unsigned char>(p_[5])) || p_[5] == '/')) {
      p_ += 5;
      if (auto e = meta()) return e;
      if (at_end()) return std::nullopt;
    } else if (end_ - p_ >= 2 && p_[0] == '<' &&
               ((p_[1] == '/' && end_ - p_ >= 3 && is_ascii_alpha(p_[2])) ||
                is_ascii_alpha(p_[1]))) {
      // Any other tag: to the first whitespace or '>' after its name, then
      // past its attributes.
      while (!at_end() && !is_ascii_whitespace(byte()) && byte() != '>') ++p_;
      Attribute attr;
      while (get_attribute(attr)) {
      }
      if (at_end()) return std::nullopt;
    } else if (starts_with("<!") || starts_with("</") || starts_with("<?")) {
      skip_to_gt(p_ + 1);
      if (at_end()) return std::nullopt;
    }
    ++p_;
  }
  return std::nullopt;
}

// "Get an XML encoding": the encoding named in an XML declaration at the
// very start.
std::optional<Encoding> xml_declaration_encoding(std::string_view bytes) {
  if (bytes.substr(0, 5) != "<?xml") return std::nullopt;
  const std::size_t decl_end = bytes.find('>');
  if (decl_end == std::string_view::npos) return std::nullopt;
  std::string_view decl = bytes.substr(0, decl_end);
  std::size_t p = decl.find("encoding");
  if (p == std::string_view::npos) return std::nullopt;
  p += 8;
  while (p < decl.size() && static_cast<unsigned char>(decl[p]) <= 0x20) ++p;
  if (p >= decl.size() || decl[p] != '=') return std::nullopt;
  ++p;
  while (p < decl.size() && static_cast<unsigned char>(decl[p]) <= 0x20) ++p;
  if (p >= decl.size() || (decl[p] != '"' && decl[p] != '\'')) return std::nullopt;
  const char quote = decl[p++];
  const std::size_t close = decl.find(quote, p);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view label = decl.substr(p, close - p);
  for (char c : label) {
    if (static_cast<unsigned char>(c) <= 0x20) return std::nullopt;
  }
  auto e = encoding_for_label(label);
  if (!e) return std::nullopt;
  return adjust_declared(*e);
}

// ---------------------------------------------------------------------------
// Decoders.

// Writes c (below U+10000, not a surrogate) as UTF-8 at o.
inline char* put_bmp(char* o, std::uint32_t c) {
  if (c < 0x80) {
    *o++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *o++ = static_cast<char>(0xC0 | (c >> 6));
    *o++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *o++ = static_cast<char>(0xE0 | (c >> 12));
    *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *o++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return o;
}

// Bytes below 0x80 are ASCII, the others come from the table (128 entries);
// CR and CR LF become LF.
char* decode_single_byte(std::string_view bytes, const char16_t* table, char* o) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const end = p + bytes.size();
  while (p < end) {
    // Runs of ASCII other than CR, eight bytes at a time.
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      const std::uint64_t x = w ^ 0x0D0D0D0D0D0D0D0Dull;
      const std::uint64_t special = (w | ((x - 0x0101010101010101ull) & ~x)) & 0x8080808080808080ull;
      if (special) break;
      std::memcpy(o, p, 8);
      o += 8;
      p += 8;
    }
    if (p == end) break;
    const unsigned char b = *p++;
    if (b < 0x80) {
      if (b == '\r') {
        *o++ = '\n';
        if (p < end && *p == '\n') ++p;
      } else {
        *o++ = static_cast<char>(b);
      }
    } else {
      o = put_bmp(o, table[b - 0x80]);
    }
  }
  return o;
}

char* decode_utf16(std::string_view bytes, bool big_endian, char* o) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const end = p + (bytes.size() & ~std::size_t{1});
  auto unit = [big_endian](const unsigned char* q) -> std::uint32_t {
    return big_endian ? (std::uint32_t{q[0]} << 8) | q[1] : (std::uint32_t{q[1]} << 8) | q[0];
  };
  while (p < end) {
    std::uint32_t c = unit(p);
    p += 2;
    if (c == '\r') {
      *o++ = '\n';
      if (p < end && unit(p) == '\n') p += 2;
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      // A lead surrogate still waiting at the end of the input is one error
      // together with an odd byte after it, not one each.
      if (c <= 0xDBFF && p == end && bytes.size() % 2) return put_bmp(o, 0xFFFD);
      if (c <= 0xDBFF && p < end) {
        const std::uint32_t low = unit(p);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          p += 2;
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          *o++ = static_cast<char>(0xF0 | (c >> 18));
          *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
          *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
          *o++ = static_cast<char>(0x80 | (c & 0x3F));
          continue;
        }
      }
      c = 0xFFFD;
    }
    o = put_bmp(o, c);
  }
  if (bytes.size() % 2) o = put_bmp(o, 0xFFFD);
  return o;
}

}  // namespace

std::string_view encoding_name(Encoding encoding) { return kNames[static_cast<std::size_t>(encoding)]; }

std::optional<Encoding> encoding_for_label(std::string_view label) {
  label = trim_ascii_whitespace(label);
  for (const Label& l : kLabels) {
    if (equals_ascii_ci(label, l.label)) return l.encoding;
  }
  return std::nullopt;
}

bool decodes_here(Encoding encoding) { return encoding < Encoding::Gbk || encoding > Encoding::EucKr; }

std::optional<ByteOrderMark> sniff_bom(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return ByteOrderMark{Encoding::Utf8, 3};
  if (bytes.starts_with("\xFE\xFF")) return ByteOrderMark{Encoding::Utf16Be, 2};
  if (bytes.starts_with("\xFF\xFE")) return ByteOrderMark{Encoding::Utf16Le, 2};
  return std::nullopt;
}

std::optional<std::string> mime_type_charset(std::string_view s) {
  while (!s.empty() && is_http_whitespace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && is_http_whitespace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  // Type and subtype.
  const std::size_t slash = s.find('/');
  if (slash == std::string_view::npos || slash == 0 || !all_of(s.substr(0, slash), is_http_token)) {
    return std::nullopt;
  }
  std::size_t p = slash + 1;
  std::size_t semi = s.find(';', p);
  std::string_view subtype = s.substr(p, semi == std::string_view::npos ? std::string_view::npos : semi - p);
  while (!subtype.empty() && is_http_whitespace(static_cast<unsigned char>(subtype.back()))) subtype.remove_suffix(1);
  if (subtype.empty() || !all_of(subtype, is_http_token)) return std::nullopt;
  p = semi == std::string_view::npos ? s.size() : semi;
  // Parameters: the first charset that is a valid parameter wins.
  while (p < s.size()) {
    ++p;  // the ';'
    while (p < s.size() && is_http_whitespace(static_cast<unsigned char>(s[p]))) ++p;
    std::string name;
    while (p < s.size() && s[p] != ';' && s[p] != '=') name.push_back(static_cast<char>(ascii_lower(static_cast<unsigned char>(s[p++]))));
    if (p < s.size() && s[p] == ';') continue;
    if (p >= s.size()) break;
    ++p;  // the '='
    std::string value;
    if (p < s.size() && s[p] == '"') {
      // An HTTP quoted string, backslash escapes taken out.
      ++p;
      while (p < s.size()) {
        const char c = s[p++];
        if (c == '"') break;
        if (c == '\\') {
          if (p >= s.size()) {
            value.push_back('\\');
            break;
          }
          value.push_back(s[p++]);
        } else {
          value.push_back(c);
        }
      }
      while (p < s.size() && s[p] != ';') ++p;
    } else {
      const std::size_t stop = s.find(';', p);
      std::string_view raw = s.substr(p, stop == std::string_view::npos ? std::string_view::npos : stop - p);
      p = stop == std::string_view::npos ? s.size() : stop;
      while (!raw.empty() && is_http_whitespace(static_cast<unsigned char>(raw.back()))) raw.remove_suffix(1);
      if (raw.empty()) continue;
      value = raw;
    }
    if (name.empty() || !all_of(name, is_http_token) || !all_of(value, is_quoted_string_token)) continue;
    // Parameters are kept first come, first served: the first valid charset
    // is the one.
    if (name == "charset") return value;
  }
  return std::nullopt;
}

std::optional<Encoding> encoding_from_meta_content(std::string_view s) {
  std::size_t pos = 0;
  for (;;) {
    // Step 2: the next "charset", case-blind.
    std::size_t at = std::string_view::npos;
    for (std::size_t i = pos; i + 7 <= s.size(); ++i) {
      if (equals_ascii_ci(s.substr(i, 7), "charset")) {
        at = i;
        break;
      }
    }
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t p = at + 7;
    while (p < s.size() && is_ascii_whitespace(static_cast<unsigned char>(s[p]))) ++p;
    if (p >= s.size() || s[p] != '=') {
      pos = p;
      continue;
    }
    ++p;
    while (p < s.size() && is_ascii_whitespace(static_cast<unsigned char>(s[p]))) ++p;
    if (p >= s.size()) return std::nullopt;
    if (s[p] == '"' || s[p] == '\'') {
      const std::size_t close = s.find(s[p], p + 1);
      if (close == std::string_view::npos) return std::nullopt;
      return encoding_for_label(s.substr(p + 1, close - p - 1));
    }
    std::size_t stop = p;
    while (stop < s.size() && !is_ascii_whitespace(static_cast<unsigned char>(s[stop])) && s[stop] != ';') ++stop;
    return encoding_for_label(s.substr(p, stop - p));
  }
}

std::optional<Encoding> prescan_encoding(std::string_view bytes) {
  bytes = bytes.substr(0, kPrescanBytes);
  if (auto e = Prescan(bytes).run()) return e;
  return xml_declaration_encoding(bytes);
}

std::string_view encoding_source_name(EncodingSource source) {
  switch (source) {
    case EncodingSource::Bom: return "bom";
    case EncodingSource::Override: return "override";
    case EncodingSource::Transport: return "transport";
    case EncodingSource::Meta: return "meta";
    case EncodingSource::Default: return "default";
  }
  return "default";
}

SniffedEncoding sniff_encoding(std::string_view bytes, const SniffRequest& request) {
  if (auto bom = sniff_bom(bytes)) return {bom->encoding, EncodingSource::Bom, false};
  if (request.override_encoding) return {*request.override_encoding, EncodingSource::Override, false};
  if (request.transport_encoding) return {*request.transport_encoding, EncodingSource::Transport, false};
  if (auto e = prescan_encoding(bytes)) return {*e, EncodingSource::Meta, true};
  return {request.default_encoding.value_or(Encoding::Windows1252), EncodingSource::Default, true};
}

std::optional<Encoding> meta_declared_encoding(std::span<const TokenAttribute> attributes) {
  const TokenAttribute* http_equiv = nullptr;
  const TokenAttribute* content = nullptr;
  for (const TokenAttribute& a : attributes) {
    if (a.name == "charset") {
      if (auto e = encoding_for_label(a.value)) return e;
    } else if (a.name == "http-equiv") {
      http_equiv = &a;
    } else if (a.name == "content") {
      content = &a;
    }
  }
  if (http_equiv && content && equals_ascii_ci(http_equiv->value, "content-type")) {
    return encoding_from_meta_content(content->value);
  }
  return std::nullopt;
}

bool EncodingWatch::see_meta(std::span<const TokenAttribute> attributes) {
  if (declared) return false;
  // A document read as UTF-16 keeps it ("change the encoding", step 1).
  if (current == Encoding::Utf16Be || current == Encoding::Utf16Le) return false;
  auto e = meta_declared_encoding(attributes);
  if (!e) return false;
  declared = adjust_declared(*e);
  return *declared != current;
}

char* decode_to_input(std::string_view bytes, Encoding encoding, char* out) {
  switch (encoding) {
    case Encoding::Utf16Be:
    case Encoding::Utf16Le:
      return decode_utf16(bytes, encoding == Encoding::Utf16Be, out);
    case Encoding::Replacement:
      // The whole input is one error.
      if (!bytes.empty()) out = put_bmp(out, 0xFFFD);
      return out;
    case Encoding::XUserDefined: {
      // Bytes past ASCII are U+F780 + (byte - 0x80).
      char16_t table[128];
      for (int i = 0; i < 128; ++i) table[i] = static_cast<char16_t>(0xF780 + i);
      return decode_single_byte(bytes, table, out);
    }
    default:
      break;
  }
  if (encoding >= Encoding::Ibm866 && encoding <= Encoding::XMacCyrillic) {
    const std::size_t table = static_cast<std::size_t>(encoding) - static_cast<std::size_t>(Encoding::Ibm866);
    return decode_single_byte(bytes, kSingleByteTables[table], out);
  }
  return out;
}

}  // namespace nc::parser
