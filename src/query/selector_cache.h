// The per-document selector cache: parsed selectors keyed by their exact
// text (byte for byte: " div" and "div" are two entries). Only successful
// parses are kept; entries are never removed, since a parsed selector
// depends on its text alone and stays valid across every document change.
//
// The cache serves one query at a time: it is taken from the lookup to the
// end of the query. Matching never reaches back into the cache, so a second
// user cannot appear; if one did, it would get a private parse that is not
// kept.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "query/model.h"
#include "query/parser/selector_parser.h"

namespace nc::query {

class SelectorCache {
 public:
  SelectorCache() = default;
  SelectorCache(SelectorCache&&) noexcept = default;
  SelectorCache& operator=(SelectorCache&&) noexcept = default;
  SelectorCache(const SelectorCache&) = delete;
  SelectorCache& operator=(const SelectorCache&) = delete;

  // Runs run(const ParsedSelector&) -> SelectorResult<R> on the cached
  // parse of text, parsing and storing it on a miss. A parse failure is
  // returned and nothing is stored.
  template <class Run>
  auto with_parsed(std::string_view text, Run&& run) -> decltype(run(std::declval<const ParsedSelector&>())) {
    if (in_use_) {
      auto parsed = parse_selector_list(text);
      if (!parsed.ok()) return Err{parsed.error()};
      return run(parsed.value());
    }
    Use use(in_use_);
    auto it = entries_.find(text);
    if (it == entries_.end()) {
      auto parsed = parse_selector_list(text);
      if (!parsed.ok()) return Err{parsed.error()};
      it = entries_.emplace(std::string(text), std::move(parsed).value()).first;
    }
    return run(it->second);
  }

  std::size_t size() const { return entries_.size(); }
  bool contains(std::string_view text) const { return entries_.find(text) != entries_.end(); }

 private:
  // Holds the in-use flag for one query.
  struct Use {
    explicit Use(bool& flag) : flag_(flag) { flag_ = true; }
    ~Use() { flag_ = false; }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    bool& flag_;
  };

  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, ParsedSelector, Hash, std::equal_to<>> entries_;
  bool in_use_ = false;
};

}  // namespace nc::query
