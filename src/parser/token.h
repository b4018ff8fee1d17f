// Tokens handed from the tokenizer to the tree builder, and the tokenizer's
// side of their conversation.
//
// The tokenizer owns one buffer per token type and reuses it from token to
// token: a Token and everything it points to are valid only for the duration
// of the process_token call that receives it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nc::parser {

// Every state of the WHATWG tokenizer the tree builder (or a test) can start
// or switch the tokenizer in. The full list of internal states lives in
// tokenizer.cpp.
enum class TokenizerState : std::uint8_t {
  Data,
  Rcdata,
  Rawtext,
  ScriptData,
  Plaintext,
  CdataSection,
};

// Views of the input where the name or value is one run of it (the usual
// case), else of the tokenizer's buffers; valid like the rest of the token.
struct TokenAttribute {
  std::string_view name;   // ASCII-lowercased by the tokenizer, as the standard says
  std::string_view value;
};

struct TagToken {
  bool is_end = false;
  bool self_closing = false;
  // ASCII-lowercased. Usually a view of the input itself (names written in
  // lowercase need no copy), otherwise of the tokenizer's own buffer.
  std::string_view name;
  // Attributes in source order, duplicates already dropped (first one wins).
  std::span<const TokenAttribute> attributes;
  // The name and every attribute view the tokenizer's input, which stays
  // alive until the parse ends: a consumer may keep the views instead of
  // copying them.
  bool text_lasts = false;
};

struct DoctypeToken {
  std::string name;
  std::string public_id;
  std::string system_id;
  bool name_missing = true;
  bool public_id_missing = true;
  bool system_id_missing = true;
  bool force_quirks = false;
};

enum class TokenType : std::uint8_t {
  Doctype,
  StartTag,
  EndTag,
  Comment,
  // A run of characters (UTF-8) with no U+0000 in it. The tokenizer may split
  // a run anywhere between characters; the tree builder must not care.
  Characters,
  // One U+0000 emitted by the data state (other states replace NUL with
  // U+FFFD themselves). The tree builder ignores it or replaces it depending
  // on its insertion mode.
  NullCharacter,
  Eof,
};

struct Token {
  TokenType type = TokenType::Eof;
  const TagToken* tag = nullptr;          // StartTag, EndTag
  const DoctypeToken* doctype = nullptr;  // Doctype
  std::string_view text;                  // Comment, Characters
};

// What the tree builder asks of the tokenizer after a token.
struct TokenSinkResult {
  // Stop: the sink wants no more tokens; the tokenizer ends without
  // reading the rest of its input (and emits no Eof).
  enum class Action : std::uint8_t { Continue, SwitchState, Stop } action = Action::Continue;
  TokenizerState state = TokenizerState::Data;

  static TokenSinkResult go_on() { return {}; }
  static TokenSinkResult switch_to(TokenizerState s) { return {Action::SwitchState, s}; }
  static TokenSinkResult stop() { return {Action::Stop, TokenizerState::Data}; }
};

class TokenSink {
 public:
  virtual ~TokenSink() = default;
  virtual TokenSinkResult process_token(const Token& token) = 0;
  // The markup declaration open state emits a CDATA section only when there
  // is an adjusted current node and it is not in the HTML namespace.
  virtual bool adjusted_current_node_is_foreign() const { return false; }
  // A parse error found by the tokenizer, named by the standard's error code
  // ("eof-in-tag", "duplicate-attribute", ...). Ignored by default.
  virtual void tokenizer_error(std::string_view /*code*/) {}
};

}  // namespace nc::parser
