#include "parser/open_elements.h"

#include <algorithm>

namespace nc::parser {

namespace {

constexpr bool special_html(TagId t) {
  switch (t) {
    case TagId::Address: case TagId::Applet: case TagId::Area: case TagId::Article:
    case TagId::Aside: case TagId::Base: case TagId::Basefont: case TagId::Bgsound:
    case TagId::Blockquote: case TagId::Body: case TagId::Br: case TagId::Button:
    case TagId::Caption: case TagId::Center: case TagId::Col: case TagId::Colgroup:
    case TagId::Dd: case TagId::Details: case TagId::Dir: case TagId::Div: case TagId::Dl:
    case TagId::Dt: case TagId::Embed: case TagId::Fieldset: case TagId::Figcaption:
    case TagId::Figure: case TagId::Footer: case TagId::Form: case TagId::Frame:
    case TagId::Frameset: case TagId::H1: case TagId::H2: case TagId::H3: case TagId::H4:
    case TagId::H5: case TagId::H6: case TagId::Head: case TagId::Header: case TagId::Hgroup:
    case TagId::Hr: case TagId::Html: case TagId::Iframe: case TagId::Img: case TagId::Input:
    case TagId::Keygen: case TagId::Li: case TagId::Link: case TagId::Listing:
    case TagId::Main: case TagId::Marquee: case TagId::Menu: case TagId::Meta:
    case TagId::Nav: case TagId::Noembed: case TagId::Noframes: case TagId::Noscript:
    case TagId::Object: case TagId::Ol: case TagId::P: case TagId::Param:
    case TagId::Plaintext: case TagId::Pre: case TagId::Script: case TagId::Search:
    case TagId::Section: case TagId::Select: case TagId::Source: case TagId::Style:
    case TagId::Summary: case TagId::Table: case TagId::Tbody: case TagId::Td:
    case TagId::Template: case TagId::Textarea: case TagId::Tfoot: case TagId::Th:
    case TagId::Thead: case TagId::Title: case TagId::Tr: case TagId::Track: case TagId::Ul:
    case TagId::Wbr: case TagId::Xmp:
      return true;
    default:
      return false;
  }
}

// The HTML elements that bound each kind of scope except Special.
constexpr bool html_scope_boundary(TagId t, Scope scope) {
  switch (t) {
    case TagId::Html:
    case TagId::Table:
    case TagId::Template:
      return true;
    case TagId::Applet:
    case TagId::Caption:
    case TagId::Td:
    case TagId::Th:
    case TagId::Marquee:
    case TagId::Object:
      return scope != Scope::Table;
    case TagId::Ol:
    case TagId::Ul:
      return scope == Scope::ListItem;
    case TagId::Button:
      return scope == Scope::Button;
    default:
      return false;
  }
}

struct SpecialTable {
  bool v[kTagIdCount] = {};
  constexpr SpecialTable() {
    for (std::uint32_t i = 0; i < kTagIdCount; ++i) v[i] = special_html(static_cast<TagId>(i));
  }
};
constexpr SpecialTable kSpecial;

}  // namespace

// The "special" category: these HTML elements, and the MathML and SVG
// elements that bound the default scope.
bool is_special_element(NameId name, Namespace ns) {
  if (ns == Namespace::Html) return name < kTagIdCount && kSpecial.v[name];
  return is_scope_boundary(name, ns, Scope::Default);
}

bool is_scope_boundary(NameId name, Namespace ns, Scope scope) {
  if (scope == Scope::Special) return is_special_element(name, ns);
  TagId t = known_tag(name);
  if (ns == Namespace::Html) return html_scope_boundary(t, scope);
  if (scope == Scope::Table) return false;
  if (ns == Namespace::MathMl) {
    switch (t) {
      case TagId::Mi:
      case TagId::Mo:
      case TagId::Mn:
      case TagId::Ms:
      case TagId::Mtext:
      case TagId::AnnotationXml:
        return true;
      default:
        return false;
    }
  }
  if (ns == Namespace::Svg) {
    return t == TagId::ForeignObject || t == TagId::Desc || t == TagId::Title;
  }
  return false;
}

namespace {

// Per known HTML name: one bit per Scope kind it bounds.
constexpr std::array<std::uint8_t, kTagIdCount> html_boundary_masks() {
  std::array<std::uint8_t, kTagIdCount> v{};
  for (std::uint32_t n = 0; n < kTagIdCount; ++n) {
    const TagId t = static_cast<TagId>(n);
    for (int s = 0; s < kScopeKinds; ++s) {
      const Scope scope = static_cast<Scope>(s);
      if (scope == Scope::Special ? special_html(t) : html_scope_boundary(t, scope))
        v[n] |= static_cast<std::uint8_t>(1u << s);
    }
  }
  return v;
}

}  // namespace

constexpr std::array<std::uint8_t, kTagIdCount> kHtmlBoundaryMasks = html_boundary_masks();

std::uint8_t foreign_boundary_mask(NameId name, Namespace ns) {
  std::uint8_t m = 0;
  for (int s = 0; s < kScopeKinds; ++s)
    if (is_scope_boundary(name, ns, static_cast<Scope>(s))) m |= 1u << s;
  return m;
}

void OpenElements::insert_at(std::size_t index, NodeHandle node, NameId name, Namespace ns,
                             std::uint8_t flags) {
  scratch_.clear();
  while (size_ > index) scratch_.push_back(pop());
  push(node, name, ns, flags);
  while (!scratch_.empty()) {
    OpenElement e = scratch_.back();
    scratch_.pop_back();
    fill_links(e, size_);
    append(e);
  }
}

OpenElement OpenElements::remove_at(std::size_t index) {
  scratch_.clear();
  while (size_ > index + 1) scratch_.push_back(pop());
  OpenElement removed = pop();
  while (!scratch_.empty()) {
    OpenElement e = scratch_.back();
    scratch_.pop_back();
    fill_links(e, size_);
    append(e);
  }
  return removed;
}

void OpenElements::clear() {
  while (size_ > 0) pop();
}

void OpenElements::grow() {
  const std::size_t capacity = capacity_ < 32 ? 32 : 2 * capacity_;
  std::unique_ptr<OpenElement[]> entries(new OpenElement[capacity]);
  std::copy(entries_.get(), entries_.get() + size_, entries.get());
  entries_ = std::move(entries);
  capacity_ = capacity;
}

std::int64_t OpenElements::index_of(NodeHandle node) const {
  for (std::size_t i = size_; i-- > 0;)
    if (entries_[i].node == node) return static_cast<std::int64_t>(i);
  return -1;
}

bool OpenElements::has_any_in_scope(std::span<const TagId> names, Scope scope) const {
  for (TagId t : names)
    if (has_in_scope(name_id(t), scope)) return true;
  return false;
}

}  // namespace nc::parser
