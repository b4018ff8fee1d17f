// Fragment parsing: the input names a context element (up to the first
// NUL byte, at most 32 bytes; the rest is markup) and the markup is parsed
// in it three ways: as inner HTML of the body, as a new fragment, and in the
// place of a node. Each must succeed on a valid target and leave a sound
// store.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "document/document.h"
#include "document/store.h"
#include "parser/entry/fragment_parse.h"
#include "serializer/serializer.h"
#include "support/store_check.h"

using namespace nc;

namespace {

void check(const DocumentStore& store, const char* where) {
  fuzz::require(fuzz::check_links(store), where);
  fuzz::require(fuzz::check_indexes(store, {}), where);
  fuzz::require(fuzz::check_templates(store), where);
  fuzz::require(fuzz::check_pointers_fresh(store), where);
}

void ok(bool good, const char* where) {
  if (!good) fuzz::require("the operation failed", where);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t cut = input.find('\0');
  if (cut == std::string_view::npos || cut > 32) cut = std::min<std::size_t>(input.size(), 8);
  std::string_view context = input.substr(0, cut);
  std::string_view html = input.substr(std::min(input.size(), cut + 1));

  DocumentStore store = DocumentStore::new_document();
  // Published with small chunks, so the parses below fill several.
  store.nodes.publish(std::make_unique<PlainChunkAllocator>(), 1, 2);
  NodeId body = store.body;
  ok(parser::set_html_fragment(store, body, html, context).ok(), "inner HTML of the body");
  check(store, "inner HTML of the body");

  StoreResult<NodeId> fragment = parser::create_html_fragment(store, html, context);
  ok(fragment.ok(), "creating a fragment");
  check(store, "creating a fragment");
  std::string out;
  ok(serializer::serialize_node_into(store, fragment.value(), out).ok(), "serializing the fragment");

  // In the place of the head element: the parsed nodes stand between the
  // document element's children.
  StoreResult<bool> replaced = parser::replace_with_html_fragment(store, store.head, html, context);
  ok(replaced.ok(), "replacing the head");
  check(store, "replacing the head");
  out.clear();
  ok(serializer::serialize_node_into(store, store.document, out).ok(), "serializing the document");
  return 0;
}
