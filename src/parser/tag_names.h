// Interned tag names: every element name the tree builder's rules mention,
// as an enum, with a lookup from a lowercase name. The insertion modes switch
// on TagId; names outside the list are TagId::Unknown.
#pragma once

#include <cstdint>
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

// The TagId of a name that is already ASCII-lowercase; Unknown otherwise.
TagId lookup_tag(std::string_view lowercase_name);

// The spelling of a known TagId ("" for Unknown).
std::string_view tag_name(TagId id);

}  // namespace nc::parser
