// Entry points of the HTML5 parser (tokenizer + tree builder) over a TreeSink.
#pragma once

#include <string_view>

#include "parser/encoding.h"
#include "parser/tree_sink.h"

namespace nc::parser {

struct ParseOptions {
  // The scripting flag: when set, noscript content is raw text.
  bool scripting = true;
  // An iframe srcdoc document is never put in quirks mode by its doctype.
  bool iframe_srcdoc = false;
  // Drop one leading U+FEFF.
  bool drop_bom = true;
  // The input is known to be well-formed UTF-8 without CR (the caller has
  // cleaned it, as prepare_input would); the decoding scan is skipped.
  bool input_is_clean = false;
  // A document decoded with a tentative encoding: the meta elements the
  // tree builder meets are checked against it (see EncodingWatch).
  EncodingWatch* encoding_watch = nullptr;
};

// Parses a whole document. The input is UTF-8 in one piece; invalid UTF-8 is
// decoded with U+FFFD replacement.
void parse_document(std::string_view input, TreeSink& sink, const ParseOptions& options = {});

struct FragmentContext {
  Namespace ns = Namespace::Html;
  std::string_view local_name;  // as given; HTML names are expected lowercase
  // Whether scripting counts as enabled for the context element's own
  // tokenizer start state (noscript). The document store's fragment parse
  // passes false: a noscript context parses its markup as markup.
  bool scripting_in_context = true;
};

// The HTML fragment parsing algorithm. The tree builder creates the context
// element through the sink (never attached anywhere), then an html root
// element that it appends to sink.document(), and builds everything inside
// that root.
void parse_fragment(std::string_view input, TreeSink& sink, const FragmentContext& context,
                    const ParseOptions& options = {});

}  // namespace nc::parser
