// The per-document selector cache. The binding keeps one beside each store;
// the selector engine defines what it holds.
#pragma once

namespace nc::query {

struct SelectorCache {};

}  // namespace nc::query
