// The node model: kinds, attributes and the string references payloads use.
#pragma once

#include <cstdint>
#include <string_view>

#include "node/node_id.h"

namespace nc {

enum class NodeKind : std::uint8_t {
  Document = 0,
  DocumentType = 1,
  DocumentFragment = 2,
  Element = 3,
  Text = 4,
  Comment = 5,
};

// The host nodeType of each kind, indexed by the kind's number.
inline constexpr std::int32_t kNodeTypeNumbers[6] = {9, 10, 11, 1, 3, 8};
inline std::int32_t node_type_number(NodeKind kind) {
  return kNodeTypeNumbers[static_cast<unsigned>(kind)];
}

// Only these kinds receive children.
inline bool is_container_kind(NodeKind kind) {
  return kind == NodeKind::Document || kind == NodeKind::DocumentFragment ||
         kind == NodeKind::Element;
}

// A string owned by the store's string arena. `capacity` bytes are reserved
// at `data`, so a string can be overwritten or extended in place while it
// fits; nothing else ever points into those bytes.
struct StrRef {
  const char* data = nullptr;
  std::uint32_t size = 0;
  std::uint32_t capacity = 0;

  std::string_view view() const { return {data, size}; }
};

// One attribute of an element: name and value, both stored unchanged.
struct Attribute {
  StrRef name_ref;
  StrRef value_ref;

  std::string_view name() const { return name_ref.view(); }
  std::string_view value() const { return value_ref.view(); }
};

// ASCII lowercasing: only the bytes "A" to "Z" change.
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
bool ascii_equal_ignore_case(std::string_view a, std::string_view b);

// ASCII whitespace as used by class values and token lists.
inline bool is_ascii_whitespace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

}  // namespace nc
