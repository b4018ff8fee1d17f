// The WHATWG HTML tree builder ("tree construction").
//
// It consumes tokens from the tokenizer (as its TokenSink) and builds through
// a TreeSink; it keeps no tree of its own, only the parser state the standard
// describes: the insertion mode, the stack of open elements, the list of
// active formatting elements, the stack of template insertion modes, the head
// and form element pointers and a few flags.
//
// Insertion modes live in one source file per family:
//   tree_builder.cpp          dispatch and the shared algorithms
//   tree_builder_initial.cpp  initial, before html, before head, in head,
//                             in head noscript, after head, text
//   tree_builder_body.cpp     in body, the adoption agency algorithm
//   tree_builder_table.cpp    in table, in table text, in caption, in column
//                             group, in table body, in row, in cell
//   tree_builder_select_template.cpp  in template (select content is parsed
//                             by the in-body rules)
//   tree_builder_after.cpp    after body, in frameset, after frameset,
//                             after after body, after after frameset
//   tree_builder_foreign.cpp  foreign content and the SVG/MathML adjustments
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "parser/formatting_list.h"
#include "parser/html_parser.h"
#include "parser/open_elements.h"
#include "parser/tag_names.h"
#include "parser/token.h"
#include "parser/tree_sink.h"

namespace nc::parser {

enum class InsertionMode : std::uint8_t {
  Initial,
  BeforeHtml,
  BeforeHead,
  InHead,
  InHeadNoscript,
  AfterHead,
  InBody,
  Text,
  InTable,
  InTableText,
  InCaption,
  InColumnGroup,
  InTableBody,
  InRow,
  InCell,
  InTemplate,
  AfterBody,
  InFrameset,
  AfterFrameset,
  AfterAfterBody,
  AfterAfterFrameset,
};

struct TreeBuilderOptions {
  bool scripting = true;
  bool iframe_srcdoc = false;
  // A tentative encoding to check each meta element against; building
  // stops once a meta element asks for another one.
  EncodingWatch* encoding_watch = nullptr;
};

class TreeBuilder final : public TokenSink {
 public:
  TreeBuilder(TreeSink& sink, const TreeBuilderOptions& options);

  // The fragment parsing algorithm's set-up: creates the context element and
  // the html root, seeds the template mode stack and resets the insertion
  // mode. Returns the tokenizer's start state for the context.
  TokenizerState start_fragment(const FragmentContext& context);

  TokenSinkResult process_token(const Token& token) override;
  bool adjusted_current_node_is_foreign() const override;

 private:
  // The tree builder's view of a tag token: the name interned once.
  struct Tag {
    NameId name = 0;      // kNoName for an end tag naming no element seen
    TagId id = TagId::Unknown;
    std::string_view local;  // lowercase
    std::span<const TokenAttribute> attributes;
    bool self_closing = false;
    bool text_lasts = false;  // as in TagToken
  };
  struct Tok {
    TokenType type = TokenType::Eof;
    Tag tag;
    std::string_view text;  // Characters, Comment
    const DoctypeToken* doctype = nullptr;
  };
  // What a handler asks of the dispatch loop.
  enum class Step : std::uint8_t { Done, Reprocess };
  // Where a node goes: appended to parent, or foster-parented next to table
  // (append_based_on_parent_node with prev as fallback parent).
  struct Place {
    NodeHandle parent = 0;
    bool foster = false;
    NodeHandle table = 0;
    NodeHandle prev = 0;
  };

  static constexpr NameId kNoName = 0xffffffffu;

  // tree_builder.cpp: dispatch.
  [[gnu::noinline]] TokenSinkResult process_token_generally(const Token& token);
  [[gnu::noinline]] TokenSinkResult process_token_elsewhere(const Token& token);
  [[gnu::noinline]] TokenSinkResult tag_in_body(const TagToken& tag);
  [[gnu::noinline]] TokenSinkResult tag_in_body_generally(const TagToken& tag, NameId name);
  [[gnu::noinline]] void insert_text_in_text_mode(std::string_view text);
  [[gnu::noinline]] void end_tag_in_text_mode();
  // The commonest tags in body (an HTML current node, no foster parenting),
  // each with the in-body rule's own steps and none of the general
  // dispatch; General, with nothing done, for a tag that needs more, else
  // the tokenizer state to switch to (or Done).
  enum class FastStart : std::uint8_t { General, Done, ScriptData, Rawtext, Rcdata };
  FastStart start_tag_in_body_fast(const TagToken& token, NameId name);
  // The rarer known names among them (name < kTagIdCount).
  [[gnu::noinline]] FastStart start_tag_in_body_less_common(const TagToken& token, NameId name);
  void start_plain_raw_text(const TagToken& token, NameId name);
  FastStart tag_in_head_fast(const TagToken& tag);
  FastStart tag_after_head_fast(const TagToken& tag);
  // Again: done in this mode, and the token is the new mode's.
  enum class TableFast : std::uint8_t { General, Done, Again };
  TableFast table_tag_fast(const TagToken& tag);
  void append_table_text(std::string_view text);
  NodeHandle insert_plain_element(const TagToken& token, NameId name);
  bool end_tag_closes_current(NameId name);
  Step dispatch_html(Tok& t);
  bool use_html_rules(const Tok& t) const;
  void make_tag(const TagToken& token, Tag& out) {
    fill_tag(token, token.is_end ? find_name(token.name) : intern(token.name), out);
  }
  void fill_tag(const TagToken& token, NameId name, Tag& out) {
    out.local = token.name;
    out.name = name;
    out.id = known_tag(name);
    out.attributes = token.attributes;
    out.self_closing = token.self_closing;
    out.text_lasts = token.text_lasts;
  }
  Tag synthetic_tag(TagId id) const;
  NameId intern(std::string_view lowercase_name) {
    const TagId id = lookup_tag(lowercase_name);
    return id != TagId::Unknown ? name_id(id) : intern_other(lowercase_name);
  }
  NameId find_name(std::string_view lowercase_name) const {
    const TagId id = lookup_tag(lowercase_name);
    return id != TagId::Unknown ? name_id(id) : find_other(lowercase_name);
  }
  NameId intern_other(std::string_view lowercase_name);
  NameId find_other(std::string_view lowercase_name) const;

  // Shared algorithms.
  const OpenElement& current() const { return open_.top(); }
  const OpenElement* adjusted_current() const;
  Place place_for(const OpenElement* override_target);
  void insert_node_at(const Place& p, NodeHandle child);
  void insert_text(std::string_view text) {
    if (text.empty()) return;
    if (!foster_parenting_) {
      const OpenElement& target = open_.top();
      sink_.append_text(target.is_html(TagId::Template) ? sink_.template_contents(target.node)
                                                        : target.node,
                        text);
      return;
    }
    insert_text_fostered(text);
  }
  void insert_text_fostered(std::string_view text);
  void insert_comment(std::string_view text);
  void insert_comment_in(NodeHandle parent, std::string_view text);
  [[gnu::always_inline]] std::span<const ParsedAttribute> plain_attributes(
      std::span<const TokenAttribute> attrs) {
    const std::size_t n = attrs.size();
    if (plain_buf_.size() < n) grow_plain_buffer(n);
    // Names and values only: the rest of each entry is already that of a
    // plain attribute.
    ParsedAttribute* out = plain_buf_.data();
    for (std::size_t i = 0; i < n; ++i) {
      out[i].name.local = attrs[i].name;
      out[i].value = attrs[i].value;
    }
    return {out, n};
  }
  void grow_plain_buffer(std::size_t n);
  NodeHandle create_html_element(std::string_view local, NameId name,
                                 std::span<const TokenAttribute> attrs);
  // Inserting an element that is popped again at once (a void element):
  // the same tree and stack as insert_html_element followed by pop_current.
  NodeHandle insert_void_html_element(const Tag& tag) {
    return insert_void_html_element(tag.local, tag.name, tag.attributes);
  }
  NodeHandle insert_void_html_element(std::string_view local, NameId name,
                                      std::span<const TokenAttribute> attrs);
  NodeHandle insert_html_element(const Tag& tag) {
    return insert_html_element(tag.local, tag.name, tag.attributes);
  }
  NodeHandle insert_html_element(std::string_view local, NameId name,
                                 std::span<const TokenAttribute> attrs) {
    NodeHandle node = insert_void_html_element(local, name, attrs);
    push_open(node, name, Namespace::Html, 0);
    return node;
  }
  NodeHandle insert_foreign_element(const Tag& tag, Namespace ns);
  void push_open(NodeHandle node, NameId name, Namespace ns, std::uint8_t flags) {
    open_.push(node, name, ns, flags);
  }
  [[gnu::always_inline]] void pop_current() {
    OpenElement e = open_.pop();
    if (e.flags & kInFormattingList) formatting_.mark_off_stack(e.node);
    if (e.is_html(TagId::Option)) sink_.option_popped(e.node);
  }
  void pop_until_html(TagId id);
  void pop_until_html_name(NameId name);
  void remove_open_at(std::size_t index);
  void generate_implied_end_tags(NameId except = kNoName);
  void generate_implied_end_tags_thoroughly();
  void close_p_element();
  void reconstruct_active_formatting_elements() {
    if (formatting_.needs_reconstruction()) reconstruct_formatting_elements_from_list();
  }
  void reconstruct_formatting_elements_from_list();
  void push_formatting_element(NodeHandle node, const Tag& tag) {
    push_formatting_element(node, tag.name, tag.local, tag.attributes, tag.text_lasts);
  }
  void push_formatting_element(NodeHandle node, NameId name, std::string_view local,
                               std::span<const TokenAttribute> attrs, bool text_lasts);
  void reset_insertion_mode();
  [[gnu::noinline]] void insert_characters_in_body(std::string_view text);
  void stop_parsing() { stopped_ = true; }
  void parse_error(std::string_view message) { sink_.parse_error(message); }
  void switch_tokenizer(TokenizerState s) { switch_to_ = s; }
  void start_raw_text(const Tag& tag, TokenizerState state);  // generic RCDATA / raw text
  bool is_special(const OpenElement& e) const;

  // tree_builder_initial.cpp
  Step in_initial(Tok& t);
  Step in_before_html(Tok& t);
  Step in_before_head(Tok& t);
  Step in_head(Tok& t);
  Step start_tag_in_head(Tok& t);
  Step end_tag_in_head(Tok& t);
  Step in_head_noscript(Tok& t);
  Step in_after_head(Tok& t);
  Step in_text(Tok& t);
  QuirksMode quirks_from_doctype(const DoctypeToken& d) const;

  // tree_builder_body.cpp
  Step in_body(Tok& t);
  Step start_tag_in_body(Tok& t);
  Step end_tag_in_body(Tok& t);
  Step eof_in_body(Tok& t);
  void any_other_end_tag_in_body(const Tag& tag);
  void close_list_item(TagId id);
  void close_for_heading();
  void close_select();
  // Returns false when the token is to be handled as "any other end tag".
  bool adoption_agency(const Tag& tag);

  // tree_builder_table.cpp
  Step in_table(Tok& t);
  Step start_tag_in_table(Tok& t);
  Step end_tag_in_table(Tok& t);
  Step in_table_anything_else(Tok& t);
  Step in_table_text(Tok& t);
  Step in_caption(Tok& t);
  Step in_column_group(Tok& t);
  Step in_table_body(Tok& t);
  Step in_row(Tok& t);
  Step in_cell(Tok& t);
  void clear_stack_back_to_table_context();
  void clear_stack_back_to_table_body_context();
  void clear_stack_back_to_table_row_context();
  void close_the_cell();
  void flush_table_text();

  // tree_builder_select_template.cpp
  Step in_template(Tok& t);
  void insert_template(const Tag& tag);
  void end_tag_template();

  // tree_builder_after.cpp
  Step in_after_body(Tok& t);
  Step in_frameset(Tok& t);
  Step in_after_frameset(Tok& t);
  Step in_after_after_body(Tok& t);
  Step in_after_after_frameset(Tok& t);

  // tree_builder_foreign.cpp
  Step in_foreign_content(Tok& t);
  std::span<const ParsedAttribute> foreign_attributes(std::span<const TokenAttribute> attrs,
                                                      Namespace ns);

  TreeSink& sink_;
  TreeBuilderOptions options_;
  InsertionMode mode_ = InsertionMode::Initial;
  InsertionMode original_mode_ = InsertionMode::Initial;
  OpenElements open_;
  FormattingList formatting_;
  std::vector<InsertionMode> template_modes_;
  std::optional<NodeHandle> head_;
  std::optional<NodeHandle> form_;
  bool frameset_ok_ = true;
  bool foster_parenting_ = false;
  // Set by pre, listing and textarea: a newline right after the start tag is dropped.
  bool skip_next_lf_ = false;
  bool stopped_ = false;
  QuirksMode quirks_ = QuirksMode::NoQuirks;
  std::optional<TokenizerState> switch_to_;

  // The fragment case.
  bool fragment_ = false;
  OpenElement context_;

  // In table text: the pending character tokens.
  std::string pending_text_;
  bool pending_has_non_space_ = false;

  // Names outside the TagId list, interned for this parse.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, NameId, NameHash, std::equal_to<>> names_;
  NameId next_name_ = kTagIdCount;

  // Reused buffers. plain_buf_'s entries keep the namespace, prefix and
  // name id of a plain attribute; only names and values are written.
  std::vector<ParsedAttribute> attr_buf_;
  std::vector<ParsedAttribute> plain_buf_;
  std::string lower_buf_;
};

}  // namespace nc::parser
