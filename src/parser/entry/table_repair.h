// Repair of tables that the HTML parsing algorithm leaves inside a "p"
// (quirks mode: a table start tag does not close an open paragraph) or a
// "caption" (a table start tag in a caption nests): such tables are moved
// out to stand right after the p or caption.
#pragma once

#include <span>
#include <vector>

#include "document/store.h"

namespace nc::parser {

// Every descendant of root in pre-order, following child and next-sibling
// links only (template contents are not children). The root is not listed.
StoreResult<void> collect_descendants(const DocumentStore& store, NodeId root, std::vector<NodeId>& out);

// One pass over the descendants of root, collected before anything moves:
// a p with a table child keeps the children before the first such table and
// the rest follows the p; every table child of a caption is moved to stand
// right after the caption.
StoreResult<void> normalize_malformed_table_content(DocumentStore& store, NodeId root);

// The pass after a parse: `tables` are the table elements the parse
// created. Unless one of them sits directly in a p or caption there is
// nothing to repair, and the walk over the whole tree is skipped.
StoreResult<void> normalize_after_parse(DocumentStore& store, NodeId root, std::span<const Slot> tables);

}  // namespace nc::parser
