// Selector text: parsing must end in a ParsedSelector or a SelectorError
// whose message is one of the fixed forms, never a crash; a parsed value
// keeps the shape the matcher relies on. A parsed selector then runs on a
// fixed document from several roots (querySelectorAll, querySelector,
// matchesSelector on every node, closest from every node), and the answers
// must agree with each other: the first match is the first of all matches,
// all matches are distinct descendants in document order, the list with
// every group given twice (which never takes the index path) finds the
// same, and, for text without :scope, a node is among the matches of the
// document exactly when it matches on its own, and closest is the nearest
// inclusive ancestor element that matches.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>
#include <algorithm>
#include <string>
#include <string_view>

#include "document/store.h"
#include "parser/entry/document_parse.h"
#include "query/model.h"
#include "query/parser/selector_parser.h"
#include "query/query.h"
#include "query/selector_cache.h"

using namespace nc;
using namespace nc::query;

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "selector check failed: %s for \"%.*s\"\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

void check_shape(const ParsedSelector& parsed, std::string_view text) {
  if (parsed.groups.empty()) fail("a parsed selector without groups", text);
  for (const SelectorGroup& g : parsed.groups) {
    if (g.empty()) fail("an empty group", text);
    if (g.front().combinator != Combinator::None) fail("a first step with a combinator", text);
    for (std::size_t i = 1; i < g.size(); ++i) {
      if (g[i].combinator == Combinator::None) fail("a later step without a combinator", text);
    }
  }
}

void check_message(const SelectorError& error, std::string_view text) {
  std::string m = to_message(error);
  if (std::holds_alternative<Empty>(error)) {
    if (m != "selector cannot be empty") fail("a wrong Empty message", text);
  } else if (std::holds_alternative<Unsupported>(error)) {
    const std::string& carried = std::get<Unsupported>(error).text;
    if (m != "unsupported selector `" + carried + "`") fail("a wrong Unsupported message", text);
  } else {
    fail("a store error from parsing", text);
  }
}

const char kDocument[] =
    "<!DOCTYPE html><html lang=en><head><title>t</title><style>p{}</style></head>"
    "<body id=b class='main page'>"
    "<div id=a class='x y' data-v='a-b c' title=''><p class=x>one <b>two</b> three</p>"
    "<p id=p2 lang=en-US>four<i class='y z'>five</i></p><!--c--><span name=n></span></div>"
    "<ul id=list><li>1</li><li class=odd>2</li><li>3<ul><li id=deep>3.1</li></ul></li><li>4</li></ul>"
    "<table><caption>c</caption><tr><td>a<td id=a>b</tr></table>"
    "<form id=f><input type=checkbox checked><input disabled><select><option selected>o"
    "<option disabled>p</select><fieldset disabled><button>b</button></fieldset></form>"
    "<template id=t><p class=x>in</p></template>"
    "<svg viewBox='0 0 1 1'><g id=g><circle class=x /></g></svg>"
    "<a href='#x' hreflang=en>link</a><my-el ID=m CLASS=X>e</my-el>"
    "</body></html>";

[[noreturn]] void fail_at(const char* what, std::string_view text, std::uint64_t node) {
  std::fprintf(stderr, "selector check failed: %s (node %llu) for \"%.*s\"\n", what,
               static_cast<unsigned long long>(node), static_cast<int>(text.size()), text.data());
  std::abort();
}

// Descendants of root in pre-order (root excluded), by a walk of our own.
std::vector<Slot> descendants(const DocumentStore& s, Slot root) {
  std::vector<Slot> out, stack;
  for (Slot c = s.node(root).last_child; c != kNoSlot; c = s.node(c).prev_sibling) stack.push_back(c);
  while (!stack.empty()) {
    Slot n = stack.back();
    stack.pop_back();
    out.push_back(n);
    for (Slot c = s.node(n).last_child; c != kNoSlot; c = s.node(c).prev_sibling) stack.push_back(c);
  }
  return out;
}

bool mentions_scope(std::string_view text) {
  for (std::size_t i = 0; i + 5 <= text.size(); ++i) {
    std::string_view w = text.substr(i, 5);
    bool same = true;
    for (std::size_t k = 0; k < 5; ++k) same = same && ascii_lower(w[k]) == "scope"[k];
    if (same) return true;
  }
  // Escapes can spell it too; be safe.
  return text.find('\\') != std::string_view::npos;
}

void run_queries(const DocumentStore& store, const ParsedSelector& parsed, std::string_view text) {
  ParsedSelector twice = parsed;
  twice.groups.insert(twice.groups.end(), parsed.groups.begin(), parsed.groups.end());
  const bool scoped = mentions_scope(text);

  const Slot body = static_cast<Slot>(store.body.index);
  const Slot roots[] = {0, body, static_cast<Slot>(store.document_element.index),
                        static_cast<Slot>(store.slot_count() / 2)};
  for (Slot r : roots) {
    NodeId root = node_id(r);
    auto all = query_selector_all_with_parsed(store, root, parsed);
    if (!all.ok()) fail_at("querySelectorAll failed on a live root", text, r);
    auto first = query_selector_with_parsed(store, root, parsed);
    if (!first.ok()) fail_at("querySelector failed on a live root", text, r);
    std::optional<NodeId> want = all.value().empty() ? std::nullopt : std::optional<NodeId>(all.value().front());
    if (first.value() != want) fail_at("querySelector is not the first of querySelectorAll", text, r);
    auto again = query_selector_all_with_parsed(store, root, twice);
    if (!again.ok() || again.value() != all.value()) fail_at("every group twice finds something else", text, r);

    // Distinct descendants, in document order.
    std::vector<Slot> order = descendants(store, r);
    std::size_t at = 0;
    for (const NodeId& id : all.value()) {
      while (at < order.size() && node_id(order[at]) != id) ++at;
      if (at == order.size()) fail_at("a match that is no later descendant of the root", text, id.index);
      ++at;
    }
    if (!scoped && r == 0) {
      for (Slot n : order) {
        bool listed = std::find(all.value().begin(), all.value().end(), node_id(n)) != all.value().end();
        auto m = matches_selector_with_parsed(store, node_id(n), parsed);
        if (!m.ok() || m.value() != listed) fail_at("matchesSelector disagrees with querySelectorAll", text, n);
      }
    }
  }

  // closest from every node; a dead node is refused, matches on it is false.
  for (Slot n = 0; n < store.slot_count(); ++n) {
    auto c = closest_with_parsed(store, node_id(n), parsed);
    if (!c.ok()) fail_at("closest failed on a live node", text, n);
    if (scoped) continue;
    std::optional<NodeId> want;
    for (Slot up = n; up != kNoSlot && !want; up = store.node(up).parent) {
      if (!store.is_element(up)) continue;
      auto m = matches_selector_with_parsed(store, node_id(up), parsed);
      if (m.ok() && m.value()) want = node_id(up);
    }
    if (c.value() != want) fail_at("closest is not the nearest matching ancestor", text, n);
  }
  NodeId dead{store.slot_count() + 5, kSlotGeneration};
  if (closest_with_parsed(store, dead, parsed).ok()) fail_at("closest accepted a dead node", text, dead.index);
  auto m = matches_selector_with_parsed(store, dead, parsed);
  if (!m.ok()) fail_at("matchesSelector failed on a dead node", text, dead.index);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  SelectorResult<ParsedSelector> parsed = parse_selector_list(text);
  if (parsed.ok()) {
    check_shape(parsed.value(), text);
    static const DocumentStore store = [] {
      auto doc = parser::parse_html_document(kDocument);
      if (!doc.ok()) std::abort();
      DocumentStore s = std::move(doc).value();
      // Matching reads records across chunks.
      s.nodes.publish(std::make_unique<PlainChunkAllocator>(), 0, 3);
      return s;
    }();
    run_queries(store, parsed.value(), text);
    // Through the cache: the same answers, twice (a miss, then a hit).
    SelectorCache cache;
    for (int round = 0; round < 2; ++round) {
      auto all = query_selector_all(store, cache, store.document, text);
      auto direct = query_selector_all_with_parsed(store, store.document, parsed.value());
      if (!all.ok() || all.value() != direct.value()) fail_at("the cached query differs", text, 0);
    }
  } else {
    check_message(parsed.error(), text);
  }
  return 0;
}
