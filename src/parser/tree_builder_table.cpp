// The table insertion modes: in table, in table text, in caption, in column
// group, in table body, in row, in cell.
#include "parser/tree_builder.h"
#include "parser/tree_builder_internal.h"

namespace nc::parser {

using detail::iequals;
using detail::is_space;
using detail::split_leading_space;

namespace {

constexpr TagId kTableSections[] = {TagId::Tbody, TagId::Thead, TagId::Tfoot};
constexpr TagId kCells[] = {TagId::Td, TagId::Th};

}  // namespace

void TreeBuilder::clear_stack_back_to_table_context() {
  while (true) {
    TagId t = current().tag();
    if (t == TagId::Table || t == TagId::Template || t == TagId::Html) return;
    pop_current();
  }
}

void TreeBuilder::clear_stack_back_to_table_body_context() {
  while (true) {
    TagId t = current().tag();
    if (t == TagId::Tbody || t == TagId::Tfoot || t == TagId::Thead || t == TagId::Template ||
        t == TagId::Html)
      return;
    pop_current();
  }
}

void TreeBuilder::clear_stack_back_to_table_row_context() {
  while (true) {
    TagId t = current().tag();
    if (t == TagId::Tr || t == TagId::Template || t == TagId::Html) return;
    pop_current();
  }
}

// The "in table" insertion mode
TreeBuilder::Step TreeBuilder::in_table(Tok& t) {
  switch (t.type) {
    case TokenType::Characters:
    case TokenType::NullCharacter: {
      TagId c = current().tag();
      if (c == TagId::Table || c == TagId::Tbody || c == TagId::Template || c == TagId::Tfoot ||
          c == TagId::Thead || c == TagId::Tr) {
        pending_text_.clear();
        pending_has_non_space_ = false;
        original_mode_ = mode_;
        mode_ = InsertionMode::InTableText;
        return Step::Reprocess;
      }
      return in_table_anything_else(t);
    }
    case TokenType::Comment:
      insert_comment(t.text);
      return Step::Done;
    case TokenType::Doctype:
      parse_error("unexpected doctype");
      return Step::Done;
    case TokenType::StartTag:
      return start_tag_in_table(t);
    case TokenType::EndTag:
      return end_tag_in_table(t);
    case TokenType::Eof:
      return in_body(t);
  }
  return Step::Done;
}

TreeBuilder::Step TreeBuilder::start_tag_in_table(Tok& t) {
  const Tag& tag = t.tag;
  switch (tag.id) {
    case TagId::Caption:
      clear_stack_back_to_table_context();
      formatting_.push_marker();
      insert_html_element(tag);
      mode_ = InsertionMode::InCaption;
      return Step::Done;
    case TagId::Colgroup:
      clear_stack_back_to_table_context();
      insert_html_element(tag);
      mode_ = InsertionMode::InColumnGroup;
      return Step::Done;
    case TagId::Col:
      clear_stack_back_to_table_context();
      insert_html_element(synthetic_tag(TagId::Colgroup));
      mode_ = InsertionMode::InColumnGroup;
      return Step::Reprocess;
    case TagId::Tbody:
    case TagId::Tfoot:
    case TagId::Thead:
      clear_stack_back_to_table_context();
      insert_html_element(tag);
      mode_ = InsertionMode::InTableBody;
      return Step::Done;
    case TagId::Td:
    case TagId::Th:
    case TagId::Tr:
      clear_stack_back_to_table_context();
      insert_html_element(synthetic_tag(TagId::Tbody));
      mode_ = InsertionMode::InTableBody;
      return Step::Reprocess;
    case TagId::Table:
      parse_error("nested table");
      if (!open_.has_in_scope(name_id(TagId::Table), Scope::Table)) return Step::Done;
      pop_until_html(TagId::Table);
      reset_insertion_mode();
      return Step::Reprocess;
    case TagId::Style:
    case TagId::Script:
    case TagId::Template:
      return start_tag_in_head(t);
    case TagId::Input: {
      bool hidden = false;
      for (const TokenAttribute& a : tag.attributes)
        if (a.name == "type") hidden = iequals(a.value, "hidden");
      if (!hidden) break;
      parse_error("input in table");
      insert_void_html_element(tag);
      return Step::Done;
    }
    case TagId::Form:
      parse_error("form in table");
      if (open_.contains_html(name_id(TagId::Template)) || form_) return Step::Done;
      form_ = insert_void_html_element(tag);
      return Step::Done;
    default:
      break;
  }
  return in_table_anything_else(t);
}

TreeBuilder::Step TreeBuilder::end_tag_in_table(Tok& t) {
  switch (t.tag.id) {
    case TagId::Table:
      if (!open_.has_in_scope(name_id(TagId::Table), Scope::Table)) {
        parse_error("table end tag without table");
        return Step::Done;
      }
      pop_until_html(TagId::Table);
      reset_insertion_mode();
      return Step::Done;
    case TagId::Body:
    case TagId::Caption:
    case TagId::Col:
    case TagId::Colgroup:
    case TagId::Html:
    case TagId::Tbody:
    case TagId::Td:
    case TagId::Tfoot:
    case TagId::Th:
    case TagId::Thead:
    case TagId::Tr:
      parse_error("unexpected end tag in table");
      return Step::Done;
    case TagId::Template:
      return end_tag_in_head(t);
    default:
      return in_table_anything_else(t);
  }
}

// "Anything else" in table: the in body rules with foster parenting.
TreeBuilder::Step TreeBuilder::in_table_anything_else(Tok& t) {
  parse_error("unexpected token in table");
  foster_parenting_ = true;
  Step s = in_body(t);
  foster_parenting_ = false;
  return s;
}

// The "in table text" insertion mode
TreeBuilder::Step TreeBuilder::in_table_text(Tok& t) {
  if (t.type == TokenType::NullCharacter) {
    parse_error("unexpected null character");
    return Step::Done;
  }
  if (t.type == TokenType::Characters) {
    append_table_text(t.text);
    return Step::Done;
  }
  flush_table_text();
  mode_ = original_mode_;
  return Step::Reprocess;
}

void TreeBuilder::flush_table_text() {
  if (pending_text_.empty()) return;
  if (pending_has_non_space_) {
    // The "anything else" entry of in table, for the pending characters.
    parse_error("text in table");
    foster_parenting_ = true;
    insert_characters_in_body(pending_text_);
    foster_parenting_ = false;
  } else {
    insert_text(pending_text_);
  }
  pending_text_.clear();
  pending_has_non_space_ = false;
}

// The "in caption" insertion mode
TreeBuilder::Step TreeBuilder::in_caption(Tok& t) {
  const Tag& tag = t.tag;
  bool close_and_reprocess = false;
  if (t.type == TokenType::EndTag && tag.id == TagId::Caption) {
    if (!open_.has_in_scope(name_id(TagId::Caption), Scope::Table)) {
      parse_error("caption end tag without caption");
      return Step::Done;
    }
    generate_implied_end_tags();
    if (!current().is_html(TagId::Caption)) parse_error("unclosed elements in caption");
    pop_until_html(TagId::Caption);
    formatting_.clear_to_last_marker();
    mode_ = InsertionMode::InTable;
    return Step::Done;
  }
  if (t.type == TokenType::StartTag) {
    switch (tag.id) {
      case TagId::Caption:
      case TagId::Col:
      case TagId::Colgroup:
      case TagId::Tbody:
      case TagId::Td:
      case TagId::Tfoot:
      case TagId::Th:
      case TagId::Thead:
      case TagId::Tr:
        close_and_reprocess = true;
        break;
      default:
        break;
    }
  } else if (t.type == TokenType::EndTag) {
    switch (tag.id) {
      case TagId::Table:
        close_and_reprocess = true;
        break;
      case TagId::Body:
      case TagId::Col:
      case TagId::Colgroup:
      case TagId::Html:
      case TagId::Tbody:
      case TagId::Td:
      case TagId::Tfoot:
      case TagId::Th:
      case TagId::Thead:
      case TagId::Tr:
        parse_error("unexpected end tag in caption");
        return Step::Done;
      default:
        break;
    }
  }
  if (close_and_reprocess) {
    if (!open_.has_in_scope(name_id(TagId::Caption), Scope::Table)) {
      parse_error("no caption to close");
      return Step::Done;
    }
    generate_implied_end_tags();
    if (!current().is_html(TagId::Caption)) parse_error("unclosed elements in caption");
    pop_until_html(TagId::Caption);
    formatting_.clear_to_last_marker();
    mode_ = InsertionMode::InTable;
    return Step::Reprocess;
  }
  return in_body(t);
}

// The "in column group" insertion mode
TreeBuilder::Step TreeBuilder::in_column_group(Tok& t) {
  switch (t.type) {
    case TokenType::Characters: {
      std::string_view ws = split_leading_space(t.text);
      insert_text(ws);
      if (t.text.empty()) return Step::Done;
      break;
    }
    case TokenType::Comment:
      insert_comment(t.text);
      return Step::Done;
    case TokenType::Doctype:
      parse_error("unexpected doctype");
      return Step::Done;
    case TokenType::StartTag:
      switch (t.tag.id) {
        case TagId::Html:
          return in_body(t);
        case TagId::Col:
          insert_html_element(t.tag);
          pop_current();
          return Step::Done;
        case TagId::Template:
          return start_tag_in_head(t);
        default:
          break;
      }
      break;
    case TokenType::EndTag:
      switch (t.tag.id) {
        case TagId::Colgroup:
          if (!current().is_html(TagId::Colgroup)) {
            parse_error("colgroup end tag without colgroup");
            return Step::Done;
          }
          pop_current();
          mode_ = InsertionMode::InTable;
          return Step::Done;
        case TagId::Col:
          parse_error("col end tag");
          return Step::Done;
        case TagId::Template:
          return end_tag_in_head(t);
        default:
          break;
      }
      break;
    case TokenType::Eof:
      return in_body(t);
    default:
      break;
  }
  // Anything else.
  if (!current().is_html(TagId::Colgroup)) {
    parse_error("unexpected token in column group");
    return Step::Done;
  }
  pop_current();
  mode_ = InsertionMode::InTable;
  return Step::Reprocess;
}

// The "in table body" insertion mode
TreeBuilder::Step TreeBuilder::in_table_body(Tok& t) {
  const Tag& tag = t.tag;
  if (t.type == TokenType::StartTag) {
    switch (tag.id) {
      case TagId::Tr:
        clear_stack_back_to_table_body_context();
        insert_html_element(tag);
        mode_ = InsertionMode::InRow;
        return Step::Done;
      case TagId::Th:
      case TagId::Td:
        parse_error("cell without row");
        clear_stack_back_to_table_body_context();
        insert_html_element(synthetic_tag(TagId::Tr));
        mode_ = InsertionMode::InRow;
        return Step::Reprocess;
      case TagId::Caption:
      case TagId::Col:
      case TagId::Colgroup:
      case TagId::Tbody:
      case TagId::Tfoot:
      case TagId::Thead:
        if (!open_.has_any_in_scope(kTableSections, Scope::Table)) {
          parse_error("no table section to close");
          return Step::Done;
        }
        clear_stack_back_to_table_body_context();
        pop_current();
        mode_ = InsertionMode::InTable;
        return Step::Reprocess;
      default:
        break;
    }
  } else if (t.type == TokenType::EndTag) {
    switch (tag.id) {
      case TagId::Tbody:
      case TagId::Tfoot:
      case TagId::Thead:
        if (!open_.has_in_scope(tag.name, Scope::Table)) {
          parse_error("table section end tag without section");
          return Step::Done;
        }
        clear_stack_back_to_table_body_context();
        pop_current();
        mode_ = InsertionMode::InTable;
        return Step::Done;
      case TagId::Table:
        if (!open_.has_any_in_scope(kTableSections, Scope::Table)) {
          parse_error("no table section to close");
          return Step::Done;
        }
        clear_stack_back_to_table_body_context();
        pop_current();
        mode_ = InsertionMode::InTable;
        return Step::Reprocess;
      case TagId::Body:
      case TagId::Caption:
      case TagId::Col:
      case TagId::Colgroup:
      case TagId::Html:
      case TagId::Td:
      case TagId::Th:
      case TagId::Tr:
        parse_error("unexpected end tag in table body");
        return Step::Done;
      default:
        break;
    }
  }
  return in_table(t);
}

// The "in row" insertion mode
TreeBuilder::Step TreeBuilder::in_row(Tok& t) {
  const Tag& tag = t.tag;
  if (t.type == TokenType::StartTag) {
    switch (tag.id) {
      case TagId::Th:
      case TagId::Td:
        clear_stack_back_to_table_row_context();
        insert_html_element(tag);
        mode_ = InsertionMode::InCell;
        formatting_.push_marker();
        return Step::Done;
      case TagId::Caption:
      case TagId::Col:
      case TagId::Colgroup:
      case TagId::Tbody:
      case TagId::Tfoot:
      case TagId::Thead:
      case TagId::Tr:
        if (!open_.has_in_scope(name_id(TagId::Tr), Scope::Table)) {
          parse_error("no row to close");
          return Step::Done;
        }
        clear_stack_back_to_table_row_context();
        pop_current();
        mode_ = InsertionMode::InTableBody;
        return Step::Reprocess;
      default:
        break;
    }
  } else if (t.type == TokenType::EndTag) {
    switch (tag.id) {
      case TagId::Tr:
        if (!open_.has_in_scope(name_id(TagId::Tr), Scope::Table)) {
          parse_error("tr end tag without tr");
          return Step::Done;
        }
        clear_stack_back_to_table_row_context();
        pop_current();
        mode_ = InsertionMode::InTableBody;
        return Step::Done;
      case TagId::Table:
        if (!open_.has_in_scope(name_id(TagId::Tr), Scope::Table)) {
          parse_error("no row to close");
          return Step::Done;
        }
        clear_stack_back_to_table_row_context();
        pop_current();
        mode_ = InsertionMode::InTableBody;
        return Step::Reprocess;
      case TagId::Tbody:
      case TagId::Tfoot:
      case TagId::Thead:
        if (!open_.has_in_scope(tag.name, Scope::Table)) {
          parse_error("table section end tag without section");
          return Step::Done;
        }
        if (!open_.has_in_scope(name_id(TagId::Tr), Scope::Table)) return Step::Done;
        clear_stack_back_to_table_row_context();
        pop_current();
        mode_ = InsertionMode::InTableBody;
        return Step::Reprocess;
      case TagId::Body:
      case TagId::Caption:
      case TagId::Col:
      case TagId::Colgroup:
      case TagId::Html:
      case TagId::Td:
      case TagId::Th:
        parse_error("unexpected end tag in row");
        return Step::Done;
      default:
        break;
    }
  }
  return in_table(t);
}

// "Close the cell".
void TreeBuilder::close_the_cell() {
  generate_implied_end_tags();
  TagId c = current().tag();
  if (c != TagId::Td && c != TagId::Th) parse_error("unclosed elements in cell");
  while (!open_.empty()) {
    TagId p = current().tag();
    pop_current();
    if (p == TagId::Td || p == TagId::Th) break;
  }
  formatting_.clear_to_last_marker();
  mode_ = InsertionMode::InRow;
}

// The "in cell" insertion mode
TreeBuilder::Step TreeBuilder::in_cell(Tok& t) {
  const Tag& tag = t.tag;
  if (t.type == TokenType::EndTag) {
    switch (tag.id) {
      case TagId::Td:
      case TagId::Th:
        if (!open_.has_in_scope(tag.name, Scope::Table)) {
          parse_error("cell end tag without cell");
          return Step::Done;
        }
        generate_implied_end_tags();
        if (!current().is_html(tag.id)) parse_error("unclosed elements in cell");
        pop_until_html(tag.id);
        formatting_.clear_to_last_marker();
        mode_ = InsertionMode::InRow;
        return Step::Done;
      case TagId::Body:
      case TagId::Caption:
      case TagId::Col:
      case TagId::Colgroup:
      case TagId::Html:
        parse_error("unexpected end tag in cell");
        return Step::Done;
      case TagId::Table:
      case TagId::Tbody:
      case TagId::Tfoot:
      case TagId::Thead:
      case TagId::Tr:
        if (!open_.has_in_scope(tag.name, Scope::Table)) {
          parse_error("end tag without open element");
          return Step::Done;
        }
        close_the_cell();
        return Step::Reprocess;
      default:
        break;
    }
  } else if (t.type == TokenType::StartTag) {
    switch (tag.id) {
      case TagId::Caption:
      case TagId::Col:
      case TagId::Colgroup:
      case TagId::Tbody:
      case TagId::Td:
      case TagId::Tfoot:
      case TagId::Th:
      case TagId::Thead:
      case TagId::Tr:
        if (!open_.has_any_in_scope(kCells, Scope::Table)) {
          parse_error("no cell to close");
          return Step::Done;
        }
        close_the_cell();
        return Step::Reprocess;
      default:
        break;
    }
  }
  return in_body(t);
}

}  // namespace nc::parser
