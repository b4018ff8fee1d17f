// The selector parser below the host API: the lexical operations, accepted
// texts and the structure they parse to, refused texts with the exact text
// each failure carries, and hostile input (deep nesting, huge numbers, lone
// backslashes, stray brackets, bytes that are not UTF-8).
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "query/model.h"
#include "query/parser/lexical.h"
#include "query/parser/selector_parser.h"

#include "check.h"

using namespace nc;
using namespace nc::query;

namespace {

void check_equal(const std::string& got, const std::string& want, const std::string& what, int line) {
  if (got != want) {
    std::fprintf(stderr, "%s:%d: %s\n  got:  %s\n  want: %s\n", __FILE__, line, what.c_str(), got.c_str(),
                 want.c_str());
    ++failures;
  }
}
#define CHECK_EQ(got, want, what) check_equal((got), (want), (what), __LINE__)

// --- a compact text form of the parsed structure ---------------------------------

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string describe(const SimpleSelector& s);
std::string describe(const ParsedSelector& p);

std::string describe_list(const std::vector<SimpleSelector>& items) {
  std::string out;
  for (const auto& i : items) {
    if (!out.empty()) out += ", ";
    out += describe(i);
  }
  return out;
}

std::string describe(const AttributeSelector& a) {
  static const char* const kOps[] = {"", "=", "~=", "|=", "^=", "$=", "*="};
  std::string out = "[" + a.name;
  if (!a.name_as_written.empty()) out += "/" + a.name_as_written;
  if (a.op != AttributeOperator::Exists) out += std::string(kOps[static_cast<int>(a.op)]) + quoted(a.value);
  if (a.case_insensitive) out += " i";
  return out + "]";
}

std::string describe(NthPattern p) { return std::to_string(p.a) + "n" + (p.b < 0 ? "" : "+") + std::to_string(p.b); }

std::string describe(const PseudoClassSelector& p) {
  using P = PseudoClassSelector;
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, P::Checked>) return ":checked";
        else if constexpr (std::is_same_v<T, P::Disabled>) return ":disabled";
        else if constexpr (std::is_same_v<T, P::FirstChild>) return ":first-child";
        else if constexpr (std::is_same_v<T, P::FirstOfType>) return ":first-of-type";
        else if constexpr (std::is_same_v<T, P::LastChild>) return ":last-child";
        else if constexpr (std::is_same_v<T, P::LastOfType>) return ":last-of-type";
        else if constexpr (std::is_same_v<T, P::OnlyChild>) return ":only-child";
        else if constexpr (std::is_same_v<T, P::OnlyOfType>) return ":only-of-type";
        else if constexpr (std::is_same_v<T, P::Root>) return ":root";
        else if constexpr (std::is_same_v<T, P::Scope>) return ":scope";
        else if constexpr (std::is_same_v<T, P::AnyLink>) return ":any-link";
        else if constexpr (std::is_same_v<T, P::Default>) return ":default";
        else if constexpr (std::is_same_v<T, P::EmptyContent>) return ":empty";
        else if constexpr (std::is_same_v<T, P::Enabled>) return ":enabled";
        else if constexpr (std::is_same_v<T, P::Indeterminate>) return ":indeterminate";
        else if constexpr (std::is_same_v<T, P::Nothing>) return ":nothing";
        else if constexpr (std::is_same_v<T, P::Optional>) return ":optional";
        else if constexpr (std::is_same_v<T, P::PlaceholderShown>) return ":placeholder-shown";
        else if constexpr (std::is_same_v<T, P::ReadOnly>) return ":read-only";
        else if constexpr (std::is_same_v<T, P::ReadWrite>) return ":read-write";
        else if constexpr (std::is_same_v<T, P::Required>) return ":required";
        else if constexpr (std::is_same_v<T, P::Lang>) {
          std::string out = ":lang(";
          for (std::size_t i = 0; i < v.ranges.size(); ++i) {
            if (i) out += ",";
            out += quoted(v.ranges[i]);
          }
          return out + ")";
        }
        else if constexpr (std::is_same_v<T, P::Has>) return ":has(" + describe(v.selector) + ")";
        else if constexpr (std::is_same_v<T, P::HasSibling>) {
          return std::string(":has(") + (v.combinator == Combinator::NextSibling ? "+ " : "~ ") +
                 describe(v.compound) + ")";
        } else if constexpr (std::is_same_v<T, P::NthChild> || std::is_same_v<T, P::NthLastChild>) {
          std::string out = std::is_same_v<T, P::NthChild> ? ":nth-child(" : ":nth-last-child(";
          out += describe(v.pattern);
          if (v.filter) out += " of " + describe(*v.filter);
          return out + ")";
        } else if constexpr (std::is_same_v<T, P::NthOfType>) {
          return ":nth-of-type(" + describe(v.pattern) + ")";
        } else {
          return ":nth-last-of-type(" + describe(v.pattern) + ")";
        }
      },
      p.value);
}

std::string describe(const SimpleSelector& s) {
  using S = SimpleSelector;
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, S::Universal>) return "*";
        else if constexpr (std::is_same_v<T, S::Id>) return "Id" + quoted(v.id);
        else if constexpr (std::is_same_v<T, S::Class>) return "Class" + quoted(v.class_name);
        else if constexpr (std::is_same_v<T, S::Type>) return "Type" + quoted(v.tag);
        else if constexpr (std::is_same_v<T, S::TypeClass>) return "TypeClass" + quoted(v.tag) + quoted(v.class_name);
        else {
          const CompoundSelector& c = v.compound;
          std::string out = "{";
          auto part = [&](std::string_view prefix, const std::string& p, std::string_view suffix = "") {
            if (out.size() > 1) out += ' ';
            out += prefix;
            out += p;
            out += suffix;
          };
          if (c.tag) part("tag=", quoted(*c.tag));
          if (c.id) part("id=", quoted(*c.id));
          for (const auto& cls : c.classes) part(".", quoted(cls));
          for (const auto& a : c.attribute_selectors) part("", describe(a));
          for (const auto& p : c.pseudo_classes) part("", describe(p));
          if (!c.negations.empty()) part("not(", describe_list(c.negations), ")");
          if (!c.any_of.empty()) part("is(", describe_list(c.any_of), ")");
          return out + "}";
        }
      },
      s.value);
}

std::string describe(const ParsedSelector& p) {
  static const char* const kCombinators[] = {" _ ", " > ", " + ", " ~ ", ""};
  std::string out;
  for (std::size_t g = 0; g < p.groups.size(); ++g) {
    if (g) out += " | ";
    for (const SelectorStep& step : p.groups[g]) {
      out += kCombinators[static_cast<int>(step.combinator)];
      out += describe(step.compound);
    }
  }
  return out;
}

std::string parse_outcome(std::string_view text) {
  auto r = parse_selector_list(text);
  if (!r.ok()) return "error: " + to_message(r.error());
  return describe(r.value());
}

// Every group starts with None and continues with the other combinators.
bool combinators_well_formed(const ParsedSelector& p) {
  for (const auto& g : p.groups) {
    if (g.empty() || g[0].combinator != Combinator::None) return false;
    for (std::size_t i = 1; i < g.size(); ++i) {
      if (g[i].combinator == Combinator::None) return false;
    }
  }
  return true;
}

// --- lexical operations ------------------------------------------------------------

void test_lexical() {
  struct Case {
    std::string_view in;
    std::string out;
  };
  const Case unescapes[] = {
      {"\\31 23", "123"},            // the space after a hex escape is consumed
      {"\\41  B", "A B"},            // but only one
      {"\\0", std::string(1, '\0')}, // zero stays U+0000
      {"\\D800", "\xEF\xBF\xBD"},   // surrogate
      {"\\110000", "\xEF\xBF\xBD"}, // past the Unicode range
      {"\\0000411", "A1"},           // six digits at most
      {"\\:x", ":x"},
      {"a\\", "a"},                  // a lone backslash at the end is dropped
      {"\\\xC3\xA9", "\xC3\xA9"},    // an escaped non-ASCII character is kept whole
      {"\\\n", "\n"},
      {"\\1F600", "\xF0\x9F\x98\x80"},
      {"\\41\tB", "AB"},
  };
  for (const auto& c : unescapes) CHECK_EQ(quoted(unescape_identifier(c.in)), quoted(c.out), "unescape " + std::string(c.in));

  struct Validity {
    std::string_view in;
    bool valid;
  };
  const Validity identifiers[] = {
      {"", false},       {"a\\", false},   {"-1", true},   {"-", true},     {"--", true},
      {"_x", true},      {"1a", false},    {"\\31 a", true}, {"\xC3\xA9", true}, {"a-b_c9", true},
      {"a b", false},    {"a\\ b", true},  {"a.b", false}, {"a\x01", false}, {"\\", false},
      {"\xFF", true},    // a stray byte reads as U+FFFD
  };
  for (const auto& c : identifiers) {
    if (is_valid_identifier(c.in) != c.valid) {
      std::fprintf(stderr, "is_valid_identifier(%s) should be %d\n", quoted(c.in).c_str(), c.valid);
      ++failures;
    }
  }

  // read_name
  auto name = read_name("div.a", 0);
  CHECK(name && name->name == "div" && name->end == 3);
  name = read_name("div.a", 4);
  CHECK(name && name->name == "a" && name->end == 5);
  CHECK(!read_name("#x", 0));
  CHECK(!read_name("a\\", 0));
  name = read_name("a\\.b.c", 0);
  CHECK(name && name->name == "a.b" && name->end == 4);
  name = read_name("\\31 a]", 0);
  CHECK(name && name->name == "1a" && name->end == 5);

  // find_attribute_selector_end
  CHECK(find_attribute_selector_end("[title='a]b']", 1) == std::optional<std::size_t>(12));
  CHECK(find_attribute_selector_end("[a=\"x'\"]", 1) == std::optional<std::size_t>(7));
  CHECK(find_attribute_selector_end("[a=\\]]", 1) == std::optional<std::size_t>(5));
  CHECK(!find_attribute_selector_end("[a='x]", 1));
  CHECK(!find_attribute_selector_end("[a\\", 1));

  // parse_attribute_value
  struct Value {
    std::string_view in;
    std::string out;  // "!" for a failure
  };
  const Value values[] = {
      {"'x' I", "x"}, {"'x' j", "!"},   {"x y", "x y"},   {"''", ""},       {"'", "!"},
      {"'a'b'", "a'b"}, {"  ", "!"},    {"\"a\" s", "a"}, {"'a\\'b'", "a'b"}, {"'x' ii", "!"},
      {"\\41", "A"},  {"\xC2\xA0'x'\xC2\xA0", "x"},
  };
  for (const auto& c : values) {
    auto r = parse_attribute_value(c.in, "ctx");
    const std::string got = r.ok() ? quoted(r.value()) : "!";
    CHECK_EQ(got, c.out == "!" ? "!" : quoted(c.out), "parse_attribute_value " + quoted(c.in));
    if (!r.ok()) CHECK_EQ(to_message(r.error()), "unsupported selector `ctx`", "value failure context");
  }

  // Both whitespace sets: U+000B is trimmed but does not separate compounds.
  CHECK(trim_unicode_whitespace("\v\xE3\x80\x80 a\xE2\x80\xAF\xC2\x85") == "a");
  CHECK(trim_unicode_whitespace("\xE2\x80\x8B") == "\xE2\x80\x8B");  // U+200B is not White_Space
  CHECK(trim_unicode_whitespace("\xC2") == "\xC2");
  std::size_t pos = 0;
  CHECK(!skip_ascii_whitespace("\va", pos) && pos == 0);
}

// --- accepted texts ----------------------------------------------------------------

void test_accepted() {
  struct Case {
    std::string_view text;
    std::string_view parsed;
  };
  const Case cases[] = {
      // Compact forms and their case rules.
      {"div", "Type\"div\""},
      {"DIV", "Type\"div\""},
      {"#Main", "Id\"Main\""},
      {".note", "Class\"note\""},
      {"DIV.note", "TypeClass\"div\"\"note\""},
      {"Div.X", "TypeClass\"div\"\"X\""},
      {"*", "*"},
      {"*.note", "Class\"note\""},
      {"#main.note", "{id=\"main\" .\"note\"}"},
      {".a.b", "{.\"a\" .\"b\"}"},
      {"div#main.note", "{tag=\"div\" id=\"main\" .\"note\"}"},
      {"*#x", "{id=\"x\"}"},
      {"\\31 a", "Type\"1\" _ Type\"a\""},  // the compound scan does not know escapes
      {"a\\:b", "Type\"a:b\""},
      {"A\\42.c", "TypeClass\"ab\"\"c\""},  // the type part of "t.c" is unescaped, then lowercased
      {"\xC3\x89l\xC3\xA9ment", "Type\"\xC3\x89l\xC3\xA9ment\""},  // only ASCII is lowercased
      {"#-", "Id\"-\""},
      {"#\\31", "Id\"1\""},
      {"a#b", "{tag=\"a\" id=\"b\"}"},
      {"X#Y.Z[W]", "{tag=\"x\" id=\"Y\" .\"Z\" [w/W]}"},
      // Groups and combinators.
      {"A > b, c", "Type\"a\" > Type\"b\" | Type\"c\""},
      {"a b", "Type\"a\" _ Type\"b\""},
      {"a+b", "Type\"a\" + Type\"b\""},
      {"a + b", "Type\"a\" + Type\"b\""},
      {"a~b", "Type\"a\" ~ Type\"b\""},
      {"a>b>c", "Type\"a\" > Type\"b\" > Type\"c\""},
      {"a\t\n\f\rb", "Type\"a\" _ Type\"b\""},
      {"a >", "Type\"a\""},  // a trailing combinator is dropped
      {"a > ", "Type\"a\""},
      {"a ~", "Type\"a\""},
      {"  div  ", "Type\"div\""},
      {"\xE3\x80\x80" "div\xC2\xA0", "Type\"div\""},  // Unicode whitespace trims the text
      {"a,b", "Type\"a\" | Type\"b\""},
      {"a , b", "Type\"a\" | Type\"b\""},
      {"a, a", "Type\"a\" | Type\"a\""},
      {"ul > li.item", "Type\"ul\" > TypeClass\"li\"\"item\""},
      // Attribute selectors.
      {"[ title ]", "{[title]}"},
      {"[TITLE]", "{[title/TITLE]}"},  // lowercased, and kept as written
      {"[Title=Hello]", "{[title/Title=\"Hello\"]}"},
      {"[viewBox]", "{[viewbox/viewBox]}"},
      {"[a='b c']", "{[a=\"b c\"]}"},
      {"[a=b c]", "{[a=\"b c\"]}"},
      {"[a=\"x\" i]", "{[a=\"x\" i]}"},
      {"[a='x' S]", "{[a=\"x\"]}"},
      {"[a='x'I]", "{[a=\"x\" i]}"},
      {"[a=x i]", "{[a=\"x\" i]}"},  // a bare value ends at whitespace before a flag
      {"[a=x  S]", "{[a=\"x\"]}"},
      {"[a=b c i]", "{[a=\"b c\" i]}"},
      {"[a= i]", "{[a=\"i\"]}"},  // a letter alone is the value
      {"[a=xi]", "{[a=\"xi\"]}"},
      {"[a=x j]", "{[a=\"x j\"]}"},
      {"[a=x\\ i]", "{[a=\"x i\"]}"},  // an escaped space is part of the value
      {"[a=\\31 i]", "{[a=\"1i\"]}"},  // ... and so is the space a hex escape takes
      {"[a=\\31  i]", "{[a=\"1\" i]}"},
      {"[a^=x i]", "{[a^=\"x\" i]}"},
      {"[a~='x' i]", "{[a~=\"x\" i]}"},
      {"[a|=x i]", "{[a|=\"x\" i]}"},
      {"[a$=x i]", "{[a$=\"x\" i]}"},
      {"[a*=x i]", "{[a*=\"x\" i]}"},
      {"[a\\|b]", "{[a|b]}"},  // an escaped "|" is part of the name
      {"[a~=b]", "{[a~=\"b\"]}"},
      {"[a|=b]", "{[a|=\"b\"]}"},
      {"[a^=b]", "{[a^=\"b\"]}"},
      {"[a$=b]", "{[a$=\"b\"]}"},
      {"[a*=b]", "{[a*=\"b\"]}"},
      {"[a='']", "{[a=\"\"]}"},
      {"[data-x='a^=b']", "{[data-x='a^=\"b'\"]}"},  // the operators are found inside quotes too
      {"[a='x=y']", "{[a=\"x=y\"]}"},
      {"[a*='^=x']", "{[a*='^=\"x'\"]}"},  // "^=" is searched for before "*="
      {"[a='[x]']", "{[a=\"[x]\"]}"},  // quotes guard "]" only where attributes are read
      {"[\\41=1]", "{[a/A=\"1\"]}"},
      {"[a:b]", "{[a:b]}"},  // the colon inside brackets does not start the suffixes
      {"a[b][c=d]", "{tag=\"a\" [b] [c=\"d\"]}"},
      {"a\xC2\xA0:first-child", "{tag=\"a\" :first-child}"},  // the head is trimmed
      {"[x=a b]:first-child", "{[x=\"a b\"] :first-child}"},
      {"a:first-child[x]", "{tag=\"a\" [x] :first-child}"},
      {"[a=b,c]", "{[a=\"b,c\"]}"},
      {"[a=(]", "{[a=\"(\"]}"},
      // Pseudo-classes.
      {"li:first-child", "{tag=\"li\" :first-child}"},
      {":first-child:last-child", "{:first-child :last-child}"},
      {":root:scope", "{:root :scope}"},
      {":scope", "{:scope}"},
      {"*:scope", "{:scope}"},
      {":empty:enabled", "{:empty :enabled}"},
      {"a:link, a:any-link", "{tag=\"a\" :any-link} | {tag=\"a\" :any-link}"},
      {":visited:target", "{:nothing :nothing}"},
      {":required:optional:read-only:read-write", "{:required :optional :read-only :read-write}"},
      {":placeholder-shown:indeterminate:default", "{:placeholder-shown :indeterminate :default}"},
      {":lang(en)", "{:lang(\"en\")}"},
      {":lang( EN-us , \"*-CH\", *-de,'fr' )", "{:lang(\"en-us\",\"*-ch\",\"*-de\",\"fr\")}"},
      {":lang(\\*-x)", "{:lang(\"*-x\")}"},
      {":scope > p", "{:scope} > Type\"p\""},
      {":only-child:first-of-type:last-of-type:only-of-type:checked:disabled",
       "{:only-child :first-of-type :last-of-type :only-of-type :checked :disabled}"},
      {":not(.a):not(.b)", "{not(Class\"a\", Class\"b\")}"},
      {"a:not(.a, #b)", "{tag=\"a\" not(Class\"a\", Id\"b\")}"},
      {":is(a):is(b)", "{is(Type\"a\", Type\"b\")}"},
      {":is(a):where(b, c)", "{is(Type\"a\", Type\"b\", Type\"c\")}"},
      {":not(:is(.a, .b))", "{not({is(Class\"a\", Class\"b\")})}"},
      {":not( a )", "{not(Type\"a\")}"},
      {":not(a:first-child)", "{not({tag=\"a\" :first-child})}"},
      {":not(:has(p))", "{not({:has(Type\"p\")})}"},
      {":has(> p)", "{:has({:scope} > Type\"p\")}"},
      {":has(>p, b)", "{:has({:scope} > Type\"p\" | Type\"b\")}"},  // only the first group is anchored
      {":has(.a .b)", "{:has(Class\"a\" _ Class\"b\")}"},
      {":has(+ p)", "{:has(+ Type\"p\")}"},
      {":has(~ .x)", "{:has(~ Class\"x\")}"},
      {":has(+)", "{:has(+ *)}"},
      {":has(p, a > b)", "{:has(Type\"p\" | Type\"a\" > Type\"b\")}"},
      {":nth-child(odd)", "{:nth-child(2n+1)}"},
      {":nth-child( EVEN )", "{:nth-child(2n+0)}"},
      {":nth-child(o d d)", "{:nth-child(2n+1)}"},
      {":nth-child(n)", "{:nth-child(1n+0)}"},
      {":nth-child(+n)", "{:nth-child(1n+0)}"},
      {":nth-child(-n+3)", "{:nth-child(-1n+3)}"},
      {":nth-child(+5)", "{:nth-child(0n+5)}"},
      {":nth-child(5)", "{:nth-child(0n+5)}"},
      {":nth-child(-5)", "{:nth-child(0n-5)}"},
      {":nth-child(0n+0)", "{:nth-child(0n+0)}"},
      {":nth-child(2n + 1)", "{:nth-child(2n+1)}"},
      {":nth-child(2N+1)", "{:nth-child(2n+1)}"},
      {":nth-child(2 n+1)", "{:nth-child(2n+1)}"},
      {":nth-child(2n5)", "{:nth-child(2n+5)}"},
      {":nth-child(2n 5)", "{:nth-child(2n+5)}"},
      {":nth-child(-2n-1)", "{:nth-child(-2n-1)}"},
      {":nth-child(2147483647n-2147483648)", "{:nth-child(2147483647n-2147483648)}"},
      {":nth-child(2n+1 of .item)", "{:nth-child(2n+1 of Class\"item\")}"},
      {":nth-child(2n+1 OF .item)", "{:nth-child(2n+1 of Class\"item\")}"},
      {":nth-child(1 of :not(p))", "{:nth-child(0n+1 of {not(Type\"p\")})}"},
      {":nth-last-child(1)", "{:nth-last-child(0n+1)}"},
      {":nth-last-child(n of a.b)", "{:nth-last-child(1n+0 of TypeClass\"a\"\"b\")}"},
      {":nth-of-type(2n)", "{:nth-of-type(2n+0)}"},
      {":nth-last-of-type(-n+2)", "{:nth-last-of-type(-1n+2)}"},
      {"a:nth-child(2):not(b)[c]", "{tag=\"a\" [c] :nth-child(0n+2) not(Type\"b\")}"},
  };
  for (const auto& c : cases) {
    CHECK_EQ(parse_outcome(c.text), std::string(c.parsed), "parse " + quoted(c.text));
    auto r = parse_selector_list(c.text);
    if (r.ok()) CHECK(combinators_well_formed(r.value()));
  }
}

// --- refused texts -----------------------------------------------------------------

void test_refused() {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {"", "selector cannot be empty"},
      {"   ", "selector cannot be empty"},
      {"\xC2\xA0\v\xE2\x80\xA8", "selector cannot be empty"},
      // List splitting: the whole trimmed text.
      {"a,,b", "unsupported selector `a,,b`"},
      {",a", "unsupported selector `,a`"},
      {"a,", "unsupported selector `a,`"},
      {" a, ", "unsupported selector `a,`"},
      {"a)", "unsupported selector `a)`"},
      {"a], b", "unsupported selector `a], b`"},
      {"[a='b]c']", "unsupported selector `[a='b]c']`"},  // splitting ignores quotes
      {"[a=\\]]", "unsupported selector `[a=\\]]`"},  // ... and backslashes
      {"a\\ b", "unsupported selector `a\\`"},  // the compound scan does not know escapes
      {"[a*='^=']", "unsupported selector `[a*='^=']`"},  // "^=" leaves the value "'"
      {"[a=(],b", "unsupported selector `[a=(],b`"},  // parens count inside brackets when splitting
      // Groups: the group text.
      {"> a", "unsupported selector `> a`"},
      {"a > > b", "unsupported selector `a > > b`"},
      {"x, a + ~ b", "unsupported selector `a + ~ b`"},
      {"a \xC2\xA0 b", "unsupported selector `a \xC2\xA0 b`"},
      // Compound suffixes: the compound text.
      {"a:hover", "unsupported selector `a:hover`"},
      {"a:first-child.b", "unsupported selector `a:first-child.b`"},
      {"a:first-child#x", "unsupported selector `a:first-child#x`"},
      {"b a:first-childx", "unsupported selector `a:first-childx`"},
      {":ROOT", "unsupported selector `:ROOT`"},
      {":First-Child", "unsupported selector `:First-Child`"},
      {":NOT(a)", "unsupported selector `:NOT(a)`"},
      {"p::before", "unsupported selector `p::before`"},
      {":hover", "unsupported selector `:hover`"},
      {"a:focus", "unsupported selector `a:focus`"},
      {":emptyx", "unsupported selector `:emptyx`"},
      {":Empty", "unsupported selector `:Empty`"},
      {":lang()", "unsupported selector `:lang()`"},
      {":lang(en,)", "unsupported selector `:lang(en,)`"},
      {":lang(1a.b)", "unsupported selector `:lang(1a.b)`"},
      {":lang(\"en)", "unsupported selector `:lang(\"en)`"},
      {":lang(en", "unsupported selector `:lang(en`"},
      {"::first-line", "unsupported selector `::first-line`"},
      {"a:before", "unsupported selector `a:before`"},
      // Namespaces.
      {"[*|*=test]", "unsupported selector `[*|*=test]`"},
      {"[ns|x]", "unsupported selector `[ns|x]`"},
      {"[|x]", "unsupported selector `[|x]`"},
      {"[*|x]", "unsupported selector `[*|x]`"},
      {"a[ns|x=y]", "unsupported selector `a[ns|x=y]`"},
      {"a:first-child[*|x]", "unsupported selector `a:first-child[*|x]`"},
      {"ns|div", "unsupported selector `ns|div`"},
      {"*|*", "unsupported selector `*|*`"},
      {"|div", "unsupported selector `|div`"},
      // The type part of "t.c".
      {"1a.b", "unsupported selector `1a.b`"},
      {"div/span.x", "unsupported selector `div/span.x`"},
      {"%.x", "unsupported selector `%.x`"},
      {"!p.x", "unsupported selector `!p.x`"},
      {"/a/b/c/d.e", "unsupported selector `/a/b/c/d.e`"},
      {"ns|a.b", "unsupported selector `ns|a.b`"},
      {"a:", "unsupported selector `a:`"},
      {"a:first-child[x", "unsupported selector `a:first-child[x`"},
      {"a:first-child[=x]", "unsupported selector `a:first-child[=x]`"},
      {":not(a", "unsupported selector `:not(a`"},
      {":not()", "unsupported selector `:not()`"},
      {":is( )", "unsupported selector `:is( )`"},
      {":has()", "unsupported selector `:has()`"},
      {":has(> > a)", "unsupported selector `:has(> > a)`"},
      {":has(a,)", "unsupported selector `:has(a,)`"},
      {":nth-child()", "unsupported selector `:nth-child()`"},
      {":nth-child(-)", "unsupported selector `:nth-child(-)`"},
      {":nth-child(+)", "unsupported selector `:nth-child(+)`"},
      {":nth-child(n+)", "unsupported selector `:nth-child(n+)`"},
      {":nth-child(n-)", "unsupported selector `:nth-child(n-)`"},
      {":nth-child(nn)", "unsupported selector `:nth-child(nn)`"},
      {":nth-child(3000000000)", "unsupported selector `:nth-child(3000000000)`"},
      {":nth-child(2147483648)", "unsupported selector `:nth-child(2147483648)`"},
      {":nth-child(99999999999999999999999999n)", "unsupported selector `:nth-child(99999999999999999999999999n)`"},
      {":nth-child(2n+1a)", "unsupported selector `:nth-child(2n+1a)`"},
      {":nth-child(1.5)", "unsupported selector `:nth-child(1.5)`"},
      {":nth-child(2n+-1)", "unsupported selector `:nth-child(2n+-1)`"},
      {":nth-child(2n\v+1)", "unsupported selector `:nth-child(2n\v+1)`"},  // U+000B is not removed
      {":nth-child(2n+1of .item)", "unsupported selector `:nth-child(2n+1of .item)`"},
      {":nth-child(1 of a b)", "unsupported selector `:nth-child(1 of a b)`"},
      {":nth-child(1 of 1a)", "unsupported selector `:nth-child(1 of 1a)`"},
      {":nth-of-type(2 of p)", "unsupported selector `:nth-of-type(2 of p)`"},
      {"a[b", "unsupported selector `a[b`"},
      // Heads: the head text.
      {"div#a#b", "unsupported selector `div#a#b`"},
      {"1a", "unsupported selector `1a`"},
      {"#1", "unsupported selector `#1`"},
      {".1", "unsupported selector `.1`"},
      {"a.1", "unsupported selector `a.1`"},
      {"a..b", "unsupported selector `a..b`"},
      {"a.", "unsupported selector `a.`"},
      {"#", "unsupported selector `#`"},
      {"**", "unsupported selector `**`"},
      {"a*", "unsupported selector `a*`"},
      {"a\\", "unsupported selector `a\\`"},
      {"\\", "unsupported selector `\\`"},
      {"[a=]", "unsupported selector `[a=]`"},
      {"[]", "unsupported selector `[]`"},
      {"[ ]", "unsupported selector `[ ]`"},
      {"[=a]", "unsupported selector `[=a]`"},
      {"[a='x' j]", "unsupported selector `[a='x' j]`"},
      {"[a='x]", "unsupported selector `[a='x]`"},
      {"a[b]c", "unsupported selector `a[b]c`"},
      {"a]", "unsupported selector `a]`"},
      {"[a]:first-child b[", "unsupported selector `b[`"},
      {"a\xC2\xA0" "b", "unsupported selector `a\xC2\xA0" "b`"},
      {"a(", "unsupported selector `a(`"},
      {"a()", "unsupported selector `a()`"},
      // List items: their own texts.
      {":not(a b)", "unsupported selector `a b`"},
      {":is(a b)", "unsupported selector `a b`"},
      {":not(a > b)", "unsupported selector `a > b`"},
      {":not(a+b)", "unsupported selector `a+b`"},
      {":where(a~b)", "unsupported selector `a~b`"},
      {":not(a,,b)", "unsupported selector `a,,b`"},
      {":not(a:hover)", "unsupported selector `a:hover`"},
      {":not(#1)", "unsupported selector `#1`"},
      // The sibling forms of :has keep the inner failure.
      {":has(+ a b)", "unsupported selector `a b`"},
      {":has(~ 1a)", "unsupported selector `1a`"},
      {":has(+ a:hover)", "unsupported selector `a:hover`"},
      // Other :has failures carry the compound.
      {"p:has(a:hover)", "unsupported selector `p:has(a:hover)`"},
      {"p:has(> a, 1a)", "unsupported selector `p:has(> a, 1a)`"},
  };
  for (const auto& c : cases) {
    CHECK_EQ(parse_outcome(c.text), "error: " + std::string(c.message), "refuse " + quoted(c.text));
  }
}

// --- hostile input -------------------------------------------------------------------

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

void test_hostile() {
  // 100,000 unclosed ":not(" fail at the first argument, carrying the text
  // cut to its first kQuotedSelectorBytes bytes and a mark.
  const std::string unclosed = repeat(":not(", 100000);
  CHECK_EQ(parse_outcome(unclosed),
           "error: unsupported selector `" + unclosed.substr(0, kQuotedSelectorBytes) +
               "\xE2\x80\xA6 (cut, 500000 bytes in all)`",
           "unclosed :not(");
  // A text just short enough is quoted whole.
  const std::string edge = std::string(kQuotedSelectorBytes - 6, 'a') + ":hover";
  CHECK_EQ(parse_outcome(edge), "error: unsupported selector `" + edge + "`", "quoted whole");

  // Closed nesting within the cap parses; beyond it the compound holding the
  // pseudo-class that would go too deep is refused.
  for (std::string_view fn : {":not(", ":is(", ":where(", ":has("}) {
    const std::string ok = repeat(fn, kMaxSelectorNesting) + "a" + repeat(")", kMaxSelectorNesting);
    CHECK(parse_selector_list(ok).ok());
    const std::size_t n = 100000;
    const std::string deep = repeat(fn, n) + "a" + repeat(")", n);
    auto r = parse_selector_list(deep);
    CHECK(!r.ok() && std::holds_alternative<Unsupported>(r.error()));
  }
  {
    // For ":not(" the innermost refused compound is reported unchanged.
    const std::size_t n = kMaxSelectorNesting + 1;
    const std::string deep = repeat(":not(", n) + "a" + repeat(")", n);
    const std::string innermost = ":not(a)";
    CHECK_EQ(parse_outcome(deep), "error: unsupported selector `" + innermost + "`", "nesting cap");
  }
  {
    // "of" filters nest too.
    const std::size_t n = 5000;
    const std::string deep = repeat(":nth-child(1 of ", n) + "a" + repeat(")", n);
    auto r = parse_selector_list(deep);
    CHECK(!r.ok() && std::holds_alternative<Unsupported>(r.error()));
    const std::string ok = repeat(":nth-child(1 of ", 20) + "a" + repeat(")", 20);
    CHECK(parse_selector_list(ok).ok());
  }
  {
    // Many compounds and many groups are loops, not recursion.
    const std::string chain = repeat("a ", 200000) + "b";
    auto r = parse_selector_list(chain);
    CHECK(r.ok() && r.value().groups.size() == 1 && r.value().groups[0].size() == 200001);
    const std::string list = repeat("a,", 200000) + "b";
    r = parse_selector_list(list);
    CHECK(r.ok() && r.value().groups.size() == 200001);
    const std::string classes = repeat(".c", 100000);
    r = parse_selector_list(classes);
    CHECK(r.ok());
    const std::string nots = repeat(":not(a)", 100000);
    r = parse_selector_list(nots);
    CHECK(r.ok());
  }
  // Brackets and backslashes in every position never crash.
  const std::string_view fragments[] = {"[", "]", "(", ")", "\\", "'", "\"", ":", ".", "#", ",", " ", ">",
                                        "+", "~", "*", "a", "=", "^=", ":not(", ":has(", ":nth-child(",
                                        " of ", "n", "-", "\xC2\xA0", "\xFF", "\xE2\x80", std::string_view("\0", 1)};
  const std::size_t count = sizeof fragments / sizeof fragments[0];
  std::uint32_t seed = 12345;
  std::size_t parsed = 0;
  for (int round = 0; round < 200000; ++round) {
    std::string text;
    const int len = 1 + static_cast<int>(seed % 9);
    for (int i = 0; i < len; ++i) {
      seed = seed * 1103515245u + 12345u;
      text += fragments[(seed >> 8) % count];
    }
    auto r = parse_selector_list(text);
    if (r.ok()) {
      ++parsed;
      CHECK(combinators_well_formed(r.value()));
    }
    seed = seed * 1103515245u + 12345u;
  }
  CHECK(parsed > 0);
}

}  // namespace

int main() {
  test_lexical();
  test_accepted();
  test_refused();
  test_hostile();
  if (failures) {
    std::fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  std::puts("query_parser_test: all checks passed");
  return 0;
}
