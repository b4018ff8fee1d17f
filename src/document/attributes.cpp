#include "document/attributes.h"

#include <algorithm>

namespace nc {

void split_class_tokens(std::string_view value, std::vector<std::string_view>& out) {
  std::size_t i = 0;
  const std::size_t n = value.size();
  while (i < n) {
    while (i < n && is_ascii_whitespace(value[i])) ++i;
    std::size_t start = i;
    while (i < n && !is_ascii_whitespace(value[i])) ++i;
    if (i > start) {
      std::string_view token = value.substr(start, i - start);
      if (std::find(out.begin(), out.end(), token) == out.end()) out.push_back(token);
    }
  }
}

void push_index_entry(SlotListMap& map, std::string_view key, Slot element) {
  auto it = map.find(key);
  if (it == map.end()) it = map.emplace(std::string(key), std::vector<Slot>{}).first;
  it->second.push_back(element);
}

void remove_index_entry(SlotListMap& map, std::string_view key, Slot element) {
  auto it = map.find(key);
  if (it == map.end()) return;
  auto& list = it->second;
  list.erase(std::remove(list.begin(), list.end(), element), list.end());
  if (list.empty()) map.erase(it);
}

void push_class_index_entries(DocumentStore& store, std::string_view class_value, Slot element) {
  std::vector<std::string_view> tokens;
  split_class_tokens(class_value, tokens);
  for (std::string_view t : tokens) push_index_entry(store.class_index, t, element);
}

void remove_class_index_entries(DocumentStore& store, std::string_view class_value, Slot element) {
  std::vector<std::string_view> tokens;
  split_class_tokens(class_value, tokens);
  for (std::string_view t : tokens) remove_index_entry(store.class_index, t, element);
}

void index_node(DocumentStore& store, NodeId node) {
  if (!store.is_live(node)) return;
  Slot s = static_cast<Slot>(node.index);
  if (!store.is_element(s)) return;
  std::uint32_t atom = store.element_name_atom(s);
  if (store.tag_index.size() <= atom) store.tag_index.resize(atom + 1);
  store.tag_index[atom].push_back(s);
  if (auto id = store.attr_get(s, "id")) push_index_entry(store.id_index, *id, s);
  if (auto cls = store.attr_get(s, "class")) push_class_index_entries(store, *cls, s);
}

std::span<const Slot> indexed_elements_by_class(const DocumentStore& store, std::string_view token) {
  auto it = store.class_index.find(token);
  if (it == store.class_index.end()) return {};
  return it->second;
}

std::span<const Slot> indexed_elements_by_id(const DocumentStore& store, std::string_view id) {
  auto it = store.id_index.find(id);
  if (it == store.id_index.end()) return {};
  return it->second;
}

std::span<const Slot> indexed_elements_by_tag_name(const DocumentStore& store, std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = ascii_lower(c);
  auto atom = store.find_atom(lower);
  if (!atom || *atom >= store.tag_index.size()) return {};
  return store.tag_index[*atom];
}

}  // namespace nc
