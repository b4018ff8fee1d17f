// Child lists, ancestor paths, containment and document order.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "document/store.h"

namespace nc {

StoreResult<std::vector<NodeId>> children(const DocumentStore& store, NodeId node);
StoreResult<std::vector<NodeId>> element_children(const DocumentStore& store, NodeId node);
StoreResult<std::vector<NodeId>> ancestor_path(const DocumentStore& store, NodeId node);
StoreResult<bool> contains(const DocumentStore& store, NodeId node, NodeId other);
StoreResult<std::int32_t> compare_document_position(const DocumentStore& store, NodeId node, NodeId other);
StoreResult<std::vector<NodeId>> document_order(const DocumentStore& store, NodeId root);
StoreResult<std::vector<NodeId>> document_order_by_filter(const DocumentStore& store, NodeId root,
                                                          std::uint32_t what_to_show);
// The candidate that a pre-order walk from root meets first.
StoreResult<std::optional<NodeId>> first_in_document_order(const DocumentStore& store, NodeId root,
                                                           NodeId first, NodeId second);
// Reorders ids into document order below root (HierarchyRequest for an id
// outside root's subtree).
StoreResult<void> sort_nodes_in_document_order(const DocumentStore& store, NodeId root,
                                               std::vector<NodeId>& ids);

}  // namespace nc
