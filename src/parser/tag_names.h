// Interned tag names: every element name the tree builder's rules mention,
// as an enum, with a lookup from a lowercase name. The insertion modes switch
// on TagId; names outside the list are TagId::Unknown.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace nc::parser {

// One line per known name: enumerator, spelling (lowercase, as the
// tokenizer emits it).
#define NC_PARSER_TAG_LIST(X)                                                  \
  X(A, "a") X(Address, "address") X(AnnotationXml, "annotation-xml")           \
  X(Applet, "applet") X(Area, "area") X(Article, "article") X(Aside, "aside")  \
  X(B, "b") X(Base, "base") X(Basefont, "basefont") X(Bgsound, "bgsound")      \
  X(Big, "big") X(Blockquote, "blockquote") X(Body, "body") X(Br, "br")        \
  X(Button, "button") X(Caption, "caption") X(Center, "center")                \
  X(Code, "code") X(Col, "col") X(Colgroup, "colgroup") X(Dd, "dd")            \
  X(Desc, "desc") X(Details, "details") X(Dialog, "dialog") X(Dir, "dir")      \
  X(Div, "div") X(Dl, "dl") X(Dt, "dt") X(Em, "em") X(Embed, "embed")          \
  X(Fieldset, "fieldset") X(Figcaption, "figcaption") X(Figure, "figure")      \
  X(Font, "font") X(Footer, "footer") X(ForeignObject, "foreignobject")        \
  X(Form, "form") X(Frame, "frame") X(Frameset, "frameset") X(H1, "h1")        \
  X(H2, "h2") X(H3, "h3") X(H4, "h4") X(H5, "h5") X(H6, "h6")                  \
  X(Head, "head") X(Header, "header") X(Hgroup, "hgroup") X(Hr, "hr")          \
  X(Html, "html") X(I, "i") X(Iframe, "iframe") X(Image, "image")              \
  X(Img, "img") X(Input, "input") X(Keygen, "keygen") X(Li, "li")              \
  X(Link, "link") X(Listing, "listing") X(Main, "main")                        \
  X(Malignmark, "malignmark") X(Marquee, "marquee") X(Math, "math")            \
  X(Menu, "menu") X(Meta, "meta") X(Mglyph, "mglyph") X(Mi, "mi")              \
  X(Mn, "mn") X(Mo, "mo") X(Ms, "ms") X(Mtext, "mtext") X(Nav, "nav")          \
  X(Nobr, "nobr") X(Noembed, "noembed") X(Noframes, "noframes")                \
  X(Noscript, "noscript") X(Object, "object") X(Ol, "ol")                      \
  X(Optgroup, "optgroup") X(Option, "option") X(P, "p") X(Param, "param")      \
  X(Plaintext, "plaintext") X(Pre, "pre") X(Rb, "rb") X(Rp, "rp")              \
  X(Rt, "rt") X(Rtc, "rtc") X(Ruby, "ruby") X(S, "s") X(Script, "script")      \
  X(Search, "search") X(Section, "section") X(Select, "select")                \
  X(Small, "small") X(Source, "source") X(Span, "span") X(Strike, "strike")    \
  X(Strong, "strong") X(Style, "style") X(Sub, "sub") X(Summary, "summary")    \
  X(Sup, "sup") X(Svg, "svg") X(Table, "table") X(Tbody, "tbody")              \
  X(Td, "td") X(Template, "template") X(Textarea, "textarea")                  \
  X(Tfoot, "tfoot") X(Th, "th") X(Thead, "thead") X(Title, "title")            \
  X(Tr, "tr") X(Track, "track") X(Tt, "tt") X(U, "u") X(Ul, "ul")              \
  X(Var, "var") X(Wbr, "wbr") X(Xmp, "xmp")                                    \
  /* Names no rule mentions, listed so that common pages rarely need the    \
     per-parse table of other names. */                                     \
  X(Abbr, "abbr") X(Audio, "audio") X(Canvas, "canvas") X(Circle, "circle")   \
  X(Cite, "cite") X(Defs, "defs") X(Del, "del") X(G, "g") X(Ins, "ins")       \
  X(Kbd, "kbd") X(Label, "label") X(Legend, "legend") X(Line, "line")         \
  X(Map, "map") X(Mark, "mark") X(Path, "path") X(Picture, "picture")         \
  X(Polygon, "polygon") X(Q, "q") X(Rect, "rect") X(Slot, "slot")             \
  X(Stop, "stop") X(Symbol, "symbol") X(Time, "time") X(Use, "use")           \
  X(Video, "video")

enum class TagId : std::uint16_t {
  Unknown,
#define NC_PARSER_TAG_ENUM(id, spelling) id,
  NC_PARSER_TAG_LIST(NC_PARSER_TAG_ENUM)
#undef NC_PARSER_TAG_ENUM
  Count
};

inline constexpr std::uint32_t kTagIdCount = static_cast<std::uint32_t>(TagId::Count);

namespace tag_lookup {

// A perfect hash from spelling to TagId, built at compile time. A name is
// read as two words that together hold all of its bytes (for n <= 3: bytes
// 0, n/2 and n-1; for 4..8: the first and the last four; for 9..16: the
// first and the last eight), so that with the length they identify it
// exactly. Every known name has a slot of its own: a lookup is one hash,
// one slot, and a comparison with the one name that slot can hold. The
// slots are bytes (4 KB), the names' words are read only for that name.
inline constexpr std::size_t kSlotBits = 12;
inline constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
static_assert(kTagIdCount <= 256);

// The longest known name is "annotation-xml" (14 bytes).
inline constexpr std::size_t kMaxLength = 16;

struct Words {
  std::uint64_t a = 0, b = 0;
};

constexpr std::uint64_t bytes_at(const char* p, std::size_t n) {
  std::uint64_t w = 0;
  for (std::size_t i = 0; i < n; ++i)
    w |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return w;
}

constexpr Words words_of(const char* p, std::size_t n) {
  if (n <= 3) {
    const auto at = [&](std::size_t i) {
      return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i]));
    };
    return {at(0) | at(n / 2) << 8 | at(n - 1) << 16, 0};
  }
  if (n <= 8) return {bytes_at(p, 4), bytes_at(p + n - 4, 4)};
  return {bytes_at(p, 8), bytes_at(p + n - 8, 8)};
}

// A name of up to three bytes is all in its first word: one multiply.
constexpr std::uint32_t hash_short(std::uint64_t a, std::size_t n, std::uint64_t mul) {
  return static_cast<std::uint32_t>((a + n) * mul >> (64 - kSlotBits));
}
constexpr std::uint32_t hash_long(Words w, std::size_t n, std::uint64_t mul) {
  const std::uint64_t h = ((w.a + n) * mul ^ w.b) * 0x9E3779B97F4A7C15ull;
  return static_cast<std::uint32_t>(h >> (64 - kSlotBits));
}
constexpr std::uint32_t hash_words(Words w, std::size_t n, std::uint64_t mul) {
  return n <= 3 ? hash_short(w.a, n, mul) : hash_long(w, n, mul);
}

struct Key {
  std::uint64_t a = 0, b = 0;
  std::uint64_t length = 0;  // 0 for TagId::Unknown, which no name matches
};

struct Table {
  std::uint64_t mul = 0;
  std::uint8_t slot[kSlots] = {};
  Key key[kTagIdCount] = {};
};

extern const Table kTable;

template <typename T>
T load(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace tag_lookup

// The TagId of a name that is already ASCII-lowercase; Unknown otherwise.
TagId lookup_tag(std::string_view lowercase_name);

// The same, inline where every tag of a page passes.
[[gnu::always_inline]] inline TagId lookup_tag_inline(std::string_view name) {
  using namespace tag_lookup;
  const std::size_t n = name.size();
  const char* p = name.data();
  if constexpr (std::endian::native != std::endian::little) {
    if (n == 0 || n > kMaxLength) return TagId::Unknown;
    const Words w = words_of(p, n);
    const std::uint8_t id = kTable.slot[hash_words(w, n, kTable.mul)];
    const Key& key = kTable.key[id];
    return key.a == w.a && key.b == w.b && key.length == n ? static_cast<TagId>(id)
                                                           : TagId::Unknown;
  }
  // Most tag names have one to three bytes: a key without a second word.
  // (Unsigned wrap-around sends n == 0 past every range below: nothing is
  // read for an empty name.)
  if (n - 1 < 3) {
    const std::uint64_t a = words_of(p, n).a;
    const std::uint8_t id = kTable.slot[hash_short(a, n, kTable.mul)];
    const Key& key = kTable.key[id];
    return key.a == a && key.length == n ? static_cast<TagId>(id) : TagId::Unknown;
  }
  Words w;
  if (n - 4 < 5) {
    w = {load<std::uint32_t>(p), load<std::uint32_t>(p + n - 4)};
  } else if (n - 9 < kMaxLength - 8) {
    w = {load<std::uint64_t>(p), load<std::uint64_t>(p + n - 8)};
  } else {
    return TagId::Unknown;
  }
  const std::uint8_t id = kTable.slot[hash_long(w, n, kTable.mul)];
  const Key& key = kTable.key[id];
  return key.a == w.a && key.b == w.b && key.length == n ? static_cast<TagId>(id)
                                                         : TagId::Unknown;
}


// The spelling of a known TagId ("" for Unknown).
std::string_view tag_name(TagId id);

}  // namespace nc::parser
