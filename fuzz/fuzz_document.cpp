// Arbitrary bytes as a whole document: the parse must succeed (malformed
// markup is never an error), leave a store whose links, indexes, template
// contents and cached pointers are sound, and serialize.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "document/store.h"
#include "parser/entry/document_parse.h"
#include "serializer/serializer.h"
#include "support/store_check.h"

using namespace nc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view html(reinterpret_cast<const char*>(data), size);
  StoreResult<DocumentStore> parsed = parser::parse_html_document(html);
  if (!parsed.ok()) fuzz::require(to_message(parsed.error()), "a document parse that failed");
  const DocumentStore& store = parsed.value();
  fuzz::require(fuzz::check_links(store), "the document parse");
  fuzz::require(fuzz::check_indexes(store, {}), "the document parse");
  fuzz::require(fuzz::check_templates(store), "the document parse");
  fuzz::require(fuzz::check_pointers_fresh(store), "the document parse");

  std::string out;
  if (!serializer::serialize_node_into(store, store.document, out).ok()) fuzz::require("serialize failed", "the document parse");
  std::string text;
  if (!serializer::text_content_into(store, store.document, text).ok()) fuzz::require("text content failed", "the document parse");
  return 0;
}
