// Insertion modes before the body: initial, before html, before head,
// in head, in head noscript, after head; and the text mode.
#include "parser/tree_builder.h"
#include "parser/tree_builder_internal.h"

namespace nc::parser {

using detail::iequals;
using detail::istarts_with;
using detail::split_leading_space;

namespace {

// Public identifier prefixes that put a document in quirks mode.
constexpr std::string_view kQuirksPublicPrefixes[] = {
    "+//Silmaril//dtd html Pro v0r11 19970101//",
    "-//AS//DTD HTML 3.0 asWedit + extensions//",
    "-//AdvaSoft Ltd//DTD HTML 3.0 asWedit + extensions//",
    "-//IETF//DTD HTML 2.0 Level 1//",
    "-//IETF//DTD HTML 2.0 Level 2//",
    "-//IETF//DTD HTML 2.0 Strict Level 1//",
    "-//IETF//DTD HTML 2.0 Strict Level 2//",
    "-//IETF//DTD HTML 2.0 Strict//",
    "-//IETF//DTD HTML 2.0//",
    "-//IETF//DTD HTML 2.1E//",
    "-//IETF//DTD HTML 3.0//",
    "-//IETF//DTD HTML 3.2 Final//",
    "-//IETF//DTD HTML 3.2//",
    "-//IETF//DTD HTML 3//",
    "-//IETF//DTD HTML Level 0//",
    "-//IETF//DTD HTML Level 1//",
    "-//IETF//DTD HTML Level 2//",
    "-//IETF//DTD HTML Level 3//",
    "-//IETF//DTD HTML Strict Level 0//",
    "-//IETF//DTD HTML Strict Level 1//",
    "-//IETF//DTD HTML Strict Level 2//",
    "-//IETF//DTD HTML Strict Level 3//",
    "-//IETF//DTD HTML Strict//",
    "-//IETF//DTD HTML//",
    "-//Metrius//DTD Metrius Presentational//",
    "-//Microsoft//DTD Internet Explorer 2.0 HTML Strict//",
    "-//Microsoft//DTD Internet Explorer 2.0 HTML//",
    "-//Microsoft//DTD Internet Explorer 2.0 Tables//",
    "-//Microsoft//DTD Internet Explorer 3.0 HTML Strict//",
    "-//Microsoft//DTD Internet Explorer 3.0 HTML//",
    "-//Microsoft//DTD Internet Explorer 3.0 Tables//",
    "-//Netscape Comm. Corp.//DTD HTML//",
    "-//Netscape Comm. Corp.//DTD Strict HTML//",
    "-//O'Reilly and Associates//DTD HTML 2.0//",
    "-//O'Reilly and Associates//DTD HTML Extended 1.0//",
    "-//O'Reilly and Associates//DTD HTML Extended Relaxed 1.0//",
    "-//SQ//DTD HTML 2.0 HoTMetaL + extensions//",
    "-//SoftQuad Software//DTD HoTMetaL PRO 6.0::19990601::extensions to HTML 4.0//",
    "-//SoftQuad//DTD HoTMetaL PRO 4.0::19971010::extensions to HTML 4.0//",
    "-//Spyglass//DTD HTML 2.0 Extended//",
    "-//Sun Microsystems Corp.//DTD HotJava HTML//",
    "-//Sun Microsystems Corp.//DTD HotJava Strict HTML//",
    "-//W3C//DTD HTML 3 1995-03-24//",
    "-//W3C//DTD HTML 3.2 Draft//",
    "-//W3C//DTD HTML 3.2 Final//",
    "-//W3C//DTD HTML 3.2//",
    "-//W3C//DTD HTML 3.2S Draft//",
    "-//W3C//DTD HTML 4.0 Frameset//",
    "-//W3C//DTD HTML 4.0 Transitional//",
    "-//W3C//DTD HTML Experimental 19960712//",
    "-//W3C//DTD HTML Experimental 970421//",
    "-//W3C//DTD W3 HTML//",
    "-//W3O//DTD W3 HTML 3.0//",
    "-//WebTechs//DTD Mozilla HTML 2.0//",
    "-//WebTechs//DTD Mozilla HTML//",
};

constexpr std::string_view kQuirksPublicExact[] = {
    "-//W3O//DTD W3 HTML Strict 3.0//EN//",
    "-/W3C/DTD HTML 4.0 Transitional/EN",
    "HTML",
};

}  // namespace

// The initial insertion mode's quirks decision.
QuirksMode TreeBuilder::quirks_from_doctype(const DoctypeToken& d) const {
  if (options_.iframe_srcdoc) return QuirksMode::NoQuirks;
  if (d.force_quirks || d.name_missing || d.name != "html") return QuirksMode::Quirks;
  const std::string_view pub = d.public_id_missing ? std::string_view() : d.public_id;
  const std::string_view sys = d.system_id_missing ? std::string_view() : d.system_id;
  if (!d.public_id_missing) {
    for (std::string_view exact : kQuirksPublicExact)
      if (iequals(pub, exact)) return QuirksMode::Quirks;
    for (std::string_view prefix : kQuirksPublicPrefixes)
      if (istarts_with(pub, prefix)) return QuirksMode::Quirks;
  }
  if (!d.system_id_missing && iequals(sys, "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd"))
    return QuirksMode::Quirks;
  if (!d.public_id_missing) {
    bool html401 = istarts_with(pub, "-//W3C//DTD HTML 4.01 Frameset//") ||
                   istarts_with(pub, "-//W3C//DTD HTML 4.01 Transitional//");
    if (html401 && d.system_id_missing) return QuirksMode::Quirks;
    if (istarts_with(pub, "-//W3C//DTD XHTML 1.0 Frameset//") ||
        istarts_with(pub, "-//W3C//DTD XHTML 1.0 Transitional//"))
      return QuirksMode::LimitedQuirks;
    if (html401) return QuirksMode::LimitedQuirks;
  }
  return QuirksMode::NoQuirks;
}

// The "initial" insertion mode
TreeBuilder::Step TreeBuilder::in_initial(Tok& t) {
  switch (t.type) {
    case TokenType::Characters:
      split_leading_space(t.text);
      if (t.text.empty()) return Step::Done;
      break;
    case TokenType::Comment:
      insert_comment_in(sink_.document(), t.text);
      return Step::Done;
    case TokenType::Doctype: {
      const DoctypeToken& d = *t.doctype;
      if (d.name_missing || d.name != "html" || !d.public_id_missing ||
          (!d.system_id_missing && d.system_id != "about:legacy-compat"))
        parse_error("bad doctype");
      sink_.append_doctype_to_document(d.name_missing ? std::string_view() : d.name,
                                       d.public_id_missing ? std::string_view() : d.public_id,
                                       d.system_id_missing ? std::string_view() : d.system_id);
      quirks_ = quirks_from_doctype(d);
      if (quirks_ != QuirksMode::NoQuirks) sink_.set_quirks_mode(quirks_);
      mode_ = InsertionMode::BeforeHtml;
      return Step::Done;
    }
    default:
      break;
  }
  // Anything else.
  if (!options_.iframe_srcdoc) {
    parse_error("missing doctype");
    quirks_ = QuirksMode::Quirks;
    sink_.set_quirks_mode(quirks_);
  }
  mode_ = InsertionMode::BeforeHtml;
  return Step::Reprocess;
}

// The "before html" insertion mode
TreeBuilder::Step TreeBuilder::in_before_html(Tok& t) {
  switch (t.type) {
    case TokenType::Doctype:
      parse_error("unexpected doctype");
      return Step::Done;
    case TokenType::Comment:
      insert_comment_in(sink_.document(), t.text);
      return Step::Done;
    case TokenType::Characters:
      split_leading_space(t.text);
      if (t.text.empty()) return Step::Done;
      break;
    case TokenType::StartTag:
      if (t.tag.id == TagId::Html) {
        NodeHandle html = create_html_element(t.tag.local, name_id(TagId::Html), t.tag.attributes);
        sink_.append(sink_.document(), html);
        push_open(html, name_id(TagId::Html), Namespace::Html, 0);
        mode_ = InsertionMode::BeforeHead;
        return Step::Done;
      }
      break;
    case TokenType::EndTag:
      switch (t.tag.id) {
        case TagId::Head:
        case TagId::Body:
        case TagId::Html:
        case TagId::Br:
          break;
        default:
          parse_error("unexpected end tag");
          return Step::Done;
      }
      break;
    default:
      break;
  }
  // Anything else.
  NodeHandle html = create_html_element("html", name_id(TagId::Html), {});
  sink_.append(sink_.document(), html);
  push_open(html, name_id(TagId::Html), Namespace::Html, 0);
  mode_ = InsertionMode::BeforeHead;
  return Step::Reprocess;
}

// The "before head" insertion mode
TreeBuilder::Step TreeBuilder::in_before_head(Tok& t) {
  switch (t.type) {
    case TokenType::Characters:
      split_leading_space(t.text);
      if (t.text.empty()) return Step::Done;
      break;
    case TokenType::Comment:
      insert_comment(t.text);
      return Step::Done;
    case TokenType::Doctype:
      parse_error("unexpected doctype");
      return Step::Done;
    case TokenType::StartTag:
      if (t.tag.id == TagId::Html) return in_body(t);
      if (t.tag.id == TagId::Head) {
        head_ = insert_html_element(t.tag);
        mode_ = InsertionMode::InHead;
        return Step::Done;
      }
      break;
    case TokenType::EndTag:
      switch (t.tag.id) {
        case TagId::Head:
        case TagId::Body:
        case TagId::Html:
        case TagId::Br:
          break;
        default:
          parse_error("unexpected end tag");
          return Step::Done;
      }
      break;
    default:
      break;
  }
  // Anything else.
  head_ = insert_html_element(synthetic_tag(TagId::Head));
  mode_ = InsertionMode::InHead;
  return Step::Reprocess;
}

// The "in head" insertion mode
TreeBuilder::Step TreeBuilder::in_head(Tok& t) {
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
      return start_tag_in_head(t);
    case TokenType::EndTag:
      return end_tag_in_head(t);
    default:
      break;
  }
  // Anything else.
  pop_current();
  mode_ = InsertionMode::AfterHead;
  return Step::Reprocess;
}

TreeBuilder::Step TreeBuilder::start_tag_in_head(Tok& t) {
  const Tag& tag = t.tag;
  switch (tag.id) {
    case TagId::Html:
      return in_body(t);
    case TagId::Base:
    case TagId::Basefont:
    case TagId::Bgsound:
    case TagId::Link:
      insert_void_html_element(tag);
      return Step::Done;
    case TagId::Meta:
      insert_void_html_element(tag);
      // A document read with a tentative encoding is read again when a meta
      // element names another one; nothing built after it would be kept.
      if (options_.encoding_watch && options_.encoding_watch->see_meta(tag.attributes)) stopped_ = true;
      return Step::Done;
    case TagId::Title:
      start_raw_text(tag, TokenizerState::Rcdata);
      return Step::Done;
    case TagId::Noscript:
      if (!options_.scripting) {
        insert_html_element(tag);
        mode_ = InsertionMode::InHeadNoscript;
        return Step::Done;
      }
      start_raw_text(tag, TokenizerState::Rawtext);
      return Step::Done;
    case TagId::Noframes:
    case TagId::Style:
      start_raw_text(tag, TokenizerState::Rawtext);
      return Step::Done;
    case TagId::Script:
      start_raw_text(tag, TokenizerState::ScriptData);
      return Step::Done;
    case TagId::Template:
      insert_template(tag);
      return Step::Done;
    case TagId::Head:
      parse_error("unexpected head");
      return Step::Done;
    default:
      break;
  }
  // Anything else.
  pop_current();
  mode_ = InsertionMode::AfterHead;
  return Step::Reprocess;
}

TreeBuilder::Step TreeBuilder::end_tag_in_head(Tok& t) {
  switch (t.tag.id) {
    case TagId::Head:
      pop_current();
      mode_ = InsertionMode::AfterHead;
      return Step::Done;
    case TagId::Body:
    case TagId::Html:
    case TagId::Br:
      pop_current();
      mode_ = InsertionMode::AfterHead;
      return Step::Reprocess;
    case TagId::Template:
      end_tag_template();
      return Step::Done;
    default:
      parse_error("unexpected end tag");
      return Step::Done;
  }
}

// The "in head noscript" insertion mode
TreeBuilder::Step TreeBuilder::in_head_noscript(Tok& t) {
  switch (t.type) {
    case TokenType::Doctype:
      parse_error("unexpected doctype");
      return Step::Done;
    case TokenType::Characters: {
      std::string_view ws = split_leading_space(t.text);
      insert_text(ws);
      if (t.text.empty()) return Step::Done;
      break;
    }
    case TokenType::Comment:
      insert_comment(t.text);
      return Step::Done;
    case TokenType::StartTag:
      switch (t.tag.id) {
        case TagId::Html:
          return in_body(t);
        case TagId::Basefont:
        case TagId::Bgsound:
        case TagId::Link:
        case TagId::Meta:
        case TagId::Noframes:
        case TagId::Style:
          return start_tag_in_head(t);
        case TagId::Head:
        case TagId::Noscript:
          parse_error("unexpected start tag");
          return Step::Done;
        default:
          break;
      }
      break;
    case TokenType::EndTag:
      if (t.tag.id == TagId::Noscript) {
        pop_current();
        mode_ = InsertionMode::InHead;
        return Step::Done;
      }
      if (t.tag.id != TagId::Br) {
        parse_error("unexpected end tag");
        return Step::Done;
      }
      break;
    default:
      break;
  }
  // Anything else.
  parse_error("unexpected token in noscript");
  pop_current();
  mode_ = InsertionMode::InHead;
  return Step::Reprocess;
}

// The "after head" insertion mode
TreeBuilder::Step TreeBuilder::in_after_head(Tok& t) {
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
        case TagId::Body:
          insert_html_element(t.tag);
          frameset_ok_ = false;
          mode_ = InsertionMode::InBody;
          return Step::Done;
        case TagId::Frameset:
          insert_html_element(t.tag);
          mode_ = InsertionMode::InFrameset;
          return Step::Done;
        case TagId::Base:
        case TagId::Basefont:
        case TagId::Bgsound:
        case TagId::Link:
        case TagId::Meta:
        case TagId::Noframes:
        case TagId::Script:
        case TagId::Style:
        case TagId::Template:
        case TagId::Title: {
          parse_error("head element after head");
          NodeHandle head = *head_;
          push_open(head, name_id(TagId::Head), Namespace::Html, 0);
          Step s = start_tag_in_head(t);
          std::int64_t i = open_.index_of(head);
          if (i >= 0) remove_open_at(static_cast<std::size_t>(i));
          return s;
        }
        case TagId::Head:
          parse_error("unexpected head");
          return Step::Done;
        default:
          break;
      }
      break;
    case TokenType::EndTag:
      switch (t.tag.id) {
        case TagId::Template:
          return end_tag_in_head(t);
        case TagId::Body:
        case TagId::Html:
        case TagId::Br:
          break;
        default:
          parse_error("unexpected end tag");
          return Step::Done;
      }
      break;
    default:
      break;
  }
  // Anything else.
  insert_html_element(synthetic_tag(TagId::Body));
  mode_ = InsertionMode::InBody;
  return Step::Reprocess;
}

// The "text" insertion mode
TreeBuilder::Step TreeBuilder::in_text(Tok& t) {
  switch (t.type) {
    case TokenType::Characters:
      insert_text(t.text);
      return Step::Done;
    case TokenType::Eof:
      parse_error("eof in text");
      pop_current();
      mode_ = original_mode_;
      return Step::Reprocess;
    case TokenType::EndTag:
      pop_current();
      mode_ = original_mode_;
      return Step::Done;
    default:
      return Step::Done;
  }
}

}  // namespace nc::parser
