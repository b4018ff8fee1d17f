// The "in body" insertion mode and the adoption agency algorithm.
#include "parser/tree_builder.h"
#include "parser/tree_builder_internal.h"

namespace nc::parser {

using detail::iequals;

namespace {

// This has to list the same levels as is_heading. The heading end tag checks scope with this array
// and then pops until is_heading says yes. A level found here alone would make that loop pop too
// much.
constexpr TagId kHeadings[] = {TagId::H1, TagId::H2, TagId::H3, TagId::H4, TagId::H5, TagId::H6};

bool is_heading(TagId t) {
  return t == TagId::H1 || t == TagId::H2 || t == TagId::H3 || t == TagId::H4 ||
         t == TagId::H5 || t == TagId::H6;
}

}  // namespace

// The "in body" insertion mode
TreeBuilder::Step TreeBuilder::in_body(Tok& t) {
  switch (t.type) {
    case TokenType::Characters:
      insert_characters_in_body(t.text);
      return Step::Done;
    // The character is dropped and leaves no trace in the tree.
    case TokenType::NullCharacter:
      parse_error("unexpected null character");
      return Step::Done;
    case TokenType::Comment:
      insert_comment(t.text);
      return Step::Done;
    case TokenType::Doctype:
      parse_error("unexpected doctype");
      return Step::Done;
    case TokenType::StartTag:
      return start_tag_in_body(t);
    case TokenType::EndTag:
      return end_tag_in_body(t);
    case TokenType::Eof:
      return eof_in_body(t);
  }
  return Step::Done;
}

TreeBuilder::Step TreeBuilder::eof_in_body(Tok& t) {
  // A non-empty stack of template insertion modes: the in template rules.
  if (!template_modes_.empty()) return in_template(t);
  stop_parsing();
  return Step::Done;
}

TreeBuilder::Step TreeBuilder::start_tag_in_body(Tok& t) {
  // This is a reference into the token, so a change made to it, as the image case does, is seen
  // when the token is reprocessed. Cases that break go to the ordinary element steps at the end.
  Tag& tag = t.tag;
  switch (tag.id) {
    case TagId::Html:
      parse_error("unexpected html start tag");
      // A second html tag creates no element. It can add attributes that the root lacks, but not
      // while a template is open.
      if (!open_.contains_html(name_id(TagId::Template)))
        sink_.add_attrs_if_missing(open_[0].node, plain_attributes(tag.attributes));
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
    case TagId::Title:
      return start_tag_in_head(t);

    case TagId::Body:
      parse_error("unexpected body start tag");
      // The body, if there is one, is the second stack entry. The size is tested first because the
      // stack may hold just the root.
      if (open_.size() < 2 || !open_[1].is_html(TagId::Body) ||
          open_.contains_html(name_id(TagId::Template)))
        return Step::Done;
      // A body tag written out in the source rules out a later frameset that would replace the
      // body.
      frameset_ok_ = false;
      sink_.add_attrs_if_missing(open_[1].node, plain_attributes(tag.attributes));
      return Step::Done;

    case TagId::Frameset:
      parse_error("unexpected frameset start tag");
      // A frameset may replace the body as long as nothing so far has cleared frameset_ok_.
      if (open_.size() < 2 || !open_[1].is_html(TagId::Body) || !frameset_ok_) return Step::Done;
      // The body is detached while open_[1] still names it. The stack is then cut down to the
      // root, so that the frameset goes in beside the old body's place and not inside it.
      sink_.remove_from_parent(open_[1].node);
      while (open_.size() > 1) pop_current();
      insert_html_element(tag);
      mode_ = InsertionMode::InFrameset;
      return Step::Done;

    case TagId::Address:
    case TagId::Article:
    case TagId::Aside:
    case TagId::Blockquote:
    case TagId::Center:
    case TagId::Details:
    case TagId::Dialog:
    case TagId::Dir:
    case TagId::Div:
    case TagId::Dl:
    case TagId::Fieldset:
    case TagId::Figcaption:
    case TagId::Figure:
    case TagId::Footer:
    case TagId::Header:
    case TagId::Hgroup:
    case TagId::Main:
    case TagId::Menu:
    case TagId::Nav:
    case TagId::Ol:
    case TagId::P:
    case TagId::Search:
    case TagId::Section:
    case TagId::Summary:
    case TagId::Ul:
      // These elements cannot sit in a p, so an open one ends first: in "<p>a<div>b" the div
      // becomes a sibling of the p. Button scope leaves a p alone when it lies outside an
      // enclosing button.
      if (open_.has_in_scope(name_id(TagId::P), Scope::Button)) close_p_element();
      insert_html_element(tag);
      return Step::Done;

    case TagId::H1:
    case TagId::H2:
    case TagId::H3:
    case TagId::H4:
    case TagId::H5:
    case TagId::H6:
      close_for_heading();
      insert_html_element(tag);
      return Step::Done;

    case TagId::Pre:
    case TagId::Listing:
      if (open_.has_in_scope(name_id(TagId::P), Scope::Button)) close_p_element();
      insert_html_element(tag);
      // A newline right after the start tag is not part of the content, and this flag makes the
      // parser skip it.
      skip_next_lf_ = true;
      frameset_ok_ = false;
      return Step::Done;

    case TagId::Form: {
      bool in_template = open_.contains_html(name_id(TagId::Template));
      // form_ remembers the one open form outside templates, and a second form tag is ignored
      // while it is set. Inside a template it is neither obeyed nor changed.
      if (form_ && !in_template) {
        parse_error("nested form");
        return Step::Done;
      }
      if (open_.has_in_scope(name_id(TagId::P), Scope::Button)) close_p_element();
      NodeHandle form = insert_html_element(tag);
      if (!in_template) form_ = form;
      return Step::Done;
    }

    case TagId::Li:
    case TagId::Dd:
    case TagId::Dt:
      close_list_item(tag.id);
      insert_html_element(tag);
      return Step::Done;

    case TagId::Plaintext:
      if (open_.has_in_scope(name_id(TagId::P), Scope::Button)) close_p_element();
      insert_html_element(tag);
      switch_tokenizer(TokenizerState::Plaintext);
      return Step::Done;

    case TagId::Button:
      // A button cannot hold another, so the open one is closed with all that is in it before the
      // new one is inserted.
      if (open_.has_in_scope(name_id(TagId::Button), Scope::Default)) {
        parse_error("nested button");
        generate_implied_end_tags();
        pop_until_html(TagId::Button);
      }
      // Formatting elements that were closed implicitly are opened again here. This comes before
      // the insertion so that the new element lands inside them. After "<p><b>x</p>", for example,
      // a button is placed in a fresh b.
      reconstruct_active_formatting_elements();
      insert_html_element(tag);
      frameset_ok_ = false;
      return Step::Done;

    case TagId::A: {
      // The search stops at the last marker, so a link opened outside an object element is not
      // closed by one inside it.
      std::int64_t i = formatting_.find_after_last_marker(name_id(TagId::A));
      if (i >= 0) {
        parse_error("nested a");
        // The handle is kept because the list index may be out of date once adoption_agency has
        // changed the list.
        NodeHandle node = formatting_[static_cast<std::size_t>(i)].node;
        Tag end = synthetic_tag(TagId::A);
        if (!adoption_agency(end)) any_other_end_tag_in_body(end);
        // adoption_agency can return with the old link still in the list or on the stack, for
        // instance when it is not in scope. Both are searched again by handle and cleared, so the
        // new link does not nest in it.
        std::int64_t li = formatting_.index_of(node);
        if (li >= 0) formatting_.remove(static_cast<std::size_t>(li));
        std::int64_t si = open_.index_of(node);
        if (si >= 0) remove_open_at(static_cast<std::size_t>(si));
      }
      reconstruct_active_formatting_elements();
      NodeHandle node = insert_html_element(tag);
      push_formatting_element(node, tag);
      return Step::Done;
    }

    case TagId::B:
    case TagId::Big:
    case TagId::Code:
    case TagId::Em:
    case TagId::Font:
    case TagId::I:
    case TagId::S:
    case TagId::Small:
    case TagId::Strike:
    case TagId::Strong:
    case TagId::Tt:
    case TagId::U: {
      reconstruct_active_formatting_elements();
      NodeHandle node = insert_html_element(tag);
      // The list entry goes in after the element exists, since it records the node. It lets the
      // element be recreated if it is closed out of order.
      push_formatting_element(node, tag);
      return Step::Done;
    }

    case TagId::Nobr: {
      // Reconstruction may itself put a nobr back on the stack, so it runs before the scope check.
      // It runs again below because closing that nobr can leave other formatting elements to
      // reopen.
      reconstruct_active_formatting_elements();
      if (open_.has_in_scope(name_id(TagId::Nobr), Scope::Default)) {
        parse_error("nested nobr");
        Tag end = synthetic_tag(TagId::Nobr);
        if (!adoption_agency(end)) any_other_end_tag_in_body(end);
        reconstruct_active_formatting_elements();
      }
      NodeHandle node = insert_html_element(tag);
      push_formatting_element(node, tag);
      return Step::Done;
    }

    case TagId::Applet:
    case TagId::Marquee:
    case TagId::Object:
      reconstruct_active_formatting_elements();
      insert_html_element(tag);
      // The marker keeps formatting inside this element apart from formatting outside it. The
      // matching end tag clears the list back to this point.
      formatting_.push_marker();
      frameset_ok_ = false;
      return Step::Done;

    case TagId::Table:
      // In quirks mode an open p stays open and the table goes inside it.
      if (quirks_ != QuirksMode::Quirks && open_.has_in_scope(name_id(TagId::P), Scope::Button))
        close_p_element();
      insert_html_element(tag);
      frameset_ok_ = false;
      mode_ = InsertionMode::InTable;
      return Step::Done;

    case TagId::Area:
    case TagId::Br:
    case TagId::Embed:
    case TagId::Img:
    case TagId::Keygen:
    case TagId::Wbr:
      reconstruct_active_formatting_elements();
      insert_void_html_element(tag);
      frameset_ok_ = false;
      return Step::Done;

    case TagId::Input: {
      // In a fragment parse the select may be the context element, which is not on the stack, so
      // the scope check below would miss it.
      if (fragment_ && context_.is_html(TagId::Select)) {
        parse_error("input in select");
        return Step::Done;
      }
      if (open_.has_in_scope(name_id(TagId::Select), Scope::Default)) {
        parse_error("input in select");
        // The select is closed and the input is then still inserted, after it.
        pop_until_html(TagId::Select);
      }
      reconstruct_active_formatting_elements();
      insert_void_html_element(tag);
      bool hidden = false;
      // The value is compared without regard to case. type="HIDDEN" leaves frameset_ok_ as it was;
      // another type, or none, clears it.
      for (const TokenAttribute& a : tag.attributes)
        if (a.name == "type") hidden = iequals(a.value, "hidden");
      if (!hidden) frameset_ok_ = false;
      return Step::Done;
    }

    case TagId::Param:
    case TagId::Source:
    case TagId::Track:
      insert_void_html_element(tag);
      return Step::Done;

    case TagId::Hr:
      if (open_.has_in_scope(name_id(TagId::P), Scope::Button)) close_p_element();
      if (open_.has_in_scope(name_id(TagId::Select), Scope::Default)) {
        // Inside a select this closes an open option and optgroup, so the hr separates groups. If
        // one is still in scope afterwards, it is just reported.
        generate_implied_end_tags();
        if (open_.has_in_scope(name_id(TagId::Option), Scope::Default) ||
            open_.has_in_scope(name_id(TagId::Optgroup), Scope::Default))
          parse_error("hr in option");
      }
      insert_void_html_element(tag);
      frameset_ok_ = false;
      return Step::Done;

    case TagId::Image:
      parse_error("image start tag");
      // The id, name and local name are changed together so that they agree whichever one is read.
      // Reprocessing then takes the img case with the attributes kept.
      tag.id = TagId::Img;
      tag.name = name_id(TagId::Img);
      tag.local = tag_name(TagId::Img);
      return Step::Reprocess;

    case TagId::Textarea:
      insert_html_element(tag);
      skip_next_lf_ = true;
      switch_tokenizer(TokenizerState::Rcdata);
      // The current mode is saved before mode_ is overwritten, since the text mode needs it to
      // return to where the textarea began.
      original_mode_ = mode_;
      frameset_ok_ = false;
      mode_ = InsertionMode::Text;
      return Step::Done;

    case TagId::Xmp:
      if (open_.has_in_scope(name_id(TagId::P), Scope::Button)) close_p_element();
      reconstruct_active_formatting_elements();
      frameset_ok_ = false;
      start_raw_text(tag, TokenizerState::Rawtext);
      return Step::Done;

    case TagId::Iframe:
      frameset_ok_ = false;
      start_raw_text(tag, TokenizerState::Rawtext);
      return Step::Done;

    case TagId::Noembed:
      start_raw_text(tag, TokenizerState::Rawtext);
      return Step::Done;

    case TagId::Noscript:
      // With scripting on, the content is raw text and builds no elements.
      if (options_.scripting) {
        start_raw_text(tag, TokenizerState::Rawtext);
        return Step::Done;
      }
      break;  // an ordinary element when scripting is disabled

    case TagId::Select:
      // As for input, a select that is the fragment's context is not on the stack and has to be
      // tested separately.
      if (fragment_ && context_.is_html(TagId::Select)) {
        parse_error("nested select");
        return Step::Done;
      }
      if (open_.has_in_scope(name_id(TagId::Select), Scope::Default)) {
        parse_error("nested select");
        // The second select tag acts as an end tag: it closes the open select and is not itself
        // inserted.
        pop_until_html(TagId::Select);
        return Step::Done;
      }
      reconstruct_active_formatting_elements();
      insert_html_element(tag);
      // Formatting elements opened outside stay outside: a marker, as for
      // the other elements that can hold arbitrary content.
      formatting_.push_marker();
      frameset_ok_ = false;
      return Step::Done;

    case TagId::Option:
      if (open_.has_in_scope(name_id(TagId::Select), Scope::Default)) {
        // An open optgroup is spared, so a second option closes the first and stays in the same
        // group.
        generate_implied_end_tags(name_id(TagId::Optgroup));
        if (open_.has_in_scope(name_id(TagId::Option), Scope::Default))
          parse_error("nested option");
      } else if (current().is_html(TagId::Option)) {
        // Outside a select, an option is closed just when it is the current element. One with
        // another element open inside it stays open.
        pop_current();
      }
      reconstruct_active_formatting_elements();
      insert_html_element(tag);
      return Step::Done;

    case TagId::Optgroup:
      if (open_.has_in_scope(name_id(TagId::Select), Scope::Default)) {
        // Nothing is spared here, so the previous optgroup ends as well and the new one becomes
        // its sibling.
        generate_implied_end_tags();
        if (open_.has_in_scope(name_id(TagId::Option), Scope::Default) ||
            open_.has_in_scope(name_id(TagId::Optgroup), Scope::Default))
          parse_error("nested optgroup");
      } else if (current().is_html(TagId::Option)) {
        pop_current();
      }
      reconstruct_active_formatting_elements();
      insert_html_element(tag);
      return Step::Done;

    case TagId::Rb:
    case TagId::Rtc:
      if (open_.has_in_scope(name_id(TagId::Ruby), Scope::Default)) {
        // An open rtc is closed too, because rb and rtc belong directly in the ruby element.
        generate_implied_end_tags();
        if (!current().is_html(TagId::Ruby)) parse_error("unclosed elements in ruby");
      }
      insert_html_element(tag);
      return Step::Done;

    case TagId::Rp:
    case TagId::Rt:
      if (open_.has_in_scope(name_id(TagId::Ruby), Scope::Default)) {
        // The rtc is spared, because rp and rt may be its children; either parent is accepted
        // below.
        generate_implied_end_tags(name_id(TagId::Rtc));
        if (!current().is_html(TagId::Rtc) && !current().is_html(TagId::Ruby))
          parse_error("unclosed elements in ruby");
      }
      insert_html_element(tag);
      return Step::Done;

    case TagId::Math:
    case TagId::Svg:
      reconstruct_active_formatting_elements();
      insert_foreign_element(tag, tag.id == TagId::Math ? Namespace::MathMl : Namespace::Svg);
      // Self-closing syntax counts for these elements. Without it the element stays open and takes
      // in what follows.
      if (tag.self_closing) pop_current();
      return Step::Done;

    case TagId::Caption:
    case TagId::Col:
    case TagId::Colgroup:
    case TagId::Frame:
    case TagId::Head:
    case TagId::Tbody:
    case TagId::Td:
    case TagId::Tfoot:
    case TagId::Th:
    case TagId::Thead:
    case TagId::Tr:
      // Outside their own context these tags are dropped but their content is kept: a stray
      // "<td>x" adds just the x.
      parse_error("unexpected start tag in body");
      return Step::Done;

    default:
      break;
  }
  // Any other start tag.
  reconstruct_active_formatting_elements();
  insert_html_element(tag);
  return Step::Done;
}

TreeBuilder::Step TreeBuilder::end_tag_in_body(Tok& t) {
  const Tag& tag = t.tag;
  switch (tag.id) {
    case TagId::Template:
      return end_tag_in_head(t);

    case TagId::Body:
      if (!open_.has_in_scope(name_id(TagId::Body), Scope::Default)) {
        parse_error("body end tag without body");
        return Step::Done;
      }
      // The body stays on the stack, so content after the end tag can still be added to it.
      mode_ = InsertionMode::AfterBody;
      return Step::Done;

    case TagId::Html:
      if (!open_.has_in_scope(name_id(TagId::Body), Scope::Default)) {
        parse_error("html end tag without body");
        return Step::Done;
      }
      mode_ = InsertionMode::AfterBody;
      // The html tag acts as a body end tag first. It is then seen again by in_after_body, which
      // decides what it means there.
      return Step::Reprocess;

    case TagId::Address:
    case TagId::Article:
    case TagId::Aside:
    case TagId::Blockquote:
    case TagId::Button:
    case TagId::Center:
    case TagId::Details:
    case TagId::Dialog:
    case TagId::Dir:
    case TagId::Div:
    case TagId::Dl:
    case TagId::Fieldset:
    case TagId::Figcaption:
    case TagId::Figure:
    case TagId::Footer:
    case TagId::Header:
    case TagId::Hgroup:
    case TagId::Listing:
    case TagId::Main:
    case TagId::Menu:
    case TagId::Nav:
    case TagId::Ol:
    case TagId::Pre:
    case TagId::Search:
    case TagId::Section:
    case TagId::Summary:
    case TagId::Ul:
      // The scope check has to come first: it makes sure that pop_until_html below has an element
      // to stop at.
      if (!open_.has_in_scope(tag.name, Scope::Default)) {
        parse_error("end tag without open element");
        return Step::Done;
      }
      generate_implied_end_tags();
      // A mismatch is reported but does not stop the close. For "<div><span></div>" the span is
      // still current, so an error is noted and both are popped.
      if (!current().is_html(tag.id)) parse_error("unclosed elements");
      pop_until_html(tag.id);
      return Step::Done;

    case TagId::Form:
      if (!open_.contains_html(name_id(TagId::Template))) {
        std::optional<NodeHandle> node = form_;
        // form_ is cleared even if the tag is then rejected, so a stray end tag does not block
        // later forms.
        form_.reset();
        std::int64_t i = node ? open_.index_of(*node) : -1;
        // The very element in form_ has to be in scope, not just some form.
        if (i < 0 || !open_.index_in_scope(static_cast<std::size_t>(i), Scope::Default)) {
          parse_error("form end tag without form");
          return Step::Done;
        }
        generate_implied_end_tags();
        if (current().node != *node) parse_error("unclosed elements in form");
        // Just the form's own entry is taken out. In "<form><div></form>" the div stays open, and
        // what follows still goes into it.
        remove_open_at(static_cast<std::size_t>(open_.index_of(*node)));
        return Step::Done;
      }
      // form_ is not kept inside templates, so the form is found by name and popped with
      // everything above it.
      if (!open_.has_in_scope(name_id(TagId::Form), Scope::Default)) {
        parse_error("form end tag without form");
        return Step::Done;
      }
      generate_implied_end_tags();
      if (!current().is_html(TagId::Form)) parse_error("unclosed elements in form");
      pop_until_html(TagId::Form);
      return Step::Done;

    case TagId::P:
      if (!open_.has_in_scope(name_id(TagId::P), Scope::Button)) {
        parse_error("p end tag without p");
        // An end tag with no p open produces an empty p: it is inserted here and closed at once
        // below.
        insert_html_element(synthetic_tag(TagId::P));
      }
      close_p_element();
      return Step::Done;

    case TagId::Li:
      // List item scope ends at an inner list, so in "<li><ul></li>" the end tag is ignored and
      // the outer item stays open.
      if (!open_.has_in_scope(name_id(TagId::Li), Scope::ListItem)) {
        parse_error("li end tag without li");
        return Step::Done;
      }
      // The li is exempt, or it could be popped here and pop_until_html would go on to an outer
      // one.
      generate_implied_end_tags(name_id(TagId::Li));
      if (!current().is_html(TagId::Li)) parse_error("unclosed elements in li");
      pop_until_html(TagId::Li);
      return Step::Done;

    case TagId::Dd:
    case TagId::Dt:
      if (!open_.has_in_scope(tag.name, Scope::Default)) {
        parse_error("end tag without open element");
        return Step::Done;
      }
      generate_implied_end_tags(tag.name);
      if (!current().is_html(tag.id)) parse_error("unclosed elements");
      pop_until_html(tag.id);
      return Step::Done;

    case TagId::H1:
    case TagId::H2:
    case TagId::H3:
    case TagId::H4:
    case TagId::H5:
    case TagId::H6:
      // An open heading of any level will do: "<h1>a</h3>" closes the h1 and reports the mismatch.
      if (!open_.has_any_in_scope(kHeadings, Scope::Default)) {
        parse_error("heading end tag without heading");
        return Step::Done;
      }
      generate_implied_end_tags();
      if (!current().is_html(tag.id)) parse_error("unclosed elements in heading");
      // Elements are popped through the nearest heading of whatever level. The tag is read before
      // the pop, which takes the entry away.
      while (!open_.empty()) {
        bool heading = is_heading(current().tag());
        pop_current();
        if (heading) break;
      }
      return Step::Done;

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
      // A false result means that no formatting entry matched, and the name is then treated like
      // that of an ordinary element.
      if (!adoption_agency(tag)) any_other_end_tag_in_body(tag);
      return Step::Done;

    case TagId::Select:
      if (!open_.has_in_scope(name_id(TagId::Select), Scope::Default)) {
        parse_error("select end tag without select");
        return Step::Done;
      }
      generate_implied_end_tags();
      if (!current().is_html(TagId::Select)) parse_error("unclosed elements in select");
      close_select();
      return Step::Done;

    case TagId::Applet:
    case TagId::Marquee:
    case TagId::Object:
      if (!open_.has_in_scope(tag.name, Scope::Default)) {
        parse_error("end tag without open element");
        return Step::Done;
      }
      generate_implied_end_tags();
      if (!current().is_html(tag.id)) parse_error("unclosed elements");
      pop_until_html(tag.id);
      // This drops the entries made inside the element together with the marker its start tag
      // pushed, so they are not reopened outside it.
      formatting_.clear_to_last_marker();
      return Step::Done;

    case TagId::Br: {
      parse_error("br end tag");
      reconstruct_active_formatting_elements();
      // This end tag produces a br. The element is popped right away because it takes no content.
      insert_html_element(synthetic_tag(TagId::Br));
      pop_current();
      frameset_ok_ = false;
      return Step::Done;
    }

    default:
      any_other_end_tag_in_body(tag);
      return Step::Done;
  }
}

// The steps of an li, dd or dt start tag before its element is inserted:
// close an open list item of the same family, unless a special element
// other than address, div and p stands in between, then a p element in
// button scope.
void TreeBuilder::close_list_item(TagId id) {
  // This is cleared even if no open item is found.
  frameset_ok_ = false;
  // The walk goes from the innermost element outwards; the decrement inside the test keeps the
  // unsigned index from passing below 0.
  for (std::size_t i = open_.size(); i-- > 0;) {
    const OpenElement& node = open_[i];
    // The tag is copied out because the pops below remove the entry that node refers to.
    TagId nt = node.tag();
    // dd and dt close each other, while li closes just another li.
    bool same = id == TagId::Li ? nt == TagId::Li : (nt == TagId::Dd || nt == TagId::Dt);
    if (same) {
      generate_implied_end_tags(node.name);
      if (!current().is_html(nt)) parse_error("unclosed elements in list item");
      pop_until_html(nt);
      break;
    }
    // An inner ul is special and ends the search, so its first li does not close the outer one. In
    // "<li><div><li>" the div is passed over and the first li is closed.
    if (is_special(node) && nt != TagId::Address && nt != TagId::Div && nt != TagId::P) break;
  }
  if (open_.has_in_scope(name_id(TagId::P), Scope::Button)) close_p_element();
}

// The steps of a heading start tag before its element is inserted.
void TreeBuilder::close_for_heading() {
  if (open_.has_in_scope(name_id(TagId::P), Scope::Button)) close_p_element();
  // Just the current element is tested. "<h1>a<h2>" makes siblings, but in "<h1><span><h2>" the
  // span is current and the h2 is nested.
  if (is_heading(current().tag())) {
    parse_error("nested heading");
    pop_current();
  }
}

// The select end tag: pops up to and including the select element and
// clears the formatting elements opened inside it, back to its marker.
void TreeBuilder::close_select() {
  // The marker cleared next is the one pushed by the select start tag.
  pop_until_html(TagId::Select);
  formatting_.clear_to_last_marker();
}

// "Any other end tag" in body: close the nearest open element of that name
// unless a special element stands in between.
void TreeBuilder::any_other_end_tag_in_body(const Tag& tag) {
  // The boundary gives the index of the topmost special element, which saves a walk down the
  // stack. With html 0, body 1, span 2 and div 3, a span end tag finds i = 2 and boundary 3, so it
  // is ignored. The stack is not empty when top() is read, because i is then at least 0.
  std::int64_t i = tag.name == kNoName ? -1 : open_.top_index_of(tag.name);
  if (i < 0 || open_.top().boundary[static_cast<int>(Scope::Special)] > i) {
    parse_error("end tag without open element");
    return;
  }
  generate_implied_end_tags(tag.name);
  // Here the size is i + 1 if the target is on top. The loop then pops the target too: with i = 2
  // the stack ends at size 2.
  if (open_.size() != static_cast<std::size_t>(i) + 1) parse_error("unclosed elements");
  while (open_.size() > static_cast<std::size_t>(i)) pop_current();
}

// The adoption agency algorithm. Returns false when the caller is to act as
// described in the "any other end tag" entry.
bool TreeBuilder::adoption_agency(const Tag& tag) {
  // Step 1-2.
  const NameId subject = tag.name;
  // The shortcut for an element with no entry in the formatting list: there is nothing to rebuild,
  // so a plain pop is enough.
  if (current().is_html() && current().name == subject &&
      formatting_.index_of(current().node) < 0) {
    pop_current();
    return true;
  }
  // Step 3-5. Outer loop, at most eight times.
  for (int outer = 0; outer < 8; ++outer) {
    // Step 6.
    std::int64_t fi = formatting_.find_after_last_marker(subject);
    // This can also happen on a later pass, once earlier ones have used up the matching entries.
    if (fi < 0) return false;
    // The handle is kept because list indices shift as entries are removed and inserted below.
    const NodeHandle formatting_element = formatting_[static_cast<std::size_t>(fi)].node;
    // Step 7.
    if (!formatting_[static_cast<std::size_t>(fi)].on_stack) {
      parse_error("formatting element not open");
      // The element was closed but its entry remained. Removing the entry keeps it from being
      // reopened later.
      formatting_.remove(static_cast<std::size_t>(fi));
      return true;
    }
    std::int64_t fe_index = open_.index_of(formatting_element);
    if (fe_index < 0) {  // a stale on_stack flag: treat as not open
      formatting_.remove(static_cast<std::size_t>(fi));
      return true;
    }
    const std::size_t fe = static_cast<std::size_t>(fe_index);
    // Step 8.
    if (!open_.index_in_scope(fe, Scope::Default)) {
      // Both the stack and the list keep the element, so it may still be closed or reopened later.
      parse_error("formatting element not in scope");
      return true;
    }
    // Step 9.
    if (current().node != formatting_element) parse_error("misnested formatting element");
    // Step 10. The furthest block: the first special element above the
    // formatting element.
    std::size_t fb = 0;
    bool found = false;
    // The search goes upwards and takes the first hit, the outermost block. For "<b>1<p>2</b>3"
    // the stack is html 0, body 1, b 2, p 3, which gives fe = 2, fb = 3 and common ancestor 1.
    for (std::size_t j = fe + 1; j < open_.size(); ++j) {
      if (is_special(open_[j])) {
        fb = j;
        found = true;
        break;
      }
    }
    // Step 11.
    if (!found) {
      while (open_.size() > fe) pop_current();
      // With no block inside, popping is enough. In "<b><i>x</b>y" both elements are popped but
      // just the b loses its entry, so the i is reopened for the y.
      std::int64_t li = formatting_.index_of(formatting_element);
      if (li >= 0) formatting_.remove(static_cast<std::size_t>(li));
      return true;
    }
    const NodeHandle furthest_block = open_[fb].node;
    // Step 12.
    const std::size_t common_ancestor = fe - 1;
    // Step 13. The bookmark: insert before the list entry at this index.
    std::size_t bookmark = static_cast<std::size_t>(fi);
    // Step 14.
    std::size_t node_index = fb;
    // last_node is the top of the subtree built so far. It starts as the block and moves to each
    // clone in turn.
    NodeHandle last_node = furthest_block;
    // Step 15-16. Inner loop.
    for (int inner = 1;; ++inner) {
      // Step 16.1.
      --node_index;
      // The index is lowered before it is used, so removing the entry at node_index leaves the
      // lower ones in place. The walk stays above fe and ends when it reaches the formatting
      // element there.
      NodeHandle node = open_[node_index].node;
      // Step 16.2.
      if (node == formatting_element) break;
      std::int64_t node_li = formatting_.index_of(node);
      // Step 16.3.
      if (inner > 3 && node_li >= 0) {
        // Removing an entry below the bookmark moves the rest down by one, and the bookmark has to
        // follow. Dropping entries after the third step limits how many clones one pass makes.
        if (static_cast<std::size_t>(node_li) < bookmark) --bookmark;
        formatting_.remove(static_cast<std::size_t>(node_li));
        node_li = -1;
      }
      // Step 16.4.
      if (node_li < 0) {
        // An element with no list entry leaves the stack but keeps its place in the tree; it is
        // not cloned.
        remove_open_at(node_index);
        continue;
      }
      // Step 16.5. A new element for the token that created node, in place
      // of node in both the list and the stack.
      FormattingEntry& entry = formatting_.at(static_cast<std::size_t>(node_li));
      const SavedTag& saved = formatting_.saved(entry);
      // The clone takes its name and attributes from the saved tag in the entry, not from the node
      // in the tree.
      NodeHandle element = create_html_element(saved.name, entry.name, saved.attrs());
      entry.node = element;
      entry.on_stack = true;
      // The clone takes over the same index in the stack as in the list, so neither order changes
      // and the indices held here stay valid.
      open_.at(node_index).node = element;
      open_.at(node_index).flags |= kInFormattingList;
      // On the first clone the bookmark moves just past its entry, for example from entry 4 to
      // bookmark 5. The final copy will be nested inside this clone and so has to follow it in the
      // list.
      node = element;
      // Step 16.6.
      if (last_node == furthest_block) bookmark = static_cast<std::size_t>(node_li) + 1;
      // Step 16.7.
      sink_.remove_from_parent(last_node);
      // The chain grows outwards: each clone receives the subtree built before it, which was
      // detached from its old parent just above.
      sink_.append(node, last_node);
      // Step 16.8.
      last_node = node;
    }
    // Step 17.
    sink_.remove_from_parent(last_node);
    // This moves the finished chain out of the formatting element. The common ancestor's index is
    // still right, because the entries removed so far were above it.
    insert_node_at(place_for(&open_[common_ancestor]), last_node);
    // Step 18.
    std::int64_t fe_li = formatting_.index_of(formatting_element);
    // The inner loop stops before it touches this entry, so the lookup succeeds. The entry is
    // copied because it is still needed after its original has been removed from the list.
    const FormattingEntry fe_entry = formatting_[static_cast<std::size_t>(fe_li)];
    const SavedTag& fe_saved = formatting_.saved(fe_entry);
    NodeHandle element =
        create_html_element(fe_saved.name, fe_entry.name, fe_saved.attrs());
    // Step 19-20.
    sink_.reparent_children(furthest_block, element);
    sink_.append(furthest_block, element);
    // Step 21.
    formatting_.insert_copy(bookmark, element, fe_entry);
    formatting_.remove(static_cast<std::size_t>(formatting_.index_of(formatting_element)));
    // Step 22.
    remove_open_at(fe);
    // Removing entries has shifted the block, so it is looked up again. In the example the p moves
    // from 3 to 2 and the new b goes in at 3.
    std::size_t fb_now = static_cast<std::size_t>(open_.index_of(furthest_block));
    // The stack now matches the tree, with the new element inside the block. The next pass finds
    // it with no block above it and pops it, which gives "<b>1</b><p><b>2</b>3".
    open_.insert_at(fb_now + 1, element, fe_entry.name, Namespace::Html, kInFormattingList);
    // Step 23: back to the outer loop.
  }
  // After eight passes the tag counts as handled, even if matching entries remain. This bounds the
  // work on deeply nested input.
  return true;
}

}  // namespace nc::parser
