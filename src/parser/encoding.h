// Documents as bytes: the WHATWG Encoding standard's encodings and labels,
// the byte order mark, the HTML standard's encoding sniffing (a transport
// charset, the prescan of the first bytes for a meta declaration, the meta
// rule the tree builder applies while parsing) and the decoders that turn
// bytes of the encodings decoded here into the tokenizer's input.
//
// Decoded text is written the way the tokenizer wants it when it is told
// its input is clean: well-formed UTF-8 with every CR LF pair and lone CR
// already turned into LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "parser/token.h"

namespace nc::parser {

// Every encoding of the Encoding standard, the single-byte ones together
// and in the order of their tables.
enum class Encoding : std::uint8_t {
  Utf8,
  // Single-byte encodings with a table of their upper 128 bytes.
  Ibm866,
  Iso8859_2,
  Iso8859_3,
  Iso8859_4,
  Iso8859_5,
  Iso8859_6,
  Iso8859_7,
  Iso8859_8,
  Iso8859_8I,
  Iso8859_10,
  Iso8859_13,
  Iso8859_14,
  Iso8859_15,
  Iso8859_16,
  Koi8R,
  Koi8U,
  Macintosh,
  Windows874,
  Windows1250,
  Windows1251,
  Windows1252,
  Windows1253,
  Windows1254,
  Windows1255,
  Windows1256,
  Windows1257,
  Windows1258,
  XMacCyrillic,
  // Legacy multi-byte encodings.
  Gbk,
  Gb18030,
  Big5,
  EucJp,
  Iso2022Jp,
  ShiftJis,
  EucKr,
  // The rest.
  Replacement,
  Utf16Be,
  Utf16Le,
  XUserDefined,
};

inline constexpr std::size_t kSingleByteTableCount =
    static_cast<std::size_t>(Encoding::XMacCyrillic) - static_cast<std::size_t>(Encoding::Ibm866) + 1;
// The code points of bytes 0x80 to 0xFF of each table encoding, in enum
// order; U+FFFD where a byte maps to nothing.
extern const char16_t kSingleByteTables[kSingleByteTableCount][128];

// The encoding's name as the Encoding standard writes it ("UTF-8",
// "windows-1252", "Shift_JIS").
std::string_view encoding_name(Encoding encoding);

// "Get an encoding": the label with ASCII whitespace trimmed, matched
// ASCII case-insensitively against the standard's labels.
std::optional<Encoding> encoding_for_label(std::string_view label);

// Whether the encoding is decoded here (every one but the legacy multi-byte
// encodings, which the caller decodes with a decoder of its own).
bool decodes_here(Encoding encoding);

struct ByteOrderMark {
  Encoding encoding;  // UTF-8, UTF-16BE or UTF-16LE
  std::size_t length;
};
// The byte order mark the bytes start with, if any.
std::optional<ByteOrderMark> sniff_bom(std::string_view bytes);

// The charset parameter of a MIME type such as "text/html; charset=utf-8",
// parsed as the MIME Sniffing standard parses MIME types (quoted values,
// the first of repeated parameters); nothing when the type does not parse
// or has no charset.
std::optional<std::string> mime_type_charset(std::string_view mime_type);

// "The algorithm for extracting a character encoding from a meta element",
// given the value of its content attribute.
std::optional<Encoding> encoding_from_meta_content(std::string_view content);

// How many bytes the prescan looks at.
inline constexpr std::size_t kPrescanBytes = 1024;

// "Prescan a byte stream to determine its encoding" over the first
// kPrescanBytes bytes, with an XML declaration's encoding as the last
// resort. UTF-16 answers come back as UTF-8 and x-user-defined as
// windows-1252, as the standard says.
std::optional<Encoding> prescan_encoding(std::string_view bytes);

// Why a document is decoded with its encoding.
enum class EncodingSource : std::uint8_t { Bom, Override, Transport, Meta, Default };
std::string_view encoding_source_name(EncodingSource source);

struct SniffedEncoding {
  Encoding encoding;
  EncodingSource source;
  // Tentative: a meta element the parser meets may still change it.
  bool tentative;
};

struct SniffRequest {
  std::optional<Encoding> override_encoding;   // the caller's choice
  std::optional<Encoding> transport_encoding;  // e.g. an HTTP charset
  std::optional<Encoding> default_encoding;    // used when nothing else says
};

// The encoding sniffing algorithm for a document whose bytes are all here:
// byte order mark, override, transport, prescan, default (windows-1252
// when the caller gives none).
SniffedEncoding sniff_encoding(std::string_view bytes, const SniffRequest& request);

// What the tree builder's in-head rules see in a meta element's
// attributes: the encoding its charset attribute names, else the one its
// content attribute declares when http-equiv is "Content-Type".
std::optional<Encoding> meta_declared_encoding(std::span<const TokenAttribute> attributes);

// A tentative encoding watched while the document is parsed. The tree
// builder records the first meta element that declares an encoding; when
// that differs from the one in use, the document must be decoded again
// with it ("change the encoding") and the tree builder stops building.
struct EncodingWatch {
  Encoding current;
  std::optional<Encoding> declared;  // set once, adjusted as the standard says

  // The encoding to decode again with, when there is one.
  std::optional<Encoding> change() const {
    if (declared && *declared != current) return declared;
    return std::nullopt;
  }
  // Called by the tree builder for each meta element its in-head rules
  // insert. Returns true when the parse should stop (a change is due).
  bool see_meta(std::span<const TokenAttribute> attributes);
};

// Room decode_to_input may need for n bytes: three bytes of UTF-8 per
// input byte, and one U+FFFD more.
inline constexpr std::size_t decoded_capacity(std::size_t n) { return n * 3 + 3; }

// Writes the bytes decoded with the encoding (one of decodes_here other
// than UTF-8, whose bytes the tokenizer reads as they are) at out, in the
// tokenizer's clean input form, and returns the end of what it wrote;
// malformed sequences become U+FFFD as the standard's decoders say. A byte
// order mark is not removed here.
char* decode_to_input(std::string_view bytes, Encoding encoding, char* out);

}  // namespace nc::parser
