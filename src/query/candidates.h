// Candidate elements from the store's lookup indexes: the one list that
// holds every element a compound can match, when the compound has a key
// (an id, a tag name or a class) to look it up by.
#pragma once

#include <optional>
#include <span>

#include "document/store.h"
#include "query/model.h"

namespace nc::query {

// The index list that holds every element the compound can match, or
// nothing when the compound has no key to look up (the tree is walked).
// The list holds elements in and out of the tree, in no particular order.
std::optional<std::span<const Slot>> indexed_candidate_slice(const DocumentStore& store,
                                                             const SimpleSelector& compound);

}  // namespace nc::query
