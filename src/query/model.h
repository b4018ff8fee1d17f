// The parsed form of selector text and the failure value of selector work.
//
// A parsed selector depends on its text only: it names no node and points
// into no store, so one value serves every later query with the same text.
// It is built once by the parser and only read afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "document/store.h"

namespace nc::query {

// How a step's element relates to the element of the step on its left.
enum class Combinator : std::uint8_t {
  Descendant = 0,         // whitespace
  Child = 1,              // ">"
  NextSibling = 2,        // "+"
  SubsequentSibling = 3,  // "~"
  None = 4,               // first step of a group
};

// ---------------------------------------------------------------------------
// Attribute selectors. Names are unescaped; a stored attribute name matches
// when it equals the name ASCII-lowercased or as written (SVG's viewBox, a
// name set with capitals). Values are unescaped and otherwise kept exactly,
// and compared byte for byte unless the "i" flag asks for ASCII
// case-insensitive comparison, or, without the "s" flag, the attribute is
// one of those whose values HTML compares so (rel, type, lang, ...).

enum class AttributeOperator : std::uint8_t {
  Exists,     // [name]
  Equals,     // [name=v]
  Includes,   // [name~=v]
  DashMatch,  // [name|=v]
  Prefix,     // [name^=v]
  Suffix,     // [name$=v]
  Substring,  // [name*=v]
};

struct AttributeSelector {
  AttributeOperator op = AttributeOperator::Exists;
  std::string name;             // ASCII-lowercased
  std::string name_as_written;  // empty when it equals name
  std::string value;            // empty for Exists
  bool case_insensitive = false;  // the "i" flag
  // No flag, and `name` is one whose values HTML compares ASCII
  // case-insensitively: applies to the stored attribute of that name.
  bool html_case_insensitive = false;
};

struct SimpleSelector;
struct PseudoClassSelector;

// The general form of a compound selector.
struct CompoundSelector {
  std::optional<std::string> tag;  // ASCII-lowercased; absent: any element
  std::optional<std::string> id;
  std::vector<std::string> classes;
  std::vector<AttributeSelector> attribute_selectors;
  std::vector<PseudoClassSelector> pseudo_classes;  // tested in list order
  std::vector<SimpleSelector> negations;            // from every ":not(" of the compound
  std::vector<SimpleSelector> any_of;               // from every ":is(" and ":where(" (pooled)
};

// ---------------------------------------------------------------------------
// One whole compound selector (in spite of the name): compact forms for the
// commonest compounds and the general form for everything else.

struct SimpleSelector {
  struct Universal {};
  struct Id {
    std::string id;
  };
  struct Class {
    std::string class_name;
  };
  struct Type {
    std::string tag;  // ASCII-lowercased
  };
  struct TypeClass {
    std::string tag;  // ASCII-lowercased
    std::string class_name;
  };
  struct Compound {
    CompoundSelector compound;
  };
  std::variant<Universal, Id, Class, Type, TypeClass, Compound> value;
};

// One compound and the combinator that ties it to the step on its left.
struct SelectorStep {
  SimpleSelector compound;
  Combinator combinator = Combinator::None;
};

// A complex selector: its compounds from left to right. Never empty; the
// first step has Combinator::None and every later step another combinator.
using SelectorGroup = std::vector<SelectorStep>;

// A selector list: one group per comma-separated selector, in text order.
struct ParsedSelector {
  std::vector<SelectorGroup> groups;
};

// ---------------------------------------------------------------------------
// Pseudo-classes.

// The positions a*k + b for k = 0, 1, 2, ...
struct NthPattern {
  std::int32_t a = 0;
  std::int32_t b = 0;
};

struct PseudoClassSelector {
  struct Checked {};
  struct Disabled {};
  struct FirstChild {};
  struct FirstOfType {};
  // ":has(" with a descendant or child relative selector.
  struct Has {
    ParsedSelector selector;
  };
  // ":has(+ x)" and ":has(~ x)".
  struct HasSibling {
    Combinator combinator = Combinator::NextSibling;  // NextSibling or SubsequentSibling
    SimpleSelector compound;
  };
  struct LastChild {};
  struct LastOfType {};
  struct NthChild {
    NthPattern pattern;
    std::optional<SimpleSelector> filter;  // the "of" clause
  };
  struct NthLastChild {
    NthPattern pattern;
    std::optional<SimpleSelector> filter;
  };
  struct NthLastOfType {
    NthPattern pattern;
  };
  struct NthOfType {
    NthPattern pattern;
  };
  struct OnlyChild {};
  struct OnlyOfType {};
  struct Root {};
  struct Scope {};
  // ":link" and ":any-link": a and area elements with an href.
  struct AnyLink {};
  struct Default {};
  struct EmptyContent {};  // ":empty"
  struct Enabled {};
  struct Indeterminate {};
  // ":lang(": language ranges, matched by extended filtering.
  struct Lang {
    std::vector<std::string> ranges;
  };
  // ":visited" and ":target": a document here has no history and no URL.
  struct Nothing {};
  struct Optional {};
  struct PlaceholderShown {};
  struct ReadOnly {};
  struct ReadWrite {};
  struct Required {};
  std::variant<Checked, Disabled, FirstChild, FirstOfType, Has, HasSibling, LastChild, LastOfType,
               NthChild, NthLastChild, NthLastOfType, NthOfType, OnlyChild, OnlyOfType, Root, Scope,
               AnyLink, Default, EmptyContent, Enabled, Indeterminate, Lang, Nothing, Optional, PlaceholderShown,
               ReadOnly, ReadWrite, Required>
      value;
};

// ---------------------------------------------------------------------------
// Failures of selector parsing and selector queries.

// The text is empty or only whitespace.
struct Empty {};
// The text is outside the supported grammar.
struct Unsupported {
  std::string text;  // the offending text
};
// A query met a node id that is not live.
struct Store {
  StoreError error;
};

using SelectorError = std::variant<Empty, Unsupported, Store>;

template <class T>
using SelectorResult = Result<T, SelectorError>;

// The offending part of a refused selector. A long one is cut to its first
// kQuotedSelectorBytes bytes (at a character boundary), followed by a mark
// that says it was cut and how long it was.
inline constexpr std::size_t kQuotedSelectorBytes = 200;
SelectorError unsupported(std::string_view text);

// "selector cannot be empty", "unsupported selector `text`", or the
// message of the store error.
std::string to_message(const SelectorError& error);

// Whether a compound is the bare ":scope" shape: the general form with
// nothing in it but one Scope pseudo-class. It matches the scope node of
// any kind, live or not.
bool is_bare_scope(const SimpleSelector& compound);

}  // namespace nc::query
