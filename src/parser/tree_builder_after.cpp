// The insertion modes after the body: after body, in frameset, after
// frameset, after after body, after after frameset.
#include "parser/tree_builder.h"
#include "parser/tree_builder_internal.h"

namespace nc::parser {

using detail::is_space;
using detail::leading_space;

// The "after body" insertion mode
TreeBuilder::Step TreeBuilder::in_after_body(Tok& t) {
  // Cases that return have used up the token. Cases that break reach the tail, which goes back to
  // in body and hands the same token over again.
  switch (t.type) {
    case TokenType::Characters: {
      // Whitespace is processed with the in body rules.
      std::size_t n = leading_space(t.text);
      if (n > 0) {
        // The token is copied so that in_body sees the whitespace alone. For "  hi", ws gets the
        // two spaces and t keeps "hi", which then counts as content after the body.
        Tok ws = t;
        ws.text = t.text.substr(0, n);
        in_body(ws);
        // The prefix has to go before the token is reprocessed, or in body would insert the same
        // whitespace twice.
        t.text.remove_prefix(n);
      }
      if (t.text.empty()) return Step::Done;
      break;
    }
    case TokenType::Comment:
      // As the last child of the first element in the stack (html).
      insert_comment_in(open_[0].node, t.text);
      return Step::Done;
    case TokenType::Doctype:
      parse_error("unexpected doctype");
      return Step::Done;
    case TokenType::StartTag:
      if (t.tag.id == TagId::Html) return in_body(t);
      break;
    case TokenType::EndTag:
      if (t.tag.id == TagId::Html) {
        if (fragment_) {
          parse_error("html end tag in fragment");
          return Step::Done;
        }
        // Just the mode changes here. The stack is not popped, so late content that switches back
        // to in body still has its old elements open.
        mode_ = InsertionMode::AfterAfterBody;
        return Step::Done;
      }
      break;
    case TokenType::Eof:
      stop_parsing();
      return Step::Done;
    default:
      break;
  }
  parse_error("content after body");
  mode_ = InsertionMode::InBody;
  return Step::Reprocess;
}

// Inserts the whitespace of a character run and drops the rest (frameset
// modes ignore other characters).
static std::string_view frameset_whitespace(std::string_view text, std::string& buf) {
  // The first pass counts, so that an all-whitespace run is returned as it came, without a copy.
  // Otherwise the result is a view of buf, good until buf next changes: "a b\n" gives " \n". The
  // text must not itself point into buf, which is cleared before the second pass reads it.
  std::size_t n = 0;
  for (char c : text) n += is_space(c);
  if (n == text.size()) return text;
  buf.clear();
  for (char c : text)
    if (is_space(c)) buf.push_back(c);
  return buf;
}

// The "in frameset" insertion mode
TreeBuilder::Step TreeBuilder::in_frameset(Tok& t) {
  switch (t.type) {
    case TokenType::Characters: {
      std::string_view ws = frameset_whitespace(t.text, lower_buf_);
      // Filtering can only shorten the run, so a different size means that something was dropped.
      if (ws.size() != t.text.size()) parse_error("text in frameset");
      insert_text(ws);
      return Step::Done;
    }
    case TokenType::Comment:
      insert_comment(t.text);
      return Step::Done;
    case TokenType::StartTag:
      switch (t.tag.id) {
        case TagId::Html:
          return in_body(t);
        case TagId::Frameset:
          insert_html_element(t.tag);
          return Step::Done;
        case TagId::Frame:
          insert_html_element(t.tag);
          // A frame holds no content. Popping it at once makes the enclosing element current again
          // for the next tag.
          pop_current();
          return Step::Done;
        case TagId::Noframes:
          return start_tag_in_head(t);
        default:
          break;
      }
      break;
    case TokenType::EndTag:
      if (t.tag.id == TagId::Frameset) {
        // With one entry left there is no frameset to close, and a pop would take the root off the
        // stack.
        if (open_.size() == 1) {
          parse_error("frameset end tag at root");
          return Step::Done;
        }
        pop_current();
        // The mode moves on when the outermost frameset has closed. With two nested framesets, the
        // first end tag leaves a frameset current and the mode stays; the second one changes it. A
        // fragment parse keeps the mode.
        if (!fragment_ && !current().is_html(TagId::Frameset))
          mode_ = InsertionMode::AfterFrameset;
        return Step::Done;
      }
      break;
    case TokenType::Eof:
      if (open_.size() != 1) parse_error("eof in frameset");
      stop_parsing();
      return Step::Done;
    default:
      break;
  }
  // Unlike the body modes, an unexpected token is dropped here and does not bring the parser back
  // to in body.
  parse_error("unexpected token in frameset");
  return Step::Done;
}

// The "after frameset" insertion mode
TreeBuilder::Step TreeBuilder::in_after_frameset(Tok& t) {
  switch (t.type) {
    case TokenType::Characters: {
      // The view may point into lower_buf_, a buffer shared with in_frameset, so it is used up
      // before the token is done.
      std::string_view ws = frameset_whitespace(t.text, lower_buf_);
      if (ws.size() != t.text.size()) parse_error("text after frameset");
      insert_text(ws);
      return Step::Done;
    }
    case TokenType::Comment:
      insert_comment(t.text);
      return Step::Done;
    case TokenType::StartTag:
      if (t.tag.id == TagId::Html) return in_body(t);
      if (t.tag.id == TagId::Noframes) return start_tag_in_head(t);
      break;
    case TokenType::EndTag:
      if (t.tag.id == TagId::Html) {
        mode_ = InsertionMode::AfterAfterFrameset;
        return Step::Done;
      }
      break;
    case TokenType::Eof:
      stop_parsing();
      return Step::Done;
    default:
      break;
  }
  parse_error("unexpected token after frameset");
  return Step::Done;
}

// The "after after body" insertion mode
TreeBuilder::Step TreeBuilder::in_after_after_body(Tok& t) {
  switch (t.type) {
    case TokenType::Comment:
      // The html element is finished, so the comment becomes a child of the document, where after
      // body puts it inside html.
      insert_comment_in(sink_.document(), t.text);
      return Step::Done;
    case TokenType::Doctype:
      return in_body(t);
    case TokenType::Characters: {
      // The same split as in in_after_body: leading whitespace goes to in_body, and a remainder
      // falls through to the tail.
      std::size_t n = leading_space(t.text);
      if (n > 0) {
        Tok ws = t;
        ws.text = t.text.substr(0, n);
        in_body(ws);
        t.text.remove_prefix(n);
      }
      if (t.text.empty()) return Step::Done;
      break;
    }
    case TokenType::StartTag:
      if (t.tag.id == TagId::Html) return in_body(t);
      break;
    case TokenType::Eof:
      stop_parsing();
      return Step::Done;
    default:
      break;
  }
  parse_error("content after html");
  // For a p start tag after the html end tag, the mode returns to in body and the p is treated as
  // body content.
  mode_ = InsertionMode::InBody;
  return Step::Reprocess;
}

// The "after after frameset" insertion mode
TreeBuilder::Step TreeBuilder::in_after_after_frameset(Tok& t) {
  switch (t.type) {
    case TokenType::Comment:
      insert_comment_in(sink_.document(), t.text);
      return Step::Done;
    case TokenType::Doctype:
      return in_body(t);
    case TokenType::Characters: {
      // Whitespace goes through the in body rules; other characters are
      // dropped.
      Tok ws = t;
      // The filtered view goes into the copy, so t.text keeps its full length for the size
      // comparison below.
      ws.text = frameset_whitespace(t.text, lower_buf_);
      if (ws.text.size() != t.text.size()) parse_error("text after frameset");
      // A run with no whitespace leaves nothing to insert, and in_body is not called with an empty
      // token.
      if (!ws.text.empty()) in_body(ws);
      return Step::Done;
    }
    case TokenType::StartTag:
      if (t.tag.id == TagId::Html) return in_body(t);
      if (t.tag.id == TagId::Noframes) return start_tag_in_head(t);
      break;
    case TokenType::Eof:
      stop_parsing();
      return Step::Done;
    default:
      break;
  }
  parse_error("unexpected token after frameset");
  return Step::Done;
}

}  // namespace nc::parser
