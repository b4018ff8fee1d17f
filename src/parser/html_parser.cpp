// The two entry points of the HTML parser: the tokenizer feeding the tree
// builder, for a whole document or for a fragment in a context element.
#include "parser/html_parser.h"

#include "parser/tokenizer.h"
#include "parser/tree_builder.h"

namespace nc::parser {

void parse_document(std::string_view input, TreeSink& sink, const ParseOptions& options) {
  TreeBuilder builder(sink, TreeBuilderOptions{options.scripting, options.iframe_srcdoc, options.encoding_watch});
  TokenizerOptions topts;
  topts.drop_bom = options.drop_bom;
  topts.input_is_clean = options.input_is_clean;
  Tokenizer tokenizer(input, builder, topts);
  tokenizer.run();
}

void parse_fragment(std::string_view input, TreeSink& sink, const FragmentContext& context,
                    const ParseOptions& options) {
  TreeBuilder builder(sink, TreeBuilderOptions{options.scripting, options.iframe_srcdoc});
  TokenizerOptions topts;
  topts.initial_state = builder.start_fragment(context);
  // No last start tag: in the fragment case no end tag is appropriate, so
  // "</title>" in a title context stays text, as the standard says.
  topts.drop_bom = options.drop_bom;
  topts.input_is_clean = options.input_is_clean;
  Tokenizer tokenizer(input, builder, topts);
  tokenizer.run();
}

}  // namespace nc::parser
