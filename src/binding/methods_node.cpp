// Host methods over the node model: pointers, names, values, links and the
// creation of single nodes.
#include "binding/host.h"
#include "document/document.h"

namespace nc::binding {
namespace {

NodeId document_node(const DocumentStore& s) { return s.document; }
NodeId document_element(const DocumentStore& s) { return s.document_element; }
NodeId head(const DocumentStore& s) { return s.head; }
NodeId body(const DocumentStore& s) { return s.body; }
std::optional<NodeId> doctype(const DocumentStore& s) { return document_type(s); }

StoreResult<std::optional<NodeId>> parent_node(const DocumentStore& s, NodeId n) { return linked_node(s, n, Link::Parent); }
StoreResult<std::optional<NodeId>> first_child(const DocumentStore& s, NodeId n) { return linked_node(s, n, Link::FirstChild); }
StoreResult<std::optional<NodeId>> last_child(const DocumentStore& s, NodeId n) { return linked_node(s, n, Link::LastChild); }
StoreResult<std::optional<NodeId>> next_sibling(const DocumentStore& s, NodeId n) { return linked_node(s, n, Link::NextSibling); }
StoreResult<std::optional<NodeId>> previous_sibling(const DocumentStore& s, NodeId n) { return linked_node(s, n, Link::PrevSibling); }
StoreResult<std::optional<NodeId>> first_element_child(const DocumentStore& s, NodeId n) { return linked_element(s, n, ElementLink::FirstChild); }
StoreResult<std::optional<NodeId>> last_element_child(const DocumentStore& s, NodeId n) { return linked_element(s, n, ElementLink::LastChild); }
StoreResult<std::optional<NodeId>> next_element_sibling(const DocumentStore& s, NodeId n) { return linked_element(s, n, ElementLink::NextSibling); }
StoreResult<std::optional<NodeId>> previous_element_sibling(const DocumentStore& s, NodeId n) { return linked_element(s, n, ElementLink::PrevSibling); }

NodeId new_element(DocumentStore& s, std::string_view name) { return create_element(s, name); }
NodeId new_text(DocumentStore& s, std::string_view data) { return create_text_node(s, data); }
NodeId new_comment(DocumentStore& s, std::string_view data) { return create_comment(s, data); }
NodeId new_fragment(DocumentStore& s) { return create_document_fragment(s); }
NodeId new_doctype(DocumentStore& s, std::string_view name, std::string_view public_id, std::string_view system_id) {
  return create_document_type(s, name, public_id, system_id);
}
StoreResult<std::string_view> doctype_name(const DocumentStore& s, NodeId n) { return document_type_field(s, n, DoctypeField::Name); }
StoreResult<std::string_view> doctype_public_id(const DocumentStore& s, NodeId n) { return document_type_field(s, n, DoctypeField::PublicId); }
StoreResult<std::string_view> doctype_system_id(const DocumentStore& s, NodeId n) { return document_type_field(s, n, DoctypeField::SystemId); }

}  // namespace

NC_METHOD("body", body);
NC_METHOD("childElementCount", child_element_count);
NC_METHOD("createComment", new_comment);
NC_METHOD("createDocumentFragment", new_fragment);
NC_METHOD("createDocumentType", new_doctype);
NC_METHOD("createElement", new_element);
NC_METHOD("createTextNode", new_text);
NC_METHOD("documentElement", document_element);
NC_METHOD("documentNode", document_node);
NC_METHOD("documentType", doctype);
NC_METHOD("documentTypeName", doctype_name);
NC_METHOD("documentTypePublicId", doctype_public_id);
NC_METHOD("documentTypeSystemId", doctype_system_id);
NC_METHOD("firstChild", first_child);
NC_METHOD("firstElementChild", first_element_child);
NC_METHOD("head", head);
NC_METHOD("isConnected", is_connected);
NC_METHOD("lastChild", last_child);
NC_METHOD("lastElementChild", last_element_child);
NC_METHOD("nextElementSibling", next_element_sibling);
NC_METHOD("nextSibling", next_sibling);
NC_METHOD("nodeName", node_name);
NC_METHOD("nodeType", node_type);
NC_METHOD("nodeValue", node_value);
NC_METHOD("parentNode", parent_node);
NC_METHOD("previousElementSibling", previous_element_sibling);
NC_METHOD("previousSibling", previous_sibling);
NC_METHOD("setNodeValue", set_node_value);

}  // namespace nc::binding
