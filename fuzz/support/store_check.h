// Whole-store checks for the fuzz targets: the tree link invariants, the
// lookup indexes against the attributes, and a structural comparison of two
// stores. Each returns an empty string when all is well, else a description
// of the first fault found; the targets abort with it.
#pragma once

#include <string>
#include <vector>

#include "document/store.h"

namespace nc::fuzz {

// 1. a node with a parent occurs exactly once in that parent's child chain,
//    a node without parent has no siblings;
// 2. first child absent exactly when last child is, the first child has no
//    previous and the last no next sibling;
// 3. next/previous sibling links agree;
// 4. parent links end at a root (no cycles);
// and only containers have children, every link names a live slot.
std::string check_links(const DocumentStore& store);

// The tag index lists every element exactly once under its name. The id and
// class indexes list an element only under the value (or a token of the
// value) of one of its attributes named id / class in any ASCII case. For
// an element not in `loose` (a vector indexed by slot; shorter means none),
// the agreement is exact: listed once under the value of its "id" attribute
// and once under each distinct token of its "class" attribute, nothing
// else. Elements whose id or class attribute names were ever written in
// another case are marked loose by the caller: what the indexes hold for
// them depends on their history, not only on their attributes.
std::string check_indexes(const DocumentStore& store, const std::vector<bool>& loose);

// Every element named "template" has a live DocumentFragment as contents,
// which names it back as its template; no other element has contents; and
// no template lies, directly or further down, inside its own contents.
std::string check_templates(const DocumentStore& store);

// The document element, head and body pointers as a fresh parse leaves
// them (computed here with a walk of its own).
std::string check_pointers_fresh(const DocumentStore& store);

// Compares every slot of `a` below `slot_limit` (all of them by default)
// with the same slot of `b`: kind, links, names, attributes, data. With
// `whole`, the slot counts, indexes and pointers must be equal too.
std::string compare_stores(const DocumentStore& a, const DocumentStore& b, bool whole,
                           std::size_t slot_limit = static_cast<std::size_t>(-1));

// The slots from `first` on have no parent outside that range: whatever an
// operation created and left over is detached from the older nodes.
std::string check_new_slots_detached(const DocumentStore& store, std::size_t first);

// Whether the nodes reachable from root through child links and template
// contents links include a cycle: a template placed (directly or further
// down) inside its own contents. The tree links alone never loop.
bool reaches_template_cycle(const DocumentStore& store, Slot root);

// Aborts with the message when it is not empty.
void require(const std::string& fault, const char* where);

}  // namespace nc::fuzz
