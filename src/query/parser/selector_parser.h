// The selector grammar: selector lists, groups of compounds and combinators,
// compound heads and their suffixes, attribute selectors, pseudo-classes and
// nth patterns.
//
// Parsing recurses only through the arguments of functional pseudo-classes
// (":not(", ":is(", ":where(", ":has(", the "of" clause of ":nth-child("),
// and that nesting is capped at kMaxSelectorNesting, so hostile text cannot
// drive the parser, the matcher or the destructors of the parsed value deep.
// Everything else is a loop.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "query/model.h"

namespace nc::query {

// Deepest nesting of pseudo-class arguments that parses. A pseudo-class
// whose argument would lie deeper fails with Unsupported carrying the
// compound that holds it.
inline constexpr std::size_t kMaxSelectorNesting = 128;

// What follows the head of a compound, collected while parsing it.
struct SelectorSuffixes {
  std::vector<AttributeSelector> attribute_selectors;
  std::vector<SimpleSelector> negations;
  std::vector<PseudoClassSelector> pseudo_classes;
  std::vector<SimpleSelector> any_of;
};

SelectorResult<ParsedSelector> parse_selector_list(std::string_view text);

// Splits at top-level commas; each group trimmed. Fails (carrying the text)
// on an empty group or a ")" or "]" without an opener.
SelectorResult<std::vector<std::string_view>> split_selector_groups(std::string_view text);

// One compound (already trimmed), no combinators.
SelectorResult<SimpleSelector> parse_simple_selector(std::string_view compound);

// The argument of ":not(", ":is(" and ":where(": a list of compounds.
SelectorResult<std::vector<SimpleSelector>> parse_simple_selector_group(std::string_view argument,
                                                                        std::string_view context);

SimpleSelector apply_selector_suffixes(SimpleSelector head, SelectorSuffixes suffixes);

// The text between "[" and its "]".
SelectorResult<AttributeSelector> parse_attribute_selector(std::string_view inner,
                                                           std::string_view context);
SelectorResult<AttributeSelector> attr_with_value(std::string_view name, std::string_view value,
                                                  std::string_view context);

// --- pseudo-classes -------------------------------------------------------------

struct PseudoArgument {
  std::string_view text;  // trimmed
  std::size_t next = 0;   // position after the closing ")"
};
// The argument of the pseudo-class at colon whose text (with its "(") is
// length bytes long.
SelectorResult<PseudoArgument> read_pseudo_function_argument(std::string_view compound,
                                                             std::size_t colon,
                                                             std::size_t length);

struct NthChildArgument {
  NthPattern pattern;
  std::optional<SimpleSelector> filter;
};
SelectorResult<NthChildArgument> parse_nth_child_selector(std::string_view argument,
                                                          std::string_view context);
SelectorResult<NthPattern> parse_nth_child_pattern(std::string_view text, std::string_view context);

namespace detail {

// The same operations at a nesting depth (0 for the outermost text).
SelectorResult<ParsedSelector> parse_selector_list(std::string_view text, std::size_t depth);
SelectorResult<SimpleSelector> parse_simple_selector(std::string_view compound, std::size_t depth);
SelectorResult<std::vector<SimpleSelector>> parse_simple_selector_group(std::string_view argument,
                                                                        std::string_view context,
                                                                        std::size_t depth);
SelectorResult<NthChildArgument> parse_nth_child_selector(std::string_view argument,
                                                          std::string_view context,
                                                          std::size_t depth);
// Phase 2 at a colon: parses the pseudo-class at pos of the compound into
// the suffixes and returns the position after it.
SelectorResult<std::size_t> parse_pseudo_class(std::string_view compound, std::size_t pos,
                                               SelectorSuffixes& suffixes, std::size_t depth);

}  // namespace detail

}  // namespace nc::query
