// The attribute list of one element against a plain model, across the
// length at which lookups switch to a hash index: random sets, removals and
// reads, with the list read whole now and then (which squeezes out the
// holes removals leave in an indexed list).
#include <cstdio>
#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "document/attributes.h"
#include "document/document.h"

#include "check.h"

using namespace nc;

namespace {

using Model = std::vector<std::pair<std::string, std::string>>;

bool same(const DocumentStore& s, Slot e, const Model& m) {
  auto list = s.attributes(e);
  if (list.size() != m.size()) return false;
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (list[i].name() != m[i].first || list[i].value() != m[i].second) return false;
  }
  return true;
}

void random_against_model(unsigned seed) {
  std::mt19937 rng(seed);
  DocumentStore s = DocumentStore::new_document();
  const NodeId id = create_element(s, "div");
  const Slot e = static_cast<Slot>(id.index);
  NodeId other = create_element(s, "p");  // a neighbour whose list must not be disturbed
  CHECK(set_attribute(s, other, "keep", "1").ok());
  Model m;
  const int names = 3 * static_cast<int>(DocumentStore::kIndexedAttributes);
  for (int step = 0; step < 20000; ++step) {
    const std::string name = "n" + std::to_string(rng() % names);
    const int op = static_cast<int>(rng() % 8);
    auto at = std::find_if(m.begin(), m.end(), [&](const auto& p) { return p.first == name; });
    if (op < 4) {
      const std::string value = "v" + std::to_string(step);
      CHECK(set_attribute(s, id, name, value).ok());
      if (at != m.end()) at->second = value;
      else m.emplace_back(name, value);
    } else if (op < 7) {
      CHECK(remove_attribute(s, id, name).ok());
      if (at != m.end()) m.erase(at);
    } else {
      auto got = s.attr_get(e, name);
      CHECK(got.has_value() == (at != m.end()));
      if (got && at != m.end()) CHECK(*got == at->second);
    }
    if (step % 97 == 0) CHECK(same(s, e, m));
    // Walking the other way: shrink to nothing now and then, so the list
    // crosses the index length in both directions.
    if (step % 5000 == 4999) {
      for (int i = 0; i < names; ++i) CHECK(remove_attribute(s, id, "n" + std::to_string(i)).ok());
      m.clear();
      CHECK(same(s, e, m));
      CHECK(s.attr_indexes.empty());
    }
  }
  CHECK(same(s, e, m));
  CHECK(s.attr_get(static_cast<Slot>(other.index), "keep") == std::optional<std::string_view>("1"));
}

void index_only_for_long_lists() {
  DocumentStore s = DocumentStore::new_document();
  const NodeId id = create_element(s, "div");
  const Slot e = static_cast<Slot>(id.index);
  const std::size_t before = s.memory_bytes();
  for (std::uint32_t i = 0; i + 1 < DocumentStore::kIndexedAttributes; ++i) {
    CHECK(set_attribute(s, id, "a" + std::to_string(i), "v").ok());
  }
  CHECK(s.attr_get(e, "a0").has_value());
  CHECK(s.attr_indexes.empty());
  CHECK(set_attribute(s, id, "last", "v").ok());
  CHECK(s.attr_get(e, "last").has_value());
  CHECK(s.attr_indexes.size() == 1);
  CHECK(s.memory_bytes() > before);
  // Removals leave holes that no reader sees; the first entry of a name is
  // the one found.
  CHECK(remove_attribute(s, id, "a3").ok());
  CHECK(s.attr_find(e, "a4") == 4);
  CHECK(s.attributes(e).size() == DocumentStore::kIndexedAttributes - 1);
  CHECK(s.attributes(e)[3].name() == "a4");
  CHECK(s.attr_indexes.empty());  // squeezed below the index length: dropped
  CHECK(s.attr_find(e, "a4") == 3);
}

}  // namespace

int main() {
  for (unsigned seed = 1; seed <= 4; ++seed) random_against_model(seed);
  index_only_for_long_lists();
  if (failures) {
    std::fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  std::puts("attribute_lists: ok");
  return 0;
}
