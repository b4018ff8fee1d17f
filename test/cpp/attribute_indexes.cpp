// The raw index lists behind the lookups: their order and upkeep, which the
// host cannot see (its lookups filter and sort them).
#include <cstdio>
#include <string>
#include <vector>

#include "document/attributes.h"
#include "document/content.h"
#include "document/document.h"

#include "check.h"

using namespace nc;

namespace {

std::vector<Slot> list(std::span<const Slot> s) { return {s.begin(), s.end()}; }
Slot slot(NodeId id) { return static_cast<Slot>(id.index); }

void class_lists_follow_changes() {
  DocumentStore s = DocumentStore::new_document();
  NodeId e = create_element(s, "div");
  NodeId f = create_element(s, "div");
  CHECK(set_attribute(s, e, "class", "a b").ok());
  CHECK(set_attribute(s, f, "class", "b a").ok());
  CHECK(list(indexed_elements_by_class(s, "b")) == (std::vector<Slot>{slot(e), slot(f)}));

  // a b -> b c: out of a, to the end of b, into c.
  CHECK(set_attribute(s, e, "class", "b c").ok());
  CHECK(list(indexed_elements_by_class(s, "a")) == (std::vector<Slot>{slot(f)}));
  CHECK(list(indexed_elements_by_class(s, "b")) == (std::vector<Slot>{slot(f), slot(e)}));
  CHECK(list(indexed_elements_by_class(s, "c")) == (std::vector<Slot>{slot(e)}));

  // The same value again changes nothing; an emptied list loses its key.
  CHECK(set_attribute(s, e, "class", "b c").ok());
  CHECK(list(indexed_elements_by_class(s, "b")) == (std::vector<Slot>{slot(f), slot(e)}));
  CHECK(remove_attribute(s, e, "class").ok());
  CHECK(s.class_index.find("c") == s.class_index.end());
  CHECK(indexed_elements_by_class(s, "c").empty());

  // Tokens are exact: no case folding in the view.
  CHECK(indexed_elements_by_class(s, "B").empty());

  // Two attributes differing only in case both feed the index.
  CHECK(set_attribute(s, f, "CLASS", "a").ok());
  CHECK(list(indexed_elements_by_class(s, "a")) == (std::vector<Slot>{slot(f), slot(f)}));
  CHECK(remove_attribute(s, f, "CLASS").ok());
  CHECK(indexed_elements_by_class(s, "a").empty());
}

void id_lists_follow_changes() {
  DocumentStore s = DocumentStore::new_document();
  NodeId e = create_element(s, "p");
  NodeId f = create_element(s, "p");
  CHECK(set_attribute(s, e, "id", "x").ok());
  CHECK(set_attribute(s, f, "ID", "x").ok());
  CHECK(list(indexed_elements_by_id(s, "x")) == (std::vector<Slot>{slot(e), slot(f)}));
  CHECK(set_attribute(s, e, "iD", "x").ok());
  CHECK(list(indexed_elements_by_id(s, "x")) == (std::vector<Slot>{slot(e), slot(f), slot(e)}));
  // One removal takes out every entry of that element.
  CHECK(remove_attribute(s, e, "id").ok());
  CHECK(list(indexed_elements_by_id(s, "x")) == (std::vector<Slot>{slot(f)}));
  CHECK(elements_by_id(s, "x") == (std::vector<NodeId>{f}));
}

void creation_indexes_exact_lowercase_names_only() {
  DocumentStore s = DocumentStore::new_document();
  AttributeInit attrs[] = {{"ID", "up"}, {"id", "low"}, {"Class", "up"}, {"class", "k k  j"}};
  NodeId e = create_element_with_attributes(s, "SECTION", attrs);
  CHECK(indexed_elements_by_id(s, "up").empty());
  CHECK(list(indexed_elements_by_id(s, "low")) == (std::vector<Slot>{slot(e)}));
  CHECK(indexed_elements_by_class(s, "up").empty());
  CHECK(list(indexed_elements_by_class(s, "k")) == (std::vector<Slot>{slot(e)}));
  CHECK(list(indexed_elements_by_class(s, "j")) == (std::vector<Slot>{slot(e)}));
  CHECK(list(indexed_elements_by_tag_name(s, "section")) == (std::vector<Slot>{slot(e)}));
  CHECK(list(indexed_elements_by_tag_name(s, "SeCtIoN")) == (std::vector<Slot>{slot(e)}));
  CHECK(indexed_elements_by_tag_name(s, "nothing").empty());
  NodeId d1 = create_element(s, "DIV");
  NodeId d2 = create_element(s, "div");
  CHECK(list(indexed_elements_by_tag_name(s, "DIV")) == (std::vector<Slot>{slot(d1), slot(d2)}));
  std::string long_name(200, 'Q');
  NodeId l = create_element(s, long_name);
  CHECK(list(indexed_elements_by_tag_name(s, long_name)) == (std::vector<Slot>{slot(l)}));
}

void class_tokens_split_at_ascii_whitespace() {
  struct Case {
    std::string value;
    std::vector<std::string_view> tokens;
  };
  const Case cases[] = {
      {" a\tb a ", {"a", "b"}},
      {"\f\n\r ", {}},
      {"", {}},
      {"A a", {"A", "a"}},
      {"x\xC2\xA0y z\vw", {"x\xC2\xA0y", "z\vw"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> out;
    split_class_tokens(c.value, out);
    CHECK(out == c.tokens);
  }
  // Many distinct tokens, each repeated: still each once, in order.
  std::string many;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 1000; ++i) {
      many += 't';
      many += std::to_string(i);
      many += ' ';
    }
  }
  std::vector<std::string_view> out;
  split_class_tokens(many, out);
  CHECK(out.size() == 1000);
  CHECK(!out.empty() && out.front() == "t0" && out.back() == "t999");
}

// The three indexes are brought up to date each on its own, when first
// used; whichever is used first and whatever changes in between, every list
// comes out as if each element had been entered when it was made.
void indexes_built_apart_agree_with_creation_order() {
  DocumentStore s = DocumentStore::new_document();
  AttributeInit first[] = {{"title", "t"}, {"class", "a a b"}, {"id", "x"}};
  AttributeInit second[] = {{"id", "x"}, {"class", "b"}};
  AttributeInit third[] = {{"class", "a"}};
  NodeId e1 = create_element_with_attributes(s, "p", first);
  NodeId e2 = create_element_with_attributes(s, "p", second);
  NodeId e3 = create_element_with_attributes(s, "div", third);
  // Changes of other attributes, and of the other index's attribute, leave
  // the pending entries as they were.
  CHECK(remove_attribute(s, e1, "title").ok());
  CHECK(set_attribute(s, e2, "class", "c").ok());  // brings the class index up to date only
  CHECK(list(indexed_elements_by_class(s, "a")) == (std::vector<Slot>{slot(e1), slot(e3)}));
  CHECK(list(indexed_elements_by_class(s, "b")) == (std::vector<Slot>{slot(e1)}));
  CHECK(list(indexed_elements_by_class(s, "c")) == (std::vector<Slot>{slot(e2)}));
  CHECK(set_attribute(s, e3, "ID", "x").ok());  // the id index now, in creation order first
  CHECK(list(indexed_elements_by_id(s, "x")) == (std::vector<Slot>{slot(e1), slot(e2), slot(e3)}));
  // Elements made after a build are pending again, and a clone is entered
  // like any new element.
  auto clone = clone_node(s, e1, false);
  CHECK(clone.ok());
  NodeId e4 = create_element_with_attributes(s, "p", second);
  CHECK(list(indexed_elements_by_id(s, "x")) ==
        (std::vector<Slot>{slot(e1), slot(e2), slot(e3), slot(clone.value()), slot(e4)}));
  CHECK(list(indexed_elements_by_class(s, "b")) == (std::vector<Slot>{slot(e1), slot(clone.value()), slot(e4)}));
  CHECK(list(indexed_elements_by_tag_name(s, "p")) ==
        (std::vector<Slot>{slot(e1), slot(e2), slot(clone.value()), slot(e4)}));
  // A value taken away before the first build leaves nothing behind.
  NodeId e5 = create_element_with_attributes(s, "p", third);
  CHECK(remove_attribute(s, e5, "class").ok());
  CHECK(list(indexed_elements_by_class(s, "a")) == (std::vector<Slot>{slot(e1), slot(e3), slot(clone.value())}));
}

}  // namespace

int main() {
  class_lists_follow_changes();
  id_lists_follow_changes();
  creation_indexes_exact_lowercase_names_only();
  class_tokens_split_at_ascii_whitespace();
  indexes_built_apart_agree_with_creation_order();
  if (failures) {
    std::fprintf(stderr, "attribute_indexes: %d failure(s)\n", failures);
    return 1;
  }
  std::puts("attribute_indexes: ok");
  return 0;
}
