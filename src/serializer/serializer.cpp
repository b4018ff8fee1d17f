#include "serializer/serializer.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nc::serializer {

namespace {

// ---------------------------------------------------------------------------
// Escaping. Three byte classes: text (& < > and U+00A0), attribute values
// (" & <; the greater-than sign and U+00A0 stay as they are) and raw data
// (nothing escaped). Runs of bytes that need nothing are copied whole, and
// each escape sequence is written in place.

enum class Escape : std::uint8_t { None, Amp, Lt, Gt, Quot, Lead };

struct EscapeTable {
  Escape at[256] = {};
};

// Text: & < > and U+00A0 (whose UTF-8 lead byte 0xC2 starts the check).
constexpr EscapeTable make_text_table() {
  EscapeTable t;
  t.at[static_cast<unsigned char>('&')] = Escape::Amp;
  t.at[static_cast<unsigned char>('<')] = Escape::Lt;
  t.at[static_cast<unsigned char>('>')] = Escape::Gt;
  t.at[0xC2] = Escape::Lead;
  return t;
}

constexpr EscapeTable make_attribute_table() {
  EscapeTable t;
  t.at[static_cast<unsigned char>('"')] = Escape::Quot;
  t.at[static_cast<unsigned char>('&')] = Escape::Amp;
  t.at[static_cast<unsigned char>('<')] = Escape::Lt;
  return t;
}

constexpr EscapeTable kTextTable = make_text_table();
constexpr EscapeTable kAttributeTable = make_attribute_table();
constexpr EscapeTable kRawTable = {};

std::string_view replacement(Escape e) {
  switch (e) {
    case Escape::Amp: return "&amp;";
    case Escape::Lt: return "&lt;";
    case Escape::Gt: return "&gt;";
    case Escape::Quot: return "&quot;";
    case Escape::Lead: return "&nbsp;";
    case Escape::None: break;
  }
  return {};
}

// The byte classes, with the ASCII bytes each escapes (for the bulk scans).
template <const EscapeTable& T, unsigned char... B>
struct ByteClass {
  static constexpr const EscapeTable& table = T;
  static constexpr bool escapes_nbsp = T.at[0xC2] == Escape::Lead;
#if defined(__SSE2__)
  // Bit i set when byte i of v is one of B; with `high`, also when it is
  // 0x80 or above.
  template <bool high>
  static unsigned mask(__m128i v) {
    __m128i hit = high ? v : _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(B))))), ...);
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
  }
#endif
};
using TextBytes = ByteClass<kTextTable, '&', '<', '>'>;
using AttributeBytes = ByteClass<kAttributeTable, '"', '&', '<'>;
using RawBytes = ByteClass<kRawTable>;

// ---------------------------------------------------------------------------
// Output into a std::string, as UTF-8.

#if defined(__SSE2__)
// The next byte of [p, end) that Bytes escapes (0xC2 counts for text), or end.
template <class Bytes>
const char* find_escape(const char* p, const char* end) {
  for (; end - p >= 16; p += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned m = Bytes::template mask<false>(v);
    if constexpr (Bytes::escapes_nbsp) m |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xC2)))));
    if (m) return p + std::countr_zero(m);
  }
  while (p < end && Bytes::table.at[static_cast<unsigned char>(*p)] == Escape::None) ++p;
  return p;
}
#else
template <class Bytes>
const char* find_escape(const char* p, const char* end) {
  while (p < end && Bytes::table.at[static_cast<unsigned char>(*p)] == Escape::None) ++p;
  return p;
}
#endif

class Utf8Out {
 public:
  static constexpr bool kCounting = false;
  explicit Utf8Out(std::string& s) : s_(s) {}
  void ascii(char c) { s_.push_back(c); }
  void ascii(std::string_view v) { s_.append(v); }
  void reserve(std::size_t n) { s_.reserve(s_.size() + n); }

  template <class Bytes>
  void data(std::string_view v) {
    if constexpr (std::is_same_v<Bytes, RawBytes>) {
      s_.append(v);
    } else {
      const char* p = v.data();
      const char* const end = p + v.size();
      const char* run = p;
      while (p < end) {
        p = find_escape<Bytes>(p, end);
        if (p == end) break;
        Escape e = Bytes::table.at[static_cast<unsigned char>(*p)];
        std::size_t width = 1;
        if (e == Escape::Lead) {
          if (end - p < 2 || static_cast<unsigned char>(p[1]) != 0xA0) {
            ++p;  // 0xC2 leading some other character
            continue;
          }
          width = 2;
        }
        s_.append(run, static_cast<std::size_t>(p - run));
        s_.append(replacement(e));
        p += width;
        run = p;
      }
      s_.append(run, static_cast<std::size_t>(end - run));
    }
  }

  void start_tag(std::string_view name, std::span<const Attribute> attrs) {
    s_.push_back('<');
    s_.append(name);
    for (const Attribute& a : attrs) {
      s_.push_back(' ');
      s_.append(a.name());
      s_.append("=\"");
      data<AttributeBytes>(a.value());
      s_.push_back('"');
    }
    s_.push_back('>');
  }
  void end_tag(std::string_view name) {
    s_.append("</");
    s_.append(name);
    s_.push_back('>');
  }

  struct Mark {
    std::size_t size;
  };
  Mark mark() const { return {s_.size()}; }
  void rollback(Mark m) { s_.resize(m.size); }

 private:
  std::string& s_;
};

// ---------------------------------------------------------------------------
// Output into a UnitBuffer: stored UTF-8 becomes Latin-1 or UTF-16 units.

#if defined(__SSE2__)
// Sixteen bytes of v as units at dst.
inline void store16(unsigned char* dst, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v); }
inline void store16(char16_t* dst, __m128i v) {
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi8(v, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8), _mm_unpackhi_epi8(v, zero));
}
#endif

// Copies the leading run of ASCII bytes of [p, end) that Bytes does not
// escape to dst, one unit per byte, and returns its length. It may store
// up to sixteen units past the run (the buffer's slack). Every string it is
// given lives in a store's string arena, which keeps sixteen readable bytes
// past each chunk: a string shorter than sixteen bytes is read with one
// load that may reach past its end, and only its own bytes are looked at.
template <class Bytes, class Unit>
std::size_t copy_plain(const unsigned char* p, const unsigned char* end, Unit* dst) {
  const std::size_t n = static_cast<std::size_t>(end - p);
#if defined(__SSE2__)
  static_assert(StringArena::kReadPadding >= 16);
  if (n == 0) return 0;
  if (n < 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    store16(dst, v);
    unsigned m = Bytes::template mask<true>(v) & ((1u << n) - 1);
    return m ? std::countr_zero(m) : n;
  }
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    store16(dst + i, v);
    if (unsigned m = Bytes::template mask<true>(v)) return i + std::countr_zero(m);
  }
  if (i == n) return n;
  // The last sixteen bytes; the first 16 - (n - i) of them were plain.
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
  store16(dst + n - 16, v);
  unsigned m = Bytes::template mask<true>(v) >> (16 - (n - i));
  return m ? i + std::countr_zero(m) : n;
#else
  std::size_t i = 0;
  for (; i < n && p[i] < 0x80 && Bytes::table.at[p[i]] == Escape::None; ++i) dst[i] = p[i];
  return i;
#endif
}

// Writes [p, end) into b in the form of Unit, which must be b's form. In
// the one-byte form it stops at the first character above U+00FF and
// returns where that character starts; otherwise it returns end.
template <class Bytes, class Unit>
const unsigned char* write_units(UnitBuffer& b, const unsigned char* p, const unsigned char* const end) {
  b.reserve(static_cast<std::size_t>(end - p));
  auto base = [&b] {
    if constexpr (sizeof(Unit) == 1) return b.narrow_data();
    else return b.wide_data();
  };
  Unit* out = base();
  std::size_t at = b.size();
  while (p < end) {
    std::size_t k = copy_plain<Bytes>(p, end, out + at);
    p += k;
    at += k;
    if (p == end) break;
    std::size_t len = 1;
    char32_t cp = *p < 0x80 ? *p : decode_utf8(p, end, &len);
    Escape e = cp < 0x80 ? Bytes::table.at[cp] : Escape::None;
    if (Bytes::escapes_nbsp && cp == 0xA0) e = Escape::Lead;
    if (e != Escape::None) {
      // An escape writes more units than it reads bytes: room for it and
      // for the rest.
      std::string_view r = replacement(e);
      b.set_size(at);
      b.reserve(r.size() + static_cast<std::size_t>(end - p));
      out = base();
      for (char c : r) out[at++] = static_cast<unsigned char>(c);
    } else if constexpr (sizeof(Unit) == 1) {
      if (cp > 0xFF) break;
      out[at++] = static_cast<unsigned char>(cp);
    } else if (cp >= 0x10000) {
      cp -= 0x10000;
      out[at++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      out[at++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out[at++] = static_cast<char16_t>(cp);
    }
    p += len;
  }
  b.set_size(at);
  return p;
}

class UnitOut {
 public:
  static constexpr bool kCounting = false;
  explicit UnitOut(UnitBuffer& b) : b_(b) {}
  void ascii(char c) { b_.append_ascii(c); }
  void ascii(std::string_view v) { b_.append_ascii(v.data(), v.size()); }
  void reserve(std::size_t n) { b_.expect(n); }

  template <class Bytes>
  void data(std::string_view v) {
    auto p = reinterpret_cast<const unsigned char*>(v.data());
    const auto end = p + v.size();
    if (!b_.two_byte()) {
      p = write_units<Bytes, unsigned char>(b_, p, end);
      if (p == end) return;
      b_.widen();
    }
    write_units<Bytes, char16_t>(b_, p, end);
  }

  // A start tag is written as pieces: 0 is "<" and the name, 1 + 2i the
  // blank, name and `="` of attribute i, 2 + 2i its value and closing
  // quote. Runs of pieces that are plain ASCII go straight in with one
  // room check each; any other piece takes the general path, after which
  // the run continues in whatever form the buffer then has.
  void start_tag(std::string_view name, std::span<const Attribute> attrs) {
    const std::size_t pieces = 1 + 2 * attrs.size();
    for (std::size_t k = 0; k <= pieces;) {
      k = b_.two_byte() ? tag_run<char16_t>(name, attrs, k) : tag_run<unsigned char>(name, attrs, k);
    }
  }

  void end_tag(std::string_view name) {
    if (b_.two_byte() ? end_tag_in<char16_t>(name) : end_tag_in<unsigned char>(name)) return;
    ascii("</");
    data<RawBytes>(name);
    ascii('>');
  }

  struct Mark {
    std::size_t size;
    bool two_byte;
  };
  Mark mark() const { return {b_.size(), b_.two_byte()}; }
  void rollback(Mark m) { b_.truncate(m.size, m.two_byte); }

 private:
  // The buffer's units, its size and how far it may be written before the
  // slack, kept in locals by the runs below.
  template <class Unit>
  struct Cursor {
    Unit* base;
    std::size_t at;
    std::size_t limit;
  };
  template <class Unit>
  Cursor<Unit> cursor() {
    Unit* base;
    if constexpr (sizeof(Unit) == 1) base = b_.narrow_data();
    else base = b_.wide_data();
    const std::size_t units = b_.capacity_bytes() / sizeof(Unit);
    return {base, b_.size(), units > UnitBuffer::kSlackUnits ? units - UnitBuffer::kSlackUnits : 0};
  }
  template <class Unit>
  void room(Cursor<Unit>& c, std::size_t n) {
    if (c.at + n <= c.limit) return;
    b_.set_size(c.at);
    b_.reserve(n);
    c = cursor<Unit>();
  }

  // Writes pieces k, k+1, ... and the closing ">" in the form of Unit (the
  // buffer's form on entry); returns the piece to go on with, or one past
  // the last piece when the tag is done.
  template <class Unit>
  std::size_t tag_run(std::string_view name, std::span<const Attribute> attrs, std::size_t k) {
    const std::size_t pieces = 1 + 2 * attrs.size();
    Cursor<Unit> c = cursor<Unit>();
    for (; k < pieces; ++k) {
      const bool value = k != 0 && k % 2 == 0;
      const std::string_view s = k == 0 ? name : value ? attrs[(k - 2) / 2].value() : attrs[(k - 1) / 2].name();
      const auto p = reinterpret_cast<const unsigned char*>(s.data());
      room(c, s.size() + 3);
      if (k == 0) c.base[c.at++] = '<';
      else if (!value) c.base[c.at++] = ' ';
      const std::size_t n = value ? copy_plain<AttributeBytes>(p, p + s.size(), c.base + c.at)
                                  : copy_plain<RawBytes>(p, p + s.size(), c.base + c.at);
      if (n != s.size()) {
        b_.set_size(c.at);
        if (value) {
          data<AttributeBytes>(s);
          ascii('"');
        } else {
          data<RawBytes>(s);
          if (k != 0) ascii("=\"");
        }
        return k + 1;
      }
      c.at += n;
      if (value) {
        c.base[c.at++] = '"';
      } else if (k != 0) {
        c.base[c.at++] = '=';
        c.base[c.at++] = '"';
      }
    }
    room(c, 1);
    c.base[c.at++] = '>';
    b_.set_size(c.at);
    return pieces + 1;
  }

  // "</", the name and ">" when the name is plain ASCII; false (nothing
  // written) otherwise.
  template <class Unit>
  bool end_tag_in(std::string_view name) {
    Cursor<Unit> c = cursor<Unit>();
    room(c, name.size() + 3);
    const auto p = reinterpret_cast<const unsigned char*>(name.data());
    if (copy_plain<RawBytes>(p, p + name.size(), c.base + c.at + 2) != name.size()) return false;
    c.base[c.at] = '<';
    c.base[c.at + 1] = '/';
    c.at += 2 + name.size();
    c.base[c.at++] = '>';
    b_.set_size(c.at);
    return true;
  }

  UnitBuffer& b_;
};

// ---------------------------------------------------------------------------
// Lengths without output: what a UnitOut would hold, in units, for results
// that may be too long to hand over at all.

// Units of [p, end) as UnitOut writes it under the byte class Bytes.
template <class Bytes>
std::size_t count_units(const unsigned char* p, const unsigned char* const end) {
  std::size_t n = 0;
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
#if defined(__SSE2__)
      // Sixteen plain ASCII bytes at a time.
      while (end - p >= 16 && !Bytes::template mask<true>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)))) {
        n += 16;
        p += 16;
      }
      if (p == end || *p >= 0x80) continue;
#endif
      const Escape e = Bytes::table.at[*p];
      n += e == Escape::None ? 1 : replacement(e).size();
      ++p;
      continue;
    }
#if defined(__SSE2__)
    // Blocks of two-byte characters (eight in sixteen bytes) or three-byte
    // ones (five in fifteen), well formed, with leads that need no further
    // check.
    bool blocks = false;
    while (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i x = _mm_xor_si128(v, _mm_set1_epi8(static_cast<char>(0x80)));  // 0x80..0xFF as 0..0x7F
      const auto in = [&](int lo, int hi) {
        return static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>(lo - 1))),
                          _mm_cmplt_epi8(x, _mm_set1_epi8(static_cast<char>(hi + 1))))));
      };
      const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
      const unsigned cont = in(0x00, 0x3F) & high;  // 0x80..0xBF
      // Two-byte leads 0xC2 (0xC3 when U+00A0 is escaped) to 0xDF.
      if (cont == 0xAAAA && (in(Bytes::escapes_nbsp ? 0x43 : 0x42, 0x5F) & 0x5555) == 0x5555) {
        n += 8;
        p += 16;
        blocks = true;
        continue;
      }
      // Three-byte leads 0xE1 to 0xEC, 0xEE and 0xEF.
      if ((cont & 0x7FFF) == (0x7FFF & ~0x1249u) && ((in(0x61, 0x6C) | in(0x6E, 0x6F)) & 0x1249) == 0x1249) {
        n += 5;
        p += 15;
        blocks = true;
        continue;
      }
      break;
    }
    if (blocks) continue;
#endif
    // The well-formed two- and three-byte forms that need no further check
    // (no overlong form, no surrogate); the rest as decode_utf8 reads them.
    const std::ptrdiff_t left = end - p;
    if (c >= 0xC2 && c <= 0xDF && left >= 2 && (p[1] & 0xC0) == 0x80) {
      n += Bytes::escapes_nbsp && c == 0xC2 && p[1] == 0xA0 ? replacement(Escape::Lead).size() : 1;
      p += 2;
      continue;
    }
    if (((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) && left >= 3 && (p[1] & 0xC0) == 0x80 &&
        (p[2] & 0xC0) == 0x80) {
      ++n;
      p += 3;
      continue;
    }
    std::size_t len = 1;
    n += decode_utf8(p, end, &len) >= 0x10000 ? 2 : 1;
    p += len;
  }
  return n;
}

// Counts exactly what UnitOut would write (Exact), or a bound at least that
// large from string sizes alone: every byte of escaped data as six units,
// the longest escape, and raw bytes as one unit, at least what they decode
// to.
template <bool Exact>
class CountOut {
 public:
  static constexpr bool kCounting = true;
  void ascii(char) { ++n_; }
  void ascii(std::string_view v) { n_ += v.size(); }
  void reserve(std::size_t) {}

  template <class Bytes>
  void data(std::string_view v) {
    if constexpr (Exact) {
      const auto p = reinterpret_cast<const unsigned char*>(v.data());
      n_ += count_units<Bytes>(p, p + v.size());
    } else {
      n_ += std::is_same_v<Bytes, RawBytes> ? v.size() : 6 * v.size();
    }
  }
  void start_tag(std::string_view name, std::span<const Attribute> attrs) {
    ascii('<');
    data<RawBytes>(name);
    for (const Attribute& a : attrs) {
      ascii(' ');
      data<RawBytes>(a.name());
      ascii("=\"");
      data<AttributeBytes>(a.value());
      ascii('"');
    }
    ascii('>');
  }
  void end_tag(std::string_view name) {
    ascii("</");
    data<RawBytes>(name);
    ascii('>');
  }

  struct Mark {
    std::size_t n;
  };
  Mark mark() const { return {n_}; }
  void rollback(Mark m) { n_ = m.n; }
  std::size_t units() const { return n_; }

 private:
  std::size_t n_ = 0;
};

// ---------------------------------------------------------------------------
// Element names with their own rules.

// The fourteen void names: a start tag only, whatever the store holds.
bool is_void_name(std::string_view n) {
  switch (n.size()) {
    case 2: return n == "br" || n == "hr";
    case 3: return n == "col" || n == "img" || n == "wbr";
    case 4: return n == "area" || n == "base" || n == "link" || n == "meta";
    case 5: return n == "embed" || n == "input" || n == "param" || n == "track";
    case 6: return n == "source";
    default: return false;
  }
}

// Elements whose text the parser reads as raw text (script data, RAWTEXT,
// PLAINTEXT; noscript because documents are parsed with scripting enabled).
// Their text is written unescaped, as the HTML standard's serialization
// algorithm does, so that a serialized document parses back to the same
// script and style text.
bool is_raw_text_name(std::string_view n) {
  switch (n.size()) {
    case 3: return n == "xmp";
    case 5: return n == "style";
    case 6: return n == "script" || n == "iframe";
    case 7: return n == "noembed";
    case 8: return n == "noframes" || n == "noscript";
    case 9: return n == "plaintext";
    default: return false;
  }
}

enum class NameRule : std::uint8_t { Unknown, Normal, Void, RawText };

NameRule rule_for(std::string_view name) {
  if (is_void_name(name)) return NameRule::Void;
  if (is_raw_text_name(name)) return NameRule::RawText;
  return NameRule::Normal;
}

// ---------------------------------------------------------------------------
// The walk.

template <class Out>
class Writer {
 public:
  Writer(const DocumentStore& store, Out& out) : store_(store), out_(out), walk_(store) {}

  // Writes `start` itself, or (children_only) the children of its own child
  // list. `start` must be live.
  StoreResult<void> run(Slot start, bool children_only) {
    Slot cur = start;
    if (children_only) {
      cur = store_.node(start).first_child;
      if (cur == kNoSlot) return {};
      if (!store_.is_live_slot(cur)) return Err{InvalidNode{node_id(cur)}};
      const bool element = store_.is_element(start);
      const std::uint32_t atom = element ? store_.element_name_atom(start) : 0;
      open_.push_back({start, atom, element, element && name(atom).rule == NameRule::RawText, false});
    }
    for (;;) {
      // Write cur; when it has children to write, descend into them.
      Slot first = kNoSlot;
      Open entry{};
      switch (store_.kind(cur)) {
        case NodeKind::Document:
        case NodeKind::DocumentFragment:
          first = store_.node(cur).first_child;
          entry = {cur, 0, false, false, false};
          break;
        case NodeKind::DocumentType: write_doctype(cur); break;
        case NodeKind::Comment:
          out_.ascii("<!--");
          out_.template data<RawBytes>(store_.character_data(cur));
          out_.ascii("-->");
          break;
        case NodeKind::Text:
          if (open_.empty() ? has_raw_text_parent(cur) : open_.back().raw_text) {
            out_.template data<RawBytes>(store_.character_data(cur));
          } else {
            out_.template data<TextBytes>(store_.character_data(cur));
          }
          break;
        case NodeKind::Element: {
          const std::uint32_t atom = store_.element_name_atom(cur);
          const NameInfo& info = name(atom);
          out_.start_tag(info.name, store_.attributes(cur));
          if (info.rule == NameRule::Void) break;
          Slot source = cur;
          Slot content = store_.template_content(cur);
          if (content != kNoSlot) {
            if (!store_.is_live_slot(content)) return Err{InvalidNode{node_id(content)}};
            source = content;
          }
          first = store_.node(source).first_child;
          if (first == kNoSlot) {
            out_.end_tag(info.name);
            break;
          }
          // A template placed inside its own contents would be written
          // forever; the store's ancestor check does not see through the
          // contents link, so the walk refuses the cycle itself.
          if (content != kNoSlot && !open_templates_.insert(cur).second) return Err{HierarchyRequest{}};
          entry = {cur, atom, true, content == kNoSlot && info.rule == NameRule::RawText, content != kNoSlot};
          break;
        }
      }
      if (first != kNoSlot) {
        if (!walk_.follow(first)) return Err{InvalidNode{node_id(first)}};
        open_.push_back(entry);
        cur = first;
        continue;
      }
      // cur is done: move to its next sibling, closing finished parents.
      for (;;) {
        if (open_.empty()) return {};
        Slot next = store_.node(cur).next_sibling;
        if (next != kNoSlot) {
          if (!walk_.follow(next)) return Err{InvalidNode{node_id(next)}};
          cur = next;
          break;
        }
        const Open done = open_.back();
        open_.pop_back();
        cur = done.slot;
        if (children_only && open_.empty()) return {};
        if (done.element) {
          out_.end_tag(name(done.atom).name);
          if (done.template_contents) open_templates_.erase(cur);
        }
      }
    }
  }

 private:
  // A container whose children are being written.
  struct Open {
    Slot slot;
    std::uint32_t atom;      // the element's name
    bool element;
    bool raw_text;           // its children's text is written unescaped
    bool template_contents;  // the children are those of its template contents
  };

  // An element name and its rule, looked up once per name and call.
  struct NameInfo {
    std::string_view name;
    NameRule rule = NameRule::Unknown;
  };
  const NameInfo& name(std::uint32_t atom) {
    if (atom >= names_.size()) names_.resize(store_.atoms.size());
    NameInfo& n = names_[atom];
    if (n.rule == NameRule::Unknown) {
      n.name = store_.atom_name(atom);
      n.rule = rule_for(n.name);
    }
    return n;
  }

  // For a text node written on its own (no container open).
  bool has_raw_text_parent(Slot text) {
    Slot p = store_.node(text).parent;
    return p != kNoSlot && store_.is_live_slot(p) && store_.is_element(p) &&
           name(store_.element_name_atom(p)).rule == NameRule::RawText;
  }

  void write_doctype(Slot s) {
    const DoctypeRecord& d = store_.doctype(s);
    out_.ascii("<!DOCTYPE ");
    out_.template data<RawBytes>(d.name.view());
    if (d.public_id.size) {
      out_.ascii(" PUBLIC \"");
      out_.template data<RawBytes>(d.public_id.view());
      out_.ascii('"');
      if (d.system_id.size) {
        out_.ascii(" \"");
        out_.template data<RawBytes>(d.system_id.view());
        out_.ascii('"');
      }
    } else if (d.system_id.size) {
      out_.ascii(" SYSTEM \"");
      out_.template data<RawBytes>(d.system_id.view());
      out_.ascii('"');
    }
    out_.ascii('>');
  }

  const DocumentStore& store_;
  Out& out_;
  // Records damaged into a cycle would be written forever: every link
  // followed goes through this guard.
  LinkWalk walk_;
  // Containers whose children are being written, innermost last.
  std::vector<Open> open_;
  // Template elements among them whose contents are being written.
  std::unordered_set<Slot> open_templates_;
  std::vector<NameInfo> names_;
};

// A size to reserve for writing the whole document at once: the character
// data and attributes of every node (detached ones too), plus room for
// tags, quoting and a few escapes. Smaller subtrees grow the buffer as they
// go. The result's block is about this size for as long as its string
// lives, so the sizes are summed rather than taken from the arena, which
// also holds spare capacity and replaced strings.
std::size_t whole_document_estimate(const DocumentStore& store) {
  std::size_t n = 0;
  for (const StrRef& t : store.texts) n += t.size;
  for (const Attribute& a : store.attrs) n += a.name_ref.size + a.value_ref.size + 4;
  n += store.elements.size() * 16 + store.nodes.size();
  return n + n / 16;
}

template <class Out>
StoreResult<void> write(const DocumentStore& store, NodeId node, Out& out, bool children_only) {
  if (!store.is_live(node)) return Err{InvalidNode{node}};
  const Slot s = static_cast<Slot>(node.index);
  const auto mark = out.mark();
  if constexpr (!Out::kCounting) {
    if (node == store.document || node == store.document_element) out.reserve(whole_document_estimate(store));
  }
  Writer<Out> writer(store, out);
  auto r = writer.run(s, children_only);
  if (!r.ok()) out.rollback(mark);
  return r;
}

template <class Out>
StoreResult<void> write_text_content(const DocumentStore& store, NodeId node, Out& out) {
  if (!store.is_live(node)) return Err{InvalidNode{node}};
  const Slot root = static_cast<Slot>(node.index);
  switch (store.kind(root)) {
    case NodeKind::Text: out.template data<RawBytes>(store.character_data(root)); return {};
    case NodeKind::Comment:
    case NodeKind::DocumentType: return {};
    default: break;
  }
  const auto mark = out.mark();
  auto fail = [&](Slot bad) -> StoreResult<void> {
    out.rollback(mark);
    return Err{InvalidNode{node_id(bad)}};
  };
  // Pre-order over child links, climbing back by parent links; template
  // contents are not children, so they are never entered.
  Slot cur = store.node(root).first_child;
  LinkWalk walk(store);
  while (cur != kNoSlot) {
    if (!walk.follow(cur)) return fail(cur);
    const NodeRecord& n = store.node(cur);
    const NodeKind kind = store.kind(cur);
    if (kind == NodeKind::Text) {
      out.template data<RawBytes>(store.character_data(cur));
    } else if (is_container_kind(kind) && n.first_child != kNoSlot) {
      cur = n.first_child;
      continue;
    }
    // Next sibling, or the next sibling of the nearest ancestor below root.
    while (cur != root) {
      Slot next = store.node(cur).next_sibling;
      if (next != kNoSlot) {
        cur = next;
        break;
      }
      cur = store.node(cur).parent;
      if (cur == kNoSlot || !walk.follow(cur)) return fail(cur);
    }
    if (cur == root) break;
  }
  return {};
}

}  // namespace

StoreResult<void> serialize_node_into(const DocumentStore& store, NodeId node, std::string& out) {
  Utf8Out o(out);
  return write(store, node, o, false);
}

StoreResult<std::string> serialize_children(const DocumentStore& store, NodeId node) {
  std::string out;
  Utf8Out o(out);
  auto r = write(store, node, o, true);
  if (!r.ok()) return Err{r.error()};
  return out;
}

StoreResult<void> text_content_into(const DocumentStore& store, NodeId node, std::string& out) {
  Utf8Out o(out);
  return write_text_content(store, node, o);
}

StoreResult<void> serialize_node_into(const DocumentStore& store, NodeId node, UnitBuffer& out) {
  UnitOut o(out);
  return write(store, node, o, false);
}

StoreResult<void> serialize_children_into(const DocumentStore& store, NodeId node, UnitBuffer& out) {
  UnitOut o(out);
  return write(store, node, o, true);
}

StoreResult<void> text_content_into(const DocumentStore& store, NodeId node, UnitBuffer& out) {
  UnitOut o(out);
  return write_text_content(store, node, o);
}

namespace {

// A size bound first (a walk over string sizes), and the exact count (a
// scan of the bytes) only when the bound passes the limit.
template <class Walk>
std::optional<std::size_t> units_over(std::size_t limit, Walk&& walk) {
  CountOut<false> bound;
  if (!walk(bound).ok() || bound.units() <= limit) return std::nullopt;
  CountOut<true> exact;
  if (!walk(exact).ok() || exact.units() <= limit) return std::nullopt;
  return exact.units();
}

}  // namespace

std::optional<std::size_t> text_content_units_over(const DocumentStore& store, NodeId node, std::size_t limit) {
  // Text content holds at most one unit per byte of text, and every text
  // lives in the string arena.
  if (store.strings.bytes_reserved() <= limit) return std::nullopt;
  return units_over(limit, [&](auto& out) { return write_text_content(store, node, out); });
}

std::optional<std::size_t> serialization_units_over(const DocumentStore& store, NodeId node, bool children_only,
                                                    std::size_t limit) {
  // Strings become at most six units a byte (an escaped quotation mark);
  // each node adds its tags. Past that rough test, the walks decide. (Many
  // elements with one long name get past it, and are refused late.)
  if (6 * store.strings.bytes_reserved() + 64 * store.slot_count() <= limit) return std::nullopt;
  return units_over(limit, [&](auto& out) { return write(store, node, out, children_only); });
}

}  // namespace nc::serializer
