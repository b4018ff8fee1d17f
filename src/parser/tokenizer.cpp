#include "parser/tokenizer.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "parser/input.h"
#include "parser/tokenizer_internal.h"

namespace nc::parser {

using namespace tok;

// One line per state of the standard's tokenizer, in the standard's order.
// The character reference states are run as one routine
// (consume_character_reference) because the input is always whole.
enum class Tokenizer::State : std::uint8_t {
  Data,
  Rcdata,
  Rawtext,
  ScriptData,
  Plaintext,
  TagOpen,
  EndTagOpen,
  TagName,
  RcdataLessThanSign,
  RcdataEndTagOpen,
  RcdataEndTagName,
  RawtextLessThanSign,
  RawtextEndTagOpen,
  RawtextEndTagName,
  ScriptDataLessThanSign,
  ScriptDataEndTagOpen,
  ScriptDataEndTagName,
  ScriptDataEscapeStart,
  ScriptDataEscapeStartDash,
  ScriptDataEscaped,
  ScriptDataEscapedDash,
  ScriptDataEscapedDashDash,
  ScriptDataEscapedLessThanSign,
  ScriptDataEscapedEndTagOpen,
  ScriptDataEscapedEndTagName,
  ScriptDataDoubleEscapeStart,
  ScriptDataDoubleEscaped,
  ScriptDataDoubleEscapedDash,
  ScriptDataDoubleEscapedDashDash,
  ScriptDataDoubleEscapedLessThanSign,
  ScriptDataDoubleEscapeEnd,
  BeforeAttributeName,
  AttributeName,
  AfterAttributeName,
  BeforeAttributeValue,
  AttributeValueDoubleQuoted,
  AttributeValueSingleQuoted,
  AttributeValueUnquoted,
  AfterAttributeValueQuoted,
  SelfClosingStartTag,
  BogusComment,
  MarkupDeclarationOpen,
  CommentStart,
  CommentStartDash,
  Comment,
  CommentLessThanSign,
  CommentLessThanSignBang,
  CommentLessThanSignBangDash,
  CommentLessThanSignBangDashDash,
  CommentEndDash,
  CommentEnd,
  CommentEndBang,
  Doctype,
  BeforeDoctypeName,
  DoctypeName,
  AfterDoctypeName,
  AfterDoctypePublicKeyword,
  BeforeDoctypePublicIdentifier,
  DoctypePublicIdentifierDoubleQuoted,
  DoctypePublicIdentifierSingleQuoted,
  AfterDoctypePublicIdentifier,
  BetweenDoctypePublicAndSystemIdentifiers,
  AfterDoctypeSystemKeyword,
  BeforeDoctypeSystemIdentifier,
  DoctypeSystemIdentifierDoubleQuoted,
  DoctypeSystemIdentifierSingleQuoted,
  AfterDoctypeSystemIdentifier,
  BogusDoctype,
  CdataSection,
  CdataSectionBracket,
  CdataSectionEnd,
  Done,  // the end-of-file token has been emitted
};

namespace {

// Up to this many attributes on one tag the duplicate test compares names
// one by one; past it, it uses the hash set.
constexpr std::size_t kLinearAttributeLimit = 16;

// Grows out once and writes the bytes in place (push_back tests the
// capacity byte by byte).
void append_lower(std::string& out, const char* begin, const char* end) {
  const std::size_t old = out.size();
  out.resize(old + static_cast<std::size_t>(end - begin));
  char* w = out.data() + old;
  for (; begin != end; ++begin) *w++ = to_ascii_lower(static_cast<unsigned char>(*begin));
}

// Whether [p, end) starts with word (lowercase letters) in any ASCII case.
bool starts_with_ignore_case(const char* p, const char* end, std::string_view word) {
  if (static_cast<std::size_t>(end - p) < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (to_ascii_lower(static_cast<unsigned char>(p[i])) != word[i]) return false;
  return true;
}

bool starts_with(const char* p, const char* end, std::string_view word) {
  return static_cast<std::size_t>(end - p) >= word.size() &&
         std::memcmp(p, word.data(), word.size()) == 0;
}

}  // namespace

Tokenizer::Tokenizer(std::string_view utf8_input, TokenSink& sink, const TokenizerOptions& options)
    : sink_(sink), state_(internal_state(options.initial_state)) {
  std::string_view text = utf8_input;
  if (options.drop_bom && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!options.input_is_clean) text = prepare_input(text, false, storage_);
  p_ = text.data();
  end_ = text.data() + text.size();
  last_start_tag_ = options.last_start_tag;
  // Slots for as many attributes as the one-pass tag reader tests linearly:
  // it only fills slots that exist, so a document's first tags with more
  // attributes would otherwise go through the tag states while they grow.
  attrs_.resize(kLinearAttributeLimit);
  attr_text_.resize(kLinearAttributeLimit);
}

Tokenizer::State Tokenizer::internal_state(TokenizerState s) {
  switch (s) {
    case TokenizerState::Data: return State::Data;
    case TokenizerState::Rcdata: return State::Rcdata;
    case TokenizerState::Rawtext: return State::Rawtext;
    case TokenizerState::ScriptData: return State::ScriptData;
    case TokenizerState::Plaintext: return State::Plaintext;
    case TokenizerState::CdataSection: return State::CdataSection;
  }
  return State::Data;
}

// ---------------------------------------------------------------------------
// Emitting tokens

// Inlined wherever a token goes out: the one-pass readers emit one or two
// per tag, and the call would cost about as much as the rest of the hand-off.
[[gnu::always_inline]] inline void Tokenizer::emit_token(const Token& token) {
  TokenSinkResult r = sink_.process_token(token);
  if (r.action == TokenSinkResult::Action::SwitchState && state_ != State::Done)
    state_ = internal_state(r.state);
  else if (r.action == TokenSinkResult::Action::Stop)
    stop_ = true;
}

void Tokenizer::emit_chars(const char* begin, const char* end) {
  if (begin == end) return;
  switch (pending_) {
    case Pending::None:
      pending_ = Pending::View;
      pending_begin_ = begin;
      pending_end_ = end;
      return;
    case Pending::View:
      if (begin == pending_end_) {
        pending_end_ = end;
        return;
      }
      text_.clear();
      append_range(text_, pending_begin_, pending_end_);
      pending_ = Pending::Buffer;
      break;
    case Pending::Buffer:
      break;
  }
  append_range(text_, begin, end);
}

void Tokenizer::emit_text(std::string_view text) {
  if (pending_ == Pending::View) {
    text_.clear();
    append_range(text_, pending_begin_, pending_end_);
  }
  pending_ = Pending::Buffer;
  text_.append(text);
}

void Tokenizer::emit_code_point(char32_t c) {
  if (pending_ == Pending::View) {
    text_.clear();
    append_range(text_, pending_begin_, pending_end_);
  }
  pending_ = Pending::Buffer;
  append_utf8(c, text_);
}

void Tokenizer::emit_replacement_for_null() {
  error("unexpected-null-character");
  emit_text(kReplacementCharacter);
}

void Tokenizer::flush_chars() {
  if (pending_ == Pending::None) return;
  Token t;
  t.type = TokenType::Characters;
  if (pending_ == Pending::View)
    t.text = std::string_view(pending_begin_, static_cast<std::size_t>(pending_end_ - pending_begin_));
  else
    t.text = text_;
  pending_ = Pending::None;
  emit_token(t);
  text_.clear();
}

void Tokenizer::emit_null_character() {
  flush_chars();
  Token t;
  t.type = TokenType::NullCharacter;
  emit_token(t);
}

void Tokenizer::emit_current_tag() {
  discard_dropped_attribute();
  flush_chars();
  Token t;
  t.tag = &tag_;
  if (tag_.is_end) {
    t.type = TokenType::EndTag;
    if (attr_count_ != 0) error("end-tag-with-attributes");
    if (tag_.self_closing) error("end-tag-with-trailing-solidus");
    tag_.attributes = {};
  } else {
    t.type = TokenType::StartTag;
    tag_.attributes = std::span<const TokenAttribute>(attrs_.data(), attr_count_);
  }
  tag_.text_lasts = !tag_name_in_buf_ && !attr_text_owned_;
  emit_token(t);
  // Kept for the appropriate end tag test, which only the RCDATA, RAWTEXT
  // and script data states make; the tree builder switches to them right
  // after the start tag that opens them, so other tags need no copy.
  if (!tag_.is_end && (state_ == State::Rcdata || state_ == State::Rawtext || state_ == State::ScriptData))
    last_start_tag_.assign(tag_.name.data(), tag_.name.size());
}

void Tokenizer::emit_comment() {
  flush_chars();
  Token t;
  t.type = TokenType::Comment;
  t.text = comment_;
  emit_token(t);
}

void Tokenizer::emit_doctype() {
  flush_chars();
  Token t;
  t.type = TokenType::Doctype;
  t.doctype = &doctype_;
  emit_token(t);
}

void Tokenizer::emit_eof() {
  flush_chars();
  state_ = State::Done;
  Token t;
  t.type = TokenType::Eof;
  emit_token(t);
}

// ---------------------------------------------------------------------------
// Tags and attributes

void Tokenizer::create_tag(bool is_end) {
  tag_.is_end = is_end;
  tag_.self_closing = false;
  tag_.name = {};
  tag_name_in_buf_ = false;
  attr_count_ = 0;
  attr_dropped_ = false;
  attr_index_active_ = false;
  attr_text_owned_ = false;
}

void Tokenizer::start_attribute() {
  discard_dropped_attribute();
  if (attr_count_ == attrs_.size()) {
    attrs_.emplace_back();
    const AttributeText* before = attr_text_.data();
    attr_text_.emplace_back();
    // Moving a short string moves its characters too: the views of the
    // owned names and values follow them.
    if (attr_text_.data() != before) {
      for (std::size_t i = 0; i < attr_count_; ++i) {
        if (attr_text_[i].name_owned) attrs_[i].name = attr_text_[i].name;
        if (attr_text_[i].value_owned) attrs_[i].value = attr_text_[i].value;
      }
    }
  } else {
    attrs_[attr_count_] = TokenAttribute{};
    attr_text_[attr_count_].name_owned = false;
    attr_text_[attr_count_].value_owned = false;
  }
  ++attr_count_;
}

void Tokenizer::attr_name_append_lower(const char* begin, const char* end) {
  if (begin == end) return;
  TokenAttribute& a = attrs_[attr_count_ - 1];
  AttributeText& t = attr_text_[attr_count_ - 1];
  if (!t.name_owned) {
    const char* q = begin;
    while (q != end && !is_ascii_upper(static_cast<unsigned char>(*q))) ++q;
    if (q == end) {
      if (a.name.empty()) {
        a.name = std::string_view(begin, static_cast<std::size_t>(end - begin));
        return;
      }
      if (a.name.data() + a.name.size() == begin) {
        a.name = std::string_view(a.name.data(), static_cast<std::size_t>(end - a.name.data()));
        return;
      }
    }
  }
  append_lower(owned_text(a.name, t.name, t.name_owned), begin, end);
  a.name = t.name;
}

void Tokenizer::attr_name_append(std::string_view s) {
  TokenAttribute& a = attrs_[attr_count_ - 1];
  AttributeText& t = attr_text_[attr_count_ - 1];
  owned_text(a.name, t.name, t.name_owned).append(s);
  a.name = t.name;
}

void Tokenizer::attr_value_append(const char* begin, const char* end) {
  if (begin == end) return;
  TokenAttribute& a = attrs_[attr_count_ - 1];
  AttributeText& t = attr_text_[attr_count_ - 1];
  if (!t.value_owned) {
    if (a.value.empty()) {
      a.value = std::string_view(begin, static_cast<std::size_t>(end - begin));
      return;
    }
    if (a.value.data() + a.value.size() == begin) {
      a.value = std::string_view(a.value.data(), static_cast<std::size_t>(end - a.value.data()));
      return;
    }
  }
  append_range(owned_text(a.value, t.value, t.value_owned), begin, end);
  a.value = t.value;
}

void Tokenizer::attr_value_append(std::string_view s) {
  TokenAttribute& a = attrs_[attr_count_ - 1];
  AttributeText& t = attr_text_[attr_count_ - 1];
  owned_text(a.value, t.value, t.value_owned).append(s);
  a.value = t.value;
}

void Tokenizer::attr_value_append_code_point(char32_t c) {
  TokenAttribute& a = attrs_[attr_count_ - 1];
  AttributeText& t = attr_text_[attr_count_ - 1];
  append_utf8(c, owned_text(a.value, t.value, t.value_owned));
  a.value = t.value;
}

void Tokenizer::discard_dropped_attribute() {
  if (attr_dropped_) {
    --attr_count_;
    attr_dropped_ = false;
  }
}

// On leaving the attribute name state: an attribute whose name an earlier
// one on the same tag has is dropped (its value is still consumed).
void Tokenizer::finish_attribute_name() {
  if (attribute_name_seen(attr_count_ - 1)) {
    error("duplicate-attribute");
    attr_dropped_ = true;
  }
}

// Whether attrs_[index].name equals the name of one of attrs_[0, index);
// also records it for later tests when it does not.
bool Tokenizer::attribute_name_seen(std::size_t index) {
  const std::string_view name = attrs_[index].name;
  if (index < kLinearAttributeLimit) {
    for (std::size_t j = 0; j < index; ++j)
      if (attrs_[j].name == name) return true;
    return false;
  }
  if (!attr_index_active_) {
    rebuild_attribute_index(4 * kLinearAttributeLimit);
    attr_index_active_ = true;
  }
  if (2 * (attr_index_entries_ + 1) > attr_index_.size()) rebuild_attribute_index(2 * attr_index_.size());
  const std::size_t mask = attr_index_.size() - 1;
  std::size_t slot = std::hash<std::string_view>{}(name) & mask;
  while (attr_index_[slot] != 0) {
    if (attrs_[attr_index_[slot] - 1].name == name) return true;
    slot = (slot + 1) & mask;
  }
  attr_index_[slot] = static_cast<std::uint32_t>(index + 1);
  ++attr_index_entries_;
  return false;
}

// Refills the set, with the given power-of-two size, from the attributes
// before the current one (all distinct).
void Tokenizer::rebuild_attribute_index(std::size_t capacity) {
  attr_index_.assign(capacity, 0);
  attr_index_entries_ = 0;
  const std::size_t mask = capacity - 1;
  for (std::size_t i = 0; i + 1 < attr_count_; ++i) {
    std::size_t slot = std::hash<std::string_view>{}(attrs_[i].name) & mask;
    while (attr_index_[slot] != 0) slot = (slot + 1) & mask;
    attr_index_[slot] = static_cast<std::uint32_t>(i + 1);
    ++attr_index_entries_;
  }
}

void Tokenizer::tag_name_append_lower(const char* begin, const char* end) {
  if (begin == end) return;
  if (tag_.name.empty() && !tag_name_in_buf_) {
    const char* q = begin;
    while (q != end && !is_ascii_upper(static_cast<unsigned char>(*q))) ++q;
    if (q == end) {
      tag_.name = std::string_view(begin, static_cast<std::size_t>(end - begin));
      return;
    }
  }
  if (!tag_name_in_buf_) {
    tag_name_buf_.assign(tag_.name);
    tag_name_in_buf_ = true;
  }
  append_lower(tag_name_buf_, begin, end);
  tag_.name = tag_name_buf_;
}

void Tokenizer::tag_name_append(std::string_view s) {
  if (!tag_name_in_buf_) {
    tag_name_buf_.assign(tag_.name);
    tag_name_in_buf_ = true;
  }
  tag_name_buf_.append(s);
  tag_.name = tag_name_buf_;
}

bool Tokenizer::is_appropriate_end_tag() const {
  return !last_start_tag_.empty() && tag_.name == last_start_tag_;
}

// RCDATA / RAWTEXT / script data / script data escaped end tag name state.
// Letters go to the tag name (lowercased; the temporary buffer is the input
// itself from lt_). On whitespace, '/' or '>' after an appropriate end tag
// the tag continues; anything else emits '<', '/' and the letters as
// characters and reconsumes in text_state.
void Tokenizer::text_end_tag_name(State text_state) {
  const char* e = p_;
  while (e != end_ && is_ascii_alpha(static_cast<unsigned char>(*e))) ++e;
  tag_name_append_lower(p_, e);
  p_ = e;
  if (!at_eof() && is_appropriate_end_tag()) {
    const unsigned char c = static_cast<unsigned char>(*p_);
    if (is_space(c)) {
      ++p_;
      switch_to(State::BeforeAttributeName);
      return;
    }
    if (c == '/') {
      ++p_;
      switch_to(State::SelfClosingStartTag);
      return;
    }
    if (c == '>') {
      ++p_;
      switch_to(State::Data);
      emit_current_tag();
      return;
    }
  }
  emit_chars(lt_, p_);
  switch_to(text_state);
}

void Tokenizer::create_doctype() {
  doctype_.name.clear();
  doctype_.public_id.clear();
  doctype_.system_id.clear();
  doctype_.name_missing = true;
  doctype_.public_id_missing = true;
  doctype_.system_id_missing = true;
  doctype_.force_quirks = false;
}

// ---------------------------------------------------------------------------
// The tag states that most markup goes through, as functions so that the
// common shapes run straight on from one state into the next instead of
// through the dispatch loop. Each leaves state_ at the state the standard is
// in where it stops.

// Tag open state (p_ is past the '<').
void Tokenizer::tag_open_state() {
  if (at_eof()) {
    error("eof-before-tag-name");
    emit_chars(lt_, p_);
    emit_eof();
    return;
  }
  const unsigned char c = static_cast<unsigned char>(*p_);
  if (is_ascii_alpha(c)) {
    create_tag(false);
    switch_to(State::TagName);
    tag_name_state();
  } else if (c == '/') {
    ++p_;
    switch_to(State::EndTagOpen);
    end_tag_open_state();
  } else if (c == '!') {
    ++p_;
    switch_to(State::MarkupDeclarationOpen);
  } else if (c == '?') {
    error("unexpected-question-mark-instead-of-tag-name");
    comment_.clear();
    switch_to(State::BogusComment);
  } else {
    error("invalid-first-character-of-tag-name");
    emit_chars(lt_, p_);
    switch_to(State::Data);
  }
}

// End tag open state.
void Tokenizer::end_tag_open_state() {
  if (at_eof()) {
    error("eof-before-tag-name");
    emit_chars(lt_, p_);
    emit_eof();
    return;
  }
  const unsigned char c = static_cast<unsigned char>(*p_);
  if (is_ascii_alpha(c)) {
    create_tag(true);
    switch_to(State::TagName);
    tag_name_state();
  } else if (c == '>') {
    ++p_;
    error("missing-end-tag-name");
    switch_to(State::Data);
  } else {
    error("invalid-first-character-of-tag-name");
    comment_.clear();
    switch_to(State::BogusComment);
  }
}

// Tag name state.
void Tokenizer::tag_name_state() {
  // A name without capitals, the usual case, is the input itself.
  const char* e = scan(p_, end_, kStopTagNameOrUpper);
  if (e != end_ && is_ascii_upper(static_cast<unsigned char>(*e))) {
    e = scan(e, end_, kStopTagName);
    tag_name_append_lower(p_, e);
  } else if (tag_.name.empty() && !tag_name_in_buf_) {
    tag_.name = std::string_view(p_, static_cast<std::size_t>(e - p_));
  } else {
    tag_name_append_lower(p_, e);
  }
  p_ = e;
  if (at_eof()) {
    error("eof-in-tag");
    emit_eof();
    return;
  }
  const unsigned char c = static_cast<unsigned char>(*p_++);
  if (c == '>') {
    switch_to(State::Data);
    emit_current_tag();
  } else if (is_space(c)) {
    switch_to(State::BeforeAttributeName);
    before_attribute_name_state();
  } else if (c == '/') {
    switch_to(State::SelfClosingStartTag);
  } else {
    error("unexpected-null-character");
    tag_name_append(kReplacementCharacter);
  }
}

// Before attribute name state, running on through the usual shapes of an
// attribute (a name; '=' and a quoted value with no '&' or NUL, or an
// unquoted one of plain characters; whitespace) to the next attribute or
// the end of the tag. What does not fit is left to the state it meets.
void Tokenizer::before_attribute_name_state() {
  while (true) {
    p_ = skip_spaces(p_, end_);
    if (at_eof()) {
      switch_to(State::AfterAttributeName);
      return;
    }
    unsigned char c = static_cast<unsigned char>(*p_);
    if (c == '>') {
      // Through the after attribute name state.
      ++p_;
      switch_to(State::Data);
      emit_current_tag();
      return;
    }
    if (c == '/') {
      switch_to(State::AfterAttributeName);
      return;
    }
    start_attribute();
    if (c == '=') {
      error("unexpected-equals-sign-before-attribute-name");
      attr_name_append_lower(p_, p_ + 1);
      ++p_;
      switch_to(State::AttributeName);
      return;
    }

    // Attribute name state. A name without capitals, the usual case, is
    // the input itself.
    const char* e = scan(p_, end_, kStopAttributeNameOrUpper);
    if (e != end_ && is_ascii_upper(static_cast<unsigned char>(*e))) {
      e = scan(e, end_, kStopAttributeName);
      attr_name_append_lower(p_, e);
    } else {
      attrs_[attr_count_ - 1].name = std::string_view(p_, static_cast<std::size_t>(e - p_));
    }
    p_ = e;
    if (at_eof()) {
      finish_attribute_name();
      switch_to(State::AfterAttributeName);
      return;
    }
    c = static_cast<unsigned char>(*p_);
    if (c != '=') {
      if (!is_space(c) && c != '/' && c != '>') {
        switch_to(State::AttributeName);  // NUL, quote or '<' in the name
        return;
      }
      finish_attribute_name();
      // After attribute name state.
      p_ = skip_spaces(p_, end_);
      if (!at_eof() && *p_ == '=') {
        c = '=';
      } else {
        if (!at_eof() && *p_ != '/' && *p_ != '>') continue;  // the next attribute
        switch_to(State::AfterAttributeName);
        return;
      }
    } else {
      finish_attribute_name();
    }
    ++p_;  // the '='

    // Before attribute value state.
    if (at_eof() || is_space(static_cast<unsigned char>(*p_)) || *p_ == '>') {
      switch_to(State::BeforeAttributeValue);
      return;
    }
    c = static_cast<unsigned char>(*p_);
    if (c == '"' || c == '\'') {
      // Attribute value (quoted) state.
      ++p_;
      e = c == '"' ? scan_any<'"', '&', '\0'>(p_, end_) : scan_any<'\'', '&', '\0'>(p_, end_);
      attr_value_append(p_, e);
      p_ = e;
      if (at_eof() || *p_ != static_cast<char>(c)) {
        switch_to(c == '"' ? State::AttributeValueDoubleQuoted : State::AttributeValueSingleQuoted);
        return;
      }
      ++p_;
      // After attribute value (quoted) state.
      if (!at_eof() && is_space(static_cast<unsigned char>(*p_))) {
        ++p_;
        continue;
      }
      if (!at_eof() && *p_ == '>') {
        ++p_;
        switch_to(State::Data);
        emit_current_tag();
        return;
      }
      switch_to(State::AfterAttributeValueQuoted);
      return;
    }
    // Attribute value (unquoted) state.
    e = scan(p_, end_, kStopUnquoted);
    attr_value_append(p_, e);
    p_ = e;
    if (!at_eof() && is_space(static_cast<unsigned char>(*p_))) {
      ++p_;
      continue;
    }
    if (!at_eof() && *p_ == '>') {
      ++p_;
      switch_to(State::Data);
      emit_current_tag();
      return;
    }
    switch_to(State::AttributeValueUnquoted);
    return;
  }
}

// Emits the characters [text, lt), which are not pending yet, and then
// token.
void Tokenizer::emit_after_text(const char* text, const char* lt, const Token& token) {
  if (pending_ != Pending::None) {
    emit_chars(text, lt);
    flush_chars();
  } else if (text != lt) {
    Token chars;
    chars.type = TokenType::Characters;
    chars.text = std::string_view(text, static_cast<std::size_t>(lt - text));
    emit_token(chars);
  }
  emit_token(token);
}

// The tags of most markup: a start tag whose name has no capitals, with
// attributes whose names have no capitals either and whose values are
// quoted without '&' or NUL or unquoted of plain characters; or an end tag
// of such a name alone. Such a tag meets no parse error and no state of the
// tag machine does more than advance through it, so it is read here in one
// pass, names and values as views of the input, and emitted. Anything else
// returns false having changed nothing that the tag states keep (the slots
// of attrs_ written here are rewritten by them), and those states read the
// tag again from its '<'. The characters [text, lt) before the tag are not
// yet pending; they go out ahead of it.
bool Tokenizer::plain_tag(const char* text, const char* lt, unsigned not_plain) {
  const char* const end = end_;
  const char* p = lt + 1;
  bool is_end = false;
  if (p != end && *p == '/') {
    is_end = true;
    ++p;
  }
  if (p == end || static_cast<unsigned>(*p - 'a') >= 26u) return false;
  // Where a name that skip_plain_name stopped in (at e, before end) really
  // ends: a byte that is neither a stop nor a capital belongs to it. A '<',
  // '=' or quote belongs to a tag name too but is left to the tag states,
  // so that "<a<a<a..." is not read twice to its end.
  auto name_end = [end](const char* e) {
    while (!(kStopTable[static_cast<unsigned char>(*e)] & kStopAttributeNameOrUpper) && ++e != end) {
    }
    return e;
  };
  // Past whitespace at q (before end): the next byte that is not, or end.
  auto after_spaces = [end](const char* q) {
    do ++q;
    while (q != end && is_space(static_cast<unsigned char>(*q)));
    return q;
  };
  // What skip_plain_name(q, end) returns, from not_plain where it shows.
  auto plain_name_end = [text, not_plain, end](const char* q) {
    const auto offset = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(q) -
                                                 reinterpret_cast<std::uintptr_t>(text));
    if (offset < 16) {
      const unsigned rest = not_plain >> offset;
      if (rest != 0) return q + __builtin_ctz(rest);
    }
    return skip_plain_name(q, end);
  };
  // Tag name state.
  const char* e = plain_name_end(p + 1);
  if (e == end) return false;
  if (!(kStopTable[static_cast<unsigned char>(*e)] & kEndsPlainTagName)) {
    e = name_end(e);
    if (e == end || !(kStopTable[static_cast<unsigned char>(*e)] & kEndsPlainTagName)) return false;
  }
  const std::string_view name(p, static_cast<std::size_t>(e - p));
  p = e;
  bool self_closing = false;
  std::size_t n = 0;
  const std::size_t slots = std::min(attrs_.size(), kLinearAttributeLimit);
  // Held here: the compiler cannot tell that the views written into the
  // slots leave the vector itself alone.
  TokenAttribute* const attrs = attrs_.data();
  // Each round is the before attribute name state; p is at whitespace,
  // '/' or '>' (before end).
  while (*p != '>') {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c != '/') {
      p = after_spaces(p);
      if (p == end) return false;
      c = static_cast<unsigned char>(*p);
      if (c == '>') break;
    }
    if (c == '/') {
      // Self-closing start tag state.
      if (is_end || end - p < 2 || p[1] != '>') return false;
      self_closing = true;
      ++p;
      break;
    }
    // End tags are nearly always the name and '>'. Past the linear
    // duplicate test's limit the tag states' hash set takes over.
    if (is_end || c == '=' || n == slots) return false;
    // Attribute name state: it ends at whitespace, '/', '>' or '='.
    e = plain_name_end(p);
    if (e == end) return false;
    if (!(kStopTable[static_cast<unsigned char>(*e)] & kEndsPlainAttributeName)) {
      e = name_end(e);
      if (e == p || e == end || !(kStopTable[static_cast<unsigned char>(*e)] & kEndsPlainAttributeName))
        return false;
    }
    const std::string_view attr_name(p, static_cast<std::size_t>(e - p));
    // Names of one tag rarely share a length, so that is tested first,
    // inline, ahead of the comparison of the bytes.
    for (std::size_t j = 0; j < n; ++j)
      if (attrs[j].name.size() == attr_name.size() && attrs[j].name == attr_name) return false;
    p = e;
    if (*p != '=') {
      // After attribute name state.
      if (*p == '/' || *p == '>' || (p = after_spaces(p)) == end) {
        if (p == end) return false;
        attrs[n++] = TokenAttribute{attr_name, {}};
        continue;
      }
      if (*p != '=') {
        // The next attribute's name: back to the whitespace before it.
        attrs[n++] = TokenAttribute{attr_name, {}};
        --p;
        continue;
      }
    }
    // Before attribute value state.
    if (++p == end) return false;
    c = static_cast<unsigned char>(*p);
    if (is_space(c)) {
      p = after_spaces(p);
      if (p == end) return false;
      c = static_cast<unsigned char>(*p);
    }
    if (c == '"' || c == '\'') {
      // Attribute value (quoted) state, then the after attribute value
      // (quoted) state, which wants whitespace, '/' or '>'.
      const char* v = p + 1;
      e = c == '"' ? scan_any<'"', '&', '\0'>(v, end) : scan_any<'\'', '&', '\0'>(v, end);
      if (e == end) return false;
      attrs[n++] = TokenAttribute{attr_name, std::string_view(v, static_cast<std::size_t>(e - v))};
      if (static_cast<unsigned char>(*e) != c) {
        // A character reference or NUL in the value (URLs with '&' are
        // common): the tag so far is all plain, so the value's state takes
        // over from here instead of reading the tag again.
        resume_in_value(text, lt, name, n, e, c == '"' ? State::AttributeValueDoubleQuoted
                                                       : State::AttributeValueSingleQuoted);
        return true;
      }
      p = e + 1;
      if (p == end || !(kStopTable[static_cast<unsigned char>(*p)] & kEndsPlainTagName)) return false;
      continue;
    }
    // Attribute value (unquoted) state.
    e = scan(p, end, kStopUnquoted);
    if (e == end) return false;
    if (*e == '&') {
      attrs[n++] = TokenAttribute{attr_name, std::string_view(p, static_cast<std::size_t>(e - p))};
      resume_in_value(text, lt, name, n, e, State::AttributeValueUnquoted);
      return true;
    }
    if (e == p || (*e != '>' && !is_space(static_cast<unsigned char>(*e)))) return false;
    attrs[n++] = TokenAttribute{attr_name, std::string_view(p, static_cast<std::size_t>(e - p))};
    p = e;
  }
  p_ = p + 1;  // past the '>'
  tag_.is_end = is_end;
  tag_.self_closing = self_closing;
  tag_.name = name;
  tag_.attributes = std::span<const TokenAttribute>(attrs_.data(), n);
  tag_.text_lasts = true;
  // What emit_current_tag leaves behind for the appropriate end tag test.
  tag_name_in_buf_ = false;
  attr_count_ = n;
  attr_dropped_ = false;
  attr_text_owned_ = false;
  Token t;
  t.type = is_end ? TokenType::EndTag : TokenType::StartTag;
  t.tag = &tag_;
  emit_after_text(text, lt, t);
  if (state_ != State::Data && !is_end &&
      (state_ == State::Rcdata || state_ == State::Rawtext || state_ == State::ScriptData))
    last_start_tag_.assign(name.data(), name.size());
  return true;
}

// Hands a tag that plain_tag has read up to p, inside the value of its
// n-th attribute, to the attribute value state s: what the tag states
// would have built by then (a start tag named name with attrs_[0, n), each
// a distinct name with views of the input), and the characters [text, lt)
// pending ahead of it.
void Tokenizer::resume_in_value(const char* text, const char* lt, std::string_view name, std::size_t n,
                                const char* p, State s) {
  emit_chars(text, lt);
  create_tag(false);
  tag_.name = name;
  for (std::size_t j = 0; j < n; ++j) {
    attr_text_[j].name_owned = false;
    attr_text_[j].value_owned = false;
  }
  attr_count_ = n;
  lt_ = lt;
  p_ = p;
  switch_to(s);
}

// A comment that ends at its first "-->" and holds no NUL, "<!-" or "--!":
// the comment states then only collect its characters as they are, so the
// token is a view of the input. Anything else returns false with nothing
// changed, for the markup declaration open state.
bool Tokenizer::plain_comment(const char* text, const char* lt) {
  const char* const end = end_;
  if (end - lt < 7 || lt[1] != '!' || lt[2] != '-' || lt[3] != '-') return false;
  const char* const body = lt + 4;
  if (*body == '>' || (body[0] == '-' && body[1] == '>')) return false;  // "<!-->", "<!--->"
  const char* q = body;
  while (true) {
    q = scan_any<'-', '<', '\0'>(q, end);
    if (end - q < 3 || *q == 0) return false;
    if (*q == '<') {
      if (q[1] == '!' && q[2] == '-') return false;
    } else if (q[1] == '-') {
      if (q[2] == '>') break;
      if (q[2] == '!') return false;
    }
    ++q;
  }
  p_ = q + 3;
  Token t;
  t.type = TokenType::Comment;
  t.text = std::string_view(body, static_cast<std::size_t>(q - body));
  emit_after_text(text, lt, t);
  return true;
}

// The end tag that closes RCDATA, RAWTEXT or script data, written as the
// start tag was ("</script>"): what the less-than sign, end tag open and end
// tag name states would make of it, emitted at once. Anything else returns
// false with nothing changed.
bool Tokenizer::plain_text_end_tag(const char* lt) {
  const std::size_t n = last_start_tag_.size();
  if (n == 0 || static_cast<std::size_t>(end_ - lt) < n + 3 || lt[1] != '/' || lt[n + 2] != '>' ||
      std::memcmp(lt + 2, last_start_tag_.data(), n) != 0)
    return false;
  // The end tag name state reads letters only.
  for (std::size_t i = 0; i < n; ++i)
    if (static_cast<unsigned>(lt[2 + i] - 'a') >= 26u) return false;
  p_ = lt + n + 3;
  tag_.is_end = true;
  tag_.self_closing = false;
  tag_.name = std::string_view(lt + 2, n);
  tag_.attributes = {};
  tag_.text_lasts = true;
  tag_name_in_buf_ = false;
  attr_count_ = 0;
  attr_dropped_ = false;
  attr_text_owned_ = false;
  switch_to(State::Data);
  flush_chars();
  Token t;
  t.type = TokenType::EndTag;
  t.tag = &tag_;
  emit_token(t);
  return true;
}

// Data state, run on while it stays the state: text up to '<', '&' or
// NUL; the plain tags in place; anything else through the other states.
void Tokenizer::data_state() {
  while (true) {
    const char* e;
    unsigned not_plain = 0;
#if defined(__SSE2__)
    // The first 16 bytes here, and for a tag among them the bytes that end
    // its names, from the same load.
    if (end_ - p_ >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
      const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('&'))),
          _mm_cmpeq_epi8(v, _mm_setzero_si128()))));
      if (hits != 0) {
        e = p_ + __builtin_ctz(hits);
        if (*e == '<') not_plain = not_plain_name_bytes(v);
      } else {
        e = scan_any<'<', '&', '\0'>(p_ + 16, end_);
      }
    } else {
      e = scan_any<'<', '&', '\0'>(p_, end_);
    }
#elif defined(NC_TOKENIZER_NEON)
    if (end_ - p_ >= 16) {
      const uint8x16_t v = vld1q_u8(reinterpret_cast<const std::uint8_t*>(p_));
      const std::uint64_t hits = nibble_mask(
          vorrq_u8(vorrq_u8(vceqq_u8(v, vdupq_n_u8('<')), vceqq_u8(v, vdupq_n_u8('&'))), vceqzq_u8(v)));
      if (hits != 0) {
        e = p_ + __builtin_ctzll(hits) / 4;
        if (*e == '<') not_plain = not_plain_name_bytes(v);
      } else {
        e = scan_any<'<', '&', '\0'>(p_ + 16, end_);
      }
    } else {
      e = scan_any<'<', '&', '\0'>(p_, end_);
    }
#else
    e = scan_any<'<', '&', '\0'>(p_, end_);
#endif
    if (e != end_ && *e == '<' && (plain_tag(p_, e, not_plain) || plain_comment(p_, e))) {
      if (state_ != State::Data || stop_) return;
      continue;
    }
    emit_chars(p_, e);
    p_ = e;
    if (at_eof()) {
      emit_eof();
      return;
    }
    const unsigned char c = static_cast<unsigned char>(*p_++);
    if (c == '<') {
      lt_ = p_ - 1;
      switch_to(State::TagOpen);
      tag_open_state();
    } else if (c == '&') {
      consume_character_reference(false);
    } else {
      error("unexpected-null-character");
      emit_null_character();
    }
    if (state_ != State::Data || stop_) return;
  }
}

// ---------------------------------------------------------------------------
// The state machine

void Tokenizer::run() {
  // Consumes the next input character (the caller knows there is one).
  auto next = [this]() { return static_cast<unsigned char>(*p_++); };
  auto peek = [this]() { return static_cast<unsigned char>(*p_); };
  // The DOCTYPE states' "eof-in-doctype" path.
  auto eof_in_doctype = [this]() {
    error("eof-in-doctype");
    doctype_.force_quirks = true;
    emit_doctype();
    emit_eof();
  };
  auto eof_in_comment = [this]() {
    error("eof-in-comment");
    emit_comment();
    emit_eof();
  };
  auto eof_in_tag = [this]() {
    error("eof-in-tag");
    emit_eof();
  };

  // A stop asked for by the sink takes effect between states, where leaving
  // is always safe.
  while (state_ != State::Done && !stop_) {
    switch (state_) {
      // Data state.
      case State::Data:
        data_state();
        break;

      // RCDATA state.
      case State::Rcdata: {
        const char* e = scan_any<'<', '&', '\0'>(p_, end_);
        emit_chars(p_, e);
        p_ = e;
        if (at_eof()) {
          emit_eof();
          break;
        }
        const unsigned char c = next();
        if (c == '<') {
          lt_ = p_ - 1;
          if (plain_text_end_tag(lt_)) break;
          switch_to(State::RcdataLessThanSign);
        } else if (c == '&') {
          consume_character_reference(false);
        } else {
          emit_replacement_for_null();
        }
        break;
      }

      // RAWTEXT state and script data state.
      case State::Rawtext:
      case State::ScriptData: {
        const char* e = scan_any<'<', '\0'>(p_, end_);
        emit_chars(p_, e);
        p_ = e;
        if (at_eof()) {
          emit_eof();
          break;
        }
        const unsigned char c = next();
        if (c == '<') {
          lt_ = p_ - 1;
          if (plain_text_end_tag(lt_)) break;
          switch_to(state_ == State::Rawtext ? State::RawtextLessThanSign
                                             : State::ScriptDataLessThanSign);
        } else {
          emit_replacement_for_null();
        }
        break;
      }

      // PLAINTEXT state.
      case State::Plaintext: {
        const char* e = scan_any<'\0'>(p_, end_);
        emit_chars(p_, e);
        p_ = e;
        if (at_eof()) {
          emit_eof();
          break;
        }
        ++p_;
        emit_replacement_for_null();
        break;
      }

      // Tag open state.
      case State::TagOpen:
        tag_open_state();
        break;

      // End tag open state.
      case State::EndTagOpen:
        end_tag_open_state();
        break;

      // Tag name state.
      case State::TagName:
        tag_name_state();
        break;

      // RCDATA less-than sign state.
      case State::RcdataLessThanSign:
        if (!at_eof() && peek() == '/') {
          ++p_;
          switch_to(State::RcdataEndTagOpen);
        } else {
          emit_chars(lt_, p_);
          switch_to(State::Rcdata);
        }
        break;

      // RCDATA end tag open state.
      case State::RcdataEndTagOpen:
        if (!at_eof() && is_ascii_alpha(peek())) {
          create_tag(true);
          switch_to(State::RcdataEndTagName);
        } else {
          emit_chars(lt_, p_);
          switch_to(State::Rcdata);
        }
        break;

      // RCDATA end tag name state.
      case State::RcdataEndTagName:
        text_end_tag_name(State::Rcdata);
        break;

      // RAWTEXT less-than sign state.
      case State::RawtextLessThanSign:
        if (!at_eof() && peek() == '/') {
          ++p_;
          switch_to(State::RawtextEndTagOpen);
        } else {
          emit_chars(lt_, p_);
          switch_to(State::Rawtext);
        }
        break;

      // RAWTEXT end tag open state.
      case State::RawtextEndTagOpen:
        if (!at_eof() && is_ascii_alpha(peek())) {
          create_tag(true);
          switch_to(State::RawtextEndTagName);
        } else {
          emit_chars(lt_, p_);
          switch_to(State::Rawtext);
        }
        break;

      // RAWTEXT end tag name state.
      case State::RawtextEndTagName:
        text_end_tag_name(State::Rawtext);
        break;

      // Script data less-than sign state.
      case State::ScriptDataLessThanSign:
        if (!at_eof() && peek() == '/') {
          ++p_;
          switch_to(State::ScriptDataEndTagOpen);
        } else if (!at_eof() && peek() == '!') {
          ++p_;
          emit_chars(lt_, p_);
          switch_to(State::ScriptDataEscapeStart);
        } else {
          emit_chars(lt_, p_);
          switch_to(State::ScriptData);
        }
        break;

      // Script data end tag open state.
      case State::ScriptDataEndTagOpen:
        if (!at_eof() && is_ascii_alpha(peek())) {
          create_tag(true);
          switch_to(State::ScriptDataEndTagName);
        } else {
          emit_chars(lt_, p_);
          switch_to(State::ScriptData);
        }
        break;

      // Script data end tag name state.
      case State::ScriptDataEndTagName:
        text_end_tag_name(State::ScriptData);
        break;

      // Script data escape start state.
      case State::ScriptDataEscapeStart:
        if (!at_eof() && peek() == '-') {
          ++p_;
          emit_chars(p_ - 1, p_);
          switch_to(State::ScriptDataEscapeStartDash);
        } else {
          switch_to(State::ScriptData);
        }
        break;

      // Script data escape start dash state.
      case State::ScriptDataEscapeStartDash:
        if (!at_eof() && peek() == '-') {
          ++p_;
          emit_chars(p_ - 1, p_);
          switch_to(State::ScriptDataEscapedDashDash);
        } else {
          switch_to(State::ScriptData);
        }
        break;

      // Script data escaped state.
      case State::ScriptDataEscaped: {
        const char* e = scan_any<'-', '<', '\0'>(p_, end_);
        emit_chars(p_, e);
        p_ = e;
        if (at_eof()) {
          error("eof-in-script-html-comment-like-text");
          emit_eof();
          break;
        }
        const unsigned char c = next();
        if (c == '-') {
          emit_chars(p_ - 1, p_);
          switch_to(State::ScriptDataEscapedDash);
        } else if (c == '<') {
          lt_ = p_ - 1;
          switch_to(State::ScriptDataEscapedLessThanSign);
        } else {
          emit_replacement_for_null();
        }
        break;
      }

      // Script data escaped dash state and escaped dash dash state.
      case State::ScriptDataEscapedDash:
      case State::ScriptDataEscapedDashDash: {
        if (at_eof()) {
          error("eof-in-script-html-comment-like-text");
          emit_eof();
          break;
        }
        const unsigned char c = peek();
        if (c == '-') {
          ++p_;
          emit_chars(p_ - 1, p_);
          switch_to(State::ScriptDataEscapedDashDash);
        } else if (c == '<') {
          lt_ = p_++;
          switch_to(State::ScriptDataEscapedLessThanSign);
        } else if (c == '>' && state_ == State::ScriptDataEscapedDashDash) {
          ++p_;
          emit_chars(p_ - 1, p_);
          switch_to(State::ScriptData);
        } else if (c == 0) {
          ++p_;
          switch_to(State::ScriptDataEscaped);
          emit_replacement_for_null();
        } else {
          // "Switch to the script data escaped state; emit the character":
          // that state emits it.
          switch_to(State::ScriptDataEscaped);
        }
        break;
      }

      // Script data escaped less-than sign state.
      case State::ScriptDataEscapedLessThanSign:
        if (!at_eof() && peek() == '/') {
          ++p_;
          switch_to(State::ScriptDataEscapedEndTagOpen);
        } else if (!at_eof() && is_ascii_alpha(peek())) {
          emit_chars(lt_, p_);
          temp_start_ = p_;
          switch_to(State::ScriptDataDoubleEscapeStart);
        } else {
          emit_chars(lt_, p_);
          switch_to(State::ScriptDataEscaped);
        }
        break;

      // Script data escaped end tag open state.
      case State::ScriptDataEscapedEndTagOpen:
        if (!at_eof() && is_ascii_alpha(peek())) {
          create_tag(true);
          switch_to(State::ScriptDataEscapedEndTagName);
        } else {
          emit_chars(lt_, p_);
          switch_to(State::ScriptDataEscaped);
        }
        break;

      // Script data escaped end tag name state.
      case State::ScriptDataEscapedEndTagName:
        text_end_tag_name(State::ScriptDataEscaped);
        break;

      // Script data double escape start state and double escape end state:
      // letters are emitted (the temporary buffer is the input from
      // temp_start_); whitespace, '/' or '>' after "script" toggles double
      // escaping.
      case State::ScriptDataDoubleEscapeStart:
      case State::ScriptDataDoubleEscapeEnd: {
        const bool start = state_ == State::ScriptDataDoubleEscapeStart;
        const char* e = p_;
        while (e != end_ && is_ascii_alpha(static_cast<unsigned char>(*e))) ++e;
        emit_chars(p_, e);
        p_ = e;
        const State otherwise = start ? State::ScriptDataEscaped : State::ScriptDataDoubleEscaped;
        if (!at_eof() && (is_space(peek()) || peek() == '/' || peek() == '>')) {
          const bool is_script = starts_with_ignore_case(temp_start_, p_, "script") &&
                                 p_ - temp_start_ == 6;
          ++p_;
          emit_chars(p_ - 1, p_);
          if (is_script)
            switch_to(start ? State::ScriptDataDoubleEscaped : State::ScriptDataEscaped);
          else
            switch_to(otherwise);
        } else {
          switch_to(otherwise);
        }
        break;
      }

      // Script data double escaped state.
      case State::ScriptDataDoubleEscaped: {
        const char* e = scan_any<'-', '<', '\0'>(p_, end_);
        emit_chars(p_, e);
        p_ = e;
        if (at_eof()) {
          error("eof-in-script-html-comment-like-text");
          emit_eof();
          break;
        }
        const unsigned char c = next();
        if (c == '-') {
          emit_chars(p_ - 1, p_);
          switch_to(State::ScriptDataDoubleEscapedDash);
        } else if (c == '<') {
          emit_chars(p_ - 1, p_);
          switch_to(State::ScriptDataDoubleEscapedLessThanSign);
        } else {
          emit_replacement_for_null();
        }
        break;
      }

      // Script data double escaped dash state and dash dash state.
      case State::ScriptDataDoubleEscapedDash:
      case State::ScriptDataDoubleEscapedDashDash: {
        if (at_eof()) {
          error("eof-in-script-html-comment-like-text");
          emit_eof();
          break;
        }
        const unsigned char c = peek();
        if (c == '-') {
          ++p_;
          emit_chars(p_ - 1, p_);
          switch_to(State::ScriptDataDoubleEscapedDashDash);
        } else if (c == '<') {
          ++p_;
          emit_chars(p_ - 1, p_);
          switch_to(State::ScriptDataDoubleEscapedLessThanSign);
        } else if (c == '>' && state_ == State::ScriptDataDoubleEscapedDashDash) {
          ++p_;
          emit_chars(p_ - 1, p_);
          switch_to(State::ScriptData);
        } else if (c == 0) {
          ++p_;
          switch_to(State::ScriptDataDoubleEscaped);
          emit_replacement_for_null();
        } else {
          switch_to(State::ScriptDataDoubleEscaped);
        }
        break;
      }

      // Script data double escaped less-than sign state.
      case State::ScriptDataDoubleEscapedLessThanSign:
        if (!at_eof() && peek() == '/') {
          ++p_;
          emit_chars(p_ - 1, p_);
          temp_start_ = p_;
          switch_to(State::ScriptDataDoubleEscapeEnd);
        } else {
          switch_to(State::ScriptDataDoubleEscaped);
        }
        break;

      // Before attribute name state.
      case State::BeforeAttributeName:
        before_attribute_name_state();
        break;

      // Attribute name state.
      case State::AttributeName: {
        const char* e = scan(p_, end_, kStopAttributeName);
        attr_name_append_lower(p_, e);
        p_ = e;
        if (at_eof() || is_space(peek()) || peek() == '/' || peek() == '>') {
          finish_attribute_name();
          switch_to(State::AfterAttributeName);
          break;
        }
        const unsigned char c = next();
        if (c == '=') {
          finish_attribute_name();
          switch_to(State::BeforeAttributeValue);
        } else if (c == 0) {
          error("unexpected-null-character");
          attr_name_append(kReplacementCharacter);
        } else {
          error("unexpected-character-in-attribute-name");
          attr_name_append_lower(p_ - 1, p_);
        }
        break;
      }

      // After attribute name state.
      case State::AfterAttributeName: {
        p_ = skip_spaces(p_, end_);
        if (at_eof()) {
          eof_in_tag();
          break;
        }
        const unsigned char c = peek();
        if (c == '/') {
          ++p_;
          switch_to(State::SelfClosingStartTag);
        } else if (c == '=') {
          ++p_;
          switch_to(State::BeforeAttributeValue);
        } else if (c == '>') {
          ++p_;
          switch_to(State::Data);
          emit_current_tag();
        } else {
          start_attribute();
          switch_to(State::AttributeName);
        }
        break;
      }

      // Before attribute value state.
      case State::BeforeAttributeValue: {
        p_ = skip_spaces(p_, end_);
        if (!at_eof() && peek() == '"') {
          ++p_;
          switch_to(State::AttributeValueDoubleQuoted);
        } else if (!at_eof() && peek() == '\'') {
          ++p_;
          switch_to(State::AttributeValueSingleQuoted);
        } else if (!at_eof() && peek() == '>') {
          ++p_;
          error("missing-attribute-value");
          switch_to(State::Data);
          emit_current_tag();
        } else {
          switch_to(State::AttributeValueUnquoted);
        }
        break;
      }

      // Attribute value (double-quoted) state and (single-quoted) state.
      case State::AttributeValueDoubleQuoted:
      case State::AttributeValueSingleQuoted: {
        const bool dq = state_ == State::AttributeValueDoubleQuoted;
        const char* e = dq ? scan_any<'"', '&', '\0'>(p_, end_) : scan_any<'\'', '&', '\0'>(p_, end_);
        attr_value_append(p_, e);
        p_ = e;
        if (at_eof()) {
          eof_in_tag();
          break;
        }
        const unsigned char c = next();
        if (c == '&') {
          consume_character_reference(true);
        } else if (c == 0) {
          error("unexpected-null-character");
          attr_value_append(kReplacementCharacter);
        } else {
          switch_to(State::AfterAttributeValueQuoted);
        }
        break;
      }

      // Attribute value (unquoted) state.
      case State::AttributeValueUnquoted: {
        const char* e = scan(p_, end_, kStopUnquoted);
        attr_value_append(p_, e);
        p_ = e;
        if (at_eof()) {
          eof_in_tag();
          break;
        }
        const unsigned char c = next();
        if (is_space(c)) {
          switch_to(State::BeforeAttributeName);
        } else if (c == '&') {
          consume_character_reference(true);
        } else if (c == '>') {
          switch_to(State::Data);
          emit_current_tag();
        } else if (c == 0) {
          error("unexpected-null-character");
          attr_value_append(kReplacementCharacter);
        } else {
          error("unexpected-character-in-unquoted-attribute-value");
          attr_value_append(p_ - 1, p_);
        }
        break;
      }

      // After attribute value (quoted) state.
      case State::AfterAttributeValueQuoted: {
        if (at_eof()) {
          eof_in_tag();
          break;
        }
        const unsigned char c = peek();
        if (is_space(c)) {
          ++p_;
          switch_to(State::BeforeAttributeName);
        } else if (c == '/') {
          ++p_;
          switch_to(State::SelfClosingStartTag);
        } else if (c == '>') {
          ++p_;
          switch_to(State::Data);
          emit_current_tag();
        } else {
          error("missing-whitespace-between-attributes");
          switch_to(State::BeforeAttributeName);
        }
        break;
      }

      // Self-closing start tag state.
      case State::SelfClosingStartTag: {
        if (at_eof()) {
          eof_in_tag();
          break;
        }
        if (peek() == '>') {
          ++p_;
          tag_.self_closing = true;
          switch_to(State::Data);
          emit_current_tag();
        } else {
          error("unexpected-solidus-in-tag");
          switch_to(State::BeforeAttributeName);
        }
        break;
      }

      // Bogus comment state.
      case State::BogusComment: {
        const char* e = scan_any<'>', '\0'>(p_, end_);
        append_range(comment_, p_, e);
        p_ = e;
        if (at_eof()) {
          emit_comment();
          emit_eof();
          break;
        }
        if (next() == '>') {
          switch_to(State::Data);
          emit_comment();
        } else {
          error("unexpected-null-character");
          comment_.append(kReplacementCharacter);
        }
        break;
      }

      // Markup declaration open state.
      case State::MarkupDeclarationOpen:
        if (starts_with(p_, end_, "--")) {
          p_ += 2;
          comment_.clear();
          switch_to(State::CommentStart);
        } else if (starts_with_ignore_case(p_, end_, "doctype")) {
          p_ += 7;
          switch_to(State::Doctype);
        } else if (starts_with(p_, end_, "[CDATA[")) {
          p_ += 7;
          // The tree builder answers for the tokens before this one.
          flush_chars();
          if (sink_.adjusted_current_node_is_foreign()) {
            switch_to(State::CdataSection);
          } else {
            error("cdata-in-html-content");
            comment_.assign("[CDATA[");
            switch_to(State::BogusComment);
          }
        } else {
          error("incorrectly-opened-comment");
          comment_.clear();
          switch_to(State::BogusComment);
        }
        break;

      // Comment start state.
      case State::CommentStart:
        if (!at_eof() && peek() == '-') {
          ++p_;
          switch_to(State::CommentStartDash);
        } else if (!at_eof() && peek() == '>') {
          ++p_;
          error("abrupt-closing-of-empty-comment");
          switch_to(State::Data);
          emit_comment();
        } else {
          switch_to(State::Comment);
        }
        break;

      // Comment start dash state.
      case State::CommentStartDash:
        if (at_eof()) {
          eof_in_comment();
        } else if (peek() == '-') {
          ++p_;
          switch_to(State::CommentEnd);
        } else if (peek() == '>') {
          ++p_;
          error("abrupt-closing-of-empty-comment");
          switch_to(State::Data);
          emit_comment();
        } else {
          comment_.push_back('-');
          switch_to(State::Comment);
        }
        break;

      // Comment state.
      case State::Comment: {
        const char* e = scan_any<'<', '-', '\0'>(p_, end_);
        append_range(comment_, p_, e);
        p_ = e;
        if (at_eof()) {
          eof_in_comment();
          break;
        }
        const unsigned char c = next();
        if (c == '<') {
          comment_.push_back('<');
          switch_to(State::CommentLessThanSign);
        } else if (c == '-') {
          switch_to(State::CommentEndDash);
        } else {
          error("unexpected-null-character");
          comment_.append(kReplacementCharacter);
        }
        break;
      }

      // Comment less-than sign state.
      case State::CommentLessThanSign:
        if (!at_eof() && peek() == '!') {
          ++p_;
          comment_.push_back('!');
          switch_to(State::CommentLessThanSignBang);
        } else if (!at_eof() && peek() == '<') {
          ++p_;
          comment_.push_back('<');
        } else {
          switch_to(State::Comment);
        }
        break;

      // Comment less-than sign bang state.
      case State::CommentLessThanSignBang:
        if (!at_eof() && peek() == '-') {
          ++p_;
          switch_to(State::CommentLessThanSignBangDash);
        } else {
          switch_to(State::Comment);
        }
        break;

      // Comment less-than sign bang dash state.
      case State::CommentLessThanSignBangDash:
        if (!at_eof() && peek() == '-') {
          ++p_;
          switch_to(State::CommentLessThanSignBangDashDash);
        } else {
          switch_to(State::CommentEndDash);
        }
        break;

      // Comment less-than sign bang dash dash state.
      case State::CommentLessThanSignBangDashDash:
        if (!at_eof() && peek() != '>') error("nested-comment");
        switch_to(State::CommentEnd);
        break;

      // Comment end dash state.
      case State::CommentEndDash:
        if (at_eof()) {
          eof_in_comment();
        } else if (peek() == '-') {
          ++p_;
          switch_to(State::CommentEnd);
        } else {
          comment_.push_back('-');
          switch_to(State::Comment);
        }
        break;

      // Comment end state.
      case State::CommentEnd:
        if (at_eof()) {
          eof_in_comment();
        } else if (peek() == '>') {
          ++p_;
          switch_to(State::Data);
          emit_comment();
        } else if (peek() == '!') {
          ++p_;
          switch_to(State::CommentEndBang);
        } else if (peek() == '-') {
          ++p_;
          comment_.push_back('-');
        } else {
          comment_.append("--");
          switch_to(State::Comment);
        }
        break;

      // Comment end bang state.
      case State::CommentEndBang:
        if (at_eof()) {
          eof_in_comment();
        } else if (peek() == '-') {
          ++p_;
          comment_.append("--!");
          switch_to(State::CommentEndDash);
        } else if (peek() == '>') {
          ++p_;
          error("incorrectly-closed-comment");
          switch_to(State::Data);
          emit_comment();
        } else {
          comment_.append("--!");
          switch_to(State::Comment);
        }
        break;

      // DOCTYPE state.
      case State::Doctype:
        if (at_eof()) {
          create_doctype();
          eof_in_doctype();
        } else if (is_space(peek())) {
          ++p_;
          switch_to(State::BeforeDoctypeName);
        } else if (peek() == '>') {
          switch_to(State::BeforeDoctypeName);
        } else {
          error("missing-whitespace-before-doctype-name");
          switch_to(State::BeforeDoctypeName);
        }
        break;

      // Before DOCTYPE name state.
      case State::BeforeDoctypeName: {
        p_ = skip_spaces(p_, end_);
        create_doctype();
        if (at_eof()) {
          eof_in_doctype();
          break;
        }
        const unsigned char c = peek();
        if (c == '>') {
          ++p_;
          error("missing-doctype-name");
          doctype_.force_quirks = true;
          switch_to(State::Data);
          emit_doctype();
        } else {
          // The DOCTYPE name state takes the first character like the rest
          // (lowercasing it, or replacing NUL).
          doctype_.name_missing = false;
          switch_to(State::DoctypeName);
        }
        break;
      }

      // DOCTYPE name state.
      case State::DoctypeName: {
        const char* e = scan(p_, end_, kStopDoctypeName);
        append_lower(doctype_.name, p_, e);
        p_ = e;
        if (at_eof()) {
          eof_in_doctype();
          break;
        }
        const unsigned char c = next();
        if (is_space(c)) {
          switch_to(State::AfterDoctypeName);
        } else if (c == '>') {
          switch_to(State::Data);
          emit_doctype();
        } else {
          error("unexpected-null-character");
          doctype_.name.append(kReplacementCharacter);
        }
        break;
      }

      // After DOCTYPE name state.
      case State::AfterDoctypeName:
        p_ = skip_spaces(p_, end_);
        if (at_eof()) {
          eof_in_doctype();
        } else if (peek() == '>') {
          ++p_;
          switch_to(State::Data);
          emit_doctype();
        } else if (starts_with_ignore_case(p_, end_, "public")) {
          p_ += 6;
          switch_to(State::AfterDoctypePublicKeyword);
        } else if (starts_with_ignore_case(p_, end_, "system")) {
          p_ += 6;
          switch_to(State::AfterDoctypeSystemKeyword);
        } else {
          error("invalid-character-sequence-after-doctype-name");
          doctype_.force_quirks = true;
          switch_to(State::BogusDoctype);
        }
        break;

      // After DOCTYPE public keyword state and before DOCTYPE public
      // identifier state (the first also skips whitespace, complaining when
      // a quote follows the keyword directly).
      case State::AfterDoctypePublicKeyword:
      case State::BeforeDoctypePublicIdentifier: {
        if (state_ == State::AfterDoctypePublicKeyword && !at_eof()) {
          if (is_space(peek())) {
            ++p_;
            switch_to(State::BeforeDoctypePublicIdentifier);
            break;
          }
          if (peek() == '"' || peek() == '\'')
            error("missing-whitespace-after-doctype-public-keyword");
        }
        p_ = skip_spaces(p_, end_);
        if (at_eof()) {
          eof_in_doctype();
          break;
        }
        const unsigned char c = peek();
        if (c == '"' || c == '\'') {
          ++p_;
          doctype_.public_id_missing = false;
          switch_to(c == '"' ? State::DoctypePublicIdentifierDoubleQuoted
                             : State::DoctypePublicIdentifierSingleQuoted);
        } else if (c == '>') {
          ++p_;
          error("missing-doctype-public-identifier");
          doctype_.force_quirks = true;
          switch_to(State::Data);
          emit_doctype();
        } else {
          error("missing-quote-before-doctype-public-identifier");
          doctype_.force_quirks = true;
          switch_to(State::BogusDoctype);
        }
        break;
      }

      // DOCTYPE public / system identifier (double- / single-quoted) states.
      case State::DoctypePublicIdentifierDoubleQuoted:
      case State::DoctypePublicIdentifierSingleQuoted:
      case State::DoctypeSystemIdentifierDoubleQuoted:
      case State::DoctypeSystemIdentifierSingleQuoted: {
        const bool is_public = state_ == State::DoctypePublicIdentifierDoubleQuoted ||
                               state_ == State::DoctypePublicIdentifierSingleQuoted;
        const char quote = state_ == State::DoctypePublicIdentifierDoubleQuoted ||
                                   state_ == State::DoctypeSystemIdentifierDoubleQuoted
                               ? '"'
                               : '\'';
        std::string& id = is_public ? doctype_.public_id : doctype_.system_id;
        const char* e = p_;
        while (e != end_ && *e != quote && *e != '>' && *e != 0) ++e;
        append_range(id, p_, e);
        p_ = e;
        if (at_eof()) {
          eof_in_doctype();
          break;
        }
        const unsigned char c = next();
        if (c == static_cast<unsigned char>(quote)) {
          switch_to(is_public ? State::AfterDoctypePublicIdentifier
                              : State::AfterDoctypeSystemIdentifier);
        } else if (c == 0) {
          error("unexpected-null-character");
          id.append(kReplacementCharacter);
        } else {
          error(is_public ? "abrupt-doctype-public-identifier" : "abrupt-doctype-system-identifier");
          doctype_.force_quirks = true;
          switch_to(State::Data);
          emit_doctype();
        }
        break;
      }

      // After DOCTYPE public identifier state and between DOCTYPE public and
      // system identifiers state.
      case State::AfterDoctypePublicIdentifier:
      case State::BetweenDoctypePublicAndSystemIdentifiers: {
        if (state_ == State::AfterDoctypePublicIdentifier && !at_eof()) {
          if (is_space(peek())) {
            ++p_;
            switch_to(State::BetweenDoctypePublicAndSystemIdentifiers);
            break;
          }
          if (peek() == '"' || peek() == '\'')
            error("missing-whitespace-between-doctype-public-and-system-identifiers");
        }
        p_ = skip_spaces(p_, end_);
        if (at_eof()) {
          eof_in_doctype();
          break;
        }
        const unsigned char c = peek();
        if (c == '>') {
          ++p_;
          switch_to(State::Data);
          emit_doctype();
        } else if (c == '"' || c == '\'') {
          ++p_;
          doctype_.system_id_missing = false;
          switch_to(c == '"' ? State::DoctypeSystemIdentifierDoubleQuoted
                             : State::DoctypeSystemIdentifierSingleQuoted);
        } else {
          error("missing-quote-before-doctype-system-identifier");
          doctype_.force_quirks = true;
          switch_to(State::BogusDoctype);
        }
        break;
      }

      // After DOCTYPE system keyword state and before DOCTYPE system
      // identifier state.
      case State::AfterDoctypeSystemKeyword:
      case State::BeforeDoctypeSystemIdentifier: {
        if (state_ == State::AfterDoctypeSystemKeyword && !at_eof()) {
          if (is_space(peek())) {
            ++p_;
            switch_to(State::BeforeDoctypeSystemIdentifier);
            break;
          }
          if (peek() == '"' || peek() == '\'')
            error("missing-whitespace-after-doctype-system-keyword");
        }
        p_ = skip_spaces(p_, end_);
        if (at_eof()) {
          eof_in_doctype();
          break;
        }
        const unsigned char c = peek();
        if (c == '"' || c == '\'') {
          ++p_;
          doctype_.system_id_missing = false;
          switch_to(c == '"' ? State::DoctypeSystemIdentifierDoubleQuoted
                             : State::DoctypeSystemIdentifierSingleQuoted);
        } else if (c == '>') {
          ++p_;
          error("missing-doctype-system-identifier");
          doctype_.force_quirks = true;
          switch_to(State::Data);
          emit_doctype();
        } else {
          error("missing-quote-before-doctype-system-identifier");
          doctype_.force_quirks = true;
          switch_to(State::BogusDoctype);
        }
        break;
      }

      // After DOCTYPE system identifier state.
      case State::AfterDoctypeSystemIdentifier:
        p_ = skip_spaces(p_, end_);
        if (at_eof()) {
          eof_in_doctype();
        } else if (peek() == '>') {
          ++p_;
          switch_to(State::Data);
          emit_doctype();
        } else {
          // Unlike the other bogus DOCTYPE paths this one keeps quirks off.
          error("unexpected-character-after-doctype-system-identifier");
          switch_to(State::BogusDoctype);
        }
        break;

      // Bogus DOCTYPE state.
      case State::BogusDoctype: {
        const char* e = scan_any<'>', '\0'>(p_, end_);
        p_ = e;
        if (at_eof()) {
          emit_doctype();
          emit_eof();
          break;
        }
        if (next() == '>') {
          switch_to(State::Data);
          emit_doctype();
        } else {
          error("unexpected-null-character");
        }
        break;
      }

      // CDATA section state. A NUL here is a character of the section; it
      // goes out as a NullCharacter token, which foreign content replaces.
      case State::CdataSection: {
        const char* e = scan_any<']', '\0'>(p_, end_);
        emit_chars(p_, e);
        p_ = e;
        if (at_eof()) {
          error("eof-in-cdata");
          emit_eof();
          break;
        }
        if (next() == ']')
          switch_to(State::CdataSectionBracket);
        else
          emit_null_character();
        break;
      }

      // CDATA section bracket state.
      case State::CdataSectionBracket:
        if (!at_eof() && peek() == ']') {
          ++p_;
          switch_to(State::CdataSectionEnd);
        } else {
          emit_text("]");
          switch_to(State::CdataSection);
        }
        break;

      // CDATA section end state.
      case State::CdataSectionEnd:
        if (!at_eof() && peek() == ']') {
          ++p_;
          emit_text("]");
        } else if (!at_eof() && peek() == '>') {
          ++p_;
          switch_to(State::Data);
        } else {
          emit_text("]]");
          switch_to(State::CdataSection);
        }
        break;

      case State::Done:
        break;
    }
  }
}

}  // namespace nc::parser
