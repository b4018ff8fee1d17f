// Keys that a selector requires on the ancestors of the element it matches:
// the tag, id and classes of every compound that the combinators place above
// the subject ("ul" and ".menu" in "ul.menu > li a"). A walk that keeps count
// of which keys its current ancestors carry can skip a group whose keys are
// not all there without trying it: the test is a necessary condition, so
// results never change, only the time a hopeless descendant search takes
// (which is the depth of the tree for every node).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "document/store.h"
#include "query/model.h"

namespace nc::query {

class AncestorKeys {
 public:
  AncestorKeys(const DocumentStore& store, const ParsedSelector& selector);

  // Whether some group requires anything.
  bool active() const { return active_; }
  // The keys that node carries (0 for non-elements).
  std::uint64_t keys_of(Slot node) const;
  // Whether group g may match a node whose ancestors carry `present`.
  bool may_match(std::size_t g, std::uint64_t present) const {
    return !impossible_[g] && (required_[g] & ~present) == 0;
  }

  // Running counts of the keys on a path of ancestors.
  class Counts {
   public:
    explicit Counts(std::size_t keys) : counts_(keys, 0) {}
    void add(std::uint64_t keys);
    void remove(std::uint64_t keys);
    std::uint64_t present() const { return present_; }

   private:
    std::vector<std::uint32_t> counts_;
    std::uint64_t present_ = 0;
  };
  std::size_t key_count() const { return keys_.size(); }

 private:
  enum class Kind : std::uint8_t { Tag, Id, Class };
  struct Key {
    Kind kind;
    std::uint32_t atom = 0;
    std::string_view text;  // points into the parsed selector
  };
  void require(std::size_t group, Kind kind, std::string_view text);

  const DocumentStore& store_;
  std::vector<Key> keys_;  // at most 64
  std::vector<std::uint64_t> required_;
  std::vector<bool> impossible_;  // a required tag that no element has
  bool active_ = false;
  bool wants_id_ = false;
  bool wants_class_ = false;
};

}  // namespace nc::query
