// HTML serialization and text content. Reads the store, never changes it.
//
// Every call writes into one output buffer; on failure whatever the call had
// appended is taken off again, so the caller sees its buffer as it was.
// The walks are iterative, so tree depth is bounded only by memory.
//
// Each operation comes in two forms: UTF-8 into a std::string, and Latin-1
// or UTF-16 code units into a UnitBuffer (the form strings take on the JS
// side). Both hold the same characters.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "document/store.h"
#include "serializer/unit_buffer.h"

namespace nc::serializer {

// Appends the outer HTML of node. A template element writes the children of
// its contents fragment in place of its own.
StoreResult<void> serialize_node_into(const DocumentStore& store, NodeId node, std::string& out);
StoreResult<void> serialize_node_into(const DocumentStore& store, NodeId node, UnitBuffer& out);

// The HTML of node's own children (inner HTML). The node's own template
// contents and void-ness play no part; those of its descendants do.
StoreResult<std::string> serialize_children(const DocumentStore& store, NodeId node);
StoreResult<void> serialize_children_into(const DocumentStore& store, NodeId node, UnitBuffer& out);

// Appends the data of every Text node in node's subtree (node included), in
// tree order. Template contents are not entered.
StoreResult<void> text_content_into(const DocumentStore& store, NodeId node, std::string& out);
StoreResult<void> text_content_into(const DocumentStore& store, NodeId node, UnitBuffer& out);

// The length in UnitBuffer units of what text_content_into or the
// serialization (children_only: serialize_children_into) would write for
// node, when it is certain to exceed `limit` and that can be told without
// writing it: a walk over string sizes, then a scan of the bytes, both far
// cheaper than the writing. Nothing when the result fits, when the cheap
// tests cannot tell, or when the node or a link is not live (the writing
// then reports it).
std::optional<std::size_t> text_content_units_over(const DocumentStore& store, NodeId node, std::size_t limit);
std::optional<std::size_t> serialization_units_over(const DocumentStore& store, NodeId node, bool children_only,
                                                    std::size_t limit);

}  // namespace nc::serializer
