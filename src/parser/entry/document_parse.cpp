#include "parser/entry/document_parse.h"

#include "document/document.h"
#include "document/page_memory.h"
#include "parser/entry/table_repair.h"
#include "parser/html_parser.h"
#include "parser/sink/html_sink.h"

namespace nc::parser {

StoreResult<DocumentStore> parse_html_document(std::string_view html, bool input_is_clean) {
  DocumentParseOptions options;
  options.input_is_clean = input_is_clean;
  return parse_html_document(html, options);
}

StoreResult<DocumentStore> parse_html_document(std::string_view html, const DocumentParseOptions& document_options) {
  DocumentStore store = DocumentStore::new_empty_document();
  // Room for about twice the nodes a typical page of this size has (one per
  // 47 bytes of markup, an element per 112, a Text or Comment per 80, an
  // attribute per 85), so the tables rarely grow while the parse runs;
  // untouched room costs address space only, and the tail is given back
  // below.
  store.nodes.reserve(html.size() / 24 + 16);
  store.elements.reserve(html.size() / 56 + 8);
  store.texts.reserve(html.size() / 40 + 8);
  store.attrs.reserve(html.size() / 42 + 8);
  // A large page's strings (text, attribute values) go into one block of
  // pages as large as the page, which they hardly ever outgrow; the pages
  // they leave untouched cost nothing, and the tail goes back below. A
  // smaller page's go into the arena's usual chunks.
  if (html.size() >= pages::kMappedBytes) store.strings.reserve(html.size());
  sink::HtmlSink sink(store, store.document);
  ParseOptions options;
  options.scripting = true;
  options.iframe_srcdoc = false;
  options.drop_bom = document_options.drop_bom;
  options.input_is_clean = document_options.input_is_clean;
  options.encoding_watch = document_options.encoding_watch;
  parse_document(html, sink, options);
  if (auto error = sink.finish()) return Err{*error};
  // Built only up to the meta element that changes the encoding: the
  // caller parses again and drops this one.
  if (document_options.encoding_watch && document_options.encoding_watch->change()) return store;
  NC_TRY(normalize_after_parse(store, store.document, sink.created_tables()));
  refresh_document_pointers(store);
  // The tables grew by doubling while the parse ran; a parsed document
  // mostly stays as it is, so give back the unused tail once.
  store.nodes.shrink_to_fit();
  store.elements.shrink_to_fit();
  store.texts.shrink_to_fit();
  store.id_pending.shrink_to_fit();
  store.class_pending.shrink_to_fit();
  store.attrs.shrink_to_fit();
  store.strings.trim();
  return store;
}

}  // namespace nc::parser
