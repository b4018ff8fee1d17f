// Encoding labels, the byte order mark, MIME charsets, the meta content
// rule, the prescan, the order of the sniffing steps, the meta watch and
// the decoders.
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "parser/encoding.h"

using namespace nc::parser;
using namespace std::string_literals;

namespace {

std::string decode(std::string_view bytes, Encoding e) {
  std::string out(decoded_capacity(bytes.size()), '\0');
  char* end = decode_to_input(bytes, e, out.data());
  out.resize(static_cast<std::size_t>(end - out.data()));
  return out;
}

void labels() {
  CHECK(encoding_for_label("utf-8") == Encoding::Utf8);
  CHECK(encoding_for_label("  UTF8\t\n") == Encoding::Utf8);
  CHECK(encoding_for_label("Latin1") == Encoding::Windows1252);
  CHECK(encoding_for_label("us-ascii") == Encoding::Windows1252);
  CHECK(encoding_for_label("ISO-8859-9") == Encoding::Windows1254);
  CHECK(encoding_for_label("iso-8859-11") == Encoding::Windows874);
  CHECK(encoding_for_label("x-sjis") == Encoding::ShiftJis);
  CHECK(encoding_for_label("iso-2022-kr") == Encoding::Replacement);
  CHECK(encoding_for_label("utf-16") == Encoding::Utf16Le);
  CHECK(encoding_for_label("x-user-defined") == Encoding::XUserDefined);
  // Not labels: inner whitespace, other whitespace than ASCII's, empty.
  CHECK(!encoding_for_label("utf 8"));
  CHECK(!encoding_for_label("\xC2\xA0utf-8"));
  CHECK(!encoding_for_label(""));
  CHECK(!encoding_for_label("utf-7"));
  CHECK(encoding_name(Encoding::ShiftJis) == "Shift_JIS");
  CHECK(encoding_name(Encoding::Windows1252) == "windows-1252");
  CHECK(encoding_name(Encoding::XUserDefined) == "x-user-defined");
  // Every name is a label of its own encoding.
  for (int i = 0; i <= static_cast<int>(Encoding::XUserDefined); ++i) {
    const auto e = static_cast<Encoding>(i);
    CHECK(encoding_for_label(encoding_name(e)) == e);
  }
  CHECK(decodes_here(Encoding::Utf8) && decodes_here(Encoding::Windows1252) && decodes_here(Encoding::Utf16Be));
  CHECK(!decodes_here(Encoding::ShiftJis) && !decodes_here(Encoding::Gbk) && !decodes_here(Encoding::EucKr));
}

void byte_order_marks() {
  CHECK(sniff_bom("\xEF\xBB\xBFx")->encoding == Encoding::Utf8);
  CHECK(sniff_bom("\xEF\xBB\xBF")->length == 3);
  CHECK(sniff_bom("\xFE\xFF")->encoding == Encoding::Utf16Be);
  CHECK(sniff_bom("\xFF\xFE\x3C\x00")->encoding == Encoding::Utf16Le);
  CHECK(!sniff_bom("\xEF\xBB"));
  CHECK(!sniff_bom("<p>"));
  CHECK(!sniff_bom(""));
}

void mime_charsets() {
  CHECK(mime_type_charset("text/html; charset=Shift_JIS") == "Shift_JIS");
  CHECK(mime_type_charset("text/html;charset=\"utf-8\"") == "utf-8");
  CHECK(mime_type_charset(" text/html ;  CHARSET = utf-8") == std::nullopt);  // name "charset " is no token
  CHECK(mime_type_charset("text/html; CharSet=koi8-r ") == "koi8-r");
  CHECK(mime_type_charset("text/html; charset=\"a\\\"b\"") == "a\"b");
  CHECK(mime_type_charset("text/html; charset=\"utf-8") == "utf-8");  // an unclosed quote ends with the text
  // The first charset wins; one without a value is skipped.
  CHECK(mime_type_charset("text/html; charset=; charset=big5; charset=gbk") == "big5");
  CHECK(mime_type_charset("text/html; a=b; charset=gbk") == "gbk");
  CHECK(mime_type_charset("text/html") == std::nullopt);
  // Not MIME types at all.
  CHECK(mime_type_charset("charset=utf-8") == std::nullopt);
  CHECK(mime_type_charset("/html; charset=utf-8") == std::nullopt);
  CHECK(mime_type_charset("text/; charset=utf-8") == std::nullopt);
  CHECK(mime_type_charset("te xt/html; charset=utf-8") == std::nullopt);
}

void meta_content() {
  CHECK(encoding_from_meta_content("text/html; charset=iso8859-2") == Encoding::Iso8859_2);
  CHECK(encoding_from_meta_content("text/html;charset = 'koi8-r' x") == Encoding::Koi8R);
  CHECK(encoding_from_meta_content("CHARSET=\"big5\"") == Encoding::Big5);
  CHECK(encoding_from_meta_content("charset=gbk;x") == Encoding::Gbk);
  // A "charset" without '=' is passed over for the next one.
  CHECK(encoding_from_meta_content("charsetcharset=utf-8") == Encoding::Utf8);
  CHECK(encoding_from_meta_content("charset x; charset=utf-8") == Encoding::Utf8);
  CHECK(!encoding_from_meta_content("charset='utf-8"));
  CHECK(!encoding_from_meta_content("charset="));
  CHECK(!encoding_from_meta_content("text/html"));
  CHECK(!encoding_from_meta_content("charset=bogus"));
}

void prescan() {
  struct Case {
    std::string bytes;
    std::optional<Encoding> expected;
  };
  const std::vector<Case> cases = {
      {"<meta charset=koi8-r>", Encoding::Koi8R},
      {"<META CHARSET='KOI8-R'>", Encoding::Koi8R},
      {"<meta/charset=koi8-r>", Encoding::Koi8R},
      {"<meta http-equiv=content-type content='text/html; charset=koi8-r'>", Encoding::Koi8R},
      // content without the pragma, or the pragma after a charset named by
      // content: only a complete declaration counts.
      {"<meta content='text/html; charset=koi8-r'>", std::nullopt},
      // The first of two attributes of one name counts.
      {"<meta charset=koi8-r charset=big5>", Encoding::Koi8R},
      {"<meta http-equiv=x http-equiv=content-type content='charset=big5'>", std::nullopt},
      // A failed charset is not replaced by content.
      {"<meta charset=bogus http-equiv=content-type content='charset=big5'>", std::nullopt},
      // UTF-16 in a declaration means UTF-8; x-user-defined windows-1252.
      {"<meta charset=utf-16be>", Encoding::Utf8},
      {"<meta charset=x-user-defined>", Encoding::Windows1252},
      // Other tags' attributes, end tags, comments and <! <? are skipped.
      {"<a title='<meta charset=big5>'><meta charset=gbk>", Encoding::Gbk},
      {"</a title='<meta charset=big5>'><meta charset=gbk>", Encoding::Gbk},
      {"<!--<meta charset=big5>--><meta charset=gbk>", Encoding::Gbk},
      {"<!--><meta charset=gbk>", Encoding::Gbk},
      {"<!-x><meta charset=gbk>", Encoding::Gbk},
      {"<?php '<meta charset=big5>' ?><meta charset=gbk>", Encoding::Gbk},
      {"<!-- <meta charset=big5>", std::nullopt},
      // A tag cut off by the end of the bytes ends the prescan.
      {"<meta charset=gbk", std::nullopt},
      {"<meta charset='gbk'", std::nullopt},
      {"<a href='x", std::nullopt},
      // XML declarations: in UTF-16 at the very start, or with an encoding
      // when nothing else is found.
      {"<\0?\0x\0m\0l\0"s, Encoding::Utf16Le},
      {"\0<\0?\0x\0m\0l"s, Encoding::Utf16Be},
      {"<?xml version='1.0' encoding='koi8-r'?><p>", Encoding::Koi8R},
      {"<?xml version=\"1.0\" encoding = \"utf-16\"?>", Encoding::Utf8},
      {"<?xml version='1.0' encoding='koi8-r'?><meta charset=gbk>", Encoding::Gbk},
      {" <?xml version='1.0' encoding='koi8-r'?>", std::nullopt},
      {"<?xml encoding='ko i8'?>", std::nullopt},
  };
  for (const Case& c : cases) {
    if (prescan_encoding(c.bytes) != c.expected) {
      std::fprintf(stderr, "prescan of %s\n", c.bytes.c_str());
      CHECK(prescan_encoding(c.bytes) == c.expected);
    }
  }
  // Only the first kPrescanBytes bytes are looked at.
  std::string pad(kPrescanBytes - 21, ' ');
  CHECK(prescan_encoding(pad + "<meta charset=koi8-r>") == Encoding::Koi8R);
  CHECK(!prescan_encoding(pad + " <meta charset=koi8-r>"));
}

void sniffing_order() {
  const std::string meta = "<meta charset=koi8-r>";
  SniffRequest none;
  SniffRequest all{Encoding::Big5, Encoding::Gbk, Encoding::EucKr};
  SniffRequest transport{std::nullopt, Encoding::Gbk, Encoding::EucKr};
  SniffRequest fallback{std::nullopt, std::nullopt, Encoding::EucKr};
  auto same = [](SniffedEncoding s, Encoding e, EncodingSource src, bool tentative) {
    return s.encoding == e && s.source == src && s.tentative == tentative;
  };
  CHECK(same(sniff_encoding("\xFE\xFF" + meta, all), Encoding::Utf16Be, EncodingSource::Bom, false));
  CHECK(same(sniff_encoding(meta, all), Encoding::Big5, EncodingSource::Override, false));
  CHECK(same(sniff_encoding(meta, transport), Encoding::Gbk, EncodingSource::Transport, false));
  CHECK(same(sniff_encoding(meta, fallback), Encoding::Koi8R, EncodingSource::Meta, true));
  CHECK(same(sniff_encoding("<p>", fallback), Encoding::EucKr, EncodingSource::Default, true));
  CHECK(same(sniff_encoding("<p>", none), Encoding::Windows1252, EncodingSource::Default, true));
  CHECK(encoding_source_name(EncodingSource::Transport) == "transport");
}

void meta_watch() {
  auto attrs = [](std::vector<TokenAttribute> v) { return v; };
  EncodingWatch watch{Encoding::Windows1252, std::nullopt};
  // Metas that declare nothing are passed over.
  CHECK(!watch.see_meta(attrs({{"name", "viewport"}})));
  CHECK(!watch.see_meta(attrs({{"charset", "bogus"}})));
  CHECK(!watch.see_meta(attrs({{"http-equiv", "refresh"}, {"content", "charset=utf-8"}})));
  CHECK(!watch.declared);
  // The first declaration decides, whatever comes later.
  CHECK(watch.see_meta(attrs({{"content", "text/html; charset=UTF-8"}, {"http-equiv", "Content-Type"}})));
  CHECK(watch.change() == Encoding::Utf8);
  CHECK(!watch.see_meta(attrs({{"charset", "koi8-r"}})));
  CHECK(watch.change() == Encoding::Utf8);

  // The same encoding makes it certain: nothing to do.
  EncodingWatch same{Encoding::Windows1252, std::nullopt};
  CHECK(!same.see_meta(attrs({{"charset", "latin1"}})));
  CHECK(!same.change());
  CHECK(!same.see_meta(attrs({{"charset", "koi8-r"}})));
  CHECK(!same.change());

  // charset wins over a content declaration, unless it names nothing.
  CHECK(meta_declared_encoding(attrs({{"http-equiv", "content-type"}, {"content", "charset=gbk"}, {"charset", "big5"}})) == Encoding::Big5);
  CHECK(meta_declared_encoding(attrs({{"charset", "bogus"}, {"http-equiv", "content-type"}, {"content", "charset=gbk"}})) == Encoding::Gbk);
  // UTF-16 declared means UTF-8; a document read as UTF-16 stays so.
  EncodingWatch utf16{Encoding::Utf16Le, std::nullopt};
  CHECK(!utf16.see_meta(attrs({{"charset", "koi8-r"}})));
  CHECK(!utf16.change());
  EncodingWatch to8{Encoding::Windows1252, std::nullopt};
  CHECK(to8.see_meta(attrs({{"charset", "utf-16le"}})));
  CHECK(to8.change() == Encoding::Utf8);
}

void decoders() {
  // windows-1252: the C1 range holds the printable extras, 0x81 stays a
  // control; CR and CR LF become LF.
  CHECK(decode("caf\xE9\r\n\x80\x81\rx", Encoding::Windows1252) == "caf\xC3\xA9\n\xE2\x82\xAC\xC2\x81\nx");
  // Long ASCII runs around the special bytes.
  const std::string run(40, 'a');
  CHECK(decode(run + "\r" + run + "\xE9", Encoding::Windows1252) == run + "\n" + run + "\xC3\xA9");
  // Unmapped bytes are U+FFFD.
  CHECK(decode("\xDB", Encoding::Windows874) == "\xEF\xBF\xBD");
  CHECK(decode("\xAE", Encoding::Koi8U) == "\xD1\x9E");  // U+045E
  CHECK(decode("\x80\xFF", Encoding::XUserDefined) == "\xEF\x9E\x80\xEF\x9F\xBF");  // U+F780, U+F7FF
  CHECK(decode("abc", Encoding::Replacement) == "\xEF\xBF\xBD");
  CHECK(decode("", Encoding::Replacement).empty());
  // UTF-16: pairs, lone surrogates, an odd last byte, CR LF.
  CHECK(decode("a\0\r\0\n\0\xE9\0"s, Encoding::Utf16Le) == "a\n\xC3\xA9");
  CHECK(decode("\xD8\x3D\xDE\x00"s, Encoding::Utf16Be) == "\xF0\x9F\x98\x80");  // U+1F600
  CHECK(decode("\x3D\xD8x\0"s, Encoding::Utf16Le) == "\xEF\xBF\xBDx");
  CHECK(decode("\x00\xDEx"s, Encoding::Utf16Le) == "\xEF\xBF\xBD\xEF\xBF\xBD");
  CHECK(decode("\r\0\r\0"s, Encoding::Utf16Le) == "\n\n");
}

}  // namespace

int main() {
  labels();
  byte_order_marks();
  mime_charsets();
  meta_content();
  prescan();
  sniffing_order();
  meta_watch();
  decoders();
  if (failures) std::fprintf(stderr, "%d check(s) failed\n", failures);
  return failures ? 1 : 0;
}
