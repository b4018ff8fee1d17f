// Candidate lists for the host's forms, labels, select options, custom
// element upgrades and the window's named properties. Each is a walk in
// document order; the host applies any further rule.
#pragma once

#include <optional>
#include <vector>

#include "document/store.h"

namespace nc {

// Whether an element is labelable: button, meter, output, progress, select,
// textarea, or an input whose type is not "hidden" (ASCII case-insensitive).
bool is_labelable(const DocumentStore& store, Slot element);

// The form's nested controls (no or an empty `form` attribute), then the
// controls elsewhere in the document whose `form` attribute names its id.
StoreResult<std::vector<NodeId>> form_control_ids(const DocumentStore& store, NodeId form);
// The element a label's non-empty `for` names, else its first labelable
// descendant.
StoreResult<std::optional<NodeId>> label_control_id(const DocumentStore& store, NodeId label);
// The labels in the document whose control is the given labelable element.
StoreResult<std::vector<NodeId>> label_ids_for_control(const DocumentStore& store, NodeId control);
StoreResult<std::vector<NodeId>> option_element_ids(const DocumentStore& store, NodeId node);
// root and its descendants whose tag name holds "-".
StoreResult<std::vector<NodeId>> custom_element_candidates(const DocumentStore& store, NodeId root);
// root and its descendants with a non-empty id, and every form element.
StoreResult<std::vector<NodeId>> window_named_property_candidates(const DocumentStore& store, NodeId root);
StoreResult<std::optional<NodeId>> first_labelable_descendant(const DocumentStore& store, NodeId node);

}  // namespace nc
