// Tree construction: the dispatcher and the algorithms shared by the
// insertion modes (the appropriate place for inserting a node, creating and
// inserting elements, the stack of open elements' helpers, reconstructing the
// active formatting elements, resetting the insertion mode).
#include "parser/tree_builder.h"

namespace nc::parser {

TreeBuilder::TreeBuilder(TreeSink& sink, const TreeBuilderOptions& options)
    : sink_(sink), options_(options) {
  attr_buf_.reserve(16);
  pending_text_.reserve(256);
}

// ---------------------------------------------------------------------------
// Names

NameId TreeBuilder::intern(std::string_view name) {
  TagId id = lookup_tag(name);
  if (id != TagId::Unknown) return name_id(id);
  auto it = names_.find(name);
  if (it != names_.end()) return it->second;
  NameId n = next_name_++;
  names_.emplace(std::string(name), n);
  return n;
}

NameId TreeBuilder::find_name(std::string_view name) const {
  TagId id = lookup_tag(name);
  if (id != TagId::Unknown) return name_id(id);
  auto it = names_.find(name);
  return it != names_.end() ? it->second : kNoName;
}

void TreeBuilder::make_tag(const TagToken& token, Tag& t) {
  t.local = token.name;
  t.name = token.is_end ? find_name(token.name) : intern(token.name);
  t.id = t.name == kNoName ? TagId::Unknown : known_tag(t.name);
  t.attributes = token.attributes;
  t.self_closing = token.self_closing;
  t.text_lasts = token.text_lasts;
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

TokenSinkResult TreeBuilder::process_token(const Token& token) {
  if (stopped_) return TokenSinkResult::go_on();
  // Most tokens of a page are tags and text "in body" under an HTML current
  // node: they go to the in-body rules directly. The general path below
  // would come to the same rules after checks that cannot apply to them (a
  // tag ends any skipping of a leading newline; HTML rules hold; the text
  // is not empty and no newline is to be skipped).
  const bool body_html = mode_ == InsertionMode::InBody && !open_.empty() &&
                         adjusted_current()->ns == Namespace::Html;
  if (body_html && token.type == TokenType::Characters && !skip_next_lf_ && !token.text.empty()) {
    insert_characters_in_body(token.text);
    return TokenSinkResult::go_on();
  }
  if (body_html && (token.type == TokenType::StartTag || token.type == TokenType::EndTag)) {
    Tok t;
    t.type = token.type;
    make_tag(*token.tag, t.tag);
    skip_next_lf_ = false;
    switch_to_.reset();
    Step s = t.type == TokenType::StartTag ? start_tag_in_body(t) : end_tag_in_body(t);
    while (s == Step::Reprocess && !stopped_) s = dispatch_html(t);
    if (switch_to_) return TokenSinkResult::switch_to(*switch_to_);
    return TokenSinkResult::go_on();
  }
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

void TreeBuilder::insert_text(std::string_view text) {
  if (text.empty()) return;
  if (!foster_parenting_) {
    const OpenElement& target = open_.top();
    sink_.append_text(target.is_html(TagId::Template) ? sink_.template_contents(target.node)
                                                      : target.node,
                      text);
    return;
  }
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

std::span<const ParsedAttribute> TreeBuilder::plain_attributes(
    std::span<const TokenAttribute> attrs) {
  attr_buf_.resize(attrs.size());
  for (std::size_t i = 0; i < attrs.size(); ++i) {
    // Field by field: a whole QualName built on the stack and copied in
    // makes the processor wait for its partial stores to land.
    ParsedAttribute& p = attr_buf_[i];
    p.name.ns = Namespace::None;
    p.name.prefix = {};
    p.name.local = attrs[i].name;
    p.name.name_id = QualName::kNoNameId;
    p.value = attrs[i].value;
  }
  return attr_buf_;
}

NodeHandle TreeBuilder::create_html_element(std::string_view local, NameId name,
                                            std::span<const TokenAttribute> attrs) {
  ElementFlags flags;
  flags.is_template = known_tag(name) == TagId::Template;
  return sink_.create_element(QualName{Namespace::Html, {}, local, name}, plain_attributes(attrs),
                              flags);
}

NodeHandle TreeBuilder::insert_html_element(const Tag& tag) {
  NodeHandle node = create_html_element(tag.local, tag.name, tag.attributes);
  insert_node_at(place_for(nullptr), node);
  push_open(node, tag.name, Namespace::Html, 0);
  return node;
}

NodeHandle TreeBuilder::insert_void_html_element(const Tag& tag) {
  NodeHandle node = create_html_element(tag.local, tag.name, tag.attributes);
  insert_node_at(place_for(nullptr), node);
  return node;
}

void TreeBuilder::push_open(NodeHandle node, NameId name, Namespace ns, std::uint8_t flags) {
  open_.push(node, name, ns, flags);
}

void TreeBuilder::pop_current() {
  OpenElement e = open_.pop();
  if (e.flags & kInFormattingList) formatting_.mark_off_stack(e.node);
  if (e.is_html(TagId::Option)) sink_.option_popped(e.node);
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

// "Reconstruct the active formatting elements".
void TreeBuilder::reconstruct_active_formatting_elements() {
  // Step 1-3. Nothing to do when the list is empty or its last entry is a
  // marker or an element still on the stack of open elements.
  std::size_t n = formatting_.size();
  if (n == 0) return;
  const FormattingEntry& last = formatting_[n - 1];
  if (last.is_marker || last.on_stack) return;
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

void TreeBuilder::push_formatting_element(NodeHandle node, const Tag& tag) {
  open_.top().flags |= kInFormattingList;
  NodeHandle dropped = 0;
  formatting_.push_element(node, tag.name, tag.local, tag.attributes, &dropped, tag.text_lasts);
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
