// Host methods of the selector engine: querySelector, querySelectorAll,
// matchesSelector and closest, each over the instance's store and cache.
#include "binding/host.h"
#include "query/query.h"

namespace nc::query {

// Found by argument-dependent lookup from the generic method callback.
binding::HostError host_error(const SelectorError& error) {
  return binding::HostError{napi_generic_failure, to_message(error)};
}

}  // namespace nc::query

namespace nc::binding {
namespace {

using query::SelectorResult;

SelectorResult<std::optional<NodeId>> query_selector(NativeObject& o, NodeId node, std::string_view selector) {
  return query::query_selector(o.store, o.selector_cache, node, selector);
}
SelectorResult<std::vector<Slot>> query_selector_all(NativeObject& o, NodeId node, std::string_view selector) {
  return query::query_selector_all_slots(o.store, o.selector_cache, node, selector);
}
SelectorResult<bool> matches_selector(NativeObject& o, NodeId node, std::string_view selector) {
  return query::matches_selector(o.store, o.selector_cache, node, selector);
}
SelectorResult<std::optional<NodeId>> closest(NativeObject& o, NodeId node, std::string_view selector) {
  return query::closest(o.store, o.selector_cache, node, selector);
}

}  // namespace

NC_METHOD("closest", closest);
NC_METHOD("matchesSelector", matches_selector);
NC_METHOD("querySelector", query_selector);
NC_ID_LIST_METHOD("querySelectorAll", query_selector_all);

}  // namespace nc::binding
