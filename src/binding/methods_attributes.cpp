// Host methods over attributes and the id, class and name lookups.
#include "binding/host.h"
#include "document/attributes.h"

namespace nc::binding {
namespace {

// The value is handed to the host straight from the store: the host string
// is made before anything can change it.
StoreResult<std::optional<std::string_view>> get_attribute_value(const DocumentStore& s, NodeId element,
                                                                 std::string_view name) {
  if (!s.is_live(element) || !s.is_element(static_cast<Slot>(element.index))) {
    return Err{InvalidNode{element}};
  }
  return s.attr_get(static_cast<Slot>(element.index), name);
}

// The raw id index list, written without an intermediate copy.
std::span<const Slot> elements_with_id(const DocumentStore& s, std::string_view id) {
  return indexed_elements_by_id(s, id);
}

}  // namespace

NC_NAME_LIST_METHOD("attributeNames", attribute_names);
NC_METHOD("elementById", element_by_id);
NC_ID_LIST_METHOD("elementsByClassName", elements_by_class_name);
NC_ID_LIST_METHOD("elementsById", elements_with_id);
NC_ID_LIST_METHOD("elementsByName", elements_by_name);
NC_METHOD("getAttribute", get_attribute_value);
NC_METHOD("removeAttribute", remove_attribute);
NC_METHOD("setAttribute", set_attribute);

}  // namespace nc::binding
