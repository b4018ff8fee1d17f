// Tree mutation: every change of the parent, child and sibling links of a
// node after its creation goes through these operations.
//
// Only containers (Document, DocumentFragment, Element) receive children, and
// no node may become its own ancestor; nothing else about the shape is
// restricted (a Text node may sit under the Document, a doctype under an
// element). A template's contents count as lying below the template. Each operation makes all of its tests before its first change, so
// a failed call leaves the tree as it was. Removed nodes keep their slot, id
// and own subtree. The lookup indexes are never touched: they hold attached
// and detached elements alike.
#pragma once

#include <optional>
#include <span>

#include "document/store.h"

namespace nc {

// Takes the node out of its parent's child list, keeping its subtree. False
// when it had no parent (nothing changes).
StoreResult<bool> detach(DocumentStore& store, NodeId node);

// Appends child as parent's last child, moving it from wherever it was.
StoreResult<NodeId> append_child(DocumentStore& store, NodeId parent, NodeId child);
// Inserts child before reference (a child of parent); without a reference,
// appends.
StoreResult<NodeId> insert_before(DocumentStore& store, NodeId parent, NodeId child,
                                  std::optional<NodeId> reference);
// Detaches child, which must be a child of parent.
StoreResult<NodeId> remove_child(DocumentStore& store, NodeId parent, NodeId child);
// Puts new_child in old_child's place; returns old_child, now detached.
StoreResult<NodeId> replace_child(DocumentStore& store, NodeId parent, NodeId new_child,
                                  NodeId old_child);
// Detaches every child of a container, first to last.
StoreResult<void> clear_children(DocumentStore& store, NodeId node);
// The unlinking step of clear_children, for a slot already checked: whether
// it had any child. Stops early (the container ends up empty all the same)
// on records that were damaged.
bool unlink_all_children(DocumentStore& store, Slot container);
// Appends the listed nodes in order after validating the whole list. False
// for an empty list, which is not checked further.
StoreResult<bool> append_children(DocumentStore& store, NodeId parent, std::span<const NodeId> children);
// Replaces parent's children by the listed nodes. With an empty list,
// returns whether parent had any child.
StoreResult<bool> replace_children(DocumentStore& store, NodeId parent, std::span<const NodeId> children);
// Moves the children of a DocumentFragment, as one run in their order, before
// reference (or to the end). False when the fragment was empty.
StoreResult<bool> insert_document_fragment(DocumentStore& store, NodeId parent, NodeId fragment,
                                           std::optional<NodeId> reference);

// Fails with HierarchyRequest when child is parent or one of its ancestors,
// where the ancestors of a node in a template's contents include the
// template and its own ancestors. Costs the depth of parent.
StoreResult<void> ancestor_check(const DocumentStore& store, Slot child, Slot parent);

}  // namespace nc
