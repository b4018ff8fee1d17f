// Input decoding (ill-formed UTF-8, CR and CR LF, the BOM) and the parts of
// the tokenizer's contract with its sink that the html5lib suite cannot see:
// NUL as its own token, state switches asked for by the sink, the CDATA
// question, reuse of attribute slots, duplicate attributes past the linear
// limit, runs of text handed over as one token; and random inputs in every
// start state, against the invariants every token must keep; and the count
// of heap allocations, which must not grow with the number of tokens.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "parser/input.h"
#include "parser/tokenizer.h"
#include "visible_bytes.h"

using namespace nc::parser;

// Counts every heap allocation of this program.
static std::size_t g_allocations = 0;

void* operator new(std::size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Out of line: inlined, the free() would meet the operator new at the call
// site and draw a mismatched new/delete warning.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
  if (!ok) {
    ++failures;
    std::printf("FAIL %s\n", what.c_str());
  }
}

#define FFFD "\xEF\xBF\xBD"

// --- Input decoding ---------------------------------------------------------

void test_decoding() {
  struct Case {
    std::string_view raw;
    std::string_view clean;
  };
  const Case cases[] = {
      {"plain ascii text", "plain ascii text"},
      {"\xC2\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC2\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\r\nb\rc\r\r\nd\n\re", "a\nb\nc\n\nd\n\ne"},
      {"\r", "\n"},
      {"0123456789abcdef\r\n0123456789abcdef", "0123456789abcdef\n0123456789abcdef"},
      // One U+FFFD per maximal subpart.
      {"\x80", FFFD},
      {"a\xBFz", "a" FFFD "z"},
      {"\xC0\x80", FFFD FFFD},                  // C0 and C1 never start a sequence
      {"\xC1\xBF", FFFD FFFD},
      {"\xE0\x80\x80", FFFD FFFD FFFD},         // overlong: E0 needs A0-BF next
      {"\xE0\xA0", FFFD},                       // truncated at the end
      {"\xE2\x82x", FFFD "x"},                  // truncated before ASCII
      {"\xE2\x82\xE2\x82\xAC", FFFD "\xE2\x82\xAC"},
      {"\xED\xA0\x80", FFFD FFFD FFFD},         // a surrogate
      {"\xED\x9F\xBF", "\xED\x9F\xBF"},         // U+D7FF is fine
      {"\xF0\x8F\xBF\xBF", FFFD FFFD FFFD FFFD},  // overlong four-byte form
      {"\xF4\x90\x80\x80", FFFD FFFD FFFD FFFD},  // past U+10FFFF
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},   // U+10FFFF
      {"\xF0\x9F\x98!", FFFD "!"},
      {"\xF5\x80", FFFD FFFD},
      {"\xFF\xFE", FFFD FFFD},
      {"0123456789\xFF" "0123456789\r", "0123456789" FFFD "0123456789\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    append_clean_input(c.raw, out);
    check(out == c.clean, "decoding " + visible(c.raw) + " gave " + visible(out));
    check(is_clean_input(c.raw) == (c.raw == c.clean), "is_clean_input of " + visible(c.raw));
    std::string storage;
    std::string_view prepared = prepare_input(c.raw, true, storage);
    check(prepared == c.clean, "prepare_input of " + visible(c.raw));
    // Clean input is used in place, not copied.
    if (c.raw == c.clean) check(prepared.data() == c.raw.data(), "clean input copied: " + visible(c.raw));
  }

  std::string storage;
  check(prepare_input("\xEF\xBB\xBF\xEF\xBB\xBFx", true, storage) == "\xEF\xBB\xBFx",
        "one leading BOM is dropped, not two");
  check(prepare_input("\xEF\xBB\xBFx", false, storage) == "\xEF\xBB\xBFx", "BOM kept without drop_bom");
  check(prepare_input("x\xEF\xBB\xBF", true, storage) == "x\xEF\xBB\xBF", "a BOM later on stays");
  check(prepare_input("\xEF\xBB\xBF\r\n\xFF", true, storage) == "\n" FFFD, "BOM then cleaning");
}

// --- Tokenizer ----------------------------------------------------------------

// Records tokens as short lines; characters are kept unmerged so that the
// token boundaries show.
class Recorder : public TokenSink {
 public:
  std::vector<std::string> lines;
  // Optional: answer a start tag of this name with a state switch.
  std::string switch_on;
  TokenizerState switch_state = TokenizerState::Data;
  bool foreign = false;
  mutable std::vector<std::string> lines_when_asked;  // what had arrived at the CDATA question
  std::string_view input;                             // to tell views into the input apart
  bool last_chars_were_view = false;

  TokenSinkResult process_token(const Token& t) override {
    switch (t.type) {
      case TokenType::Characters:
        lines.push_back("chars " + visible(t.text));
        last_chars_were_view = !input.empty() && t.text.data() >= input.data() &&
                               t.text.data() + t.text.size() <= input.data() + input.size();
        break;
      case TokenType::NullCharacter: lines.push_back("null"); break;
      case TokenType::StartTag:
      case TokenType::EndTag: {
        std::string l = (t.type == TokenType::StartTag ? "start " : "end ") + std::string(t.tag->name);
        for (const TokenAttribute& a : t.tag->attributes) l += " " + std::string(a.name) + "=" + visible(a.value);
        if (t.tag->self_closing) l += " /";
        lines.push_back(l);
        if (t.type == TokenType::StartTag && t.tag->name == switch_on)
          return TokenSinkResult::switch_to(switch_state);
        break;
      }
      case TokenType::Comment: lines.push_back("comment " + visible(t.text)); break;
      case TokenType::Doctype: lines.push_back("doctype " + t.doctype->name); break;
      case TokenType::Eof: lines.push_back("eof"); break;
    }
    return TokenSinkResult::go_on();
  }
  bool adjusted_current_node_is_foreign() const override {
    lines_when_asked = lines;
    return foreign;
  }
};

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += (out.empty() ? "" : " | ") + l;
  return out;
}

void expect_tokens(std::string_view input, Recorder& sink, std::string_view expected,
                   const TokenizerOptions& options = {}) {
  Tokenizer(input, sink, options).run();
  std::string got = joined(sink.lines);
  check(got == expected, "tokens of " + visible(input) + "\n  expected: " + std::string(expected) +
                             "\n  actual:   " + got);
}

// Runs of every length up to past four 16-byte blocks, so that each kind of
// run ends (or the input does) at every offset of a 16-, 32- and 64-byte
// block: the bulk scans must find what ends the run wherever it falls and
// must not read past the end. The input sits at the very end of its own
// heap block, where the sanitizers see a read past it.
void test_block_edges() {
  struct Shape {
    const char* what;
    std::string_view before, after;  // around n copies of 'x'
    std::string_view expected_before, expected_after;  // around the token text holding the run
    TokenizerState state;
    bool empty_run_is_bare;  // with n = 0 there is no Characters token
  };
  const Shape shapes[] = {
      {"text then tag", "", "<b>", "chars ", " | start b | eof", TokenizerState::Data, true},
      {"text then attributes", "", "<i j=1 kl='2'></i>", "chars ", " | start i j=1 kl=2 | end i | eof",
       TokenizerState::Data, true},
      {"text then reference", "", "&amp;y", "chars ", "&y | eof", TokenizerState::Data, false},
      {"text then NUL", "", std::string_view("\0", 1), "chars ", " | null | eof", TokenizerState::Data, true},
      {"text to the end", "", "", "chars ", " | eof", TokenizerState::Data, true},
      {"double-quoted value", "<a t=\"", "\">", "start a t=", " | eof", TokenizerState::Data, false},
      {"value then reference", "<a t=\"", "&amp;\">", "start a t=", "& | eof", TokenizerState::Data, false},
      {"single-quoted value", "<a t='", "' u>", "start a t=", " u= | eof", TokenizerState::Data, false},
      {"value to the end", "<a t=\"", "", "", "eof", TokenizerState::Data, false},
      {"comment", "<!--", "-->", "comment ", " | eof", TokenizerState::Data, false},
      {"tag name", "<a", ">", "start a", " | eof", TokenizerState::Data, false},
      {"attribute name", "<a k", "=1>", "start a k", "=1 | eof", TokenizerState::Data, false},
      {"script data", "", "</script>", "chars ", " | end script | eof", TokenizerState::ScriptData, true},
      {"RCDATA then reference", "", "&lt;</title>", "chars ", "< | end title | eof", TokenizerState::Rcdata, false},
  };
  for (const Shape& shape : shapes) {
    for (std::size_t n = 0; n <= 100; ++n) {
      const std::string run(n, 'x');
      const std::string input = std::string(shape.before) + run + std::string(shape.after);
      std::string expected;
      if (shape.expected_before.empty() && shape.expected_after == "eof") {
        expected = "eof";
      } else if (n == 0 && shape.empty_run_is_bare) {
        expected = std::string(shape.expected_after.substr(3));
      } else {
        expected = std::string(shape.expected_before) + run + std::string(shape.expected_after);
      }
      std::vector<char> block(input.begin(), input.end());
      const char* at = block.data();
      Recorder sink;
      TokenizerOptions options;
      options.initial_state = shape.state;
      options.last_start_tag = shape.state == TokenizerState::Rcdata ? "title" : "script";
      Tokenizer(std::string_view(at, input.size()), sink, options).run();
      const std::string got = joined(sink.lines);
      check(got == expected, std::string(shape.what) + " with a run of " + std::to_string(n) +
                                 "\n  expected: " + expected + "\n  actual:   " + got);
    }
  }
}

void test_token_cases() {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  const Case cases[] = {
      // NUL in the data state is its own token; characters around it are not merged.
      {std::string_view("a\0b", 3), "chars a | null | chars b | eof"},
      // Elsewhere NUL becomes U+FFFD.
      {std::string_view("<a\0 b\0='\0'>", 11), "start a" FFFD " b" FFFD "=\\xEF\\xBF\\xBD | eof"},
      // Ill-formed UTF-8 and CRs reach tokens decoded.
      {"<p title='\xFF\r\nx'>\xC3<!--a\rb-->", "start p title=\\xEF\\xBF\\xBD\\x0Ax | chars \\xEF\\xBF\\xBD | comment a\\x0Ab | eof"},
      // A leading BOM is dropped by default, a later one kept.
      {"\xEF\xBB\xBFx\xEF\xBB\xBF", "chars x\\xEF\\xBB\\xBF | eof"},
      // Character references merge with the text around them into one token.
      {"a&amp;b&#x41;c&notin;d", "chars a&bAc\\xE2\\x88\\x89d | eof"},
      // Attribute slots are reused: nothing stale shows on a later tag.
      {"<a x=1 y=2 z=3><b x><c>", "start a x=1 y=2 z=3 | start b x= | start c | eof"},
      // Duplicates: first wins, also when the duplicate is last before '>'.
      {"<a x=1 x=2><b y x=3 y=4 x>", "start a x=1 | start b y= x=3 | eof"},
      // End tags carry no attributes.
      {"</a b=c>", "end a | eof"},
      // Without the tree builder's say-so "<![CDATA[" opens a bogus comment.
      {"<![CDATA[x]]>", "comment [CDATA[x]] | eof"},
      // Tags read in one pass, and the ones next to them that are not:
      // spaces around '=', a '/' inside an unquoted value, self-closing,
      // '&' in a value, capitals, a missing space, junk after an end tag.
      {"<div class=\"a b\" id='c' hidden data-x=1/>t</div>",
       "start div class=a b id=c hidden= data-x=1/ | chars t | end div | eof"},
      {"<a b = \"c\" ><br/><br />", "start a b=c | start br / | start br / | eof"},
      {"<a href=\"x&amp;y\" title='&lt;'>", "start a href=x&y title=< | eof"},
      // A value's '&' or NUL hands the tag over to the value's state: text
      // before the tag, the attributes before it, the duplicate test and
      // the rest of the tag carry on.
      {"t<a x=1 href=\"?a&amp;b\" x=2 y='&lt;' z=&gt;z w=a&b>u",
       "chars t | start a x=1 href=?a&b y=< z=>z w=a&b | chars u | eof"},
      {"<a x=\"&amp=\" y=&notit; z=&>", "start a x=&amp= y=&notit; z=& | eof"},
      {std::string_view("<a b=1 c='x\0y'>", 15), "start a b=1 c=x\\xEF\\xBF\\xBDy | eof"},
      {"<A Href=\"x\"><a b=\"c\"d=e>", "start a href=x | start a b=c d=e | eof"},
      {"</a ></b/><a<b c>", "end a | end b / | start a<b c= | eof"},
      // Comments viewed whole, and the shapes the comment states treat apart.
      {"<!---->|<!--a--->|<!--a-b--c-->|<!--<!x-->", "comment  | chars | | comment a- | chars | | comment a-b--c | chars | | comment <!x | eof"},
      {"<!--->|<!-->|<!--a--!>|<!--a<!-- -->|<!--a", "comment  | chars | | comment  | chars | | comment a | chars | | comment a<!--  | chars | | comment a | eof"},
  };
  for (const Case& c : cases) {
    Recorder sink;
    expect_tokens(c.input, sink, c.expected);
  }
}

void test_state_switches() {
  {
    // The sink switches to RAWTEXT after <style>; the appropriate end tag
    // is the one of the start tag just emitted.
    Recorder sink;
    sink.switch_on = "style";
    sink.switch_state = TokenizerState::Rawtext;
    expect_tokens("<style><b>&amp;</styles></style>x", sink,
                  "start style | chars <b>&amp;</styles> | end style | chars x | eof");
  }
  {
    Recorder sink;
    sink.switch_on = "title";
    sink.switch_state = TokenizerState::Rcdata;
    expect_tokens("<TITLE>a&lt;<b></TITLE>", sink, "start title | chars a<<b> | end title | eof");
  }
  {
    Recorder sink;
    sink.switch_on = "script";
    sink.switch_state = TokenizerState::ScriptData;
    expect_tokens("<script><!--<script></script>--></script>x", sink,
                  "start script | chars <!--<script></script>--> | end script | chars x | eof");
  }
  {
    // The end tag that closes script data, as written and otherwise.
    Recorder sink;
    sink.switch_on = "script";
    sink.switch_state = TokenizerState::ScriptData;
    expect_tokens("<script>a</script><script></SCRIPT><script></script ><script></scripts></script>", sink,
                  "start script | chars a | end script | start script | end script | start script | end script | "
                  "start script | chars </scripts> | end script | eof");
  }
  {
    Recorder sink;
    sink.switch_on = "plaintext";
    sink.switch_state = TokenizerState::Plaintext;
    expect_tokens("<plaintext></plaintext><a>", sink, "start plaintext | chars </plaintext><a> | eof");
  }
  {
    // A start state and last start tag from the options (fragment parsing).
    Recorder sink;
    TokenizerOptions options;
    options.initial_state = TokenizerState::Rcdata;
    options.last_start_tag = "textarea";
    expect_tokens("x</title></textarea>y", sink, "chars x</title> | end textarea | chars y | eof", options);
  }
  {
    // The CDATA question comes after the characters before it were handed
    // over; the section's NUL is a NullCharacter token.
    Recorder sink;
    sink.foreign = true;
    expect_tokens(std::string_view("x<![CDATA[a\0]]]>y", 17), sink, "chars x | chars a | null | chars ]y | eof");
    check(joined(sink.lines_when_asked) == "chars x", "CDATA question asked before the text was handed over: " +
                                                         joined(sink.lines_when_asked));
  }
}

void test_many_attributes() {
  // Past the linear limit the duplicate test uses a hash set; first wins.
  std::string input = "<a";
  const int n = 100000;
  for (int i = 0; i < n; ++i) input += " a" + std::to_string(i) + "=" + std::to_string(i);
  for (int i = 0; i < n; i += 7) input += " a" + std::to_string(i) + "=dup";
  input += " last=1><b a1=x a1=y>";

  struct Sink : TokenSink {
    std::size_t count = 0, tags = 0;
    bool order_ok = true, values_ok = true, last_ok = false, second_ok = false;
    TokenSinkResult process_token(const Token& t) override {
      if (t.type != TokenType::StartTag) return TokenSinkResult::go_on();
      if (++tags == 2) {
        second_ok = t.tag->attributes.size() == 1 && t.tag->attributes[0].value == "x";
        return TokenSinkResult::go_on();
      }
      count = t.tag->attributes.size();
      for (std::size_t i = 0; i + 1 < count; ++i) {
        const std::string number = std::to_string(i);
        const std::string_view name = t.tag->attributes[i].name;
        if (name.size() != number.size() + 1 || name[0] != 'a' || name.substr(1) != number) order_ok = false;
        if (t.tag->attributes[i].value != number) values_ok = false;
      }
      last_ok = count > 0 && t.tag->attributes[count - 1].name == "last";
      return TokenSinkResult::go_on();
    }
  } sink;
  Tokenizer(input, sink).run();
  check(sink.count == n + 1, "100000 attributes plus one kept, got " + std::to_string(sink.count));
  check(sink.order_ok && sink.values_ok && sink.last_ok, "attributes in source order, first value wins");
  check(sink.second_ok, "the next tag's duplicate test starts afresh");

  // Tags with more attributes than the linear test takes, after one that
  // made room for them: a duplicate past the limit is still dropped.
  std::string tags = "<a";
  for (int i = 0; i < 20; ++i) tags += " a" + std::to_string(i) + "=" + std::to_string(i);
  tags += "><b";
  for (int i = 0; i < 20; ++i) tags += " b" + std::to_string(i) + "=" + std::to_string(i);
  tags += " b0=dup b19=dup>";
  struct Counts : TokenSink {
    std::vector<std::size_t> sizes;
    bool first_wins = false;
    TokenSinkResult process_token(const Token& t) override {
      if (t.type != TokenType::StartTag) return TokenSinkResult::go_on();
      sizes.push_back(t.tag->attributes.size());
      if (sizes.size() == 2)
        first_wins = t.tag->attributes[0].value == "0" && t.tag->attributes[19].value == "19";
      return TokenSinkResult::go_on();
    }
  } counts;
  Tokenizer(tags, counts).run();
  check(counts.sizes == std::vector<std::size_t>{20, 20} && counts.first_wins,
        "duplicates past the linear limit dropped on a later tag");
}

void test_runs_are_views() {
  // A run of plain text is one Characters token viewing the input, however long.
  std::string text(10'000'000, 'x');
  for (std::size_t i = 0; i < text.size(); i += 1000) text[i] = '\n';
  Recorder sink;
  sink.input = text;
  Tokenizer(text, sink).run();
  check(sink.lines.size() == 2 && sink.last_chars_were_view, "a long text run is one token viewing the input");

  // A long comment and a long attribute value come through whole.
  std::string big = "<!--" + std::string(1'000'000, '-') + "x-->" + "<a v='" + std::string(1'000'000, 'v') + "'>";
  struct Sizes : TokenSink {
    std::size_t comment = 0, value = 0;
    TokenSinkResult process_token(const Token& t) override {
      if (t.type == TokenType::Comment) comment = t.text.size();
      if (t.type == TokenType::StartTag) value = t.tag->attributes[0].value.size();
      return TokenSinkResult::go_on();
    }
  } sizes;
  Tokenizer(big, sizes).run();
  // The first two dashes open the comment end state; the rest are data.
  check(sizes.comment == 1'000'001 && sizes.value == 1'000'000,
        "long comment " + std::to_string(sizes.comment) + ", long value " + std::to_string(sizes.value));
}

// Well-formed UTF-8 (CR allowed: "&#13;" makes one).
bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3
                  : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    char32_t c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    for (std::size_t k = 1; k < n; ++k) {
      const unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      c = (c << 6) | (t & 0x3F);
    }
    const char32_t min = n == 2 ? 0x80 : n == 3 ? 0x800 : n == 4 ? 0x10000 : 0;
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// Checks every token as it comes; switches state and answers the CDATA
// question by a fixed pseudo-random pattern.
class InvariantSink : public TokenSink {
 public:
  explicit InvariantSink(std::uint32_t seed) : rng_(seed) {}
  std::string problem;
  bool eof = false;

  TokenSinkResult process_token(const Token& t) override {
    if (eof) fail("token after Eof");
    switch (t.type) {
      case TokenType::Characters:
        if (t.text.empty()) fail("empty Characters token");
        if (t.text.find('\0') != std::string_view::npos) fail("NUL in Characters");
        if (!valid_utf8(t.text)) fail("Characters not UTF-8");
        break;
      case TokenType::Comment:
        if (!valid_utf8(t.text)) fail("comment not UTF-8");
        break;
      case TokenType::StartTag:
      case TokenType::EndTag:
        if (t.tag->name.empty() || !valid_utf8(t.tag->name)) fail("bad tag name");
        for (const TokenAttribute& a : t.tag->attributes)
          if (a.name.empty() || !valid_utf8(a.name) || !valid_utf8(a.value)) fail("bad attribute");
        if (t.type == TokenType::EndTag && !t.tag->attributes.empty()) fail("end tag with attributes");
        break;
      case TokenType::Doctype:
        if (!valid_utf8(t.doctype->name) || !valid_utf8(t.doctype->public_id) ||
            !valid_utf8(t.doctype->system_id))
          fail("bad DOCTYPE");
        break;
      case TokenType::NullCharacter: break;
      case TokenType::Eof: eof = true; break;
    }
    if (rng_() % 4 == 0) {
      static constexpr TokenizerState kStates[] = {
          TokenizerState::Data,      TokenizerState::Rcdata,       TokenizerState::Rawtext,
          TokenizerState::ScriptData, TokenizerState::Plaintext, TokenizerState::CdataSection};
      return TokenSinkResult::switch_to(kStates[rng_() % 6]);
    }
    return TokenSinkResult::go_on();
  }
  bool adjusted_current_node_is_foreign() const override { return (seed_bits_++ & 1) != 0; }

 private:
  void fail(const char* what) {
    if (problem.empty()) problem = what;
  }
  std::mt19937 rng_;
  mutable unsigned seed_bits_ = 0;
};

void test_random_inputs() {
  static const std::string_view kPieces[] = {
      "<", ">", "/", "!", "-", "--", "=", "\"", "'", "&", "#", "x", "X", ";", "[", "]", "?",
      "a", "B", "9", " ", "\t", "\n", "\r", "\r\n", std::string_view("\0", 1), "`",
      "<!--", "-->", "<![CDATA[", "]]>", "<!DOCTYPE", "PUBLIC", "SYSTEM", "script", "</script",
      "&amp", "&amp;", "&notin", "&#x", "&#", "&#1114112;", "&#x80;", "&#xD800;",
      "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF", "\xE2\x82", "\xEF\xBB\xBF"};
  std::mt19937 rng(12345);
  int bad = 0;
  for (int round = 0; round < 20000 && bad < 5; ++round) {
    std::string input;
    const std::size_t pieces = rng() % 40;
    for (std::size_t i = 0; i < pieces; ++i) input += kPieces[rng() % std::size(kPieces)];
    TokenizerOptions options;
    options.initial_state = static_cast<TokenizerState>(rng() % 6);
    options.last_start_tag = rng() % 2 ? "script" : "";
    InvariantSink sink(static_cast<std::uint32_t>(round));
    Tokenizer(input, sink, options).run();
    if (!sink.eof) sink.problem = "no Eof";
    if (!sink.problem.empty()) {
      ++bad;
      check(false, "random input " + visible(input) + ": " + sink.problem);
    }
  }
}

void test_allocations_per_token() {
  // Buffers are reused: tokenizing 1,000 or 10,000 copies of the same
  // markup allocates the same handful of times.
  using namespace std::string_view_literals;
  const std::string_view unit =
      "<div class=\"a b\" id=x data-a-long-attribute-name=\"a value longer than a short string\">"
      "text &amp; more &notin; text</div><!-- a comment --><p title='&lt;x&gt;'>x\0y</p>"
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><script>if (a<b) x();</script>"sv;
  struct Quiet : TokenSink {
    TokenSinkResult process_token(const Token& t) override {
      if (t.type == TokenType::StartTag && t.tag->name == "script")
        return TokenSinkResult::switch_to(TokenizerState::ScriptData);
      return TokenSinkResult::go_on();
    }
  };
  std::size_t counts[2];
  const std::size_t copies[2] = {1000, 10000};
  for (int i = 0; i < 2; ++i) {
    std::string input;
    for (std::size_t k = 0; k < copies[i]; ++k) input += unit;
    Quiet sink;
    const std::size_t before = g_allocations;
    Tokenizer(input, sink).run();
    counts[i] = g_allocations - before;
  }
  check(counts[0] == counts[1] && counts[1] < 64,
        "allocations while tokenizing: " + std::to_string(counts[0]) + " for 1,000 copies, " +
            std::to_string(counts[1]) + " for 10,000");
}

// Character references in attribute values: the one-pass tag reader hands
// the value to its state at the '&' (or the tag back to the tag states).
// Each input is also read with its first tag name in capitals, which takes
// the tag states from the '<': tokens and errors must not differ. A tag
// whose text is said to last must view only the input.
class FullRecorder : public TokenSink {
 public:
  explicit FullRecorder(std::string_view input) : input_(input) {}
  std::string out;
  std::string problem;

  TokenSinkResult process_token(const Token& t) override {
    switch (t.type) {
      case TokenType::StartTag:
      case TokenType::EndTag: {
        out += (t.type == TokenType::StartTag ? "<" : "</") + std::string(t.tag->name);
        for (const TokenAttribute& a : t.tag->attributes) {
          out += " " + std::string(a.name) + "=[" + visible(a.value) + "]";
          if (t.tag->text_lasts && (!in_input(a.name) || (!a.value.empty() && !in_input(a.value))))
            problem = "a tag said to last views text outside the input";
        }
        out += t.tag->self_closing ? "/>" : ">";
        break;
      }
      case TokenType::Characters: out += "[" + visible(t.text) + "]"; break;
      case TokenType::NullCharacter: out += "[null]"; break;
      case TokenType::Comment: out += "<!--" + visible(t.text) + "-->"; break;
      case TokenType::Doctype: out += "<!DOCTYPE>"; break;
      case TokenType::Eof: out += " eof"; break;
    }
    return TokenSinkResult::go_on();
  }
  void tokenizer_error(std::string_view code) override { out += " !" + std::string(code); }

 private:
  bool in_input(std::string_view s) const {
    return s.data() >= input_.data() && s.data() + s.size() <= input_.data() + input_.size();
  }
  std::string_view input_;
};

std::string full_tokens(std::string_view input, std::string* problem) {
  FullRecorder sink(input);
  Tokenizer(input, sink).run();
  if (problem != nullptr && problem->empty()) *problem = sink.problem;
  return sink.out;
}

void check_references_in_value(std::string_view input, std::string_view expected) {
  std::string problem;
  const std::string got = full_tokens(input, &problem);
  if (!expected.empty())
    check(got == expected, "tokens of " + visible(input) + "\n  expected: " + std::string(expected) +
                               "\n  actual:   " + got);
  std::string capitals(input);
  if (const std::size_t at = capitals.find("<a"); at != std::string::npos) capitals[at + 1] = 'A';
  const std::string by_tag_states = full_tokens(capitals, &problem);
  check(got == by_tag_states, "one-pass and tag-state tokens of " + visible(input) + " differ\n  one pass:   " +
                                  got + "\n  tag states: " + by_tag_states);
  check(problem.empty(), problem + ": " + visible(input));
}

void test_references_in_values() {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  const Case cases[] = {
      {"<a href=\"&amp;x\">", "<a href=[&x]> eof"},
      {"<a href=\"x&amp;\">", "<a href=[x&]> eof"},
      {"<a href=\"?a=1&amp;b=2&amp;c=3\">t", "<a href=[?a=1&b=2&c=3]>[t] eof"},
      {"<a t=\"&amp;&lt;&gt;&quot;&nbsp;\" u='&quot;'>", "<a t=[&<>\"\\xC2\\xA0] u=[\"]> eof"},
      {"<a x=\"&amp;\" y=\"&lt;&lt;\" z=1 w>", "<a x=[&] y=[<<] z=[1] w=[]> eof"},
      {"<a href='x&amp;y'>", "<a href=[x&y]> eof"},
      {"<a href=x&amp;y>", "<a href=[x&y]> eof"},
      {"<a href=\"&amp;\"/>", "<a href=[&]/> eof"},
      // References without ';', other names, numeric ones, NUL, duplicates,
      // a missing space after the value, the end of the input.
      {"<a href=\"x&amp\">", " !missing-semicolon-after-character-reference<a href=[x&]> eof"},
      {"<a href=\"x&ampx;\">", "<a href=[x&ampx;]> eof"},
      {"<a href=\"&amp=\">", "<a href=[&amp=]> eof"},
      {"<a href=\"&amp;&#38;&#x26;\">", "<a href=[&&&]> eof"},
      {"<a href=\"&amp;&notin;&not\">", ""},
      {"<a href=\"&amp;&ampx&\">", "<a href=[&&ampx&]> eof"},
      {"<a href=\"&amp;\0x\">"sv, " !unexpected-null-character<a href=[&\\xEF\\xBF\\xBDx]> eof"},
      {"<a href=\"\0&amp;\">"sv, ""},
      {"<a x=\"&amp;\" x=\"2\" y=1>", " !duplicate-attribute<a x=[&] y=[1]> eof"},
      {"<a x=1 y=\"&lt;\" x=\"&gt;\">", " !duplicate-attribute<a x=[1] y=[<]> eof"},
      {"<a x=\"&amp;&#38;\" x=\"&amp;\">", ""},
      {"<a href=\"&amp;\"x=1>", " !missing-whitespace-between-attributes<a href=[&] x=[1]> eof"},
      {"<a href=\"&amp;\"", " !eof-in-tag eof"},
      {"<a href=\"&amp;x", " !eof-in-tag eof"},
      {"<a href=\"&amp;&", " !eof-in-tag eof"},
      {"<a href=\"&amp;&l", " !eof-in-tag eof"},
      // Slots reused after a value built from references show nothing
      // stale; a handed-over tag then grows past the slots it had.
      {"<a x=\"&amp;\" y=\"&lt;\"><b x=\"1\"><c y>", "<a x=[&] y=[<]><b x=[1]><c y=[]> eof"},
      {"<p a=1 b=2><a x=\"&amp;\" y=\"&lt;&#38;\" c=3 d=4 e=5 f=6 g=7 h=8 i=9>",
       "<p a=[1] b=[2]><a x=[&] y=[<&] c=[3] d=[4] e=[5] f=[6] g=[7] h=[8] i=[9]> eof"},
  };
  for (const Case& c : cases) check_references_in_value(c.input, c.expected);

  // Values whose references fall on every offset of a 16-, 32- and 64-byte
  // block, with the text after them crossing the next block edges.
  for (std::size_t before = 0; before <= 70; ++before) {
    for (std::size_t after : {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65}) {
      const std::string value = std::string(before, 'x') + "&amp;" + std::string(after, 'y');
      const std::string input = "<a href=\"" + value + "\" t='" + std::string(after, 'z') + "&lt;'>";
      check_references_in_value(input, "<a href=[" + std::string(before, 'x') + "&" + std::string(after, 'y') +
                                           "] t=[" + std::string(after, 'z') + "<]> eof");
    }
  }
}

}  // namespace

int main() {
  test_decoding();
  test_token_cases();
  test_references_in_values();
  test_block_edges();
  test_state_switches();
  test_many_attributes();
  test_runs_are_views();
  test_random_inputs();
  test_allocations_per_token();
  if (failures) {
    std::printf("html5_tokenizer_input: %d failures\n", failures);
    return 1;
  }
  std::printf("html5_tokenizer_input: all passed\n");
  return 0;
}
