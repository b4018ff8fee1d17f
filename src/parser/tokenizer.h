// The WHATWG HTML tokenizer ("tokenization").
//
// The input arrives as UTF-8 in one piece and is tokenized in one run. The
// state machine reads bytes of the preprocessed input (see input.h): every
// character the standard treats specially is ASCII, so runs of other bytes
// pass through untouched and are emitted as views into the input wherever
// no character reference or replacement intervenes.
//
// Tokens reuse the tokenizer's buffers: the tag name, the attribute slots
// (kept alive with their capacity from tag to tag), the comment and DOCTYPE
// fields and the character buffer. A Token is valid only for the duration of
// the process_token call that receives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "parser/named_entities.h"
#include "parser/token.h"

namespace nc::parser {

struct TokenizerOptions {
  TokenizerState initial_state = TokenizerState::Data;
  // For the appropriate-end-tag test when starting in RCDATA, RAWTEXT or
  // script data; empty means no start tag has been emitted.
  std::string_view last_start_tag;
  bool drop_bom = true;  // drop one leading U+FEFF
  // The caller vouches that the input is well-formed UTF-8 without CR, so
  // the input scan is skipped.
  bool input_is_clean = false;
};

class Tokenizer {
 public:
  // utf8_input must stay alive until run() returns.
  Tokenizer(std::string_view utf8_input, TokenSink& sink, const TokenizerOptions& options = {});
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  // Tokenizes the whole input, calling sink.process_token for each token and
  // for the Eof token last, and honouring a state switch the sink returns.
  void run();

 private:
  // Every state of the standard's tokenizer; defined in tokenizer.cpp.
  enum class State : std::uint8_t;
  // Characters not yet handed to the sink: none, a view into the input
  // [pending_begin_, pending_end_), or the contents of text_.
  enum class Pending : std::uint8_t { None, View, Buffer };

  static State internal_state(TokenizerState s);

  // Transition helpers named after the standard's phrases. "Reconsume in S"
  // is switch_to(S) without consuming (p_ stays on the character).
  void switch_to(State s) { state_ = s; }
  bool at_eof() const { return p_ == end_; }
  void error(std::string_view code) { sink_.tokenizer_error(code); }

  // Emitting tokens.
  void emit_token(const Token& token);
  void emit_chars(const char* begin, const char* end);  // characters of the input
  void emit_text(std::string_view text);                // characters made up here
  void emit_code_point(char32_t c);
  void emit_replacement_for_null();
  void flush_chars();
  void emit_null_character();
  void emit_current_tag();
  void emit_comment();
  void emit_doctype();
  void emit_eof();

  // The data state, run on while it stays the state, and the common shapes
  // of tags read in one pass.
  // Kept out of line: folded into its caller by the link-time inliner, it
  // leaves plain_tag out of line instead, the hotter call of the two.
  [[gnu::noinline]] void data_state();
  // not_plain marks the bytes of [text, text + 16) that end a plain name,
  // when the data state has them at hand (else 0).
  bool plain_tag(const char* text, const char* lt, unsigned not_plain);
  bool plain_text_end_tag(const char* lt);
  void resume_in_value(const char* text, const char* lt, std::string_view name, std::size_t n, const char* p,
                       State s);
  bool plain_comment(const char* text, const char* lt);
  void emit_after_text(const char* text, const char* lt, const Token& token);
  // The tag open, end tag open, tag name and before attribute name states.
  void tag_open_state();
  void end_tag_open_state();
  void tag_name_state();
  void before_attribute_name_state();

  // Tag and attribute building.
  void create_tag(bool is_end);
  void start_attribute();
  void finish_attribute_name();
  void discard_dropped_attribute();
  bool attribute_name_seen(std::size_t index);
  void rebuild_attribute_index(std::size_t capacity);
  // Building the current attribute's name and value: a range of the input
  // extends a view while the pieces are adjacent in it; anything else moves
  // the text to the slot's own buffer.
  void attr_name_append_lower(const char* begin, const char* end);
  void attr_name_append(std::string_view s);
  void attr_value_append(const char* begin, const char* end);
  void attr_value_append(std::string_view s);
  void attr_value_append_code_point(char32_t c);
  // Adds [begin, end) to the tag name, lowercased; appends s as it is.
  void tag_name_append_lower(const char* begin, const char* end);
  void tag_name_append(std::string_view s);
  bool is_appropriate_end_tag() const;
  // The RCDATA, RAWTEXT, script data and script data escaped end tag name
  // states, which differ only in the state they fall back to.
  void text_end_tag_name(State text_state);
  void create_doctype();

  // Character references (tokenizer_char_refs.cpp): the character
  // reference state and the states it leads to, run to completion from the
  // character after '&'. The result goes to the current attribute's value
  // when in_attribute, else it is emitted.
  void consume_character_reference(bool in_attribute);
  void flush_consumed(bool in_attribute, const char* begin, const char* end);
  void flush_code_point(bool in_attribute, char32_t c);
  static const NamedEntity* longest_named_match(const char* p, const char* end);

  TokenSink& sink_;
  std::string storage_;  // the cleaned input when the caller's needed cleaning
  const char* p_ = nullptr;
  const char* end_ = nullptr;
  State state_;

  // The tag token being built. Slots past attr_count_ are spare, kept for
  // their string capacity.
  TagToken tag_;
  // Holds the tag name once it is more than one lowercase run of the input.
  std::string tag_name_buf_;
  bool tag_name_in_buf_ = false;
  std::vector<TokenAttribute> attrs_;
  // Per attribute slot: the buffers behind a name or value that is not a
  // view of the input, with whether the view currently points into them.
  struct AttributeText {
    std::string name, value;
    bool name_owned = false, value_owned = false;
  };
  std::vector<AttributeText> attr_text_;
  // Some attribute of the current tag has been moved to its buffer.
  bool attr_text_owned_ = false;
  // The buffer behind an attribute's name or value, holding `current` from
  // the first change that is more than an extension of its run of the input.
  std::string& owned_text(std::string_view current, std::string& buffer, bool& owned) {
    if (!owned) {
      buffer.assign(current);
      owned = true;
      attr_text_owned_ = true;
    }
    return buffer;
  }
  std::size_t attr_count_ = 0;
  bool attr_dropped_ = false;  // the current attribute repeats an earlier name
  // Past a few attributes the duplicate test uses this open-addressing set
  // of attribute indexes plus one (0 marks a free slot).
  std::vector<std::uint32_t> attr_index_;
  bool attr_index_active_ = false;
  std::size_t attr_index_entries_ = 0;
  std::string last_start_tag_;

  // Positions in the input: the '<' that opened the construct being matched
  // (what "emit '<', '/' and the temporary buffer" emits), and the start of
  // the script data double escape start/end temporary buffer.
  const char* lt_ = nullptr;
  const char* temp_start_ = nullptr;

  std::string comment_;
  DoctypeToken doctype_;

  Pending pending_ = Pending::None;
  // The sink asked for no more tokens.
  bool stop_ = false;
  const char* pending_begin_ = nullptr;
  const char* pending_end_ = nullptr;
  std::string text_;
};

}  // namespace nc::parser
