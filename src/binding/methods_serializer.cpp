// Host methods for outer HTML, inner HTML and text content.
#include "binding/host.h"
#include "serializer/serializer.h"

namespace nc::binding {
namespace {

StoreResult<std::string> outer_html(const DocumentStore& s, NodeId node) {
  std::string out;
  auto r = serializer::serialize_node_into(s, node, out);
  if (!r.ok()) return Err{r.error()};
  return out;
}

StoreResult<std::string> text_content(const DocumentStore& s, NodeId node) {
  std::string out;
  auto r = serializer::text_content_into(s, node, out);
  if (!r.ok()) return Err{r.error()};
  return out;
}

}  // namespace

NC_METHOD("serializeChildren", serializer::serialize_children);
NC_METHOD("serializeNode", outer_html);
NC_METHOD("textContent", text_content);

}  // namespace nc::binding
