// The element states behind the pseudo-classes that HTML defines from
// attributes and the tree: links, form controls, language and emptiness.
// There is no script state, no focus, no layout and no URL here, so a
// state that needs one reads as its initial value (a checkbox is never
// indeterminate, a control's value is its value attribute).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "document/store.h"

namespace nc::query {

// ":empty": no element child and no Text child with data; comments do not
// count.
bool is_empty_element(const DocumentStore& store, Slot element);
// ":link", ":any-link": an a or area element with an href attribute.
bool is_any_link(const DocumentStore& store, Slot element);
// ":enabled": a button, input, select, textarea, optgroup, option or
// fieldset without a disabled attribute (":disabled" is that attribute).
bool is_enabled(const DocumentStore& store, Slot element);
// ":required": an input whose type takes required, a select or a textarea,
// with a required attribute. ":optional": the other ones of those three.
bool is_required(const DocumentStore& store, Slot element);
bool is_optional(const DocumentStore& store, Slot element);
// ":read-write": an input whose type takes readonly, or a textarea, without
// readonly or disabled; or any other element that is editable
// (contenteditable on it or inherited). ":read-only": every other element.
bool is_read_write(const DocumentStore& store, Slot element);
// ":placeholder-shown": an input whose type takes a placeholder, or a
// textarea, with a placeholder attribute and an empty value.
bool is_placeholder_shown(const DocumentStore& store, Slot element);
// ":indeterminate": a radio button none of whose group is checked, or a
// progress element without a value attribute.
bool is_indeterminate(const DocumentStore& store, Slot element);
// ":default": an option with selected, a checkbox or radio button with
// checked, or the first submit button of its form.
bool is_default(const DocumentStore& store, Slot element);
// ":lang(": whether the language of the nearest lang attribute on the
// element or an ancestor matches one of the (lowercase) ranges by extended
// filtering. An element without one has no language and matches nothing.
bool matches_lang(const DocumentStore& store, Slot element, std::span<const std::string> ranges);
// Extended filtering of a language tag by a lowercase range: subtags
// compared case-blind, "*" matching any subtag, ranges matching their
// extensions ("en" matches "en-US").
bool language_range_matches(std::string_view range, std::string_view tag);

}  // namespace nc::query
