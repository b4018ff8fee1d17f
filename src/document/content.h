// Operations on the content of nodes rather than only their place: text
// content, text children, normalization of text runs, cloning, template
// contents, and the combined build-and-append steps the DOM layer uses.
//
// Built from node creation, the attribute operations and the link
// operations of mutation.h. Trees can be nested far deeper than the call
// stack allows, so every walk here keeps an explicit work list.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "document/document.h"
#include "document/store.h"

namespace nc {

// A Text node gets the text as its data. A container loses all its children
// and, for non-empty text, gets one new Text child. Comments and doctypes
// fail with InvalidParent.
StoreResult<void> set_text_content(DocumentStore& store, NodeId node, std::string_view text);

// Creates a Text node (also for empty text) and appends it to parent.
StoreResult<NodeId> append_text_child(DocumentStore& store, NodeId parent, std::string_view text);

// Joins every run of adjacent Text siblings in node's subtree into the run's
// first node and removes runs whose joined data is empty. Sets `changed` when
// anything changed; an already normal tree is left untouched. Template
// contents are not visited.
StoreResult<void> normalize_children(DocumentStore& store, NodeId node, bool& changed);

// What a clone copies from its source. The payload of non-element kinds is
// viewed in the source's strings (the string arena never moves them); an
// element copies its name and the attribute list of `attributes_of`. The
// source's template content link is carried so the clone can get a fragment
// of its own.
struct CloneableKind {
  NodeKind kind = NodeKind::Document;
  NodeInit init;
  std::uint32_t name_atom = 0;
  Slot attributes_of = kNoSlot;
  Slot template_content = kNoSlot;
};
CloneableKind cloneable_kind(const DocumentStore& store, Slot source);

// A detached copy of node; with deep, of its whole subtree (and a template's
// contents), new slots created in pre-order. Cloned elements are indexed.
StoreResult<NodeId> clone_node(DocumentStore& store, NodeId node, bool deep);
// Appends deep clones of source's children to target, in order.
StoreResult<void> clone_children_into(DocumentStore& store, NodeId target, NodeId source);

// The template content link of an element; absent for elements without one.
// InvalidNode for a node that is not a live element.
StoreResult<std::optional<NodeId>> template_content(const DocumentStore& store, NodeId element);

// Sets the attributes in order, then (text present) the text content, then
// appends child to parent. The child's content is changed before the append
// and stays changed when the append fails.
StoreResult<NodeId> append_child_with_element_init(DocumentStore& store, NodeId parent, NodeId child,
                                                   std::span<const AttributeInit> attributes,
                                                   std::optional<std::string_view> text);
// With text present, replaces child's children by one Text node (none for
// empty text); then appends child to parent.
StoreResult<NodeId> append_child_with_text_init(DocumentStore& store, NodeId parent, NodeId child,
                                                std::optional<std::string_view> text);

}  // namespace nc
