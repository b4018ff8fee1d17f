// The serializer's escape tables, checked against written-out results, and
// its JS-string output: Latin-1 or UTF-16 units in a
// UnitBuffer must hold exactly the characters of the UTF-8 output decoded
// as the JS side decodes it (malformed bytes included), in the one-byte
// form exactly when every unit fits. Checked for escapes and non-ASCII
// characters at every offset of short and long strings, for parsed pages,
// for failures that must leave the buffer as it was, and for the buffer's
// widening and the block pool's bookkeeping.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "document/attributes.h"
#include "document/document.h"
#include "document/mutation.h"
#include "parser/entry/document_parse.h"
#include "serializer/serializer.h"

#include "check.h"

using namespace nc;
using serializer::BlockPool;
using serializer::UnitBuffer;

namespace {

// UTF-8 to UTF-16 as the JS side receives it: a sequence that is not a
// well-formed, shortest, non-surrogate encoding of a code point up to
// U+10FFFF gives U+FFFD for its first byte, and decoding goes on at the
// next byte. Written apart from the module's decoder on purpose.
std::u16string reference_utf16(std::string_view s) {
  std::u16string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = b(0);
    std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    char32_t cp = 0xFFFD;
    bool ok = len != 0 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (b(k) & 0xC0) == 0x80;
    if (ok) {
      static constexpr unsigned char kLeadMask[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
      static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
      cp = c & kLeadMask[len];
      for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (b(k) & 0x3F);
      ok = cp >= kMin[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    }
    if (!ok) {
      cp = 0xFFFD;
      len = 1;
    }
    i += len;
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::u16string units_of(const UnitBuffer& b) {
  if (b.two_byte()) return std::u16string(b.utf16_data(), b.size());
  std::u16string out;
  for (std::size_t i = 0; i < b.size(); ++i) out.push_back(b.latin1_data()[i]);
  return out;
}

bool all_latin1(const std::u16string& s) {
  for (char16_t c : s)
    if (c > 0xFF) return false;
  return true;
}

std::string show(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    char buf[8];
    if (c >= 0x20 && c < 0x7F) out.push_back(static_cast<char>(c));
    else std::snprintf(buf, sizeof buf, "\\x%02X", c), out += buf;
  }
  return out;
}

// The three operations on `node`, both ways: the units hold the decoded
// UTF-8 output, and the one-byte form is kept exactly when it can be.
void expect_same_both_ways(const DocumentStore& store, NodeId node, BlockPool* pool, const char* what) {
  UnitBuffer units(pool);
  for (int op = 0; op < 3; ++op) {
    std::string utf8;
    units.clear();
    bool ok8, ok16;
    if (op == 0) {
      ok8 = serializer::serialize_node_into(store, node, utf8).ok();
      ok16 = serializer::serialize_node_into(store, node, units).ok();
    } else if (op == 1) {
      auto r = serializer::serialize_children(store, node);
      ok8 = r.ok();
      if (ok8) utf8 = r.value();
      ok16 = serializer::serialize_children_into(store, node, units).ok();
    } else {
      ok8 = serializer::text_content_into(store, node, utf8).ok();
      ok16 = serializer::text_content_into(store, node, units).ok();
    }
    CHECK(ok8 && ok16);
    const std::u16string want = reference_utf16(utf8);
    const std::u16string got = units_of(units);
    if (got != want || units.two_byte() == all_latin1(want)) {
      std::fprintf(stderr, "  %s, operation %d: units differ from the UTF-8 output %s\n", what, op,
                   show(utf8.substr(0, 200)).c_str());
      ++failures;
    }
    // The length told without writing: exactly the units written, once
    // they pass the limit, and nothing while they fit.
    auto over = [&](std::size_t limit) {
      return op == 2 ? serializer::text_content_units_over(store, node, limit)
                     : serializer::serialization_units_over(store, node, op == 1, limit);
    };
    const std::size_t n = got.size();
    if ((n > 0 && over(n - 1) != n) || over(n) || over(n + 100)) {
      std::fprintf(stderr, "  %s, operation %d: %zu units, told as over %zu: %zu, over %zu: %zu\n", what, op, n,
                   n - 1, over(n - 1).value_or(0), n, over(n).value_or(0));
      ++failures;
    }
  }
}

// Fillers with something at each offset: escapable characters, Latin-1
// and wider characters, and malformed UTF-8.
void every_offset_of_short_and_long_strings() {
  const std::vector<std::string> inserts = {
      "&", "<", ">", "\"", "\xC2\xA0", "\xC3\xA9", "\xC2\xBF", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
      "\xEF\xBF\xBD", "\xC2", "\xE2\x82", "\x80", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80", "\xFF",
      "\xC2\xA0\xC2", "&\xE2\x82\xAC<"};
  // ASCII fillers, and runs of two- and three-byte characters (which the
  // length count reads sixteen bytes at a time).
  const std::vector<std::string> wide = {"", "\xC3\xA9", "\xD0\xB6", "\xE2\x82\xAC", "\xE4\xB8\xAD"};
  BlockPool* pool = BlockPool::create();
  for (const std::string& filler : wide) {
    for (const std::string& ins : inserts) {
      for (std::size_t len : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 40, 100}) {
        if (!filler.empty() && len > 40) continue;
        for (std::size_t at = 0; at <= len; ++at) {
          std::string s;
          for (std::size_t i = 0; i < len; ++i) {
            if (filler.empty()) s += static_cast<char>('a' + i % 26);
            else s += filler;
          }
          s.insert(at * (filler.empty() ? 1 : filler.size()), ins);
          DocumentStore store = DocumentStore::new_document();
          NodeId p = create_element(store, "p");
          CHECK(set_attribute(store, p, "title", s).ok());
          const bool markup = ins[0] == '&' || ins[0] == '<' || ins[0] == '>' || ins[0] == '"';
          CHECK(set_attribute(store, p, markup ? std::string("data-x") : "data-" + s, s).ok());
          CHECK(append_child(store, p, create_text_node(store, s)).ok());
          CHECK(append_child(store, p, create_comment(store, s)).ok());
          NodeId script = create_element(store, "script");
          CHECK(append_child(store, script, create_text_node(store, s)).ok());
          CHECK(append_child(store, p, script).ok());
          if (!markup) CHECK(append_child(store, p, create_element(store, "x" + s)).ok());
          CHECK(append_child(store, store.body, p).ok());
          NodeId doctype = create_document_type(store, s, markup ? "" : s, s);
          CHECK(insert_before(store, store.document, doctype, store.document_element).ok());
          char what[128];
          std::snprintf(what, sizeof what, "insert %s, length %zu of %s, offset %zu", show(ins).c_str(), len,
                        show(filler).c_str(), at);
          expect_same_both_ways(store, p, pool, what);
          expect_same_both_ways(store, store.document, pool, what);
        }
      }
    }
  }
  pool->close();
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Parsed pages: the fixtures and, when the benchmark corpus is installed,
// a spread of its pages (whole document, document element, body, and
// every 13th element).
void parsed_pages() {
  std::vector<std::filesystem::path> files = {"test/fixtures/page.html", "test/fixtures/rows.html"};
  const std::filesystem::path corpus = "node_modules/htmlparser-benchmark/files";
  if (std::filesystem::is_directory(corpus)) {
    std::vector<std::filesystem::path> pages;
    for (const auto& e : std::filesystem::directory_iterator(corpus)) pages.push_back(e.path());
    std::sort(pages.begin(), pages.end());
    for (std::size_t i = 0; i < pages.size(); i += 9) files.push_back(pages[i]);
  } else {
    std::printf("serializer_units: no benchmark corpus at %s; fixtures only\n", corpus.c_str());
  }
  BlockPool* pool = BlockPool::create();
  for (const auto& f : files) {
    auto parsed = parser::parse_html_document(read_file(f));
    CHECK(parsed.ok());
    if (!parsed.ok()) continue;
    const DocumentStore& store = parsed.value();
    const std::string what = f.filename().string();
    expect_same_both_ways(store, store.document, pool, what.c_str());
    expect_same_both_ways(store, store.document_element, pool, what.c_str());
    expect_same_both_ways(store, store.body, pool, what.c_str());
    for (Slot s = 0; s < store.slot_count(); s += 13) {
      if (store.is_element(s)) expect_same_both_ways(store, node_id(s), pool, what.c_str());
    }
  }
  pool->close();
}

// Lengths past a limit are told from the sizes and bytes alone, and a
// walk that fails tells nothing (the writing reports the failure).
void lengths_told_before_writing() {
  DocumentStore store = DocumentStore::new_document();
  NodeId p = create_element(store, "p");
  const std::string big(1 << 20, '"');
  CHECK(set_attribute(store, p, "a", big).ok());
  for (const char* text : {"\xE2\x82\xAC", "&", "\xF0\x9F\x98\x80"}) {
    std::string t;
    for (int i = 0; i < (1 << 18); ++i) t += text;
    CHECK(append_child(store, p, create_text_node(store, t)).ok());
  }
  CHECK(append_child(store, store.body, p).ok());
  // "<p a=\"" 6 &quot; per quote "\">", then 2^18 euros, 2^18 "&amp;", 2^19
  // surrogate units, "</p>".
  const std::size_t attr = 6 + 6 * big.size() + 2;
  const std::size_t texts = (1 << 18) + 5 * (1 << 18) + 2 * (1 << 18);
  const std::size_t outer = attr + texts + 4;
  CHECK(serializer::serialization_units_over(store, p, false, 1000) == outer);
  CHECK(serializer::serialization_units_over(store, store.body, true, 1000) == outer);
  CHECK(serializer::serialization_units_over(store, store.body, false, 1000) == outer + 13);
  CHECK(serializer::text_content_units_over(store, p, 1000) == (1 << 18) * 4);
  CHECK(serializer::text_content_units_over(store, store.document, (1 << 18) * 4) == std::nullopt);
  CHECK(serializer::serialization_units_over(store, p, false, outer) == std::nullopt);
  CHECK(serializer::serialization_units_over(store, NodeId{store.slot_count() + 5, 1}, false, 0) == std::nullopt);
  CHECK(serializer::text_content_units_over(store, NodeId{store.slot_count() + 5, 1}, 0) == std::nullopt);
  // A template placed inside its own contents: the walk fails, so nothing
  // is told.
  NodeId t = create_element(store, "template");
  CHECK(append_child(store, p, t).ok());
  NodeId wrap = create_element(store, "span");
  CHECK(append_child(store, node_id(store.template_content(static_cast<Slot>(t.index))), wrap).ok());
  link_append(store, static_cast<Slot>(wrap.index), static_cast<Slot>(p.index));
  CHECK(serializer::serialization_units_over(store, p, false, 10) == std::nullopt);
}

// A failing call leaves the buffer exactly as it was: a template inside its
// own contents (linked by hand: the mutations refuse to make one) is
// refused after wider characters have already been written, whichever form
// the buffer had before.
void failure_restores_the_buffer() {
  DocumentStore store = DocumentStore::new_document();
  NodeId div = create_element(store, "div");
  CHECK(append_child(store, div, create_text_node(store, std::string(50, 'x') + "\xE2\x82\xAC\xF0\x9F\x98\x80")).ok());
  NodeId t = create_element(store, "template");
  CHECK(append_child(store, div, t).ok());
  NodeId content = node_id(store.template_content(static_cast<Slot>(t.index)));
  NodeId wrap = create_element(store, "span");
  CHECK(append_child(store, content, wrap).ok());
  CHECK(!append_child(store, wrap, div).ok());
  link_append(store, static_cast<Slot>(wrap.index), static_cast<Slot>(div.index));
  for (const char* before : {"keep", "k\xC3\xA9p", "k\xE2\x82\xAC"}) {
    UnitBuffer units;
    std::string b(before);
    for (std::size_t i = 0; i < b.size();) {
      std::size_t len = 1;
      auto p = reinterpret_cast<const unsigned char*>(b.data());
      units.append_code_point(serializer::decode_utf8(p + i, p + b.size(), &len));
      i += len;
    }
    const std::u16string was = units_of(units);
    const bool was_wide = units.two_byte();
    auto r = serializer::serialize_node_into(store, div, units);
    CHECK(!r.ok() && std::holds_alternative<HierarchyRequest>(r.error()));
    CHECK(units_of(units) == was);
    CHECK(units.two_byte() == was_wide);
  }
  UnitBuffer units;
  units.append_ascii("keep", 4);
  NodeId dead = NodeId{store.slot_count() + 5, kSlotGeneration};
  CHECK(!serializer::serialize_children_into(store, dead, units).ok());
  CHECK(!serializer::text_content_into(store, dead, units).ok());
  CHECK(units_of(units) == u"keep" && !units.two_byte());
}

// Widening keeps every unit, in place when the block has room and in a new
// block otherwise; truncating back to a one-byte mark narrows again; a
// result far smaller than its block is handed over in one that fits.
void buffer_forms() {
  BlockPool* pool = BlockPool::create();
  for (std::size_t n : {0, 1, 15, 16, 17, 33, 1000, 70000}) {
    for (bool room : {false, true}) {
      UnitBuffer b(pool);
      if (room) b.expect(n + 10);
      std::u16string want;
      for (std::size_t i = 0; i < n; ++i) {
        const char c = static_cast<char>(0x20 + i % 90);
        b.append_ascii(c);
        want.push_back(static_cast<unsigned char>(c));
      }
      b.append_code_point(0xE9);
      want.push_back(0xE9);
      CHECK(!b.two_byte());
      const unsigned char* block = b.latin1_data();
      b.append_code_point(0x1F600);
      want += u"\U0001F600";
      CHECK(b.two_byte());
      if (room) CHECK(b.latin1_data() == block);  // widened in place
      CHECK(units_of(b) == want);
      b.truncate(n + 1, false);
      CHECK(!b.two_byte());
      CHECK(units_of(b) == want.substr(0, n + 1));
    }
  }
  {
    UnitBuffer b(pool);
    b.expect(1 << 20);
    b.append_ascii("small", 5);
    const std::size_t big = b.capacity_bytes();
    unsigned char* fitted = b.release_fitted();
    CHECK(BlockPool::capacity(fitted) < big);
    CHECK(std::memcmp(fitted, "small", 5) == 0);
    CHECK(b.capacity_bytes() == big && b.size() == 0);
    pool->give_back(fitted);
  }
  pool->close();
}

// The pool: a kept block far larger than asked for is not handed out, the
// kept bytes stay under the cap, and a closed pool waits for its lent
// blocks before it goes (the sanitizer run sees any block freed twice or
// never).
void pool_bookkeeping() {
  BlockPool* pool = BlockPool::create();
  unsigned char* big = pool->take(1 << 20);
  pool->give_back(big);
  unsigned char* small = pool->take(1000);
  CHECK(small != big);
  CHECK(BlockPool::capacity(small) >= 1000);
  unsigned char* again = pool->take(600 << 10);
  CHECK(again == big);
  pool->give_back(small);
  pool->give_back(again);
  std::vector<unsigned char*> many;
  for (int i = 0; i < 100; ++i) many.push_back(pool->take(std::size_t{1} << 20));
  for (unsigned char* b : many) pool->give_back(b);
  CHECK(pool->kept_bytes() <= BlockPool::kKeepBytes);

  unsigned char* lent1 = pool->take(5000);
  unsigned char* lent2 = pool->take(70000);
  pool->lend(lent1);
  pool->lend(lent2);
  CHECK(pool->lent_bytes() == BlockPool::capacity(lent1) + BlockPool::capacity(lent2));
  pool->close();
  pool->lent_block_returned(lent1);
  pool->lent_block_returned(lent2);  // the pool's last act
}

// The escape tables themselves: in text "&", "<", ">" and U+00A0 are
// escaped and nothing else; in attribute values "&", '"' and "<" (">" and
// U+00A0 stay as they are); the text of raw-text parents and comments is
// written as it is. Checked in
// both output forms, alone and between other characters.
void escape_tables() {
  struct Case {
    const char* in;
    const char* text;
    const char* attribute;
  };
  const Case cases[] = {
      {"&", "&amp;", "&amp;"},
      {"<", "&lt;", "&lt;"},
      {">", "&gt;", ">"},
      {"\xC2\xA0", "&nbsp;", "\xC2\xA0"},
      {"\"", "\"", "&quot;"},
      {"'", "'", "'"},
      {"=", "=", "="},
      {"`", "`", "`"},
      {"\t\n\r ", "\t\n\r ", "\t\n\r "},
      {"\xC2\xA1", "\xC2\xA1", "\xC2\xA1"},    // the character after U+00A0
      {"\xC2\xA0\xC2\xA0", "&nbsp;&nbsp;", "\xC2\xA0\xC2\xA0"},
      {"&amp;", "&amp;amp;", "&amp;amp;"},
      {"a<b>\"c\"&\xC2\xA0\xE2\x82\xAC", "a&lt;b&gt;\"c\"&amp;&nbsp;\xE2\x82\xAC",
       "a&lt;b>&quot;c&quot;&amp;\xC2\xA0\xE2\x82\xAC"},
  };
  BlockPool* pool = BlockPool::create();
  const auto both = [&](const DocumentStore& store, NodeId node, const std::string& want, const std::string& what) {
    std::string utf8;
    CHECK(serializer::serialize_node_into(store, node, utf8).ok());
    UnitBuffer units(pool);
    CHECK(serializer::serialize_node_into(store, node, units).ok());
    if (utf8 != want || units_of(units) != reference_utf16(want)) {
      std::fprintf(stderr, "  %s: got %s, want %s\n", what.c_str(), show(utf8).c_str(), show(want).c_str());
      ++failures;
    }
  };
  for (const Case& c : cases) {
    for (const char* around : {"", "x"}) {
      const std::string in = std::string(around) + c.in + around;
      const std::string text = std::string(around) + c.text + around;
      const std::string attribute = std::string(around) + c.attribute + around;
      DocumentStore store = DocumentStore::new_document();
      NodeId p = create_element(store, "p");
      CHECK(set_attribute(store, p, "title", in).ok());
      CHECK(append_child(store, p, create_text_node(store, in)).ok());
      both(store, p, "<p title=\"" + attribute + "\">" + text + "</p>", "text and attribute " + show(in));
      for (const char* raw : {"script", "style", "xmp", "iframe", "noembed", "noframes", "noscript", "plaintext"}) {
        NodeId r = create_element(store, raw);
        CHECK(append_child(store, r, create_text_node(store, in)).ok());
        both(store, r, std::string("<") + raw + ">" + in + "</" + raw + ">", std::string(raw) + " text " + show(in));
      }
      NodeId comment = create_comment(store, in);
      both(store, comment, "<!--" + in + "-->", "comment " + show(in));
    }
  }
  pool->close();
}

}  // namespace

int main() {
  escape_tables();
  every_offset_of_short_and_long_strings();
  parsed_pages();
  failure_restores_the_buffer();
  lengths_told_before_writing();
  buffer_forms();
  pool_bookkeeping();
  if (failures) {
    std::fprintf(stderr, "serializer_units: %d failure(s)\n", failures);
    return 1;
  }
  std::printf("serializer_units: all checks passed\n");
  return 0;
}
