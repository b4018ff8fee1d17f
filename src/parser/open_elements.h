// The stack of open elements.
//
// Besides the sink's handle, each entry carries the element's interned name
// (a TagId value for known names, a per-parse id above kTagIdCount for any
// other) and its namespace, so that no rule of the tree builder has to ask
// the sink about an element on the stack.
//
// The "has an element in scope" tests are answered in constant time: each
// entry remembers the nearest scope boundary at or below it for each kind of
// scope, and for each name the topmost HTML element of that name is linked
// to the one below it. The stack can be a million elements deep.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "parser/tag_names.h"
#include "parser/tree_sink.h"

namespace nc::parser {

// An interned element name: a TagId value, or an id above the known ones.
using NameId = std::uint32_t;

inline constexpr NameId name_id(TagId id) { return static_cast<NameId>(id); }
inline constexpr TagId known_tag(NameId name) {
  return name < kTagIdCount ? static_cast<TagId>(name) : TagId::Unknown;
}

// Special is no scope of the standard: it tracks the nearest element of the
// "special" category, which bounds the in-body "any other end tag" search.
enum class Scope : std::uint8_t { Default, ListItem, Button, Table, Special };
inline constexpr int kScopeKinds = 5;

// Per-entry flags.
inline constexpr std::uint8_t kHtmlIntegrationPoint = 1;
inline constexpr std::uint8_t kMathmlTextIntegrationPoint = 2;
// The element is (or was, when the flag is stale) in the list of active
// formatting elements: popping it must tell that list.
inline constexpr std::uint8_t kInFormattingList = 4;

struct OpenElement {
  NodeHandle node = 0;
  NameId name = 0;
  Namespace ns = Namespace::Html;
  std::uint8_t flags = 0;
  // Index of the next HTML element below with the same name, or -1.
  std::int32_t prev_same = -1;
  // Per Scope kind: index of the nearest boundary element at or below this
  // entry, or -1.
  std::int32_t boundary[kScopeKinds] = {-1, -1, -1, -1, -1};

  bool is_html(TagId id) const { return ns == Namespace::Html && name == name_id(id); }
  bool is_html() const { return ns == Namespace::Html; }
  TagId tag() const { return ns == Namespace::Html ? known_tag(name) : TagId::Unknown; }
};

// Whether an element is a boundary of a kind of scope.
bool is_special_element(NameId name, Namespace ns);
bool is_scope_boundary(NameId name, Namespace ns, Scope scope);

// Per known HTML name: bit s set when the element bounds Scope s.
extern const std::array<std::uint8_t, kTagIdCount> kHtmlBoundaryMasks;
// The same bits for a MathML or SVG element (or any name outside HTML).
std::uint8_t foreign_boundary_mask(NameId name, Namespace ns);

inline std::uint8_t boundary_mask(NameId name, Namespace ns) {
  if (ns == Namespace::Html) return name < kTagIdCount ? kHtmlBoundaryMasks[name] : 0;
  return foreign_boundary_mask(name, ns);
}

class OpenElements {
 public:
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  const OpenElement& operator[](std::size_t i) const { return entries_[i]; }
  OpenElement& at(std::size_t i) { return entries_[i]; }
  const OpenElement& top() const { return entries_[size_ - 1]; }
  OpenElement& top() { return entries_[size_ - 1]; }

  // Pushing and popping are the hot operations of tree building: inline,
  // and a push works out its scope boundaries from the entry below it.
  [[gnu::always_inline]] void push(NodeHandle node, NameId name, Namespace ns,
                                   std::uint8_t flags) {
    OpenElement e;
    e.node = node;
    e.name = name;
    e.ns = ns;
    e.flags = flags;
    fill_links(e, size_);
    append(e);
  }
  [[gnu::always_inline]] OpenElement pop() {
    const OpenElement& e = entries_[--size_];
    if (e.ns == Namespace::Html) top_of_name_[e.name] = e.prev_same;
    return e;
  }
  // Inserts an entry at index (so that it ends up just above the entry now
  // at index - 1) and removes the entry at index. Both cost one step per
  // entry above index.
  void insert_at(std::size_t index, NodeHandle node, NameId name, Namespace ns,
                 std::uint8_t flags);
  OpenElement remove_at(std::size_t index);
  void clear();

  // Index of the entry for node, searching from the top; -1 when absent.
  std::int64_t index_of(NodeHandle node) const;
  // Index of the topmost HTML element with this name; -1 when absent.
  std::int64_t top_index_of(NameId name) const {
    return name < top_of_name_.size() ? top_of_name_[name] : -1;
  }
  bool contains_html(NameId name) const { return top_index_of(name) >= 0; }

  // "Has an element in scope" for an HTML element with this name.
  bool has_in_scope(NameId name, Scope scope) const {
    std::int64_t i = top_index_of(name);
    return i >= 0 && i >= top().boundary[static_cast<int>(scope)];
  }
  bool has_any_in_scope(std::span<const TagId> names, Scope scope) const;
  // "Has that element in scope" for the entry at index.
  bool index_in_scope(std::size_t index, Scope scope) const {
    return static_cast<std::int64_t>(index) >= top().boundary[static_cast<int>(scope)];
  }

  // Makes sure that names up to `count` have room in the name table.
  void reserve_names(std::size_t count) {
    if (top_of_name_.size() < count) top_of_name_.resize(count, -1);
  }

 private:
  // Sets the boundaries and the same-name link of e, to be placed at index
  // i over the entries now below i.
  [[gnu::always_inline]] void fill_links(OpenElement& e, std::size_t i) {
    const std::uint8_t mask = boundary_mask(e.name, e.ns);
    const std::int32_t self = static_cast<std::int32_t>(i);
    static constexpr std::int32_t kNone[kScopeKinds] = {-1, -1, -1, -1, -1};
    const std::int32_t* below = i > 0 ? entries_[i - 1].boundary : kNone;
    // Most elements bound no scope, or only the special one.
    std::memcpy(e.boundary, below, sizeof e.boundary);
    if (mask != 0) {
      for (int s = 0; s < kScopeKinds; ++s)
        if ((mask >> s) & 1) e.boundary[s] = self;
    }
    if (e.ns == Namespace::Html) {
      if (e.name >= top_of_name_.size()) grow_names(e.name);
      e.prev_same = top_of_name_[e.name];
      top_of_name_[e.name] = self;
    } else {
      e.prev_same = -1;
    }
  }

  [[gnu::noinline]] void grow_names(NameId name) { top_of_name_.resize(name + 1, -1); }
  [[gnu::always_inline]] void append(const OpenElement& e) {
    if (size_ == capacity_) grow();
    entries_[size_++] = e;
  }
  [[gnu::noinline]] void grow();

  // The entries, in a buffer of their own: a push is one store of the new
  // entry and a pop only moves the size.
  std::unique_ptr<OpenElement[]> entries_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::vector<std::int32_t> top_of_name_ = std::vector<std::int32_t>(kTagIdCount, -1);
  std::vector<OpenElement> scratch_;
};

}  // namespace nc::parser
