#include "query/parser/selector_parser.h"

#include <algorithm>
#include <utility>

#include "node/node.h"
#include "query/parser/lexical.h"

namespace nc::query {

namespace {

// One complex selector (already trimmed): compounds and the combinators
// between them.
SelectorResult<SelectorGroup> parse_group(std::string_view group, std::size_t depth) {
  SelectorGroup steps;
  Combinator pending = Combinator::None;
  std::size_t pos = 0;
  for (;;) {
    skip_ascii_whitespace(group, pos);
    if (pos >= group.size()) break;

    // The compound runs to the first whitespace or combinator character that
    // stands outside brackets and parentheses.
    int brackets = 0, parens = 0;
    std::size_t end = pos;
    for (; end < group.size(); ++end) {
      const char c = group[end];
      if (brackets == 0 && parens == 0 &&
          (is_ascii_whitespace(c) || c == '+' || c == '>' || c == '~')) {
        break;
      }
      if (c == '[') {
        ++brackets;
      } else if (c == ']') {
        --brackets;
      } else if (brackets == 0 && c == '(') {
        ++parens;
      } else if (brackets == 0 && c == ')') {
        --parens;
      }
      if (brackets < 0 || parens < 0) return Err{unsupported(group)};
    }
    const std::string_view compound = trim_unicode_whitespace(group.substr(pos, end - pos));
    // A combinator at the start or right after another one.
    if (compound.empty()) return Err{unsupported(group)};
    auto parsed = detail::parse_simple_selector(compound, depth);
    if (!parsed.ok()) return Err{parsed.error()};
    steps.push_back(SelectorStep{std::move(parsed).value(), pending});
    pos = end;

    skip_ascii_whitespace(group, pos);
    if (pos >= group.size()) break;
    switch (group[pos]) {
      case '+':
        pending = Combinator::NextSibling;
        ++pos;
        break;
      case '>':
        pending = Combinator::Child;
        ++pos;
        break;
      case '~':
        pending = Combinator::SubsequentSibling;
        ++pos;
        break;
      default:
        // Only reachable after whitespace: the next compound starts here.
        pending = Combinator::Descendant;
        break;
    }
  }
  // A trailing combinator has no compound after it and is dropped.
  return steps;
}

// The first ":" outside brackets; a backslash outside brackets hides the
// character after it.
std::size_t find_suffix_start(std::string_view c) {
  int brackets = 0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    const char ch = c[i];
    if (brackets == 0 && ch == '\\') {
      if (i + 1 < c.size()) i += char_length(c, i + 1);
      continue;
    }
    if (ch == '[') {
      ++brackets;
    } else if (ch == ']') {
      --brackets;
    } else if (ch == ':' && brackets == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

// A head with several parts: optional type, then ids, classes and attribute
// selectors in any order.
SelectorResult<SimpleSelector> parse_general_head(std::string_view head) {
  CompoundSelector compound;
  std::size_t pos = 0;
  if (head[0] == '*') {
    pos = 1;
  } else if (auto name = read_name(head, 0)) {
    ascii_lowercase_in_place(name->name);
    compound.tag = std::move(name->name);
    pos = name->end;
  }
  while (pos < head.size()) {
    switch (head[pos]) {
      case '#': {
        auto name = read_name(head, pos + 1);
        if (!name || compound.id) return Err{unsupported(head)};
        compound.id = std::move(name->name);
        pos = name->end;
        break;
      }
      case '.': {
        auto name = read_name(head, pos + 1);
        if (!name) return Err{unsupported(head)};
        compound.classes.push_back(std::move(name->name));
        pos = name->end;
        break;
      }
      case '[': {
        auto end = find_attribute_selector_end(head, pos + 1);
        if (!end) return Err{unsupported(head)};
        auto attr = parse_attribute_selector(head.substr(pos + 1, *end - pos - 1), head);
        if (!attr.ok()) return Err{attr.error()};
        compound.attribute_selectors.push_back(std::move(attr).value());
        pos = *end + 1;
        break;
      }
      default:
        return Err{unsupported(head)};
    }
  }
  return SimpleSelector{SimpleSelector::Compound{std::move(compound)}};
}

// Phase 3: the head of a compound, in its most compact form.
SelectorResult<SimpleSelector> parse_head(std::string_view head) {
  if (head.empty()) return SimpleSelector{SimpleSelector::Universal{}};

  // Whitespace, combinators and colons may only appear escaped or inside
  // brackets.
  int brackets = 0;
  for (std::size_t i = 0; i < head.size(); ++i) {
    const char ch = head[i];
    if (brackets == 0) {
      if (ch == '\\') {
        if (i + 1 < head.size()) i += char_length(head, i + 1);
        continue;
      }
      if (ch == '+' || ch == '>' || ch == ':' || unicode_whitespace_length(head, i) != 0) {
        return Err{unsupported(head)};
      }
    }
    if (ch == '[') {
      ++brackets;
    } else if (ch == ']') {
      --brackets;
    }
  }

  if (head[0] == '#' && is_valid_identifier(head.substr(1))) {
    return SimpleSelector{SimpleSelector::Id{unescape_identifier(head.substr(1))}};
  }
  if (head == "*") return SimpleSelector{SimpleSelector::Universal{}};
  const auto dots = std::count(head.begin(), head.end(), '.');
  if (head.find_first_of("#[") != std::string_view::npos || dots >= 2) return parse_general_head(head);
  if (head[0] == '.') {
    auto cls = parse_identifier(head.substr(1), head);
    if (!cls.ok()) return Err{cls.error()};
    return SimpleSelector{SimpleSelector::Class{std::move(cls).value()}};
  }
  if (dots == 1) {
    const std::size_t dot = head.find('.');
    auto cls = parse_identifier(head.substr(dot + 1), head);
    if (!cls.ok()) return Err{cls.error()};
    const std::string_view type = head.substr(0, dot);
    if (type == "*") return SimpleSelector{SimpleSelector::Class{std::move(cls).value()}};
    auto tag = parse_identifier(type, head);
    if (!tag.ok()) return Err{tag.error()};
    ascii_lowercase_in_place(tag.value());
    return SimpleSelector{SimpleSelector::TypeClass{std::move(tag).value(), std::move(cls).value()}};
  }
  auto tag = parse_identifier(head, head);
  if (!tag.ok()) return Err{tag.error()};
  ascii_lowercase_in_place(tag.value());
  return SimpleSelector{SimpleSelector::Type{std::move(tag).value()}};
}

// The attributes whose values HTML's selectors compare ASCII
// case-insensitively in HTML documents (HTML, "Case-sensitivity of
// selectors"), sorted.
constexpr std::string_view kCaseInsensitiveValueAttributes[] = {
    "accept",   "accept-charset", "align",    "alink",     "axis",     "bgcolor", "charset",  "checked",
    "clear",    "codetype",       "color",    "compact",   "declare",  "defer",   "dir",      "direction",
    "disabled", "enctype",        "face",     "frame",     "hreflang", "http-equiv", "lang",  "language",
    "link",     "media",          "method",   "multiple",  "nohref",   "noresize", "noshade", "nowrap",
    "readonly", "rel",            "rev",      "rules",     "scope",    "scrolling", "selected", "shape",
    "target",   "text",           "type",     "valign",    "valuetype", "vlink",
};
static_assert(std::is_sorted(std::begin(kCaseInsensitiveValueAttributes), std::end(kCaseInsensitiveValueAttributes)));

void set_attribute_value(AttributeSelector& attr, AttributeValue&& value) {
  attr.value = std::move(value.value);
  attr.case_insensitive = value.case_insensitive;
  attr.html_case_insensitive = !value.case_insensitive && !value.case_sensitive &&
                               std::binary_search(std::begin(kCaseInsensitiveValueAttributes),
                                                  std::end(kCaseInsensitiveValueAttributes), attr.name);
}

// The name of an attribute selector (trimmed, not empty). A "|" outside an
// escape is a namespace form ("[ns|x]", "[*|x]", "[|x]"), which is not
// supported.
bool set_attribute_name(AttributeSelector& attr, std::string_view text) {
  if (contains_unescaped(text, '|')) return false;
  attr.name = unescape_identifier(text);
  std::string lower = attr.name;
  ascii_lowercase_in_place(lower);
  if (lower != attr.name) attr.name_as_written = std::exchange(attr.name, std::move(lower));
  return true;
}

template <class T>
void append_all(std::vector<T>& to, std::vector<T>&& from) {
  if (to.empty()) {
    to = std::move(from);
    return;
  }
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

// ---------------------------------------------------------------------------

SelectorResult<ParsedSelector> parse_selector_list(std::string_view text) {
  return detail::parse_selector_list(text, 0);
}

SelectorResult<ParsedSelector> detail::parse_selector_list(std::string_view text, std::size_t depth) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  if (trimmed.empty()) return Err{SelectorError{Empty{}}};
  auto groups = split_selector_groups(trimmed);
  if (!groups.ok()) return Err{groups.error()};
  ParsedSelector parsed;
  parsed.groups.reserve(groups.value().size());
  for (std::string_view group : groups.value()) {
    auto steps = parse_group(group, depth);
    if (!steps.ok()) return Err{steps.error()};
    parsed.groups.push_back(std::move(steps).value());
  }
  return parsed;
}

SelectorResult<std::vector<std::string_view>> split_selector_groups(std::string_view text) {
  std::vector<std::string_view> groups;
  int parens = 0, brackets = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '(': ++parens; break;
      case ')': --parens; break;
      case '[': ++brackets; break;
      case ']': --brackets; break;
      case ',':
        if (parens == 0 && brackets == 0) {
          const std::string_view group = trim_unicode_whitespace(text.substr(start, i - start));
          if (group.empty()) return Err{unsupported(text)};
          groups.push_back(group);
          start = i + 1;
        }
        break;
      default: break;
    }
    if (parens < 0 || brackets < 0) return Err{unsupported(text)};
  }
  // Unclosed "(" or "[" are left for the later stages to refuse.
  const std::string_view last = trim_unicode_whitespace(text.substr(start));
  if (last.empty()) return Err{unsupported(text)};
  groups.push_back(last);
  return groups;
}

SelectorResult<SimpleSelector> parse_simple_selector(std::string_view compound) {
  return detail::parse_simple_selector(compound, 0);
}

SelectorResult<SimpleSelector> detail::parse_simple_selector(std::string_view c, std::size_t depth) {
  // Phase 1: the head runs to the first colon outside brackets.
  const std::size_t colon = find_suffix_start(c);
  const std::string_view head =
      trim_unicode_whitespace(colon == std::string_view::npos ? c : c.substr(0, colon));

  // Phase 2: only pseudo-classes and attribute selectors may follow.
  SelectorSuffixes suffixes;
  std::size_t p = colon == std::string_view::npos ? c.size() : colon;
  while (p < c.size()) {
    if (c[p] == '[') {
      auto end = find_attribute_selector_end(c, p + 1);
      if (!end) return Err{unsupported(c)};
      auto attr = parse_attribute_selector(c.substr(p + 1, *end - p - 1), c);
      if (!attr.ok()) return Err{attr.error()};
      suffixes.attribute_selectors.push_back(std::move(attr).value());
      p = *end + 1;
    } else if (c[p] == ':') {
      auto next = parse_pseudo_class(c, p, suffixes, depth);
      if (!next.ok()) return Err{next.error()};
      p = next.value();
    } else {
      return Err{unsupported(c)};
    }
  }

  // Phase 3: the head.
  auto parsed_head = parse_head(head);
  if (!parsed_head.ok()) return Err{parsed_head.error()};

  // Phase 4.
  return apply_selector_suffixes(std::move(parsed_head).value(), std::move(suffixes));
}

SelectorResult<std::vector<SimpleSelector>> parse_simple_selector_group(std::string_view argument,
                                                                        std::string_view context) {
  return detail::parse_simple_selector_group(argument, context, 0);
}

SelectorResult<std::vector<SimpleSelector>> detail::parse_simple_selector_group(
    std::string_view argument, std::string_view context, std::size_t depth) {
  if (argument.empty()) return Err{unsupported(context)};
  auto items = split_selector_groups(argument);
  if (!items.ok()) return Err{items.error()};
  std::vector<SimpleSelector> out;
  out.reserve(items.value().size());
  for (std::string_view item : items.value()) {
    auto parsed = parse_simple_selector(item, depth);
    if (!parsed.ok()) return Err{parsed.error()};
    out.push_back(std::move(parsed).value());
  }
  return out;
}

SimpleSelector apply_selector_suffixes(SimpleSelector head, SelectorSuffixes suffixes) {
  if (suffixes.attribute_selectors.empty() && suffixes.negations.empty() &&
      suffixes.pseudo_classes.empty() && suffixes.any_of.empty()) {
    return head;
  }
  CompoundSelector compound;
  std::visit(
      [&](auto& h) {
        using T = std::decay_t<decltype(h)>;
        if constexpr (std::is_same_v<T, SimpleSelector::Id>) {
          compound.id = std::move(h.id);
        } else if constexpr (std::is_same_v<T, SimpleSelector::Class>) {
          compound.classes.push_back(std::move(h.class_name));
        } else if constexpr (std::is_same_v<T, SimpleSelector::Type>) {
          compound.tag = std::move(h.tag);
        } else if constexpr (std::is_same_v<T, SimpleSelector::TypeClass>) {
          compound.tag = std::move(h.tag);
          compound.classes.push_back(std::move(h.class_name));
        } else if constexpr (std::is_same_v<T, SimpleSelector::Compound>) {
          compound = std::move(h.compound);
        }
      },
      head.value);
  append_all(compound.attribute_selectors, std::move(suffixes.attribute_selectors));
  append_all(compound.negations, std::move(suffixes.negations));
  append_all(compound.pseudo_classes, std::move(suffixes.pseudo_classes));
  append_all(compound.any_of, std::move(suffixes.any_of));
  return SimpleSelector{SimpleSelector::Compound{std::move(compound)}};
}

SelectorResult<AttributeSelector> parse_attribute_selector(std::string_view inner,
                                                           std::string_view context) {
  if (inner.empty()) return Err{unsupported(context)};
  // The operators are searched for one after the other, each anywhere in the
  // text (quoted values included); the first one found decides.
  static constexpr std::pair<std::string_view, AttributeOperator> kOperators[] = {
      {"^=", AttributeOperator::Prefix},   {"$=", AttributeOperator::Suffix},
      {"*=", AttributeOperator::Substring}, {"~=", AttributeOperator::Includes},
      {"|=", AttributeOperator::DashMatch},
  };
  AttributeOperator op = AttributeOperator::Exists;
  std::string_view name_text = inner;
  std::string_view value_text;
  bool found = false;
  for (const auto& [token, kind] : kOperators) {
    const std::size_t at = inner.find(token);
    if (at != std::string_view::npos) {
      op = kind;
      name_text = inner.substr(0, at);
      value_text = inner.substr(at + 2);
      found = true;
      break;
    }
  }
  if (!found) {
    const std::size_t eq = inner.find('=');
    if (eq != std::string_view::npos) return attr_with_value(inner.substr(0, eq), inner.substr(eq + 1), context);
  }
  name_text = trim_unicode_whitespace(name_text);
  if (name_text.empty()) return Err{unsupported(context)};
  AttributeSelector attr;
  attr.op = op;
  if (!set_attribute_name(attr, name_text)) return Err{unsupported(context)};
  if (op != AttributeOperator::Exists) {
    auto value = parse_attribute_value_and_flag(value_text, context);
    if (!value.ok()) return Err{value.error()};
    set_attribute_value(attr, std::move(value.value()));
  }
  return attr;
}

SelectorResult<AttributeSelector> attr_with_value(std::string_view name, std::string_view value,
                                                  std::string_view context) {
  name = trim_unicode_whitespace(name);
  if (name.empty()) return Err{unsupported(context)};
  AttributeSelector attr;
  attr.op = AttributeOperator::Equals;
  if (!set_attribute_name(attr, name)) return Err{unsupported(context)};
  auto parsed_value = parse_attribute_value_and_flag(value, context);
  if (!parsed_value.ok()) return Err{parsed_value.error()};
  set_attribute_value(attr, std::move(parsed_value.value()));
  return attr;
}

}  // namespace nc::query
