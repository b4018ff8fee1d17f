// The list of active formatting elements: elements and markers, with the
// Noah's Ark clause.
//
// Each element entry keeps a copy of the start tag that created it, because
// reconstructing the active formatting elements creates new elements "for
// the token for which the element was created". Tag copies live in a pool of
// reusable buffers, so the list allocates nothing once it has warmed up.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "parser/open_elements.h"
#include "parser/token.h"
#include "parser/tree_sink.h"

namespace nc::parser {

struct SavedAttribute {
  std::string name;
  std::string value;
};

// A start tag kept for later: views of text that lasts the whole parse
// (the input itself, when the token's views point there), or of the copies
// kept here. Moving a tag keeps the attribute copies in place (they live in
// the vector's heap block) but not a short name_copy: the pool re-points
// name when it grows.
struct SavedTag {
  std::string_view name;
  std::vector<TokenAttribute> views;  // first `count` are in use
  std::size_t count = 0;
  std::uint64_t signature = 0;  // order-independent hash of the attributes
  bool signed_ = false;         // signature is computed (only when needed)
  bool text_lasts = false;      // the views are of lasting text, not of the copies
  std::string name_copy;
  std::vector<SavedAttribute> copies;

  std::span<const TokenAttribute> attrs() const { return {views.data(), count}; }
};

struct FormattingEntry {
  bool is_marker = false;
  bool on_stack = false;  // the element is in the stack of open elements
  NodeHandle node = 0;
  NameId name = 0;
  std::uint32_t saved = 0;   // index of the SavedTag in the pool
  std::uint32_t serial = 0;  // unique per entry, for the Noah's Ark index
  std::uint64_t ark_key = 0; // hash of name, attributes and marker depth
  bool indexed = false;      // entered in the Noah's Ark index under ark_key
};

class FormattingList {
 public:
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  const FormattingEntry& operator[](std::size_t i) const { return entries_[i]; }
  FormattingEntry& at(std::size_t i) { return entries_[i]; }
  const SavedTag& saved(const FormattingEntry& e) const { return pool_[e.saved]; }

  // Reconstructing the active formatting elements has work to do: the last
  // entry is an element no longer on the stack of open elements.
  bool needs_reconstruction() const {
    return !entries_.empty() && !entries_.back().is_marker && !entries_.back().on_stack;
  }

  void push_marker();
  // Pushes an element (which is on the stack of open elements), applying the
  // Noah's Ark clause first. Returns true and sets *dropped when that clause
  // removed an earlier entry.
  // text_lasts: the name and attribute views stay valid until the parse
  // ends, so they are kept as they are instead of copied.
  bool push_element(NodeHandle node, NameId name, std::string_view tag_name,
                    std::span<const TokenAttribute> attributes, NodeHandle* dropped,
                    bool text_lasts = false);
  // push_element's commonest case, inline: lasting text, a saved tag free
  // with room for the attributes, and fewer than three entries of the name
  // (the clause cannot apply). False, with nothing done, otherwise.
  [[gnu::always_inline]] bool push_element_quickly(NodeHandle node, NameId name,
                                                   std::string_view tag_name,
                                                   std::span<const TokenAttribute> attributes,
                                                   bool text_lasts) {
    if (!text_lasts || free_.empty() || name >= names_.size()) return false;
    NameState& st = names_[name];
    if (st.indexed || st.count >= 3) return false;
    const std::uint32_t index = free_.back();
    SavedTag& s = pool_[index];
    const std::size_t n = attributes.size();
    if (s.views.size() < n) return false;
    free_.pop_back();
    s.name = tag_name;
    s.count = n;
    for (std::size_t i = 0; i < n; ++i) s.views[i] = attributes[i];
    s.text_lasts = true;
    s.signed_ = false;
    entries_.push_back(element_entry(node, name, index));
    ++st.count;
    return true;
  }
  // Inserts an element entry at index that reuses the saved tag of `like`.
  void insert_copy(std::size_t index, NodeHandle node, const FormattingEntry& like);
  void remove(std::size_t index);
  // remove(size() - 1): the commonest removal, a formatting element closed
  // by its own end tag while it is the current node.
  void remove_last() {
    release(entries_.back());
    entries_.pop_back();
  }
  // "Clear the list of active formatting elements up to the last marker."
  void clear_to_last_marker();

  // The last element entry after the last marker with this name; -1 if none.
  std::int64_t find_after_last_marker(NameId name) const;
  std::int64_t index_of(NodeHandle node) const;
  void mark_off_stack(NodeHandle node);
  bool has_name(NameId name) const { return name < names_.size() && names_[name].count > 0; }

 private:
  std::uint32_t take_saved(std::string_view name, std::span<const TokenAttribute> attributes,
                           bool text_lasts);
  std::uint32_t copy_saved(std::uint32_t from);
  void release(const FormattingEntry& e);
  // A new element entry, on the stack, with the next serial.
  FormattingEntry element_entry(NodeHandle node, NameId name, std::uint32_t saved) {
    FormattingEntry e;
    e.node = node;
    e.name = name;
    e.saved = saved;
    e.on_stack = true;
    e.serial = next_serial_++;
    return e;
  }
  static bool same_attributes(const SavedTag& a, const SavedTag& b);
  // Per name: its entries in the list, and whether they are in the Noah's
  // Ark index (below).
  struct NameState {
    std::uint32_t count = 0;
    bool indexed = false;
  };
  NameState& state(NameId name) {
    if (name >= names_.size()) grow_names(name);
    return names_[name];
  }
  [[gnu::noinline]] void grow_names(NameId name) { names_.resize(name + 1); }
  void uncount(NameId name) {
    NameState& st = names_[name];
    if (--st.count == 0) st.indexed = false;
  }

  // The Noah's Ark index: entries with equal name, attributes and number of
  // markers before them share a bucket, so the clause never scans the list.
  // Map nodes are recycled, so the index allocates nothing once warm. A name
  // enters the index only once the list holds three entries of it (before
  // that the clause cannot apply); from then until its last entry leaves,
  // every entry of that name is in it. Most names never get there, and
  // their attributes are never hashed.
  struct ArkBucket {
    std::uint32_t count = 0;
    bool overflow = false;          // once more than four: serials are stale
    std::uint32_t serials[4] = {};
  };
  using ArkMap = std::unordered_map<std::uint64_t, ArkBucket>;
  void ark_add(const FormattingEntry& e);
  void ark_remove(const FormattingEntry& e);
  std::uint64_t signature_of(std::uint32_t saved);
  // Enters every entry named name in the index (the name reached three).
  void index_name(NameId name);
  bool name_indexed(NameId name) const { return name < names_.size() && names_[name].indexed; }
  std::int64_t index_of_serial(std::uint32_t serial) const;

  std::vector<FormattingEntry> entries_;
  ArkMap ark_;
  std::vector<ArkMap::node_type> spare_buckets_;
  std::uint32_t next_serial_ = 1;
  std::uint32_t markers_ = 0;
  std::vector<SavedTag> pool_;
  std::vector<std::uint32_t> free_;
  std::vector<NameState> names_;
};

}  // namespace nc::parser
