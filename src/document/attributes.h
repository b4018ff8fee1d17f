// Attributes of elements and the id, class and tag lookup indexes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document/store.h"

namespace nc {

StoreResult<std::optional<std::string>> get_attribute(const DocumentStore& store, NodeId element,
                                                      std::string_view name);
StoreResult<void> set_attribute(DocumentStore& store, NodeId element, std::string_view name,
                                std::string_view value);
StoreResult<void> remove_attribute(DocumentStore& store, NodeId element, std::string_view name);
StoreResult<std::vector<std::string>> attribute_names(const DocumentStore& store, NodeId element);

// Enters a new element in the indexes: the tag index always, the id index
// for an attribute named exactly "id", the class index for "class". The
// entries are made when each index is next used (ensure_id_index and the
// others).
void index_node(DocumentStore& store, NodeId node);
// Enter every element still pending in one index, in slot order. Every use
// of an index map goes through its own first; ensure_indexes does all three.
void ensure_id_index(const DocumentStore& store);
void ensure_class_index(const DocumentStore& store);
void ensure_tag_index(const DocumentStore& store);
void ensure_indexes(const DocumentStore& store);

StoreResult<std::optional<NodeId>> element_by_id(const DocumentStore& store, NodeId root,
                                                 std::string_view id);
std::vector<NodeId> elements_by_id(const DocumentStore& store, std::string_view id);
StoreResult<std::vector<NodeId>> elements_by_name(const DocumentStore& store, NodeId root,
                                                  std::string_view name);
StoreResult<std::vector<NodeId>> elements_by_class_name(const DocumentStore& store, NodeId root,
                                                        std::string_view class_names);

// Raw index lists (insertion order, unscoped, detached elements included).
std::span<const Slot> indexed_elements_by_class(const DocumentStore& store, std::string_view token);
std::span<const Slot> indexed_elements_by_tag_name(const DocumentStore& store, std::string_view name);
std::span<const Slot> indexed_elements_by_id(const DocumentStore& store, std::string_view id);

// Index steps shared by the operations above.
void push_index_entry(SlotListMap& map, std::string_view key, Slot element);
void remove_index_entry(SlotListMap& map, std::string_view key, Slot element);
void push_class_index_entries(DocumentStore& store, std::string_view class_value, Slot element);
void remove_class_index_entries(DocumentStore& store, std::string_view class_value, Slot element);

// Splits a class value at ASCII whitespace into distinct tokens, in order.
void split_class_tokens(std::string_view value, std::vector<std::string_view>& out);

}  // namespace nc
