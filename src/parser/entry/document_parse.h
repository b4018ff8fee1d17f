// Parsing a whole HTML document into a new store.
#pragma once

#include <string_view>

#include "document/store.h"

namespace nc::parser {

// The document text (already UTF-8; no encoding sniffing, a meta charset
// changes nothing) parsed with scripting enabled into a new store, with
// misplaced tables repaired and the document pointers computed. A store
// failure during the parse is the result and the partial store is dropped.
// input_is_clean: the caller vouches that html is well-formed UTF-8 without
// CR (the JS entry point converts its text that way), so the decoding scan
// is skipped.
StoreResult<DocumentStore> parse_html_document(std::string_view html, bool input_is_clean = false);

}  // namespace nc::parser
