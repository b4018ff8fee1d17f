#include "query/element_states.h"

#include <optional>

#include "document/attributes.h"
#include "document/traversal.h"
#include "node/node.h"

namespace nc::query {

namespace {

bool named(const DocumentStore& store, Slot s, std::string_view name) {
  return store.is_element(s) && store.element_name(s) == name;
}

bool has(const DocumentStore& store, Slot s, std::string_view name) { return store.attr_get(s, name).has_value(); }

// The states of an input's type attribute that the tests below tell apart;
// a missing or unknown type is the Text state.
enum class InputType : std::uint8_t {
  Text,  // text, search, tel, url, email, password: text fields
  Number,
  DateTime,  // date, month, week, time, datetime-local
  Hidden,
  Range,
  Color,
  Checkbox,
  Radio,
  File,
  Submit,
  Image,
  Reset,
  Button,
};

struct TypeName {
  std::string_view name;
  InputType type;
};
constexpr TypeName kInputTypes[] = {
    {"text", InputType::Text},         {"search", InputType::Text},     {"tel", InputType::Text},
    {"url", InputType::Text},          {"email", InputType::Text},      {"password", InputType::Text},
    {"number", InputType::Number},     {"date", InputType::DateTime},   {"month", InputType::DateTime},
    {"week", InputType::DateTime},     {"time", InputType::DateTime},   {"datetime-local", InputType::DateTime},
    {"hidden", InputType::Hidden},     {"range", InputType::Range},     {"color", InputType::Color},
    {"checkbox", InputType::Checkbox}, {"radio", InputType::Radio},     {"file", InputType::File},
    {"submit", InputType::Submit},     {"image", InputType::Image},     {"reset", InputType::Reset},
    {"button", InputType::Button},
};

InputType input_type(const DocumentStore& store, Slot input) {
  auto type = store.attr_get(input, "type");
  if (!type) return InputType::Text;
  for (const TypeName& t : kInputTypes) {
    if (ascii_equal_ignore_case(*type, t.name)) return t.type;
  }
  return InputType::Text;
}

bool takes_readonly(InputType t) { return t == InputType::Text || t == InputType::Number || t == InputType::DateTime; }
bool takes_required(InputType t) {
  return takes_readonly(t) || t == InputType::Checkbox || t == InputType::Radio || t == InputType::File;
}
bool takes_placeholder(InputType t) { return t == InputType::Text || t == InputType::Number; }

bool is_url_or_email(const DocumentStore& store, Slot input) {
  auto type = store.attr_get(input, "type");
  return type && (ascii_equal_ignore_case(*type, "url") || ascii_equal_ignore_case(*type, "email"));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A valid floating-point number: -?(d+|d+.d+|.d+)([eE][+-]?d+)?
bool is_valid_float(std::string_view v) {
  std::size_t i = 0;
  if (i < v.size() && v[i] == '-') ++i;
  const std::size_t int_start = i;
  while (i < v.size() && is_digit(v[i])) ++i;
  const bool int_digits = i > int_start;
  if (i < v.size() && v[i] == '.') {
    ++i;
    const std::size_t frac_start = i;
    while (i < v.size() && is_digit(v[i])) ++i;
    if (i == frac_start) return false;
  } else if (!int_digits) {
    return false;
  }
  if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
    ++i;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
    const std::size_t exp_start = i;
    while (i < v.size() && is_digit(v[i])) ++i;
    if (i == exp_start) return false;
  }
  return i == v.size();
}

// Whether an input's value (its value attribute after the type's value
// sanitization) is empty.
bool input_value_is_empty(const DocumentStore& store, Slot input, InputType type) {
  auto value = store.attr_get(input, "value");
  if (!value || value->empty()) return true;
  if (type == InputType::Number) return !is_valid_float(*value);
  // Text fields lose their line breaks; url and email also lose leading
  // and trailing whitespace.
  const bool trims = is_url_or_email(store, input);
  for (char c : *value) {
    if (c == '\n' || c == '\r') continue;
    if (trims && is_ascii_whitespace(c)) continue;
    return false;
  }
  return true;
}

Slot top_of(const DocumentStore& store, Slot s) {
  LinkWalk guard1(store);  // records may be damaged into a cycle
  for (Slot p = store.node(s).parent; p != kNoSlot && guard1.follow(p); p = store.node(p).parent) s = p;
  return s;
}

// The form owner of a button or input, from the tree and the form
// attribute: in the document, a form attribute names the form by id;
// otherwise the nearest form ancestor.
std::optional<Slot> form_owner(const DocumentStore& store, Slot element) {
  auto form = store.attr_get(element, "form");
  const Slot top = top_of(store, element);
  if (form && top == static_cast<Slot>(store.document.index)) {
    auto found = element_by_id(store, store.document, *form);
    if (!found.ok() || !found.value()) return std::nullopt;
    const auto f = static_cast<Slot>(found.value()->index);
    if (named(store, f, "form")) return f;
    return std::nullopt;
  }
  LinkWalk guard2(store);  // records may be damaged into a cycle
  for (Slot p = store.node(element).parent; p != kNoSlot && guard2.follow(p); p = store.node(p).parent) {
    if (named(store, p, "form")) return p;
  }
  return std::nullopt;
}

bool is_submit_button(const DocumentStore& store, Slot s) {
  if (!store.is_element(s)) return false;
  const std::string_view name = store.element_name(s);
  if (name == "input") {
    const InputType t = input_type(store, s);
    return t == InputType::Submit || t == InputType::Image;
  }
  if (name != "button") return false;
  // A missing or unknown type is the Submit Button state.
  auto type = store.attr_get(s, "type");
  return !type || !(ascii_equal_ignore_case(*type, "reset") || ascii_equal_ignore_case(*type, "button"));
}

bool is_editable(const DocumentStore& store, Slot element) {
  LinkWalk guard3(store);  // records may be damaged into a cycle
  for (Slot s = element; s != kNoSlot && guard3.follow(s); s = store.node(s).parent) {
    if (!store.is_element(s)) return false;
    auto state = store.attr_get(s, "contenteditable");
    if (!state) continue;
    if (state->empty() || ascii_equal_ignore_case(*state, "true") ||
        ascii_equal_ignore_case(*state, "plaintext-only")) {
      return true;
    }
    if (ascii_equal_ignore_case(*state, "false")) return false;
    // An invalid value inherits.
  }
  return false;
}

bool ascii_iequal_char(char a, char b) { return ascii_lower(a) == ascii_lower(b); }

// The next "-"-separated subtag from pos.
std::string_view next_subtag(std::string_view text, std::size_t& pos) {
  const std::size_t dash = text.find('-', pos);
  const std::string_view sub = text.substr(pos, dash == std::string_view::npos ? text.npos : dash - pos);
  pos = dash == std::string_view::npos ? text.size() + 1 : dash + 1;
  return sub;
}

bool subtag_equal(std::string_view range_subtag, std::string_view tag_subtag) {
  if (range_subtag.size() != tag_subtag.size()) return false;
  for (std::size_t i = 0; i < range_subtag.size(); ++i) {
    if (!ascii_iequal_char(range_subtag[i], tag_subtag[i])) return false;
  }
  return true;
}

}  // namespace

bool is_empty_element(const DocumentStore& store, Slot element) {
  LinkWalk guard4(store);  // records may be damaged into a cycle
  for (Slot c = store.node(element).first_child; c != kNoSlot && guard4.follow(c); c = store.node(c).next_sibling) {
    const NodeKind k = store.kind(c);
    if (k == NodeKind::Element) return false;
    if (k == NodeKind::Text && !store.character_data(c).empty()) return false;
  }
  return true;
}

bool is_any_link(const DocumentStore& store, Slot element) {
  const std::string_view name = store.element_name(element);
  return (name == "a" || name == "area") && has(store, element, "href");
}

bool is_enabled(const DocumentStore& store, Slot element) {
  const std::string_view n = store.element_name(element);
  const bool can_be_disabled = n == "button" || n == "input" || n == "select" || n == "textarea" ||
                               n == "optgroup" || n == "option" || n == "fieldset";
  return can_be_disabled && !has(store, element, "disabled");
}

bool is_required(const DocumentStore& store, Slot element) {
  const std::string_view n = store.element_name(element);
  if (n == "input") return has(store, element, "required") && takes_required(input_type(store, element));
  return (n == "select" || n == "textarea") && has(store, element, "required");
}

bool is_optional(const DocumentStore& store, Slot element) {
  const std::string_view n = store.element_name(element);
  return (n == "input" || n == "select" || n == "textarea") && !is_required(store, element);
}

bool is_read_write(const DocumentStore& store, Slot element) {
  const std::string_view n = store.element_name(element);
  if (n == "input" || n == "textarea") {
    if (n == "input" && !takes_readonly(input_type(store, element))) return false;
    return !has(store, element, "readonly") && !has(store, element, "disabled");
  }
  return is_editable(store, element);
}

bool is_placeholder_shown(const DocumentStore& store, Slot element) {
  const std::string_view n = store.element_name(element);
  if (!has(store, element, "placeholder")) return false;
  if (n == "input") {
    const InputType t = input_type(store, element);
    return takes_placeholder(t) && input_value_is_empty(store, element, t);
  }
  if (n != "textarea") return false;
  // A textarea's value is its child text content.
  LinkWalk guard5(store);  // records may be damaged into a cycle
  for (Slot c = store.node(element).first_child; c != kNoSlot && guard5.follow(c); c = store.node(c).next_sibling) {
    if (store.kind(c) == NodeKind::Text && !store.character_data(c).empty()) return false;
  }
  return true;
}

bool is_indeterminate(const DocumentStore& store, Slot element) {
  const std::string_view n = store.element_name(element);
  if (n == "progress") return !has(store, element, "value");
  if (n != "input" || input_type(store, element) != InputType::Radio) return false;
  if (has(store, element, "checked")) return false;
  // The radio button group: radio buttons of the same tree and form owner
  // with the same non-empty name.
  auto name = store.attr_get(element, "name");
  if (!name || name->empty()) return true;
  const Slot top = top_of(store, element);
  const std::optional<Slot> owner = form_owner(store, element);
  for (const Slot other : indexed_elements_by_tag_name(store, "input")) {
    if (other == element || !store.is_live_slot(other) || !has(store, other, "checked")) continue;
    if (input_type(store, other) != InputType::Radio || store.attr_get(other, "name") != name) continue;
    if (top_of(store, other) == top && form_owner(store, other) == owner) return false;
  }
  return true;
}

bool is_default(const DocumentStore& store, Slot element) {
  const std::string_view n = store.element_name(element);
  if (n == "option") return has(store, element, "selected");
  if (n == "input") {
    const InputType t = input_type(store, element);
    if (t == InputType::Checkbox || t == InputType::Radio) return has(store, element, "checked");
  }
  if (!is_submit_button(store, element)) return false;
  // The form's default button: its first submit button in tree order.
  const std::optional<Slot> owner = form_owner(store, element);
  if (!owner) return false;
  const Slot top = top_of(store, element);
  for (const std::string_view tag : {std::string_view("button"), std::string_view("input")}) {
    for (const Slot other : indexed_elements_by_tag_name(store, tag)) {
      if (other == element || !store.is_live_slot(other) || !is_submit_button(store, other)) continue;
      if (top_of(store, other) != top || form_owner(store, other) != owner) continue;
      auto position = compare_document_position(store, node_id(element), node_id(other));
      if (position.ok() && (position.value() & kPositionPreceding) != 0) return false;
    }
  }
  return true;
}

bool language_range_matches(std::string_view range, std::string_view tag) {
  std::size_t r = 0, t = 0;
  const std::string_view first_range = next_subtag(range, r);
  const std::string_view first_tag = next_subtag(tag, t);
  if (first_range == "*") {
    if (tag.empty()) return false;  // an empty language is no language
  } else if (!subtag_equal(first_range, first_tag)) {
    return false;
  }
  while (r <= range.size()) {
    const std::string_view want = next_subtag(range, r);
    if (want == "*") continue;
    for (;;) {
      if (t > tag.size()) return false;
      const std::string_view have = next_subtag(tag, t);
      if (subtag_equal(want, have)) break;
      // A singleton starts an extension: the range cannot skip past it.
      if (have.size() == 1) return false;
    }
  }
  return true;
}

bool matches_lang(const DocumentStore& store, Slot element, std::span<const std::string> ranges) {
  LinkWalk guard6(store);  // records may be damaged into a cycle
  for (Slot s = element; s != kNoSlot && guard6.follow(s); s = store.node(s).parent) {
    if (!store.is_element(s)) continue;
    auto lang = store.attr_get(s, "lang");
    if (!lang) continue;
    for (const std::string& range : ranges) {
      if (language_range_matches(range, *lang)) return true;
    }
    return false;
  }
  return false;
}

}  // namespace nc::query
