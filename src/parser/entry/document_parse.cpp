#include "parser/entry/document_parse.h"

#include "document/document.h"
#include "parser/entry/table_repair.h"
#include "parser/html_parser.h"
#include "parser/sink/html_sink.h"

namespace nc::parser {

StoreResult<DocumentStore> parse_html_document(std::string_view html) {
  DocumentStore store = DocumentStore::new_empty_document();
  sink::HtmlSink sink(store, store.document);
  ParseOptions options;
  options.scripting = true;
  options.iframe_srcdoc = false;
  options.drop_bom = true;
  parse_document(html, sink, options);
  if (auto error = sink.finish()) return Err{*error};
  NC_TRY(normalize_after_parse(store, store.document, sink.created_tables()));
  refresh_document_pointers(store);
  return store;
}

}  // namespace nc::parser
