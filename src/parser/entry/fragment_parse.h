// Parsing markup in the context of an element, straight into a document's
// own store: as the new children of a node, as a new DocumentFragment, before
// a reference child, or in the place of a node.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "document/store.h"

namespace nc::parser {

// What one fragment parse leaves behind besides the nodes.
struct FragmentParse {
  std::optional<StoreError> error;  // the sink's first failure
  std::vector<Slot> tables;         // table elements the parse created
};

// Runs the fragment parsing algorithm with an HTML context element named
// context_name (ASCII-lowercased here) and `container` as the parser's
// document. The parser appends an html root to the container and builds
// everything inside it; the context element and that root are new slots.
FragmentParse parse_fragment_into_sink(DocumentStore& store, NodeId container, std::string_view html,
                                       std::string_view context_name);

// When the container's only child is an element named "html", puts that
// element's children in its place; the html element stays, detached and
// empty.
StoreResult<void> unwrap_fragment_document_element(DocumentStore& store, NodeId container);

// Inner HTML: the target's children are replaced by the parsed nodes.
StoreResult<void> set_html_fragment(DocumentStore& store, NodeId target, std::string_view html,
                                    std::string_view context_name);
// A new detached DocumentFragment holding the parsed nodes.
StoreResult<NodeId> create_html_fragment(DocumentStore& store, std::string_view html,
                                         std::string_view context_name);
// The parsed nodes placed before reference, or at the end of parent; false
// when the markup produced no node.
StoreResult<bool> insert_html_fragment(DocumentStore& store, NodeId parent, std::optional<NodeId> reference,
                                       std::string_view html, std::string_view context_name);
// The parsed nodes put where node stands; node keeps its subtree, detached.
// False, with nothing parsed, when node has no parent.
StoreResult<bool> replace_with_html_fragment(DocumentStore& store, NodeId node, std::string_view html,
                                             std::string_view context_name);

}  // namespace nc::parser
