// Tree construction: the dispatcher and the algorithms shared by the
// insertion modes (the appropriate place for inserting a node, creating and
// inserting elements, the stack of open elements' helpers, reconstructing the
// active formatting elements, resetting the insertion mode).
#include "parser/tree_builder.h"
#include "parser/tree_builder_internal.h"

#include <algorithm>

namespace nc::parser {

TreeBuilder::TreeBuilder(TreeSink& sink, const TreeBuilderOptions& options)
    : sink_(sink), options_(options) {
  attr_buf_.reserve(16);
  pending_text_.reserve(256);
}

// ---------------------------------------------------------------------------
// Names

NameId TreeBuilder::intern_other(std::string_view name) {
  auto it = names_.find(name);
  if (it != names_.end()) return it->second;
  NameId n = next_name_++;
  names_.emplace(std::string(name), n);
  return n;
}

NameId TreeBuilder::find_other(std::string_view name) const {
  auto it = names_.find(name);
  return it != names_.end() ? it->second : kNoName;
}

TreeBuilder::Tag TreeBuilder::synthetic_tag(TagId id) const {
  Tag t;
  t.id = id;
  t.name = name_id(id);
  t.local = tag_name(id);
  return t;
}

// ---------------------------------------------------------------------------
// The tree construction dispatcher

namespace {

// The insertion modes whose common tokens process_token takes directly: in
// cell, anything but the table tags is processed as in body.
constexpr std::uint32_t kDirectModes = 1u << static_cast<int>(InsertionMode::InBody) |
                                       1u << static_cast<int>(InsertionMode::InCell) |
                                       1u << static_cast<int>(InsertionMode::Text);

}  // namespace

TokenSinkResult TreeBuilder::process_token(const Token& token) {
  // Most tokens of a page are tags, text and comments in body (or in a table
  // cell, or the text of a script) under an HTML current node: they go to
  // their rules directly. The general path would come to the same rules
  // after checks that cannot apply to them (a tag ends any skipping of a
  // leading newline; HTML rules hold; the text is not empty and no newline
  // is to be skipped). This function stays small, so that the common tokens
  // pay for no register saves of the rarer paths.
  if ((kDirectModes >> static_cast<int>(mode_)) & 1 && !stopped_ && !open_.empty() &&
      adjusted_current()->ns == Namespace::Html) {
    const bool text_mode = mode_ == InsertionMode::Text;
    switch (token.type) {
      case TokenType::Characters:
        if (skip_next_lf_ || token.text.empty()) break;
        if (text_mode)
          insert_text_in_text_mode(token.text);
        else
          insert_characters_in_body(token.text);
        return TokenSinkResult::go_on();
      case TokenType::StartTag:
      case TokenType::EndTag:
        if (!text_mode) return tag_in_body(*token.tag);
        if (!token.tag->is_end) break;
        end_tag_in_text_mode();
        return TokenSinkResult::go_on();
      case TokenType::Comment:
        if (text_mode) break;
        skip_next_lf_ = false;
        insert_comment(token.text);
        return TokenSinkResult::go_on();
      default:
        break;
    }
  }
  return process_token_elsewhere(token);
}

void TreeBuilder::insert_text_in_text_mode(std::string_view text) { insert_text(text); }

// The text insertion mode's end tag (the tokenizer only ends its text state
// at the end tag of the element).
void TreeBuilder::end_tag_in_text_mode() {
  skip_next_lf_ = false;
  pop_current();
  mode_ = original_mode_;
}

TokenSinkResult TreeBuilder::tag_in_body(const TagToken& tag) {
  // One lookup for both kinds of tag; only names outside the list differ.
  const TagId id = lookup_tag_inline(tag.name);
  const NameId name = id != TagId::Unknown ? name_id(id)
                      : tag.is_end         ? find_other(tag.name)
                                           : intern_other(tag.name);
  skip_next_lf_ = false;
  if (tag.is_end) {
    if (end_tag_closes_current(name)) return TokenSinkResult::go_on();
  } else {
    switch (start_tag_in_body_fast(tag, name)) {
      case FastStart::Done:
        return TokenSinkResult::go_on();
      case FastStart::ScriptData:
        return TokenSinkResult::switch_to(TokenizerState::ScriptData);
      case FastStart::Rawtext:
        return TokenSinkResult::switch_to(TokenizerState::Rawtext);
      case FastStart::Rcdata:
        return TokenSinkResult::switch_to(TokenizerState::Rcdata);
      case FastStart::General:
        break;
    }
  }
  return tag_in_body_generally(tag, name);
}

// The tags the direct rules leave: the insertion mode's rules as the general
// path would run them (HTML rules hold, and a tag ends any skipping of a
// leading newline).
TokenSinkResult TreeBuilder::tag_in_body_generally(const TagToken& tag, NameId name) {
  switch_to_.reset();
  Tok t;
  t.type = tag.is_end ? TokenType::EndTag : TokenType::StartTag;
  fill_tag(tag, name, t.tag);
  Step s = mode_ != InsertionMode::InBody ? dispatch_html(t)
           : tag.is_end                   ? end_tag_in_body(t)
                                          : start_tag_in_body(t);
  while (s == Step::Reprocess && !stopped_) s = dispatch_html(t);
  if (stopped_) return TokenSinkResult::stop();
  if (switch_to_) return TokenSinkResult::switch_to(*switch_to_);
  return TokenSinkResult::go_on();
}

namespace {

// What an end tag in body does when it names the current node (an HTML
// element): for most names the rules come down to popping it.
// PopInBody: so in body, but a table tag with a rule of its own in cell.
// Cell: in cell, closing the cell; Form: the form element pointer.
enum class EndClosesCurrent : std::uint8_t { Pop, PopInBody, Formatting, Cell, Form, General };

constexpr EndClosesCurrent end_closes_current(TagId t) {
  switch (t) {
    // Rules of their own (a mode change, the form pointer, markers, the
    // template mode stack).
    case TagId::Template:
    case TagId::Body:
    case TagId::Html:
    case TagId::Select:
    case TagId::Applet:
    case TagId::Marquee:
    case TagId::Object:
    case TagId::Br:
      return EndClosesCurrent::General;
    case TagId::Caption:
    case TagId::Col:
    case TagId::Colgroup:
    case TagId::Table:
    case TagId::Tbody:
    case TagId::Tfoot:
    case TagId::Thead:
    case TagId::Tr:
      return EndClosesCurrent::PopInBody;
    case TagId::Td:
    case TagId::Th:
      return EndClosesCurrent::Cell;
    case TagId::Form:
      return EndClosesCurrent::Form;
    // The adoption agency.
    case TagId::A:
    case TagId::B:
    case TagId::Big:
    case TagId::Code:
    case TagId::Em:
    case TagId::Font:
    case TagId::I:
    case TagId::Nobr:
    case TagId::S:
    case TagId::Small:
    case TagId::Strike:
    case TagId::Strong:
    case TagId::Tt:
    case TagId::U:
      return EndClosesCurrent::Formatting;
    default:
      return EndClosesCurrent::Pop;
  }
}

struct EndClosesCurrentTable {
  EndClosesCurrent v[kTagIdCount] = {};
  constexpr EndClosesCurrentTable() {
    for (std::uint32_t i = 0; i < kTagIdCount; ++i) v[i] = end_closes_current(static_cast<TagId>(i));
  }
};
constexpr EndClosesCurrentTable kEndClosesCurrent;

}  // namespace

// The current node is in every scope it could be asked about, and it is no
// element that generating implied end tags pops where the rule for its own
// end tag applies: the block closers, p, li, dd, dt, the headings and "any
// other end tag" all pop just it. For a formatting element the adoption
// agency pops it as well when it is the last entry of the list of active
// formatting elements (or absent from the list), and drops that entry.
bool TreeBuilder::end_tag_closes_current(NameId name) {
  const OpenElement& top = open_.top();
  if (top.ns != Namespace::Html || top.name != name) return false;
  const EndClosesCurrent kind =
      top.name < kTagIdCount ? kEndClosesCurrent.v[top.name] : EndClosesCurrent::Pop;
  switch (kind) {
    case EndClosesCurrent::Pop:
      break;
    case EndClosesCurrent::PopInBody:
      if (mode_ != InsertionMode::InBody) return false;
      break;
    case EndClosesCurrent::Cell:
      if (mode_ != InsertionMode::InBody) {
        // In cell: the cell is closed, up to its marker in the list of
        // active formatting elements.
        pop_current();
        formatting_.clear_to_last_marker();
        mode_ = InsertionMode::InRow;
        return true;
      }
      break;
    case EndClosesCurrent::Form:
      if (!open_.contains_html(name_id(TagId::Template))) {
        // Without a template the form element pointer names the form to close.
        if (!form_ || *form_ != top.node) return false;
        form_.reset();
      }
      break;
    case EndClosesCurrent::Formatting:
      if (formatting_.has_name(top.name)) {
        const std::size_t n = formatting_.size();
        const FormattingEntry& last = formatting_[n - 1];
        if (last.is_marker || last.node != top.node) return false;
        open_.pop();
        formatting_.remove_last();
        return true;
      }
      break;
    case EndClosesCurrent::General:
      return false;
  }
  pop_current();
  return true;
}

namespace {

// The start tags that start_tag_in_body_fast takes, by the in-body rule
// that applies to them. General: any other rule.
enum class StartInBody : std::uint8_t {
  General,
  Ordinary,
  ClosesP,
  Heading,
  ListItem,
  Formatting,
  Anchor,
  Void,
  Script,
  // Inserted and popped at once, with nothing else to do (the in-head
  // void elements, param, source, track).
  PlainVoid,
  Meta,
  Input,
  Hr,
  Option,
  // The generic raw text algorithm; Iframe also clears frameset-ok.
  Rawtext,
  Iframe,
  Title,
  Noscript,
};

constexpr StartInBody start_in_body(TagId t) {
  switch (t) {
    // "A start tag whose tag name is one of: address, article, ...": close
    // a p element in button scope, then insert.
    case TagId::Address: case TagId::Article: case TagId::Aside: case TagId::Blockquote:
    case TagId::Center: case TagId::Details: case TagId::Dialog: case TagId::Dir:
    case TagId::Div: case TagId::Dl: case TagId::Fieldset: case TagId::Figcaption:
    case TagId::Figure: case TagId::Footer: case TagId::Header: case TagId::Hgroup:
    case TagId::Main: case TagId::Menu: case TagId::Nav: case TagId::Ol: case TagId::P:
    case TagId::Search: case TagId::Section: case TagId::Summary: case TagId::Ul:
      return StartInBody::ClosesP;
    case TagId::H1: case TagId::H2: case TagId::H3: case TagId::H4: case TagId::H5:
    case TagId::H6:
      return StartInBody::Heading;
    case TagId::Li: case TagId::Dd: case TagId::Dt:
      return StartInBody::ListItem;
    case TagId::B: case TagId::Big: case TagId::Code: case TagId::Em: case TagId::Font:
    case TagId::I: case TagId::S: case TagId::Small: case TagId::Strike: case TagId::Strong:
    case TagId::Tt: case TagId::U:
      return StartInBody::Formatting;
    // Processed with the in-head rules: a raw text element.
    case TagId::Script:
      return StartInBody::Script;
    case TagId::A:
      return StartInBody::Anchor;
    case TagId::Area: case TagId::Br: case TagId::Embed: case TagId::Img: case TagId::Keygen:
    case TagId::Wbr:
      return StartInBody::Void;
    case TagId::Base: case TagId::Basefont: case TagId::Bgsound: case TagId::Link:
    case TagId::Param: case TagId::Source: case TagId::Track:
      return StartInBody::PlainVoid;
    case TagId::Meta:
      return StartInBody::Meta;
    case TagId::Input:
      return StartInBody::Input;
    case TagId::Hr:
      return StartInBody::Hr;
    case TagId::Option:
      return StartInBody::Option;
    case TagId::Style: case TagId::Noframes: case TagId::Noembed:
      return StartInBody::Rawtext;
    case TagId::Iframe:
      return StartInBody::Iframe;
    case TagId::Title:
      return StartInBody::Title;
    case TagId::Noscript:
      return StartInBody::Noscript;
    // Every other name with a rule of its own in body.
    case TagId::Html: case TagId::Template: case TagId::Body:
    case TagId::Frameset: case TagId::Pre: case TagId::Listing: case TagId::Form:
    case TagId::Plaintext: case TagId::Button:
    case TagId::Nobr: case TagId::Applet: case TagId::Marquee: case TagId::Object:
    case TagId::Table: case TagId::Image: case TagId::Textarea:
    case TagId::Xmp: case TagId::Select: case TagId::Optgroup: case TagId::Rb:
    case TagId::Rtc: case TagId::Rp: case TagId::Rt: case TagId::Math: case TagId::Svg:
    case TagId::Caption: case TagId::Col: case TagId::Colgroup: case TagId::Frame:
    case TagId::Head: case TagId::Tbody: case TagId::Td: case TagId::Tfoot: case TagId::Th:
    case TagId::Thead: case TagId::Tr:
      return StartInBody::General;
    // "Any other start tag" (Unknown included: a name outside the list).
    default:
      return StartInBody::Ordinary;
  }
}

struct StartInBodyTable {
  StartInBody v[kTagIdCount] = {};
  constexpr StartInBodyTable() {
    for (std::uint32_t i = 0; i < kTagIdCount; ++i) v[i] = start_in_body(static_cast<TagId>(i));
  }
};
constexpr StartInBodyTable kStartInBody;

}  // namespace

// insert_void_html_element for the fast paths: no foster parenting, and a
// name that is not "template".
[[gnu::always_inline]] inline NodeHandle TreeBuilder::insert_plain_element(
    const TagToken& token, NameId name) {
  const NodeHandle node = sink_.create_element(QualName{Namespace::Html, {}, token.name, name},
                                               plain_attributes(token.attributes), ElementFlags{});
  const OpenElement& target = open_.top();
  sink_.append(target.is_html(TagId::Template) ? sink_.template_contents(target.node)
                                               : target.node,
               node);
  return node;
}

[[gnu::always_inline]] inline TreeBuilder::FastStart TreeBuilder::start_tag_in_body_fast(
    const TagToken& token, NameId name) {
  const StartInBody kind = name < kTagIdCount ? kStartInBody.v[name] : StartInBody::Ordinary;
  switch (kind) {
    case StartInBody::General:
      return FastStart::General;
    case StartInBody::Ordinary:
      reconstruct_active_formatting_elements();
      open_.push(insert_plain_element(token, name), name, Namespace::Html, 0);
      return FastStart::Done;
    case StartInBody::ClosesP:
      if (open_.has_in_scope(name_id(TagId::P), Scope::Button)) close_p_element();
      open_.push(insert_plain_element(token, name), name, Namespace::Html, 0);
      return FastStart::Done;
    case StartInBody::Heading:
      close_for_heading();
      open_.push(insert_plain_element(token, name), name, Namespace::Html, 0);
      return FastStart::Done;
    case StartInBody::ListItem:
      close_list_item(known_tag(name));
      open_.push(insert_plain_element(token, name), name, Namespace::Html, 0);
      return FastStart::Done;
    case StartInBody::Script:
      start_plain_raw_text(token, name);
      return FastStart::ScriptData;
    case StartInBody::Anchor:
      // An open a element after the last marker: the adoption agency first.
      if (formatting_.find_after_last_marker(name) >= 0) return FastStart::General;
      [[fallthrough]];
    case StartInBody::Formatting: {
      reconstruct_active_formatting_elements();
      const NodeHandle node = insert_plain_element(token, name);
      open_.push(node, name, Namespace::Html, kInFormattingList);
      if (!formatting_.push_element_quickly(node, name, token.name, token.attributes,
                                            token.text_lasts)) {
        NodeHandle dropped = 0;
        formatting_.push_element(node, name, token.name, token.attributes, &dropped,
                                 token.text_lasts);
      }
      return FastStart::Done;
    }
    case StartInBody::Void:
      reconstruct_active_formatting_elements();
      insert_plain_element(token, name);
      frameset_ok_ = false;
      return FastStart::Done;
    default:
      return start_tag_in_body_less_common(token, name);
  }
  return FastStart::General;
}

// The fast path's rarer kinds, apart so that the commonest stay small.
TreeBuilder::FastStart TreeBuilder::start_tag_in_body_less_common(const TagToken& token,
                                                                   NameId name) {
  switch (kStartInBody.v[name]) {
    case StartInBody::Meta:
      // A tentative encoding is checked against each meta element.
      if (options_.encoding_watch) return FastStart::General;
      [[fallthrough]];
    case StartInBody::PlainVoid:
      insert_plain_element(token, name);
      return FastStart::Done;
    case StartInBody::Input: {
      // Inside a select the input closes it.
      if (open_.contains_html(name_id(TagId::Select)) ||
          (fragment_ && context_.is_html(TagId::Select)))
        return FastStart::General;
      reconstruct_active_formatting_elements();
      insert_plain_element(token, name);
      bool hidden = false;
      for (const TokenAttribute& a : token.attributes)
        if (a.name == "type") hidden = detail::iequals(a.value, "hidden");
      if (!hidden) frameset_ok_ = false;
      return FastStart::Done;
    }
    case StartInBody::Hr:
      if (open_.contains_html(name_id(TagId::Select))) return FastStart::General;
      if (open_.has_in_scope(name_id(TagId::P), Scope::Button)) close_p_element();
      insert_plain_element(token, name);
      frameset_ok_ = false;
      return FastStart::Done;
    case StartInBody::Option:
      if (open_.contains_html(name_id(TagId::Select))) return FastStart::General;
      if (current().is_html(TagId::Option)) pop_current();
      reconstruct_active_formatting_elements();
      open_.push(insert_plain_element(token, name), name, Namespace::Html, 0);
      return FastStart::Done;
    case StartInBody::Iframe:
      frameset_ok_ = false;
      [[fallthrough]];
    case StartInBody::Rawtext:
      start_plain_raw_text(token, name);
      return FastStart::Rawtext;
    case StartInBody::Title:
      start_plain_raw_text(token, name);
      return FastStart::Rcdata;
    case StartInBody::Noscript:
      if (options_.scripting) {
        start_plain_raw_text(token, name);
        return FastStart::Rawtext;
      }
      // An ordinary element when scripting is disabled.
      reconstruct_active_formatting_elements();
      open_.push(insert_plain_element(token, name), name, Namespace::Html, 0);
      return FastStart::Done;
    default:
      break;
  }
  return FastStart::General;
}

// The raw text and RCDATA algorithms without the tokenizer switch, which
// the caller returns.
void TreeBuilder::start_plain_raw_text(const TagToken& token, NameId name) {
  open_.push(insert_plain_element(token, name), name, Namespace::Html, 0);
  original_mode_ = mode_;
  mode_ = InsertionMode::Text;
}

// ---------------------------------------------------------------------------
// The head and table modes' commonest tokens

namespace {

bool is_table_text_target(TagId c) {
  return c == TagId::Table || c == TagId::Tbody || c == TagId::Template || c == TagId::Tfoot ||
         c == TagId::Thead || c == TagId::Tr;
}

bool is_table_section(TagId c) {
  return c == TagId::Tbody || c == TagId::Tfoot || c == TagId::Thead;
}

}  // namespace

// What process_token leaves: in head, after head and in the table modes
// the commonest tokens (whitespace, comments, the head elements, rows and
// cells opened and closed where the current node is the element their rule
// expects) take their rules directly, with what the general path would
// check already known (HTML rules hold, no newline is to be skipped).
// Anything else goes the general way.
TokenSinkResult TreeBuilder::process_token_elsewhere(const Token& token) {
  if (stopped_ || skip_next_lf_ || open_.empty() || adjusted_current()->ns != Namespace::Html)
    return process_token_generally(token);
  for (;;) {
    switch (mode_) {
      case InsertionMode::InHead:
      case InsertionMode::AfterHead:
        switch (token.type) {
          case TokenType::Characters:
            // Whitespace is inserted; other text ends the head.
            if (token.text.empty() || !detail::all_space(token.text)) break;
            insert_text(token.text);
            return TokenSinkResult::go_on();
          case TokenType::Comment:
            insert_comment(token.text);
            return TokenSinkResult::go_on();
          case TokenType::StartTag:
          case TokenType::EndTag: {
            const FastStart f = mode_ == InsertionMode::InHead ? tag_in_head_fast(*token.tag)
                                                               : tag_after_head_fast(*token.tag);
            switch (f) {
              case FastStart::Done:
                return TokenSinkResult::go_on();
              case FastStart::ScriptData:
                return TokenSinkResult::switch_to(TokenizerState::ScriptData);
              case FastStart::Rawtext:
                return TokenSinkResult::switch_to(TokenizerState::Rawtext);
              case FastStart::Rcdata:
                return TokenSinkResult::switch_to(TokenizerState::Rcdata);
              case FastStart::General:
                break;
            }
            break;
          }
          default:
            break;
        }
        break;
      case InsertionMode::InTableText:
        if (token.type == TokenType::Characters) {
          append_table_text(token.text);
          return TokenSinkResult::go_on();
        }
        if (token.type == TokenType::NullCharacter) break;
        // The pending text goes in, and the token is the original mode's.
        flush_table_text();
        mode_ = original_mode_;
        if (stopped_ || open_.empty()) break;
        continue;
      case InsertionMode::InTable:
      case InsertionMode::InTableBody:
      case InsertionMode::InRow:
        switch (token.type) {
          case TokenType::Characters:
            if (token.text.empty() || !is_table_text_target(current().tag())) break;
            pending_text_.clear();
            pending_has_non_space_ = false;
            original_mode_ = mode_;
            mode_ = InsertionMode::InTableText;
            append_table_text(token.text);
            return TokenSinkResult::go_on();
          case TokenType::Comment:
            insert_comment(token.text);
            return TokenSinkResult::go_on();
          case TokenType::StartTag:
          case TokenType::EndTag:
            switch (table_tag_fast(*token.tag)) {
              case TableFast::Done:
                return TokenSinkResult::go_on();
              case TableFast::Again:
                continue;
              case TableFast::General:
                break;
            }
            break;
          default:
            break;
        }
        break;
      default:
        break;
    }
    return process_token_generally(token);
  }
}

void TreeBuilder::append_table_text(std::string_view text) {
  if (!pending_has_non_space_ && !detail::all_space(text)) pending_has_non_space_ = true;
  pending_text_.append(text);
}

// In head: the elements of the head, and its end tag.
TreeBuilder::FastStart TreeBuilder::tag_in_head_fast(const TagToken& tag) {
  const TagId id = lookup_tag(tag.name);
  if (tag.is_end) {
    if (id != TagId::Head) return FastStart::General;
    pop_current();
    mode_ = InsertionMode::AfterHead;
    return FastStart::Done;
  }
  const NameId name = name_id(id);
  switch (id) {
    case TagId::Meta:
      // A tentative encoding is checked against each meta element.
      if (options_.encoding_watch) return FastStart::General;
      [[fallthrough]];
    case TagId::Base:
    case TagId::Basefont:
    case TagId::Bgsound:
    case TagId::Link:
      insert_plain_element(tag, name);
      return FastStart::Done;
    case TagId::Title:
      start_plain_raw_text(tag, name);
      return FastStart::Rcdata;
    case TagId::Noscript:
      if (!options_.scripting) return FastStart::General;
      [[fallthrough]];
    case TagId::Noframes:
    case TagId::Style:
      start_plain_raw_text(tag, name);
      return FastStart::Rawtext;
    case TagId::Script:
      start_plain_raw_text(tag, name);
      return FastStart::ScriptData;
    default:
      return FastStart::General;
  }
}

// After head: the body start tag.
TreeBuilder::FastStart TreeBuilder::tag_after_head_fast(const TagToken& tag) {
  if (tag.is_end || lookup_tag(tag.name) != TagId::Body) return FastStart::General;
  open_.push(insert_plain_element(tag, name_id(TagId::Body)), name_id(TagId::Body),
             Namespace::Html, 0);
  frameset_ok_ = false;
  mode_ = InsertionMode::InBody;
  return FastStart::Done;
}

// In table, in table body and in row: rows and cells opened where the
// current node is the element the rule clears the stack back to, and closed
// where it is the element closed.
TreeBuilder::TableFast TreeBuilder::table_tag_fast(const TagToken& tag) {
  const TagId id = lookup_tag(tag.name);
  const OpenElement& top = current();
  const TagId c = top.tag();
  switch (mode_) {
    case InsertionMode::InRow:
      if (c != TagId::Tr) return TableFast::General;
      if (!tag.is_end && (id == TagId::Td || id == TagId::Th)) {
        open_.push(insert_plain_element(tag, name_id(id)), name_id(id), Namespace::Html, 0);
        mode_ = InsertionMode::InCell;
        formatting_.push_marker();
        return TableFast::Done;
      }
      if (tag.is_end && id == TagId::Tr) {
        pop_current();
        mode_ = InsertionMode::InTableBody;
        return TableFast::Done;
      }
      return TableFast::General;
    case InsertionMode::InTableBody:
      if (!is_table_section(c)) return TableFast::General;
      if (!tag.is_end && id == TagId::Tr) {
        open_.push(insert_plain_element(tag, name_id(id)), name_id(id), Namespace::Html, 0);
        mode_ = InsertionMode::InRow;
        return TableFast::Done;
      }
      if (tag.is_end && (id == c || id == TagId::Table)) {
        // A section's end tag closes it; the table's closes it and is the
        // table's again.
        pop_current();
        mode_ = InsertionMode::InTable;
        return id == TagId::Table ? TableFast::Again : TableFast::Done;
      }
      return TableFast::General;
    case InsertionMode::InTable:
      if (c == TagId::Table && tag.is_end && id == TagId::Table) {
        pop_current();
        reset_insertion_mode();
        return TableFast::Done;
      }
      return TableFast::General;
    default:
      return TableFast::General;
  }
}

TokenSinkResult TreeBuilder::process_token_generally(const Token& token) {
  if (stopped_) return TokenSinkResult::go_on();
  Tok t;
  t.type = token.type;
  switch (token.type) {
    case TokenType::StartTag:
    case TokenType::EndTag:
      make_tag(*token.tag, t.tag);
      break;
    case TokenType::Doctype:
      t.doctype = token.doctype;
      break;
    case TokenType::Comment:
    case TokenType::Characters:
      t.text = token.text;
      break;
    case TokenType::NullCharacter:
    case TokenType::Eof:
      break;
  }
  if (skip_next_lf_) {
    skip_next_lf_ = false;
    if (t.type == TokenType::Characters && !t.text.empty() && t.text.front() == '\n')
      t.text.remove_prefix(1);
  }
  if (t.type == TokenType::Characters && t.text.empty()) return TokenSinkResult::go_on();
  switch_to_.reset();
  Step s = use_html_rules(t) ? dispatch_html(t) : in_foreign_content(t);
  // "Reprocess the token": handlers change the mode (or narrow the text of a
  // character token) and ask for another round.
  while (s == Step::Reprocess && !stopped_) s = dispatch_html(t);
  if (t.type == TokenType::Eof) {
    stopped_ = true;
    // Stopping pops every open element; of those steps only an option's
    // popping steps change the tree. The stack itself stays as it is.
    for (std::size_t i = open_.size(); i-- > 0;) {
      if (open_[i].is_html(TagId::Option)) sink_.option_popped(open_[i].node);
    }
  }
  // A meta element asked for another encoding: the rest of the input is
  // read again, decoded with it, so nothing more is worth tokenizing.
  if (stopped_ && t.type != TokenType::Eof) return TokenSinkResult::stop();
  if (switch_to_) return TokenSinkResult::switch_to(*switch_to_);
  return TokenSinkResult::go_on();
}

bool TreeBuilder::use_html_rules(const Tok& t) const {
  if (open_.empty()) return true;
  const OpenElement* a = adjusted_current();
  if (a->ns == Namespace::Html) return true;
  bool start = t.type == TokenType::StartTag;
  bool chars = t.type == TokenType::Characters || t.type == TokenType::NullCharacter;
  if (a->flags & kMathmlTextIntegrationPoint) {
    if (start && t.tag.id != TagId::Mglyph && t.tag.id != TagId::Malignmark) return true;
    if (chars) return true;
  }
  if (a->ns == Namespace::MathMl && a->name == name_id(TagId::AnnotationXml) && start &&
      t.tag.id == TagId::Svg)
    return true;
  if ((a->flags & kHtmlIntegrationPoint) && (start || chars)) return true;
  return t.type == TokenType::Eof;
}

TreeBuilder::Step TreeBuilder::dispatch_html(Tok& t) {
  switch (mode_) {
    case InsertionMode::Initial: return in_initial(t);
    case InsertionMode::BeforeHtml: return in_before_html(t);
    case InsertionMode::BeforeHead: return in_before_head(t);
    case InsertionMode::InHead: return in_head(t);
    case InsertionMode::InHeadNoscript: return in_head_noscript(t);
    case InsertionMode::AfterHead: return in_after_head(t);
    case InsertionMode::InBody: return in_body(t);
    case InsertionMode::Text: return in_text(t);
    case InsertionMode::InTable: return in_table(t);
    case InsertionMode::InTableText: return in_table_text(t);
    case InsertionMode::InCaption: return in_caption(t);
    case InsertionMode::InColumnGroup: return in_column_group(t);
    case InsertionMode::InTableBody: return in_table_body(t);
    case InsertionMode::InRow: return in_row(t);
    case InsertionMode::InCell: return in_cell(t);
    case InsertionMode::InTemplate: return in_template(t);
    case InsertionMode::AfterBody: return in_after_body(t);
    case InsertionMode::InFrameset: return in_frameset(t);
    case InsertionMode::AfterFrameset: return in_after_frameset(t);
    case InsertionMode::AfterAfterBody: return in_after_after_body(t);
    case InsertionMode::AfterAfterFrameset: return in_after_after_frameset(t);
  }
  return Step::Done;
}

const OpenElement* TreeBuilder::adjusted_current() const {
  if (fragment_ && open_.size() == 1) return &context_;
  return &open_.top();
}

bool TreeBuilder::adjusted_current_node_is_foreign() const {
  return !open_.empty() && adjusted_current()->ns != Namespace::Html;
}

// ---------------------------------------------------------------------------
// The fragment parsing algorithm (set-up part)

TokenizerState TreeBuilder::start_fragment(const FragmentContext& context) {
  fragment_ = true;
  lower_buf_.assign(context.local_name);
  for (char& c : lower_buf_)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  NameId name = intern(lower_buf_);
  TagId id = known_tag(name);
  Namespace ns = context.ns == Namespace::Svg || context.ns == Namespace::MathMl
                     ? context.ns
                     : Namespace::Html;
  // Step: create the context element (never attached anywhere).
  ElementFlags flags;
  flags.is_template = ns == Namespace::Html && id == TagId::Template;
  QualName qn{ns, {}, ns == Namespace::Html ? std::string_view(lower_buf_) : context.local_name, name};
  NodeHandle node = sink_.create_element(qn, {}, flags);
  context_ = OpenElement{};
  context_.node = node;
  context_.name = name;
  context_.ns = ns;
  if (ns == Namespace::Svg &&
      (id == TagId::ForeignObject || id == TagId::Desc || id == TagId::Title))
    context_.flags |= kHtmlIntegrationPoint;
  if (ns == Namespace::MathMl && (id == TagId::Mi || id == TagId::Mo || id == TagId::Mn ||
                                  id == TagId::Ms || id == TagId::Mtext))
    context_.flags |= kMathmlTextIntegrationPoint;

  // Step: the tokenizer's start state follows the context element.
  TokenizerState state = TokenizerState::Data;
  if (ns == Namespace::Html) {
    switch (id) {
      case TagId::Title:
      case TagId::Textarea:
        state = TokenizerState::Rcdata;
        break;
      case TagId::Style:
      case TagId::Xmp:
      case TagId::Iframe:
      case TagId::Noembed:
      case TagId::Noframes:
        state = TokenizerState::Rawtext;
        break;
      case TagId::Script:
        state = TokenizerState::ScriptData;
        break;
      case TagId::Noscript:
        if (options_.scripting && context.scripting_in_context) state = TokenizerState::Rawtext;
        break;
      case TagId::Plaintext:
        state = TokenizerState::Plaintext;
        break;
      default:
        break;
    }
  }

  // Step: the root html element, appended to the sink's document, becomes
  // the only entry of the stack of open elements.
  NodeHandle root = create_html_element("html", name_id(TagId::Html), {});
  sink_.append(sink_.document(), root);
  push_open(root, name_id(TagId::Html), Namespace::Html, 0);

  // Step: a template context seeds the stack of template insertion modes.
  if (ns == Namespace::Html && id == TagId::Template)
    template_modes_.push_back(InsertionMode::InTemplate);

  // Step: reset the insertion mode appropriately. There is no form element
  // pointer: the context element has no ancestors.
  reset_insertion_mode();
  return state;
}

// ---------------------------------------------------------------------------
// Creating and inserting nodes

// "Appropriate place for inserting a node".
TreeBuilder::Place TreeBuilder::place_for(const OpenElement* override_target) {
  const OpenElement& target = override_target ? *override_target : open_.top();
  Place p;
  if (foster_parenting_ && target.ns == Namespace::Html) {
    TagId t = known_tag(target.name);
    if (t == TagId::Table || t == TagId::Tbody || t == TagId::Tfoot || t == TagId::Thead ||
        t == TagId::Tr) {
      std::int64_t last_template = open_.top_index_of(name_id(TagId::Template));
      std::int64_t last_table = open_.top_index_of(name_id(TagId::Table));
      if (last_template >= 0 && (last_table < 0 || last_template > last_table)) {
        p.parent = sink_.template_contents(open_[static_cast<std::size_t>(last_template)].node);
        return p;
      }
      if (last_table < 0) {
        p.parent = open_[0].node;
        return p;
      }
      p.foster = true;
      p.table = open_[static_cast<std::size_t>(last_table)].node;
      p.prev = open_[static_cast<std::size_t>(last_table) - 1].node;
      return p;
    }
  }
  if (target.is_html(TagId::Template))
    p.parent = sink_.template_contents(target.node);
  else
    p.parent = target.node;
  return p;
}

void TreeBuilder::insert_node_at(const Place& p, NodeHandle child) {
  if (p.foster)
    sink_.append_based_on_parent_node(p.table, p.prev, child);
  else
    sink_.append(p.parent, child);
}

void TreeBuilder::insert_text_fostered(std::string_view text) {
  Place p = place_for(nullptr);
  if (p.foster)
    sink_.append_text_based_on_parent_node(p.table, p.prev, text);
  else
    sink_.append_text(p.parent, text);
}

void TreeBuilder::insert_comment(std::string_view text) {
  NodeHandle c = sink_.create_comment(text);
  insert_node_at(place_for(nullptr), c);
}

void TreeBuilder::insert_comment_in(NodeHandle parent, std::string_view text) {
  NodeHandle c = sink_.create_comment(text);
  sink_.append(parent, c);
}

void TreeBuilder::grow_plain_buffer(std::size_t n) {
  ParsedAttribute plain;
  plain.name.ns = Namespace::None;
  plain_buf_.resize(std::max(n, 2 * plain_buf_.size()), plain);
}

NodeHandle TreeBuilder::create_html_element(std::string_view local, NameId name,
                                            std::span<const TokenAttribute> attrs) {
  ElementFlags flags;
  flags.is_template = name == name_id(TagId::Template);
  return sink_.create_element(QualName{Namespace::Html, {}, local, name}, plain_attributes(attrs),
                              flags);
}

NodeHandle TreeBuilder::insert_void_html_element(std::string_view local, NameId name,
                                                std::span<const TokenAttribute> attrs) {
  NodeHandle node = create_html_element(local, name, attrs);
  // Without foster parenting the appropriate place is the current node (a
  // template's contents for a template).
  if (!foster_parenting_) {
    const OpenElement& target = open_.top();
    sink_.append(target.is_html(TagId::Template) ? sink_.template_contents(target.node)
                                                 : target.node,
                 node);
  } else {
    insert_node_at(place_for(nullptr), node);
  }
  return node;
}

void TreeBuilder::pop_until_html(TagId id) { pop_until_html_name(name_id(id)); }

void TreeBuilder::pop_until_html_name(NameId name) {
  while (!open_.empty()) {
    bool match = open_.top().ns == Namespace::Html && open_.top().name == name;
    pop_current();
    if (match) break;
  }
}

void TreeBuilder::remove_open_at(std::size_t index) {
  OpenElement e = open_.remove_at(index);
  if (e.flags & kInFormattingList) formatting_.mark_off_stack(e.node);
}

// "Generate implied end tags".
void TreeBuilder::generate_implied_end_tags(NameId except) {
  while (!open_.empty()) {
    const OpenElement& e = open_.top();
    if (e.ns != Namespace::Html || e.name == except) return;
    switch (known_tag(e.name)) {
      case TagId::Dd:
      case TagId::Dt:
      case TagId::Li:
      case TagId::Optgroup:
      case TagId::Option:
      case TagId::P:
      case TagId::Rb:
      case TagId::Rp:
      case TagId::Rt:
      case TagId::Rtc:
        pop_current();
        break;
      default:
        return;
    }
  }
}

// "Generate all implied end tags thoroughly".
void TreeBuilder::generate_implied_end_tags_thoroughly() {
  while (!open_.empty()) {
    const OpenElement& e = open_.top();
    if (e.ns != Namespace::Html) return;
    switch (known_tag(e.name)) {
      case TagId::Caption:
      case TagId::Colgroup:
      case TagId::Dd:
      case TagId::Dt:
      case TagId::Li:
      case TagId::Optgroup:
      case TagId::Option:
      case TagId::P:
      case TagId::Rb:
      case TagId::Rp:
      case TagId::Rt:
      case TagId::Rtc:
      case TagId::Tbody:
      case TagId::Td:
      case TagId::Tfoot:
      case TagId::Th:
      case TagId::Thead:
      case TagId::Tr:
        pop_current();
        break;
      default:
        return;
    }
  }
}

// "Close a p element".
void TreeBuilder::close_p_element() {
  generate_implied_end_tags(name_id(TagId::P));
  if (!current().is_html(TagId::P)) parse_error("unexpected open element when closing p");
  pop_until_html(TagId::P);
}

// "Reconstruct the active formatting elements", once steps 1-3 found work
// (the list's last entry is an element that is not open).
void TreeBuilder::reconstruct_formatting_elements_from_list() {
  std::size_t n = formatting_.size();
  // Step 4-6. Rewind to the entry after the last marker or open element.
  std::size_t i = n - 1;
  while (i > 0) {
    const FormattingEntry& e = formatting_[i - 1];
    if (e.is_marker || e.on_stack) break;
    --i;
  }
  // Step 7-10. Create: an element for each entry's token, inserted and
  // pushed, replacing the entry's element.
  for (; i < n; ++i) {
    const FormattingEntry& e = formatting_[i];
    const SavedTag& saved = formatting_.saved(e);
    NodeHandle node = create_html_element(saved.name, e.name, saved.attrs());
    insert_node_at(place_for(nullptr), node);
    push_open(node, e.name, Namespace::Html, kInFormattingList);
    FormattingEntry& m = formatting_.at(i);
    m.node = node;
    m.on_stack = true;
  }
}

void TreeBuilder::push_formatting_element(NodeHandle node, NameId name, std::string_view local,
                                          std::span<const TokenAttribute> attrs,
                                          bool text_lasts) {
  open_.top().flags |= kInFormattingList;
  NodeHandle dropped = 0;
  formatting_.push_element(node, name, local, attrs, &dropped, text_lasts);
}

// "Reset the insertion mode appropriately".
void TreeBuilder::reset_insertion_mode() {
  for (std::size_t i = open_.size(); i-- > 0;) {
    // Step 3: the bottom entry stands for the context element in the
    // fragment case.
    bool last = i == 0;
    const OpenElement& node = last && fragment_ ? context_ : open_[i];
    if (node.ns != Namespace::Html) {
      if (last) break;
      continue;
    }
    switch (known_tag(node.name)) {
      case TagId::Td:
      case TagId::Th:
        if (!last) {
          mode_ = InsertionMode::InCell;
          return;
        }
        break;
      case TagId::Tr:
        mode_ = InsertionMode::InRow;
        return;
      case TagId::Tbody:
      case TagId::Thead:
      case TagId::Tfoot:
        mode_ = InsertionMode::InTableBody;
        return;
      case TagId::Caption:
        mode_ = InsertionMode::InCaption;
        return;
      case TagId::Colgroup:
        mode_ = InsertionMode::InColumnGroup;
        return;
      case TagId::Table:
        mode_ = InsertionMode::InTable;
        return;
      case TagId::Template:
        mode_ = template_modes_.empty() ? InsertionMode::InBody : template_modes_.back();
        return;
      case TagId::Head:
        if (!last) {
          mode_ = InsertionMode::InHead;
          return;
        }
        break;
      case TagId::Body:
        mode_ = InsertionMode::InBody;
        return;
      case TagId::Frameset:
        mode_ = InsertionMode::InFrameset;
        return;
      case TagId::Html:
        mode_ = head_ ? InsertionMode::AfterHead : InsertionMode::BeforeHead;
        return;
      default:
        break;
    }
    if (last) break;
  }
  mode_ = InsertionMode::InBody;
}

// The "special" category.
bool TreeBuilder::is_special(const OpenElement& e) const {
  return is_special_element(e.name, e.ns);
}

void TreeBuilder::insert_characters_in_body(std::string_view text) {
  reconstruct_active_formatting_elements();
  insert_text(text);
  if (frameset_ok_) {
    for (char c : text) {
      if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') {
        frameset_ok_ = false;
        break;
      }
    }
  }
}

// The generic raw text and RCDATA element parsing algorithms.
void TreeBuilder::start_raw_text(const Tag& tag, TokenizerState state) {
  insert_html_element(tag);
  switch_tokenizer(state);
  original_mode_ = mode_;
  mode_ = InsertionMode::Text;
}

}  // namespace nc::parser
