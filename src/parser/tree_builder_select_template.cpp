// Templates: the template start and end tags of the in head rules and the
// "in template" insertion mode.
//
// There is no "in select" mode: the current standard parses select, option
// and optgroup (and the content a customizable select may hold) with the in
// body rules; see start_tag_in_body.
#include "parser/tree_builder.h"
#include "parser/tree_builder_internal.h"

namespace nc::parser {

using detail::iequals;

// The in head rules for a template start tag.
void TreeBuilder::insert_template(const Tag& tag) {
  formatting_.push_marker();
  frameset_ok_ = false;
  mode_ = InsertionMode::InTemplate;
  template_modes_.push_back(InsertionMode::InTemplate);
  Place place = place_for(nullptr);

  bool shadow_mode = false;
  for (const TokenAttribute& a : tag.attributes)
    if (a.name == "shadowrootmode") shadow_mode = iequals(a.value, "open") || iequals(a.value, "closed");
  bool topmost = open_.size() == 1 && !fragment_;
  if (shadow_mode && !open_.empty() && !topmost) {
    // A declarative shadow root: the template goes on the stack only, and
    // into the tree only when the sink declines to attach the shadow root.
    NodeHandle host = adjusted_current()->node;
    NodeHandle element = create_html_element(tag.local, name_id(TagId::Template), tag.attributes);
    push_open(element, name_id(TagId::Template), Namespace::Html, 0);
    if (!sink_.attach_declarative_shadow(host, element, plain_attributes(tag.attributes)))
      insert_node_at(place, element);
    return;
  }
  NodeHandle element = create_html_element(tag.local, name_id(TagId::Template), tag.attributes);
  insert_node_at(place, element);
  push_open(element, name_id(TagId::Template), Namespace::Html, 0);
}

// The in head rules for a template end tag.
void TreeBuilder::end_tag_template() {
  if (!open_.contains_html(name_id(TagId::Template))) {
    parse_error("template end tag without template");
    return;
  }
  generate_implied_end_tags_thoroughly();
  if (!current().is_html(TagId::Template)) parse_error("unclosed elements in template");
  pop_until_html(TagId::Template);
  formatting_.clear_to_last_marker();
  if (!template_modes_.empty()) template_modes_.pop_back();
  reset_insertion_mode();
}

// The "in template" insertion mode
TreeBuilder::Step TreeBuilder::in_template(Tok& t) {
  auto switch_template_mode = [this](InsertionMode m) {
    if (!template_modes_.empty()) template_modes_.pop_back();
    template_modes_.push_back(m);
    mode_ = m;
    return Step::Reprocess;
  };
  switch (t.type) {
    case TokenType::Characters:
    case TokenType::NullCharacter:
    case TokenType::Comment:
    case TokenType::Doctype:
      return in_body(t);
    case TokenType::StartTag:
      switch (t.tag.id) {
        case TagId::Base:
        case TagId::Basefont:
        case TagId::Bgsound:
        case TagId::Link:
        case TagId::Meta:
        case TagId::Noframes:
        case TagId::Script:
        case TagId::Style:
        case TagId::Template:
        case TagId::Title:
          return start_tag_in_head(t);
        case TagId::Caption:
        case TagId::Colgroup:
        case TagId::Tbody:
        case TagId::Tfoot:
        case TagId::Thead:
          return switch_template_mode(InsertionMode::InTable);
        case TagId::Col:
          return switch_template_mode(InsertionMode::InColumnGroup);
        case TagId::Tr:
          return switch_template_mode(InsertionMode::InTableBody);
        case TagId::Td:
        case TagId::Th:
          return switch_template_mode(InsertionMode::InRow);
        default:
          return switch_template_mode(InsertionMode::InBody);
      }
    case TokenType::EndTag:
      if (t.tag.id == TagId::Template) return end_tag_in_head(t);
      parse_error("unexpected end tag in template");
      return Step::Done;
    case TokenType::Eof:
      if (!open_.contains_html(name_id(TagId::Template))) {
        stop_parsing();
        return Step::Done;
      }
      parse_error("eof in template");
      pop_until_html(TagId::Template);
      formatting_.clear_to_last_marker();
      if (!template_modes_.empty()) template_modes_.pop_back();
      reset_insertion_mode();
      return Step::Reprocess;
  }
  return Step::Done;
}

}  // namespace nc::parser
