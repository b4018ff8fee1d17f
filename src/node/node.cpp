#include "node/node.h"

#include <string>

namespace nc {

std::string to_string(const NodeId& id) {
  std::string out = "NodeId { index: ";
  out += std::to_string(id.index);
  out += ", generation: ";
  out += std::to_string(id.generation);
  out += " }";
  return out;
}

bool ascii_equal_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace nc
