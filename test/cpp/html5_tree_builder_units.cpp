// The tree builder's own data structures and the parts of its contract that
// the html5lib suite cannot see: scope tests against a naive walk over
// random stacks, the Noah's Ark clause, the tokenizer switches and the
// CDATA question, quirks decisions and the fragment set-up.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "html5_test_sink.h"
#include "parser/formatting_list.h"
#include "parser/html_parser.h"
#include "parser/open_elements.h"
#include "parser/tag_names.h"
#include "parser/tree_builder.h"

using namespace nc::parser;
using nc::parser::testing::TestSink;

namespace {

// Shared by the tests through check() and read in main, where they give the summary line and the
// exit status.
int failures = 0;
int checks = 0;

// A failed check only counts and prints, and the test goes on. A test that can't continue sensibly
// after a failure has to return by itself, as the scope test does. The message is built before the
// call, so its cost is paid on passing checks too.
void check(bool ok, const std::string& what) {
  ++checks;
  if (!ok) {
    ++failures;
    std::printf("FAIL %s\n", what.c_str());
  }
}

// --- Stack of open elements -------------------------------------------------

struct Naive {
  // A NameId and not a TagId, so that the model can also hold ids past the known tags, such as
  // kTagIdCount + 3.
  NameId name;
  Namespace ns;
};

// Reference answer for has_in_scope: walks from the top of the stack, the back of the vector, down
// to the first entry that decides. The set of boundaries is taken as given from is_scope_boundary,
// so the comparison tests how the stack is tracked and not which elements bound a scope.
bool naive_in_scope(const std::vector<Naive>& s, NameId target, Scope scope) {
  for (std::size_t i = s.size(); i-- > 0;) {
    // The match comes before the boundary test, so a target that is itself a boundary is still
    // found. Only HTML elements match: an svg p on top does not answer a query for p.
    if (s[i].ns == Namespace::Html && s[i].name == target) return true;
    if (is_scope_boundary(s[i].name, s[i].ns, scope)) return false;
  }
  // The bottom was reached with neither a match nor a boundary; an empty stack ends here too.
  return false;
}

// Applies the same random pushes, pops, inserts and removals to OpenElements and to a plain
// vector. After each operation that leaves entries on the stack, it compares every target in every
// scope, and the topmost index of each target.
void test_scopes_against_naive_walk() {
  // The pool has p in both HTML and SVG, so a lookup by name alone gives wrong answers. The last
  // entry is an id beyond the known tags, which must work like any other name.
  const Naive pool[] = {
      {name_id(TagId::Html), Namespace::Html},    {name_id(TagId::P), Namespace::Html},
      {name_id(TagId::Div), Namespace::Html},     {name_id(TagId::Button), Namespace::Html},
      {name_id(TagId::Table), Namespace::Html},   {name_id(TagId::Td), Namespace::Html},
      {name_id(TagId::Li), Namespace::Html},      {name_id(TagId::Ul), Namespace::Html},
      {name_id(TagId::Template), Namespace::Html}, {name_id(TagId::Title), Namespace::Svg},
      {name_id(TagId::Mi), Namespace::MathMl},    {name_id(TagId::P), Namespace::Svg},
      {name_id(TagId::Select), Namespace::Html},  {kTagIdCount + 3, Namespace::Html},
  };
  // Title is in the pool only as an SVG element, so as a target it must never be in scope and its
  // top index must stay -1.
  const NameId targets[] = {name_id(TagId::P),  name_id(TagId::Button), name_id(TagId::Table),
                            name_id(TagId::Td), name_id(TagId::Li),     name_id(TagId::Select),
                            kTagIdCount + 3,    name_id(TagId::Title)};
  // The fixed seed and the plain remainders below give the same operations on each run, so the
  // round and op in a failure message are enough to reach the failing state again.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    OpenElements open;
    std::vector<Naive> naive;
    NodeHandle next = 1;
    for (int op = 0; op < 60; ++op) {
      int kind = static_cast<int>(rng() % 10);
      const Naive& e = pool[rng() % std::size(pool)];
      // Of ten kinds, 0 to 4 push, 5 and 6 pop, 7 and 8 insert, and 9 removes. An empty stack
      // turns any kind into a push, which keeps the pop from an empty vector and the remainder by
      // zero below from happening.
      if (kind < 5 || naive.empty()) {
        open.push(next++, e.name, e.ns, 0);
        naive.push_back(e);
      } else if (kind < 7) {
        open.pop();
        naive.pop_back();
      } else if (kind < 9) {
        // One more than the size, so that inserting at the very end is drawn too: with 3 entries
        // the position is 0 to 3.
        std::size_t at = rng() % (naive.size() + 1);
        open.insert_at(at, next++, e.name, e.ns, 0);
        naive.insert(naive.begin() + static_cast<std::ptrdiff_t>(at), e);
      } else {
        // Removal needs an existing entry, hence no extra position here; the empty stack has
        // already gone to the push branch.
        std::size_t at = rng() % naive.size();
        open.remove_at(at);
        naive.erase(naive.begin() + static_cast<std::ptrdiff_t>(at));
      }
      // Once the sizes differ, the indexes of the two stacks no longer correspond and later
      // comparisons would mean nothing, so the whole test ends.
      if (open.size() != naive.size()) {
        check(false, "stack size");
        return;
      }
      if (naive.empty()) continue;
      for (NameId t : targets) {
        for (int s = 0; s < kScopeKinds; ++s) {
          // Relies on the values of Scope running from 0 to kScopeKinds - 1 without gaps.
          Scope scope = static_cast<Scope>(s);
          if (open.has_in_scope(t, scope) != naive_in_scope(naive, t, scope)) {
            check(false, "scope test round " + std::to_string(round) + " op " +
                             std::to_string(op) + " scope " + std::to_string(s));
            return;
          }
        }
        // The loop runs upwards and keeps the last match, which is the one nearest the top. For
        // html, p, svg p the answer for p is 1, because the svg entry does not count; -1 means
        // none.
        std::int64_t top = -1;
        for (std::size_t i = 0; i < naive.size(); ++i)
          if (naive[i].ns == Namespace::Html && naive[i].name == t) top = static_cast<std::int64_t>(i);
        if (open.top_index_of(t) != top) {
          check(false, "top_index_of round " + std::to_string(round));
          return;
        }
      }
    }
  }
  // The comparisons above reach check() only when they fail, so a clean run of all rounds adds a
  // single passed check to the total.
  check(true, "scopes");
}

// --- List of active formatting elements -------------------------------------

std::vector<TokenAttribute> attrs(std::initializer_list<std::pair<const char*, const char*>> l) {
  // The attributes view the strings passed in, so those must outlive the returned vector. Literals
  // do; a string built at run time has to be kept by the caller.
  std::vector<TokenAttribute> v;
  for (auto& [n, val] : l) v.push_back(TokenAttribute{n, val});
  return v;
}

// push_element returns true when the new entry made it drop an older one, and then puts that one's
// handle in dropped. Up to three entries with the same name and attributes may stand after the
// last marker; a fourth pushes out the earliest.
void test_noahs_ark() {
  FormattingList list;
  NodeHandle dropped = 0;
  const NameId b = name_id(TagId::B);
  auto one = attrs({{"a", "1"}, {"c", "2"}});
  // The same pairs as in one, in another order, which must count as identical. The next set
  // differs in a single value and must not.
  auto same_reordered = attrs({{"c", "2"}, {"a", "1"}});
  auto other = attrs({{"a", "1"}, {"c", "3"}});
  check(!list.push_element(1, b, "b", one, &dropped), "first b kept");
  check(!list.push_element(2, b, "b", same_reordered, &dropped), "second b kept");
  check(!list.push_element(3, b, "b", other, &dropped), "different attributes do not count");
  check(!list.push_element(4, b, "b", one, &dropped), "third identical b kept");
  // Handles 1, 2 and 4 are identical and 3 is not, so 5 is the fourth of its kind and 1 has to go.
  check(list.push_element(5, b, "b", one, &dropped) && dropped == 1,
        "fourth identical b drops the earliest (attribute order ignored)");
  // Left are 2, 3, 4 and 5. A handle that is not in the list gives a negative index.
  check(list.size() == 4 && list.index_of(1) < 0, "earliest identical removed");

  // A marker bounds the clause.
  list.push_marker();
  // Entries 2, 4 and 5 before the marker are identical to these. If the clause looked past the
  // marker, the very first push here would already drop one.
  for (NodeHandle n = 10; n < 13; ++n)
    check(!list.push_element(n, b, "b", one, &dropped), "after marker: no drop");
  check(list.push_element(13, b, "b", one, &dropped) && dropped == 10,
        "after marker: the earliest after the marker drops");
  // The list is now 2, 3, 4, 5, the marker, 11, 12, 13, and the newest b sits at index 7 of 8.
  check(list.find_after_last_marker(b) == static_cast<std::int64_t>(list.size()) - 1,
        "find_after_last_marker finds the last entry");
  list.clear_to_last_marker();
  check(list.size() == 4, "clear to last marker removes the marker and what follows");
  // The first entry is now handle 2, made from the reordered attributes; its saved tag must still
  // have the name and both attributes after the drop and the clearing.
  check(list.saved(list[0]).name == "b" && list.saved(list[0]).count == 2, "saved tag kept");

  // Entries made before a name is common enough to need the index, on both
  // sides of a marker: only those after the last marker count.
  FormattingList split;
  const NameId u = name_id(TagId::U);
  check(!split.push_element(1, u, "u", one, &dropped), "split: first u");
  check(!split.push_element(2, u, "u", one, &dropped), "split: second u");
  split.push_marker();
  check(!split.push_element(3, u, "u", one, &dropped), "split: third u, after the marker");
  check(!split.push_element(4, u, "u", one, &dropped), "split: fourth u");
  check(!split.push_element(5, u, "u", one, &dropped), "split: fifth u, third after the marker");
  // Since the marker there are 3, 4, 5 and now 6, so 3 drops, although 1 and 2 are identical and
  // older.
  check(split.push_element(6, u, "u", one, &dropped) && dropped == 3,
        "split: the earliest after the marker drops, not one before it");
  // Takes 4, 5 and 6 away with the marker and leaves 1 and 2. Anything remembered about the
  // removed entries must not count in the next two pushes: 7 is only the third u, and 8 the
  // fourth, which drops 1.
  split.clear_to_last_marker();
  check(!split.push_element(7, u, "u", one, &dropped), "split: third u once the marker is gone");
  check(split.push_element(8, u, "u", one, &dropped) && dropped == 1,
        "split: the earliest of all drops once no marker bounds the clause");

  // Many distinct entries before the identical ones: the clause still finds
  // the earliest identical entry, also once copies made by the adoption
  // agency have pushed a bucket past its four remembered entries.
  FormattingList many;
  const NameId i = name_id(TagId::I);
  // A thousand entries share the name i but each has its own id, so none is identical to another
  // and nothing may drop.
  for (NodeHandle n = 100; n < 1100; ++n) {
    const std::string id = std::to_string(n);  // the attribute views it
    auto distinct = attrs({{"id", id.c_str()}});
    many.push_element(n, i, "i", distinct, &dropped);
  }
  for (NodeHandle n = 2000; n < 2003; ++n) many.push_element(n, i, "i", {}, &dropped);
  check(many.push_element(2003, i, "i", {}, &dropped) && dropped == 2000,
        "distinct entries do not hide the earliest identical one");
  std::size_t size_before = many.size();
  // insert_copy does not apply the clause: with 2001, 2002 and 2003 already there, the two copies
  // make five identical entries. The second call copies the first copy, as that is the last entry
  // by then.
  many.insert_copy(many.size(), 3000, many[many.size() - 1]);
  many.insert_copy(many.size(), 3001, many[many.size() - 1]);
  check(many.size() == size_before + 2, "copies inserted");
  // One push drops one entry, the earliest, even with more than three identical ones present; it
  // does not cut the list back to three.
  check(many.push_element(3002, i, "i", {}, &dropped) && dropped == 2001,
        "overflowing bucket: earliest identical dropped");
}

// --- Tree builder, fed by hand ----------------------------------------------

struct Feeder {
  // Has to be declared before builder: members are constructed in this order, and the builder is
  // given the sink.
  TestSink sink;
  TreeBuilder builder;
  // Holds the attributes of the latest start tag, whatever its name says. As a member it stays
  // alive after start() returns, until the next start tag replaces it.
  std::vector<TokenAttribute> no_attrs;
  explicit Feeder(TreeBuilderOptions o = {}) : builder(sink, o) {}

  // Sends one start tag and hands back the builder's answer. No tokenizer is attached, so a
  // requested state change is only reported, and the caller must feed whatever text and end tag
  // would follow. The token points to a local tag, which lives just for this call.
  TokenSinkResult start(const std::string& name, std::vector<TokenAttribute> a = {}) {
    TagToken tag;
    tag.name = name;
    no_attrs = std::move(a);
    tag.attributes = no_attrs;
    Token t;
    t.type = TokenType::StartTag;
    t.tag = &tag;
    return builder.process_token(t);
  }
  TokenSinkResult end(const std::string& name) {
    TagToken tag;
    tag.is_end = true;
    tag.name = name;
    Token t;
    t.type = TokenType::EndTag;
    t.tag = &tag;
    return builder.process_token(t);
  }
  // One call is one Characters token, so a test decides where a run of text is split by how it
  // divides its calls.
  void text(std::string_view s) {
    Token t;
    t.type = TokenType::Characters;
    t.text = s;
    builder.process_token(t);
  }
  void doctype(const DoctypeToken& d) {
    Token t;
    t.type = TokenType::Doctype;
    t.doctype = &d;
    builder.process_token(t);
  }
  // A default-constructed token stands for the end of the input; the tests depend on Token
  // starting out with that type.
  void eof() {
    Token t;
    builder.process_token(t);
  }
};

// Both parts matter: the state means something only together with the SwitchState action.
bool switches_to(TokenSinkResult r, TokenizerState s) {
  return r.action == TokenSinkResult::Action::SwitchState && r.state == s;
}

void test_tokenizer_switches() {
  struct Case {
    const char* tag;
    bool scripting;
    // When false the builder must answer Continue, and the state in that row is not compared.
    bool switches;
    TokenizerState state;
  } cases[] = {
      {"title", true, true, TokenizerState::Rcdata},
      {"textarea", true, true, TokenizerState::Rcdata},
      {"style", true, true, TokenizerState::Rawtext},
      {"xmp", true, true, TokenizerState::Rawtext},
      {"iframe", true, true, TokenizerState::Rawtext},
      {"noembed", true, true, TokenizerState::Rawtext},
      {"noframes", true, true, TokenizerState::Rawtext},
      {"noscript", true, true, TokenizerState::Rawtext},
      {"noscript", false, false, TokenizerState::Data},
      {"script", true, true, TokenizerState::ScriptData},
      {"plaintext", true, true, TokenizerState::Plaintext},
      {"div", true, false, TokenizerState::Data},
  };
  // In head, in body and in a cell (each has direct rules of its own).
  const std::vector<std::vector<std::string>> contexts = {
      {"head"}, {"body"}, {"body", "table", "tr", "td"}};
  // Runs each tag in each context, because the same tag can be handled by different rules there
  // and must give the same answer.
  for (const auto& context : contexts) {
    for (const Case& c : cases) {
      // A new builder for each case: after a switch the previous one is still waiting for the text
      // and end tag of its element.
      Feeder f(TreeBuilderOptions{c.scripting, false});
      // The tr is fed straight into the table, so the builder has to supply the tbody before the
      // cell can open.
      for (const std::string& open : context) f.start(open);
      TokenSinkResult r = f.start(c.tag);
      bool ok =
          c.switches ? switches_to(r, c.state) : r.action == TokenSinkResult::Action::Continue;
      check(ok, std::string("tokenizer switch for <") + c.tag + "> in " + context.back() +
                    (c.scripting ? "" : " without scripting"));
    }
  }
}

// The tokenizer needs this answer to tell a real CDATA section, allowed in foreign content, from a
// bogus comment in HTML.
void test_cdata_question() {
  Feeder f;
  f.start("body");
  check(!f.builder.adjusted_current_node_is_foreign(), "html body is not foreign");
  f.start("svg");
  check(f.builder.adjusted_current_node_is_foreign(), "svg is foreign");
  f.start("foreignObject");
  // HTML content is allowed inside foreignObject, but the element itself is still SVG, so the
  // answer changes only once the div is open.
  check(f.builder.adjusted_current_node_is_foreign(), "svg foreignObject is foreign");
  f.start("div");
  check(!f.builder.adjusted_current_node_is_foreign(), "div inside foreignObject is HTML");
}

// Each row feeds a single doctype to a new builder and reads the mode from the sink. The last
// checks do without a doctype, so there the first start tag forces the decision.
void test_quirks_from_doctype() {
  struct Case {
    const char* what;
    const char* name;
    const char* pub;  // nullptr: missing
    const char* sys;
    bool srcdoc;
    QuirksMode want;
  } cases[] = {
      {"html5", "html", nullptr, nullptr, false, QuirksMode::NoQuirks},
      {"other name", "foo", nullptr, nullptr, false, QuirksMode::Quirks},
      {"4.01 transitional, no system", "html", "-//W3C//DTD HTML 4.01 Transitional//EN", nullptr,
       false, QuirksMode::Quirks},
      {"4.01 transitional with system", "html", "-//W3C//DTD HTML 4.01 Transitional//EN",
       "http://www.w3.org/TR/html4/loose.dtd", false, QuirksMode::LimitedQuirks},
      {"xhtml 1.0 transitional", "html", "-//W3C//DTD XHTML 1.0 Transitional//EN", nullptr, false,
       QuirksMode::LimitedQuirks},
      {"prefix, any case", "html", "-//ietf//dtd html 2.0//en", nullptr, false,
       QuirksMode::Quirks},
      {"ibm system id", "html", nullptr,
       "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd", false, QuirksMode::Quirks},
      {"srcdoc ignores doctype", "foo", nullptr, nullptr, true, QuirksMode::NoQuirks},
  };
  for (const Case& c : cases) {
    Feeder f(TreeBuilderOptions{true, c.srcdoc});
    DoctypeToken d;
    d.name = c.name;
    d.name_missing = false;
    // A missing identifier and an empty one are different things to the builder, so a null leaves
    // the missing flag as it was, and a given id must clear it.
    if (c.pub) {
      d.public_id = c.pub;
      d.public_id_missing = false;
    }
    // The system id can change the outcome by being there at all: the 4.01 transitional public id
    // gives Quirks without one and LimitedQuirks with one.
    if (c.sys) {
      d.system_id = c.sys;
      d.system_id_missing = false;
    }
    f.doctype(d);
    check(f.sink.quirks() == c.want, std::string("quirks: ") + c.what);
  }
  Feeder none;
  none.start("p");
  check(none.sink.quirks() == QuirksMode::Quirks, "quirks: no doctype");
  // The second option marks a srcdoc document, which stays in NoQuirks even though the doctype is
  // missing.
  Feeder srcdoc(TreeBuilderOptions{true, true});
  srcdoc.start("p");
  check(srcdoc.sink.quirks() == QuirksMode::NoQuirks, "quirks: srcdoc without doctype");
}

// start_fragment returns the state in which the tokenizer must begin, since the context element's
// own start tag is never tokenized.
void test_fragment_setup() {
  struct Case {
    Namespace ns;
    const char* name;
    bool scripting_in_context;
    TokenizerState want;
  } cases[] = {
      {Namespace::Html, "title", true, TokenizerState::Rcdata},
      {Namespace::Html, "TEXTAREA", true, TokenizerState::Rcdata},
      {Namespace::Html, "style", true, TokenizerState::Rawtext},
      {Namespace::Html, "script", true, TokenizerState::ScriptData},
      {Namespace::Html, "noscript", true, TokenizerState::Rawtext},
      {Namespace::Html, "noscript", false, TokenizerState::Data},
      {Namespace::Html, "plaintext", true, TokenizerState::Plaintext},
      {Namespace::Html, "div", true, TokenizerState::Data},
      {Namespace::Svg, "title", true, TokenizerState::Data},
  };
  for (const Case& c : cases) {
    TestSink sink;
    // The options stay at their defaults; the two noscript rows differ only in the scripting flag
    // of the context, so that flag must decide.
    TreeBuilder b(sink, {});
    FragmentContext ctx{c.ns, c.name, c.scripting_in_context};
    TokenizerState s = b.start_fragment(ctx);
    // Upper case in an HTML context name must not matter, as TEXTAREA shows. An SVG title starts
    // in Data, because only HTML elements select a special state.
    check(s == c.want, std::string("fragment start state for ") + c.name);
    // The context element is created first and never attached; the html
    // root is the document's only child.
    const auto& ctx_node = sink.node(1);
    check(ctx_node.kind == TestSink::Kind::Element && ctx_node.ns == c.ns &&
              ctx_node.parent == TestSink::kNone,
          std::string("context element for ") + c.name);
    // Node 0 is the document. The size is tested first, so children[0] is not read when there is
    // no child.
    const auto& doc = sink.node(0);
    check(doc.children.size() == 1 && sink.node(doc.children[0]).local == "html",
          std::string("html root for ") + c.name);
  }
  // A template context parses in the in template mode: a td goes straight
  // into the root.
  TestSink sink;
  TreeBuilder b(sink, {});
  b.start_fragment(FragmentContext{Namespace::Html, "template", true});
  TagToken td;
  td.name = "td";
  Token t;
  t.type = TokenType::StartTag;
  t.tag = &td;
  b.process_token(t);
  Token e;
  b.process_token(e);
  // The dump starts below the html root, so a lone td shows that no table, tbody or tr was made up
  // around it.
  check(sink.dump(sink.node(0).children[0]) == "| <td>\n", "template context: td at the root");
}

// Two Characters tokens in a row must end up in one text node. The p also brings in the html, head
// and body that were never fed.
void test_text_is_joined_across_tokens() {
  Feeder f;
  f.start("p");
  f.text("a");
  f.text("b");
  f.eof();
  check(f.sink.dump() == "| <html>\n|   <head>\n|   <body>\n|     <p>\n|       \"ab\"\n",
        "text runs join");
}

// Tokens split where the tokenizer may split them, through the rules that
// take body, cell and script text tokens directly: the tokenizer switch of a
// script start tag and nothing stale after it, script text joined across
// tokens, a pre's end tag ending the skip of a leading newline, and a cell's
// own end tag still closing the cell.
void test_direct_rules_keep_the_general_answers() {
  Feeder f;
  f.start("body");
  check(switches_to(f.start("script"), TokenizerState::ScriptData), "script in body switches");
  f.text("a");
  f.text("b");
  check(f.end("script").action == TokenSinkResult::Action::Continue, "script end continues");
  // The div must answer Continue; a switch left over from the script tag would send the tokenizer
  // into the wrong state here.
  check(f.start("div").action == TokenSinkResult::Action::Continue, "no stale switch after it");
  f.start("pre");
  // A pre start tag makes the builder drop a newline that comes right after it. The end tag must
  // cancel that, so the newline of the next text is kept, and the text lands beside the pre in the
  // div.
  f.end("pre");
  f.text("\nx");
  f.start("table");
  f.start("tr");
  f.start("td");
  check(switches_to(f.start("script"), TokenizerState::ScriptData), "script in a cell switches");
  f.text("c");
  f.end("script");
  f.start("b");
  f.text("d");
  f.end("b");
  // The cell has held a script and a closed b by now; its end tag must still work, so that the
  // next td becomes a sibling and not a child.
  f.end("td");
  f.start("td");
  f.text("e");
  f.eof();
  check(f.sink.dump() ==
            "| <html>\n|   <head>\n|   <body>\n|     <script>\n|       \"ab\"\n|     <div>\n"
            "|       <pre>\n|       \"\nx\"\n|       <table>\n|         <tbody>\n|           <tr>\n"
            "|             <td>\n|               <script>\n|                 \"c\"\n"
            "|               <b>\n|                 \"d\"\n|             <td>\n|               \"e\"\n",
        "direct rules build the general rules' tree:\n" + f.sink.dump());
}

// The direct rules of head, after head, the table modes and the rarer body
// tags, beside the neighbouring shapes that take the general rules: each
// tree is the one the general rules build.
void test_direct_rules_trees() {
  struct Case {
    const char* what;
    // Full markup, run through the tokenizer as well, unlike the hand-fed tests above.
    const char* input;
    // The exact dump, where a missing node can be the point. A frameset start tag replaces the
    // body only while frameset-ok holds: after a hidden input the tree has a frameset and no body,
    // after a text input the body stays and the frameset is ignored. In the same way, the second
    // form of the form pointer case appears only if the first end tag cleared the pointer.
    const char* tree;
  } cases[] = {
      {"in head: whitespace, comments, the head elements and the raw text ones; after head: "
       "whitespace, a comment, body",
       "<!DOCTYPE html><html> <head> <meta charset=utf-8><!--c--><link rel=x><title>t</title>"
       "<style>s</style><script>j</script><noscript>n</noscript> </head> <!--d--> <body>x",
       "| <!DOCTYPE html>\n"
       "| <html>\n"
       "|   <head>\n"
       "|     \" \"\n"
       "|     <meta>\n"
       "|       charset=\"utf-8\"\n"
       "|     <!-- c -->\n"
       "|     <link>\n"
       "|       rel=\"x\"\n"
       "|     <title>\n"
       "|       \"t\"\n"
       "|     <style>\n"
       "|       \"s\"\n"
       "|     <script>\n"
       "|       \"j\"\n"
       "|     <noscript>\n"
       "|       \"n\"\n"
       "|     \" \"\n"
       "|   \" \"\n"
       "|   <!-- d -->\n"
       "|   \" \"\n"
       "|   <body>\n"
       "|     \"x\"\n"},
      {"void head elements and the head end tag",
       "<head><meta a><base b></head><body>",
       "| <html>\n"
       "|   <head>\n"
       "|     <meta>\n"
       "|       a=\"\"\n"
       "|     <base>\n"
       "|       b=\"\"\n"
       "|   <body>\n"},
      {"whitespace between rows and cells stays in the table",
       "<table> <tr> <td>a</td> <td>b</td> </tr> </table>x",
       "| <html>\n"
       "|   <head>\n"
       "|   <body>\n"
       "|     <table>\n"
       "|       \" \"\n"
       "|       <tbody>\n"
       "|         <tr>\n"
       "|           \" \"\n"
       "|           <td>\n"
       "|             \"a\"\n"
       "|           \" \"\n"
       "|           <td>\n"
       "|             \"b\"\n"
       "|           \" \"\n"
       "|         \" \"\n"
       "|     \"x\"\n"},
      {"a section closed by its own end tag",
       "<table><tbody> <tr><th>a</th></tr> </tbody> </table>",
       "| <html>\n"
       "|   <head>\n"
       "|   <body>\n"
       "|     <table>\n"
       "|       <tbody>\n"
       "|         \" \"\n"
       "|         <tr>\n"
       "|           <th>\n"
       "|             \"a\"\n"
       "|         \" \"\n"
       "|       \" \"\n"},
      {"a table closed from inside a cell falls back",
       "<table><thead><tr><td>a</table>b",
       "| <html>\n"
       "|   <head>\n"
       "|   <body>\n"
       "|     <table>\n"
       "|       <thead>\n"
       "|         <tr>\n"
       "|           <td>\n"
       "|             \"a\"\n"
       "|     \"b\"\n"},
      {"a cell end tag clears formatting to the cell marker",
       "<table><tr><td><b>x</td><td>y</td></tr></table>",
       "| <html>\n"
       "|   <head>\n"
       "|   <body>\n"
       "|     <table>\n"
       "|       <tbody>\n"
       "|         <tr>\n"
       "|           <td>\n"
       "|             <b>\n"
       "|               \"x\"\n"
       "|           <td>\n"
       "|             \"y\"\n"},
      {"a cell opened by the direct rule holds a marker: no formatting rebuilt inside it",
       "<p><b>a</p><table><tr><td>x</td></tr></table>y",
       "| <html>\n"
       "|   <head>\n"
       "|   <body>\n"
       "|     <p>\n"
       "|       <b>\n"
       "|         \"a\"\n"
       "|     <table>\n"
       "|       <tbody>\n"
       "|         <tr>\n"
       "|           <td>\n"
       "|             \"x\"\n"
       "|     <b>\n"
       "|       \"y\"\n"},
      {"text in a table is foster-parented with the whitespace before it",
       "<table> x<tr><td>a</table>",
       "| <html>\n"
       "|   <head>\n"
       "|   <body>\n"
       "|     \" x\"\n"
       "|     <table>\n"
       "|       <tbody>\n"
       "|         <tr>\n"
       "|           <td>\n"
       "|             \"a\"\n"},
      {"a form end tag clears the form pointer",
       "<form><input></form>x<form>y",
       "| <html>\n"
       "|   <head>\n"
       "|   <body>\n"
       "|     <form>\n"
       "|       <input>\n"
       "|     \"x\"\n"
       "|     <form>\n"
       "|       \"y\"\n"},
      {"a form inside a template",
       "<template><form></form>z</template>",
       "| <html>\n"
       "|   <head>\n"
       "|     <template>\n"
       "|       content\n"
       "|         <form>\n"
       "|         \"z\"\n"
       "|   <body>\n"},
      {"option closes option; inside select the general rules",
       "<option>a<option>b<select><option>c<option>d</select>",
       "| <html>\n"
       "|   <head>\n"
       "|   <body>\n"
       "|     <option>\n"
       "|       \"a\"\n"
       "|     <option>\n"
       "|       \"b\"\n"
       "|       <select>\n"
       "|         <option>\n"
       "|           \"c\"\n"
       "|         <option>\n"
       "|           \"d\"\n"},
      {"input and hr inside a select fall back",
       "<select><input><hr></select><input type=hidden><hr>",
       "| <html>\n"
       "|   <head>\n"
       "|   <body>\n"
       "|     <select>\n"
       "|     <input>\n"
       "|     <hr>\n"
       "|     <input>\n"
       "|       type=\"hidden\"\n"
       "|     <hr>\n"},
      {"hr closes a p",
       "<p><hr><input>x",
       "| <html>\n"
       "|   <head>\n"
       "|   <body>\n"
       "|     <p>\n"
       "|     <hr>\n"
       "|     <input>\n"
       "|     \"x\"\n"},
      {"a form in a cell",
       "<table><tr><td><form></form></td></tr></table>",
       "| <html>\n"
       "|   <head>\n"
       "|   <body>\n"
       "|     <table>\n"
       "|       <tbody>\n"
       "|         <tr>\n"
       "|           <td>\n"
       "|             <form>\n"},
      {"head elements in body",
       "<head></head><body><meta a><link b><param c><source d><track e><title>t</title>"
       "<iframe>i</iframe><noembed>n</noembed><noframes>f</noframes>",
       "| <html>\n"
       "|   <head>\n"
       "|   <body>\n"
       "|     <meta>\n"
       "|       a=\"\"\n"
       "|     <link>\n"
       "|       b=\"\"\n"
       "|     <param>\n"
       "|       c=\"\"\n"
       "|     <source>\n"
       "|       d=\"\"\n"
       "|     <track>\n"
       "|       e=\"\"\n"
       "|     <title>\n"
       "|       \"t\"\n"
       "|     <iframe>\n"
       "|       \"i\"\n"
       "|     <noembed>\n"
       "|       \"n\"\n"
       "|     <noframes>\n"
       "|       \"f\"\n"},
      {"a hidden input keeps frameset-ok",
       "<input type=hidden><frameset>",
       "| <html>\n"
       "|   <head>\n"
       "|   <frameset>\n"},
      {"another input clears it",
       "<input type=text><frameset>",
       "| <html>\n"
       "|   <head>\n"
       "|   <body>\n"
       "|     <input>\n"
       "|       type=\"text\"\n"},
      {"an iframe clears it",
       "<iframe></iframe><frameset>",
       "| <html>\n"
       "|   <head>\n"
       "|   <body>\n"
       "|     <iframe>\n"},
      {"param and meta keep it",
       "<param><meta><frameset>",
       "| <html>\n"
       "|   <head>\n"
       "|   <frameset>\n"},
  };
  for (const Case& c : cases) {
    TestSink sink;
    // No options are passed, and the first case depends on scripting being on by default: its
    // noscript in head keeps the n as raw text.
    parse_document(c.input, sink);
    check(sink.dump() == c.tree, std::string(c.what) + ":\n" + sink.dump());
  }
}

// Whitespace in a table waits for the next token: text after it in a
// token of its own is foster-parented together with it.
void test_table_text_split_across_tokens() {
  Feeder f;
  f.start("table");
  f.start("tr");
  // The space may not be inserted yet. Put straight into the tr it would be an ordinary child
  // there, but the x that follows moves both in front of the table as one text.
  f.text(" ");
  f.text("x");
  // The first token that is not text ends the run, and the collected text is placed before the
  // cell is opened.
  f.start("td");
  f.text("a");
  f.eof();
  check(f.sink.dump() == "| <html>\n|   <head>\n|   <body>\n|     \" x\"\n|     <table>\n"
                         "|       <tbody>\n|         <tr>\n|           <td>\n|             \"a\"\n",
        "split table text:\n" + f.sink.dump());
}

// Every known name finds itself, read from the middle of a larger buffer
// (the lookup loads whole words); near misses of each find nothing.
void test_tag_lookup() {
  // Id 0 is not a known name and is left out of the round trip.
  for (std::uint32_t i = 1; i < kTagIdCount; ++i) {
    const TagId id = static_cast<TagId>(i);
    const std::string name(tag_name(id));
    // The name begins at offset 1 and other characters follow it, so a lookup that let bytes
    // beyond the given length count would fail here.
    const std::string padded = "<" + name + ">xxxxxxxxxxxxxxxx";
    check(lookup_tag(std::string_view(padded).substr(1, name.size())) == id, "lookup " + name);
    check(lookup_tag(name + "x") == TagId::Unknown || tag_name(lookup_tag(name + "x")) == name + "x",
          "lookup " + name + "x");
    const std::string shorter = name.substr(0, name.size() - 1);
    // A shortened name may be a tag in its own right, as ul without its last letter is u. So
    // either nothing is found, or exactly the shortened name.
    const TagId s = lookup_tag(shorter);
    check(s == TagId::Unknown || tag_name(s) == shorter, "lookup " + shorter);
    std::string upper = name;
    // Flips the case bit of an ASCII letter, p to P for example. The lookup knows lower case only,
    // so callers have to lower a name first.
    upper[0] = static_cast<char>(upper[0] ^ 0x20);
    check(lookup_tag(upper) == TagId::Unknown, "lookup " + upper);
  }
  // Covers the empty name, one letter, a known long name with a character added, changed or
  // capitalised at its end, and unknown names of 16 and 17 characters.
  for (std::string_view miss : {"", "x", "annotation-xmlx", "annotation-xm1", "foreignobjecT",
                                "abcdefghijklmnop", "abcdefghijklmnopq"})
    check(lookup_tag(miss) == TagId::Unknown, "lookup miss " + std::string(miss));
}

// Formatting elements are rebuilt from their saved start tags: tags whose
// text is the input's own and tags the tokenizer had to rewrite (capitals),
// enough of them that the pool of saved tags grows between the two kinds.
void test_reconstruction_from_saved_tags() {
  std::string input = "<p>";
  std::string expected_chain;
  for (int i = 0; i < 40; ++i) {
    // Each id is different, so no two b elements are identical and the Noah's Ark clause leaves
    // all 40 in the list.
    const std::string v = "v" + std::to_string(i) + "-" + std::string(20, 'x');
    // Odd numbers get the capital form, so the two kinds of tag alternate in the saved list.
    input += i % 2 ? "<B ID=\"" + v + "\">" : "<b id=\"" + v + "\">";
    expected_chain += " b:" + v;
  }
  // Closing the p takes the b elements off the stack of open elements but not off the formatting
  // list, so the z makes the builder open all 40 again, outside the p.
  input += "</p>z";
  TestSink sink;
  parse_document(input, sink);
  const std::string dump = sink.dump();
  // The rebuilt chain after the p holds the text; every b keeps its id.
  std::string chain;
  // The search starts at the p, so it meets the 40 original b elements first and then the 40
  // rebuilt ones, in the order of the dump.
  std::size_t pos = dump.rfind("<p>");
  for (std::size_t at = dump.find("<b>", pos); at != std::string::npos; at = dump.find("<b>", at + 1)) {
    // Takes the first id after this b, and the 4 skips over id=" to the value. A rebuilt b without
    // its id would pick up that of a later one, and the chains would differ.
    const std::size_t id = dump.find("id=\"", at);
    chain += " b:" + dump.substr(id + 4, dump.find('"', id + 4) - id - 4);
  }
  // The expected chain appears twice, once for the elements inside the p and once for the copies
  // after it, both in source order.
  check(chain == expected_chain + expected_chain, "reconstructed b elements keep their ids");
  check(dump.find("\"z\"") != std::string::npos, "text inside the rebuilt chain");
}

}  // namespace

// The tests share nothing but the two counters, so their order does not matter. A failed check
// makes the exit status 1, whichever test it came from.
int main() {
  test_reconstruction_from_saved_tags();
  test_tag_lookup();
  test_scopes_against_naive_walk();
  test_noahs_ark();
  test_tokenizer_switches();
  test_cdata_question();
  test_quirks_from_doctype();
  test_fragment_setup();
  test_text_is_joined_across_tokens();
  test_direct_rules_keep_the_general_answers();
  test_direct_rules_trees();
  test_table_text_split_across_tokens();
  std::printf("html5-tree-units: %d passed, %d failed\n", checks - failures, failures);
  return failures == 0 ? 0 : 1;
}
