// Arbitrary bytes as a document given as bytes: the first byte picks an
// override (or none), the rest is the page. Sniffing, decoding and parsing
// (again, when a meta element changes a guessed encoding) must succeed and
// leave a sound store; decoded text must be the tokenizer's clean input;
// the MIME type reader takes the same bytes as a Content-Type.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "document/store.h"
#include "parser/encoding.h"
#include "parser/entry/document_parse.h"
#include "parser/input.h"
#include "support/store_check.h"

using namespace nc;
using parser::Encoding;

namespace {

void parse_as(std::string_view bytes, Encoding encoding, bool tentative) {
  if (!parser::decodes_here(encoding)) encoding = Encoding::Utf8;  // the caller decodes these
  std::string_view text = bytes;
  if (auto bom = parser::sniff_bom(bytes); bom && bom->encoding == encoding) text.remove_prefix(bom->length);
  std::unique_ptr<char[]> decoded;
  parser::DocumentParseOptions options;
  options.drop_bom = false;
  if (encoding != Encoding::Utf8) {
    decoded = std::make_unique<char[]>(parser::decoded_capacity(text.size()));
    char* end = parser::decode_to_input(text, encoding, decoded.get());
    text = std::string_view(decoded.get(), static_cast<std::size_t>(end - decoded.get()));
    fuzz::require(parser::is_clean_input(text) ? "" : "decoded text that is not clean input", "decoding");
    options.input_is_clean = true;
  }
  parser::EncodingWatch watch{encoding, std::nullopt};
  if (tentative) options.encoding_watch = &watch;
  StoreResult<DocumentStore> parsed = parser::parse_html_document(text, options);
  if (!parsed.ok()) fuzz::require(to_message(parsed.error()), "a parse from bytes that failed");
  if (auto change = watch.change()) {
    fuzz::require(tentative ? "" : "a certain encoding changed", "the meta watch");
    parse_as(bytes, *change, false);
    return;
  }
  const DocumentStore& store = parsed.value();
  fuzz::require(fuzz::check_links(store), "the parse from bytes");
  fuzz::require(fuzz::check_indexes(store, {}), "the parse from bytes");
  fuzz::require(fuzz::check_pointers_fresh(store), "the parse from bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  (void)parser::mime_type_charset(bytes);
  parser::SniffRequest request;
  const unsigned pick = data[0] % 48;
  if (pick <= static_cast<unsigned>(Encoding::XUserDefined)) request.override_encoding = static_cast<Encoding>(pick);
  const parser::SniffedEncoding found = parser::sniff_encoding(bytes, request);
  parse_as(bytes, found.encoding, found.tentative);
  return 0;
}
