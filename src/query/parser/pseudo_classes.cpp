// Pseudo-classes, their arguments and the "An+B" patterns of the nth
// pseudo-classes.
#include <limits>
#include <string>
#include <utility>

#include "node/node.h"
#include "query/parser/lexical.h"
#include "query/parser/selector_parser.h"

namespace nc::query {

namespace {

enum class PseudoKind {
  Not,
  Is,
  Where,
  Has,
  NthChild,
  NthLastChild,
  NthOfType,
  NthLastOfType,
  FirstChild,
  LastChild,
  OnlyChild,
  FirstOfType,
  LastOfType,
  OnlyOfType,
  Checked,
  Disabled,
  Root,
  Scope,
  AnyLink,
  Default,
  Empty,
  Enabled,
  Indeterminate,
  Lang,
  Nothing,
  Optional,
  PlaceholderShown,
  ReadOnly,
  ReadWrite,
  Required,
};

struct PseudoEntry {
  std::string_view text;
  PseudoKind kind;
};

// Compared case-sensitively as prefixes, first match wins. Keywords leave
// whatever follows them to the next pass (":first-childx" fails on "x").
constexpr PseudoEntry kPseudoClasses[] = {
    {":not(", PseudoKind::Not},
    {":is(", PseudoKind::Is},
    {":where(", PseudoKind::Where},
    {":has(", PseudoKind::Has},
    {":nth-child(", PseudoKind::NthChild},
    {":nth-last-child(", PseudoKind::NthLastChild},
    {":nth-of-type(", PseudoKind::NthOfType},
    {":nth-last-of-type(", PseudoKind::NthLastOfType},
    {":first-child", PseudoKind::FirstChild},
    {":last-child", PseudoKind::LastChild},
    {":only-child", PseudoKind::OnlyChild},
    {":first-of-type", PseudoKind::FirstOfType},
    {":last-of-type", PseudoKind::LastOfType},
    {":only-of-type", PseudoKind::OnlyOfType},
    {":checked", PseudoKind::Checked},
    {":disabled", PseudoKind::Disabled},
    {":root", PseudoKind::Root},
    {":scope", PseudoKind::Scope},
    {":lang(", PseudoKind::Lang},
    {":empty", PseudoKind::Empty},
    {":link", PseudoKind::AnyLink},
    {":any-link", PseudoKind::AnyLink},
    {":visited", PseudoKind::Nothing},
    {":target", PseudoKind::Nothing},
    {":enabled", PseudoKind::Enabled},
    {":required", PseudoKind::Required},
    {":optional", PseudoKind::Optional},
    {":read-only", PseudoKind::ReadOnly},
    {":read-write", PseudoKind::ReadWrite},
    {":placeholder-shown", PseudoKind::PlaceholderShown},
    {":indeterminate", PseudoKind::Indeterminate},
    {":default", PseudoKind::Default},
};

// The pseudo-class of a keyword entry; nothing for the functions.
std::optional<PseudoClassSelector> keyword_selector(PseudoKind kind) {
  using P = PseudoClassSelector;
  switch (kind) {
    case PseudoKind::FirstChild: return P{P::FirstChild{}};
    case PseudoKind::LastChild: return P{P::LastChild{}};
    case PseudoKind::OnlyChild: return P{P::OnlyChild{}};
    case PseudoKind::FirstOfType: return P{P::FirstOfType{}};
    case PseudoKind::LastOfType: return P{P::LastOfType{}};
    case PseudoKind::OnlyOfType: return P{P::OnlyOfType{}};
    case PseudoKind::Checked: return P{P::Checked{}};
    case PseudoKind::Disabled: return P{P::Disabled{}};
    case PseudoKind::Root: return P{P::Root{}};
    case PseudoKind::Scope: return P{P::Scope{}};
    case PseudoKind::AnyLink: return P{P::AnyLink{}};
    case PseudoKind::Default: return P{P::Default{}};
    case PseudoKind::Empty: return P{P::EmptyContent{}};
    case PseudoKind::Enabled: return P{P::Enabled{}};
    case PseudoKind::Indeterminate: return P{P::Indeterminate{}};
    case PseudoKind::Nothing: return P{P::Nothing{}};
    case PseudoKind::Optional: return P{P::Optional{}};
    case PseudoKind::PlaceholderShown: return P{P::PlaceholderShown{}};
    case PseudoKind::ReadOnly: return P{P::ReadOnly{}};
    case PseudoKind::ReadWrite: return P{P::ReadWrite{}};
    case PseudoKind::Required: return P{P::Required{}};
    default: return std::nullopt;
  }
}

// A decimal integer with an optional sign, in the 32-bit signed range.
std::optional<std::int32_t> parse_int32(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  std::int64_t v = 0;
  const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > limit) return std::nullopt;
  }
  return static_cast<std::int32_t>(negative ? -v : v);
}

// ":has(" with its argument: the sibling forms take one compound, the others
// a selector list anchored at the element.
SelectorResult<PseudoClassSelector> parse_has(std::string_view argument, std::string_view compound,
                                              std::size_t depth) {
  if (argument.empty()) return Err{unsupported(compound)};
  const char first = argument[0];
  if (first == '+' || first == '~') {
    auto inner = detail::parse_simple_selector(trim_unicode_whitespace(argument.substr(1)), depth);
    if (!inner.ok()) return Err{inner.error()};
    const Combinator comb = first == '+' ? Combinator::NextSibling : Combinator::SubsequentSibling;
    return PseudoClassSelector{PseudoClassSelector::HasSibling{comb, std::move(inner).value()}};
  }
  SelectorResult<ParsedSelector> list = Err{SelectorError{Empty{}}};
  if (first == '>') {
    // The child form is the descendant test below the anchor, which is the
    // scope: ":has(> p)" reads as ":has(:scope > p)".
    std::string anchored = ":scope ";
    anchored += argument;
    list = detail::parse_selector_list(anchored, depth);
  } else {
    list = detail::parse_selector_list(argument, depth);
  }
  if (!list.ok()) return Err{unsupported(compound)};
  return PseudoClassSelector{PseudoClassSelector::Has{std::move(list).value()}};
}

// The argument of ":lang(": a comma-separated list of language ranges, each
// an identifier, a quoted string, or a bare range with "*" wildcards
// ("*-CH"). Ranges are kept ASCII-lowercased: they match case-blind.
SelectorResult<PseudoClassSelector> parse_lang(std::string_view argument, std::string_view compound) {
  PseudoClassSelector::Lang lang;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = argument.find(',', start);
    const std::string_view item =
        trim_unicode_whitespace(argument.substr(start, comma == std::string_view::npos ? argument.npos : comma - start));
    if (item.empty()) return Err{unsupported(compound)};
    std::string range;
    if (item[0] == '"' || item[0] == '\'') {
      if (item.size() < 2 || item.back() != item[0]) return Err{unsupported(compound)};
      const std::string_view inner = item.substr(1, item.size() - 2);
      if (contains_unescaped(inner, item[0])) return Err{unsupported(compound)};
      range = unescape_identifier(inner);
    } else {
      bool wildcard_form = true;
      for (char c : item) {
        if (!(c == '*' || c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
          wildcard_form = false;
        }
      }
      if (!wildcard_form && !is_valid_identifier(item)) return Err{unsupported(compound)};
      range = unescape_identifier(item);
    }
    ascii_lowercase_in_place(range);
    lang.ranges.push_back(std::move(range));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return PseudoClassSelector{std::move(lang)};
}

}  // namespace

SelectorResult<PseudoArgument> read_pseudo_function_argument(std::string_view compound,
                                                             std::size_t colon,
                                                             std::size_t length) {
  const std::size_t start = colon + length;
  std::size_t depth = 1;
  for (std::size_t i = start; i < compound.size(); ++i) {
    const char c = compound[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth == 1) {
        return PseudoArgument{trim_unicode_whitespace(compound.substr(start, i - start)), i + 1};
      }
      --depth;
    }
  }
  return Err{unsupported(compound)};
}

SelectorResult<NthChildArgument> parse_nth_child_selector(std::string_view argument,
                                                          std::string_view context) {
  return detail::parse_nth_child_selector(argument, context, 0);
}

SelectorResult<NthChildArgument> detail::parse_nth_child_selector(std::string_view argument,
                                                                  std::string_view context,
                                                                  std::size_t depth) {
  // "of" counts only as a word between ASCII whitespace, in any case.
  std::size_t of = std::string_view::npos;
  for (std::size_t i = 1; i + 2 < argument.size(); ++i) {
    if (ascii_lower(argument[i]) == 'o' && ascii_lower(argument[i + 1]) == 'f' &&
        is_ascii_whitespace(argument[i - 1]) && is_ascii_whitespace(argument[i + 2])) {
      of = i;
      break;
    }
  }
  std::string_view pattern_text = argument;
  std::string_view filter_text;
  if (of != std::string_view::npos) {
    pattern_text = trim_unicode_whitespace(argument.substr(0, of));
    filter_text = trim_unicode_whitespace(argument.substr(of + 2));
  }
  auto pattern = parse_nth_child_pattern(pattern_text, context);
  if (!pattern.ok()) return Err{pattern.error()};
  NthChildArgument out{pattern.value(), std::nullopt};
  if (of != std::string_view::npos) {
    if (depth + 1 > kMaxSelectorNesting) return Err{unsupported(context)};
    auto filter = parse_simple_selector(filter_text, depth + 1);
    if (!filter.ok()) return Err{unsupported(context)};
    out.filter = std::move(filter).value();
  }
  return out;
}

SelectorResult<NthPattern> parse_nth_child_pattern(std::string_view text, std::string_view context) {
  std::string t;
  t.reserve(text.size());
  for (char c : text) {
    if (!is_ascii_whitespace(c)) t += ascii_lower(c);
  }
  if (t == "odd") return NthPattern{2, 1};
  if (t == "even") return NthPattern{2, 0};
  const std::size_t n = t.find('n');
  if (n == std::string::npos) {
    auto b = parse_int32(t);
    if (!b) return Err{unsupported(context)};
    return NthPattern{0, *b};
  }
  const std::string_view before = std::string_view(t).substr(0, n);
  const std::string_view after = std::string_view(t).substr(n + 1);
  if (after.find('n') != std::string_view::npos) return Err{unsupported(context)};
  NthPattern pattern;
  if (before.empty() || before == "+") {
    pattern.a = 1;
  } else if (before == "-") {
    pattern.a = -1;
  } else {
    auto a = parse_int32(before);
    if (!a) return Err{unsupported(context)};
    pattern.a = *a;
  }
  if (!after.empty()) {
    auto b = parse_int32(after);
    if (!b) return Err{unsupported(context)};
    pattern.b = *b;
  }
  return pattern;
}

SelectorResult<std::size_t> detail::parse_pseudo_class(std::string_view c, std::size_t pos,
                                                       SelectorSuffixes& suffixes, std::size_t depth) {
  const std::string_view rest = c.substr(pos);
  const PseudoEntry* entry = nullptr;
  for (const PseudoEntry& e : kPseudoClasses) {
    if (rest.starts_with(e.text)) {
      entry = &e;
      break;
    }
  }
  if (!entry) return Err{unsupported(c)};
  if (auto keyword = keyword_selector(entry->kind)) {
    suffixes.pseudo_classes.push_back(std::move(*keyword));
    return pos + entry->text.size();
  }

  // A function: its argument lies one level deeper.
  const bool nests = entry->kind == PseudoKind::Not || entry->kind == PseudoKind::Is ||
                     entry->kind == PseudoKind::Where || entry->kind == PseudoKind::Has;
  if (nests && depth + 1 > kMaxSelectorNesting) return Err{unsupported(c)};
  auto arg = read_pseudo_function_argument(c, pos, entry->text.size());
  if (!arg.ok()) return Err{arg.error()};
  const std::string_view a = arg.value().text;

  switch (entry->kind) {
    case PseudoKind::Not:
    case PseudoKind::Is:
    case PseudoKind::Where: {
      auto items = parse_simple_selector_group(a, c, depth + 1);
      if (!items.ok()) return Err{items.error()};
      auto& to = entry->kind == PseudoKind::Not ? suffixes.negations : suffixes.any_of;
      for (SimpleSelector& item : items.value()) to.push_back(std::move(item));
      break;
    }
    case PseudoKind::Has: {
      auto has = parse_has(a, c, depth + 1);
      if (!has.ok()) return Err{has.error()};
      suffixes.pseudo_classes.push_back(std::move(has).value());
      break;
    }
    case PseudoKind::NthChild:
    case PseudoKind::NthLastChild: {
      auto nth = parse_nth_child_selector(a, c, depth);
      if (!nth.ok()) return Err{nth.error()};
      NthChildArgument& v = nth.value();
      if (entry->kind == PseudoKind::NthChild) {
        suffixes.pseudo_classes.push_back(
            PseudoClassSelector{PseudoClassSelector::NthChild{v.pattern, std::move(v.filter)}});
      } else {
        suffixes.pseudo_classes.push_back(
            PseudoClassSelector{PseudoClassSelector::NthLastChild{v.pattern, std::move(v.filter)}});
      }
      break;
    }
    case PseudoKind::Lang: {
      auto lang = parse_lang(a, c);
      if (!lang.ok()) return Err{lang.error()};
      suffixes.pseudo_classes.push_back(std::move(lang).value());
      break;
    }
    case PseudoKind::NthOfType:
    case PseudoKind::NthLastOfType: {
      auto pattern = parse_nth_child_pattern(a, c);
      if (!pattern.ok()) return Err{pattern.error()};
      if (entry->kind == PseudoKind::NthOfType) {
        suffixes.pseudo_classes.push_back(PseudoClassSelector{PseudoClassSelector::NthOfType{pattern.value()}});
      } else {
        suffixes.pseudo_classes.push_back(
            PseudoClassSelector{PseudoClassSelector::NthLastOfType{pattern.value()}});
      }
      break;
    }
    default:
      break;
  }
  return arg.value().next;
}

}  // namespace nc::query
