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

}  // namespace nc::serializer
