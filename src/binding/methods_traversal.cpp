// Host methods over the tree's shape: child lists, ancestor paths,
// containment, document positions and document-order listings; and the
// candidate lists behind forms, labels, options, custom elements and the
// window's named properties.
#include "binding/host.h"
#include "document/forms.h"
#include "document/traversal.h"

namespace nc::binding {

NC_ID_LIST_METHOD("ancestorPathIds", ancestor_path);
NC_ID_LIST_METHOD("childNodes", children);
NC_METHOD("compareDocumentPosition", compare_document_position);
NC_METHOD("contains", contains);
NC_ID_LIST_METHOD("documentOrderIds", document_order);
NC_ID_LIST_METHOD("documentOrderIdsByFilter", document_order_by_filter);
NC_ID_LIST_METHOD("elementChildren", element_children);

NC_ID_LIST_METHOD("customElementCandidateIds", custom_element_candidates);
NC_ID_LIST_METHOD("formControlIds", form_control_ids);
NC_METHOD("labelControlId", label_control_id);
NC_ID_LIST_METHOD("labelIdsForControl", label_ids_for_control);
NC_ID_LIST_METHOD("optionElementIds", option_element_ids);
NC_ID_LIST_METHOD("windowNamedPropertyCandidateIds", window_named_property_candidates);

}  // namespace nc::binding
