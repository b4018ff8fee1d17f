// Parsing a whole HTML document into a new store.
#pragma once

#include <string_view>

#include "document/store.h"
#include "parser/encoding.h"

namespace nc::parser {

// The document text (already UTF-8; no encoding sniffing, a meta charset
// changes nothing) parsed with scripting enabled into a new store, with
// misplaced tables repaired and the document pointers computed. A store
// failure during the parse is the result and the partial store is dropped.
// input_is_clean: the caller vouches that html is well-formed UTF-8 without
// CR (the JS entry point converts its text that way), so the decoding scan
// is skipped.
StoreResult<DocumentStore> parse_html_document(std::string_view html, bool input_is_clean = false);

struct DocumentParseOptions {
  // As above.
  bool input_is_clean = false;
  // Drop one leading U+FEFF. Text decoded from bytes has had its byte order
  // mark taken off already, and keeps any U+FEFF after it.
  bool drop_bom = true;
  // A tentative encoding the text was decoded with. When a meta element
  // names another one the parse stops early; the caller finds the encoding
  // in the watch and parses the bytes again decoded with it.
  EncodingWatch* encoding_watch = nullptr;
};
StoreResult<DocumentStore> parse_html_document(std::string_view html, const DocumentParseOptions& options);

}  // namespace nc::parser
