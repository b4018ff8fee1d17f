#include "document/attributes.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "document/document.h"
#include "document/traversal.h"

namespace nc {

namespace {

// The tokens of one class value seen so far. Values hold a handful of
// tokens, so the first few live in an inline array searched linearly; a
// value with very many tokens switches to a hash set so that splitting stays
// linear.
class SeenTokens {
 public:
  // Records the token; false when it was already seen.
  bool insert(std::string_view token) {
    if (!spill_.empty() || count_ == inline_.size()) {
      if (spill_.empty()) spill_.insert(inline_.begin(), inline_.end());
      return spill_.insert(token).second;
    }
    for (std::size_t i = 0; i < count_; ++i) {
      if (inline_[i] == token) return false;
    }
    inline_[count_++] = token;
    return true;
  }

 private:
  std::array<std::string_view, 16> inline_;
  std::size_t count_ = 0;
  std::unordered_set<std::string_view> spill_;
};

// Calls f for each token of value, skipping empty and repeated tokens.
template <class F>
void for_each_class_token(std::string_view value, F&& f) {
  std::size_t i = 0;
  const std::size_t n = value.size();
  while (i < n) {
    while (i < n && is_ascii_whitespace(value[i])) ++i;
    std::size_t start = i;
    while (i < n && !is_ascii_whitespace(value[i])) ++i;
    if (i > start) f(value.substr(start, i - start));
  }
}

template <class F>
void for_each_distinct_class_token(std::string_view value, F&& f) {
  SeenTokens seen;
  for_each_class_token(value, [&](std::string_view token) {
    if (seen.insert(token)) f(token);
  });
}

bool has_class_token(std::string_view value, std::string_view token) {
  bool found = false;
  std::size_t i = 0;
  const std::size_t n = value.size();
  while (i < n && !found) {
    while (i < n && is_ascii_whitespace(value[i])) ++i;
    std::size_t start = i;
    while (i < n && !is_ascii_whitespace(value[i])) ++i;
    found = i > start && value.substr(start, i - start) == token;
  }
  return found;
}

// The live element at `element`, or InvalidNode.
StoreResult<Slot> live_element(const DocumentStore& store, NodeId element) {
  if (!store.is_live(element)) return Err{InvalidNode{element}};
  Slot s = static_cast<Slot>(element.index);
  if (!store.is_element(s)) return Err{InvalidNode{element}};
  return s;
}

// Whether following parent links upward from `from` (itself included)
// reaches `root`. A link naming a slot that is not live fails.
StoreResult<bool> reaches(const DocumentStore& store, Slot from, Slot root) {
  LinkWalk walk(store);
  for (Slot cur = from; cur != kNoSlot; cur = store.node(cur).parent) {
    if (!walk.follow(cur)) return Err{InvalidNode{node_id(cur)}};
    if (cur == root) return true;
  }
  return false;
}

bool is_class_name(std::string_view name) { return ascii_equal_ignore_case(name, "class"); }
bool is_id_name(std::string_view name) { return ascii_equal_ignore_case(name, "id"); }

}  // namespace

void split_class_tokens(std::string_view value, std::vector<std::string_view>& out) {
  // Tokens already in `out` count as seen, so repeated calls never list a
  // token twice.
  const std::size_t before = out.size();
  for_each_distinct_class_token(value, [&](std::string_view token) {
    if (before == 0 || std::find(out.begin(), out.begin() + before, token) == out.begin() + before) {
      out.push_back(token);
    }
  });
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
  for_each_distinct_class_token(class_value,
                                [&](std::string_view t) { push_index_entry(store.class_index, t, element); });
}

void remove_class_index_entries(DocumentStore& store, std::string_view class_value, Slot element) {
  // Removing a token twice is harmless, so repeats need no filtering here.
  for_each_class_token(class_value,
                       [&](std::string_view t) { remove_index_entry(store.class_index, t, element); });
}

namespace {

// The value of the first attribute named exactly `name`, as attr_get finds
// it. The views point into the string arena, which the index steps leave
// alone.
std::optional<std::string_view> exact_attribute(const DocumentStore& store, Slot s, std::string_view name) {
  for (const Attribute& a : store.attributes(s)) {
    if (a.name() == name) return a.value();
  }
  return std::nullopt;
}

// Buckets for `more` further keys, so a build does not rehash as it goes.
// Only ever grows: a reserve below the current size could rehash to fewer
// buckets, on every small build after the first.
void make_room(SlotListMap& map, std::size_t more) {
  const std::size_t want = map.size() + more;
  if (static_cast<float>(want) > static_cast<float>(map.bucket_count()) * map.max_load_factor()) map.reserve(want);
}

// Empties a pending list once its elements are entered. The long list a
// parse leaves gives its memory back; a short one keeps it for the next few
// elements.
void done_pending(std::vector<Slot>& pending) {
  if (pending.capacity() > 256) std::vector<Slot>().swap(pending);
  else pending.clear();
}

}  // namespace

void ensure_id_index(const DocumentStore& store) {
  if (store.id_pending.empty()) return;
  make_room(store.id_index, store.id_pending.size());
  for (Slot s : store.id_pending) {
    if (auto id = exact_attribute(store, s, "id")) push_index_entry(store.id_index, *id, s);
  }
  done_pending(store.id_pending);
}

void ensure_class_index(const DocumentStore& store) {
  if (store.class_pending.empty()) return;
  auto& index = store.class_index;
  // Runs of elements with the same class value are common (list items,
  // table cells), so the lists of the last value are kept and reused
  // without splitting or hashing again. Map entries never move, so the
  // pointers stay valid while the map grows.
  std::string_view last_value;
  bool have_last = false;
  std::vector<std::vector<Slot>*> last_lists;
  make_room(index, store.class_pending.size());
  for (Slot s : store.class_pending) {
    auto cls = exact_attribute(store, s, "class");
    if (!cls) continue;
    if (have_last && *cls == last_value) {
      for (std::vector<Slot>* list : last_lists) list->push_back(s);
      continue;
    }
    last_lists.clear();
    for_each_class_token(*cls, [&](std::string_view t) {
      auto it = index.find(t);
      if (it == index.end()) it = index.emplace(std::string(t), std::vector<Slot>{}).first;
      std::vector<Slot>& list = it->second;
      // Only this element's own entries are made here, so a list that
      // already ends with it had the token earlier in this value.
      if (!list.empty() && list.back() == s) return;
      list.push_back(s);
      last_lists.push_back(&list);
    });
    last_value = *cls;
    have_last = true;
  }
  done_pending(store.class_pending);
}

void ensure_tag_index(const DocumentStore& store) {
  if (store.tag_pending_from == kNoSlot) return;
  auto& tag_index = store.tag_index;
  const Slot begin = store.tag_pending_from;
  const Slot end = static_cast<Slot>(store.slot_count());
  // Two passes: count per name, so that every list grows once, then enter.
  std::vector<std::uint32_t> counts(store.atoms.size(), 0);
  for (Slot s = begin; s < end; ++s) {
    if (store.is_element(s)) ++counts[store.element_name_atom(s)];
  }
  if (tag_index.size() < counts.size()) tag_index.resize(counts.size());
  for (std::size_t atom = 0; atom < counts.size(); ++atom) {
    if (counts[atom]) tag_index[atom].reserve(tag_index[atom].size() + counts[atom]);
  }
  for (Slot s = begin; s < end; ++s) {
    if (store.is_element(s)) tag_index[store.element_name_atom(s)].push_back(s);
  }
  store.tag_pending_from = kNoSlot;
}

void ensure_indexes(const DocumentStore& store) {
  ensure_id_index(store);
  ensure_class_index(store);
  ensure_tag_index(store);
}

void index_node(DocumentStore& store, NodeId node) {
  if (!store.is_live(node)) return;
  Slot s = static_cast<Slot>(node.index);
  if (!store.is_element(s)) return;
  // Elements are created in slot order, so one mark covers every element
  // made since the tag index was last brought up to date, and the pending
  // lists stay in slot order.
  if (store.tag_pending_from == kNoSlot || s < store.tag_pending_from) {
    if (store.tag_pending_from != kNoSlot) ensure_tag_index(store);
    store.tag_pending_from = s;
  }
  bool id = false, cls = false;
  for (const Attribute& a : store.attributes(s)) {
    std::string_view name = a.name();
    id = id || name == "id";
    cls = cls || name == "class";
  }
  const auto note = [&](std::vector<Slot>& pending, void (*ensure)(const DocumentStore&)) {
    if (!pending.empty() && pending.back() == s) return;
    if (!pending.empty() && pending.back() > s) ensure(store);
    pending.push_back(s);
  };
  if (id) note(store.id_pending, ensure_id_index);
  if (cls) note(store.class_pending, ensure_class_index);
}

StoreResult<std::optional<std::string>> get_attribute(const DocumentStore& store, NodeId element,
                                                      std::string_view name) {
  auto s = live_element(store, element);
  if (!s.ok()) return Err{s.error()};
  auto value = store.attr_get(s.value(), name);
  if (!value) return std::optional<std::string>();
  return std::optional<std::string>(std::string(*value));
}

StoreResult<void> set_attribute(DocumentStore& store, NodeId element, std::string_view name,
                                std::string_view value) {
  auto s = live_element(store, element);
  if (!s.ok()) return Err{s.error()};
  const Slot e = s.value();
  const bool is_class = is_class_name(name);
  const bool is_id = !is_class && is_id_name(name);
  if (is_class) ensure_class_index(store);
  if (is_id) ensure_id_index(store);
  std::optional<std::string> old = store.attr_insert(e, name, value);
  if (!is_class && !is_id) return {};
  if (old && *old == value) return {};
  if (is_class) {
    if (old) remove_class_index_entries(store, *old, e);
    push_class_index_entries(store, value, e);
  } else {
    if (old) remove_index_entry(store.id_index, *old, e);
    push_index_entry(store.id_index, value, e);
  }
  return {};
}

StoreResult<void> remove_attribute(DocumentStore& store, NodeId element, std::string_view name) {
  auto s = live_element(store, element);
  if (!s.ok()) return Err{s.error()};
  const Slot e = s.value();
  if (is_class_name(name)) ensure_class_index(store);
  else if (is_id_name(name)) ensure_id_index(store);
  std::optional<std::string> removed = store.attr_remove(e, name);
  if (!removed) return {};
  if (is_class_name(name)) remove_class_index_entries(store, *removed, e);
  else if (is_id_name(name)) remove_index_entry(store.id_index, *removed, e);
  return {};
}

StoreResult<std::vector<std::string>> attribute_names(const DocumentStore& store, NodeId element) {
  auto s = live_element(store, element);
  if (!s.ok()) return Err{s.error()};
  std::vector<std::string> names;
  auto attrs = store.attributes(s.value());
  names.reserve(attrs.size());
  for (const Attribute& a : attrs) names.emplace_back(a.name());
  return names;
}

StoreResult<std::optional<NodeId>> element_by_id(const DocumentStore& store, NodeId root,
                                                 std::string_view id) {
  ensure_id_index(store);
  if (!store.is_live(root)) return Err{InvalidNode{root}};
  const Slot r = static_cast<Slot>(root.index);
  std::optional<NodeId> choice;
  for (Slot e : indexed_elements_by_id(store, id)) {
    if (!store.is_live_slot(e)) return Err{InvalidNode{node_id(e)}};
    bool inside = e == r;
    if (!inside) {
      auto up = reaches(store, store.node(e).parent, r);
      if (!up.ok()) return Err{up.error()};
      inside = up.value();
    }
    if (!inside) continue;
    if (!choice) {
      choice = node_id(e);
      continue;
    }
    // Only duplicates of one id get here; the usual page pays nothing.
    auto first = first_in_document_order(store, root, *choice, node_id(e));
    if (!first.ok()) return Err{first.error()};
    if (first.value() == node_id(e)) choice = node_id(e);
  }
  return choice;
}

std::vector<NodeId> elements_by_id(const DocumentStore& store, std::string_view id) {
  ensure_id_index(store);
  std::span<const Slot> list = indexed_elements_by_id(store, id);
  std::vector<NodeId> out;
  out.reserve(list.size());
  for (Slot s : list) out.push_back(node_id(s));
  return out;
}

StoreResult<std::vector<NodeId>> elements_by_name(const DocumentStore& store, NodeId root,
                                                  std::string_view name) {
  if (!store.is_live(root)) return Err{InvalidNode{root}};
  std::vector<NodeId> out;
  auto walked = collect_descendant_elements_matching(
      store, root,
      [name](const DocumentStore& st, Slot s) {
        auto v = st.attr_get(s, "name");
        return v && *v == name;
      },
      out);
  if (!walked.ok()) return Err{walked.error()};
  return out;
}

StoreResult<std::vector<NodeId>> elements_by_class_name(const DocumentStore& store, NodeId root,
                                                        std::string_view class_names) {
  ensure_class_index(store);
  if (!store.is_live(root)) return Err{InvalidNode{root}};
  const Slot r = static_cast<Slot>(root.index);
  std::vector<std::string_view> tokens;
  split_class_tokens(class_names, tokens);
  std::vector<NodeId> out;
  if (tokens.empty()) return out;

  // Scan only the rarest token's list; the other tokens are confirmed on
  // each candidate's own class attribute.
  std::span<const Slot> shortest;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    std::span<const Slot> list = indexed_elements_by_class(store, tokens[i]);
    if (i == 0 || list.size() < shortest.size()) shortest = list;
    if (shortest.empty()) return out;
  }

  DescendantTest below_root(store, r);
  for (Slot e : shortest) {
    if (!store.is_live_slot(e)) return Err{InvalidNode{node_id(e)}};
    auto inside = below_root.below(e);
    if (!inside.ok()) return Err{inside.error()};
    if (!inside.value() || !store.is_element(e)) continue;
    auto value = store.attr_get(e, "class");
    if (!value) continue;
    // The rarest token is confirmed too: the element may be listed under it
    // through a CLASS attribute in capitals only.
    bool all = true;
    for (std::size_t i = 0; i < tokens.size() && all; ++i) all = has_class_token(*value, tokens[i]);
    if (all) out.push_back(node_id(e));
  }
  if (out.size() > 1) {
    auto sorted = sort_nodes_in_document_order(store, root, out);
    if (!sorted.ok()) return Err{sorted.error()};
  }
  return out;
}

std::span<const Slot> indexed_elements_by_class(const DocumentStore& store, std::string_view token) {
  ensure_class_index(store);
  auto it = store.class_index.find(token);
  if (it == store.class_index.end()) return {};
  return it->second;
}

std::span<const Slot> indexed_elements_by_id(const DocumentStore& store, std::string_view id) {
  ensure_id_index(store);
  auto it = store.id_index.find(id);
  if (it == store.id_index.end()) return {};
  return it->second;
}

std::span<const Slot> indexed_elements_by_tag_name(const DocumentStore& store, std::string_view name) {
  ensure_tag_index(store);
  // Tag names are short: lowercase on the stack when they fit.
  char buf[64];
  std::string heap;
  std::string_view lower;
  if (name.size() <= sizeof buf) {
    for (std::size_t i = 0; i < name.size(); ++i) buf[i] = ascii_lower(name[i]);
    lower = std::string_view(buf, name.size());
  } else {
    heap.assign(name);
    for (char& c : heap) c = ascii_lower(c);
    lower = heap;
  }
  auto atom = store.find_atom(lower);
  if (!atom || *atom >= store.tag_index.size()) return {};
  return store.tag_index[*atom];
}

}  // namespace nc
