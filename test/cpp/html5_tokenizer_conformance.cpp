// Runs the html5lib tokenizer suite (every *.test file of
// $HTML5LIB_TESTS/tokenizer, else ../shared/conformance/html5lib/tokenizer
// from the working directory) against the tokenizer.
//
// Tokens are compared after adjacent character tokens are merged, with
// attributes compared as sets; the parse error codes reported through
// TokenSink::tokenizer_error are compared as a multiset (positions are not
// tracked, and the input stream's own errors for control characters,
// noncharacters and surrogates are not looked for). A test that fails and is
// not listed in test/html5lib-tokenizer-known-failures.txt (lines
// "file: description [state]") fails the run.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parser/input.h"
#include "parser/tokenizer.h"

namespace fs = std::filesystem;
using nc::parser::Token;
using nc::parser::Tokenizer;
using nc::parser::TokenizerOptions;
using nc::parser::TokenizerState;
using nc::parser::TokenSink;
using nc::parser::TokenSinkResult;
using nc::parser::TokenType;

namespace {

// ---------------------------------------------------------------------------
// A small JSON reader: enough for the test files.

// A member is a struct of its own, not a std::pair: a pair of a type still
// being defined is refused by clang 14 with libstdc++ 12.
struct JsonMember;

struct Json {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<Json> items;
  std::vector<JsonMember> members;

  const Json* get(std::string_view key) const;
};

struct JsonMember {
  std::string key;
  Json value;
};

const Json* Json::get(std::string_view key) const {
  for (const auto& [k, v] : members)
    if (k == key) return &v;
  return nullptr;
}

void append_code_point(char32_t c, std::string& out) {
  if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;  // a lone surrogate has no UTF-8 form
  nc::parser::append_utf8(c, out);
}

// Decodes the \uXXXX escapes of text (JSON's, and the second round of a
// doubleEscaped test); surrogate pairs are joined. Returns false on bad hex.
bool parse_hex4(std::string_view s, std::size_t at, char32_t& out) {
  if (at + 4 > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    char c = s[i];
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
          : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) return false;
    out = out * 16 + static_cast<char32_t>(v);
  }
  return true;
}

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : s_(text) {}

  bool parse(Json& out) {
    bool ok = value(out);
    skip_ws();
    return ok && i_ == s_.size();
  }

 private:
  void skip_ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }
  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }
  bool value(Json& out) {
    skip_ws();
    if (i_ >= s_.size()) return false;
    char c = s_[i_];
    if (c == '{') return object(out);
    if (c == '[') return array(out);
    if (c == '"') {
      out.kind = Json::Kind::String;
      return string(out.string);
    }
    if (literal("true")) {
      out.kind = Json::Kind::Bool;
      out.boolean = true;
      return true;
    }
    if (literal("false")) {
      out.kind = Json::Kind::Bool;
      return true;
    }
    if (literal("null")) {
      out.kind = Json::Kind::Null;
      return true;
    }
    std::size_t start = i_;
    while (i_ < s_.size() && (std::string_view("+-.eE0123456789").find(s_[i_]) != std::string_view::npos)) ++i_;
    if (start == i_) return false;
    out.kind = Json::Kind::Number;
    out.number = std::strtod(std::string(s_.substr(start, i_ - start)).c_str(), nullptr);
    return true;
  }
  bool object(Json& out) {
    out.kind = Json::Kind::Object;
    ++i_;
    skip_ws();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return true;
    }
    while (true) {
      skip_ws();
      std::string key;
      if (i_ >= s_.size() || s_[i_] != '"' || !string(key)) return false;
      skip_ws();
      if (i_ >= s_.size() || s_[i_] != ':') return false;
      ++i_;
      Json v;
      if (!value(v)) return false;
      out.members.push_back(JsonMember{std::move(key), std::move(v)});
      skip_ws();
      if (i_ < s_.size() && s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (i_ < s_.size() && s_[i_] == '}') {
        ++i_;
        return true;
      }
      return false;
    }
  }
  bool array(Json& out) {
    out.kind = Json::Kind::Array;
    ++i_;
    skip_ws();
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return true;
    }
    while (true) {
      Json v;
      if (!value(v)) return false;
      out.items.push_back(std::move(v));
      skip_ws();
      if (i_ < s_.size() && s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (i_ < s_.size() && s_[i_] == ']') {
        ++i_;
        return true;
      }
      return false;
    }
  }
  bool string(std::string& out) {
    ++i_;  // opening quote
    while (i_ < s_.size()) {
      char c = s_[i_++];
      if (c == '"') return true;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (i_ >= s_.size()) return false;
      char e = s_[i_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          char32_t cp;
          if (!parse_hex4(s_, i_, cp)) return false;
          i_ += 4;
          char32_t low;
          if (cp >= 0xD800 && cp <= 0xDBFF && s_.substr(i_, 2) == "\\u" && parse_hex4(s_, i_ + 2, low) &&
              low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i_ += 6;
          }
          append_code_point(cp, out);
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// The second round of unescaping of a doubleEscaped test.
std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'u' && parse_hex4(s, i + 2, cp)) {
      i += 6;
      char32_t low;
      if (cp >= 0xD800 && cp <= 0xDBFF && s.substr(i, 2) == "\\u" && parse_hex4(s, i + 2, low) &&
          low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 6;
      }
      append_code_point(cp, out);
    } else {
      out.push_back(s[i++]);
    }
  }
  return out;
}

void unescape_all(Json& v) {
  if (v.kind == Json::Kind::String) v.string = unescape(v.string);
  for (Json& item : v.items) unescape_all(item);
  for (auto& [k, m] : v.members) {
    k = unescape(k);
    unescape_all(m);
  }
}

// ---------------------------------------------------------------------------
// Tokens in a comparable form: one line per token, attributes sorted.

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

std::string nullable(const Json& v) { return v.kind == Json::Kind::Null ? "null" : quote(v.string); }

std::string attrs_line(std::vector<std::pair<std::string, std::string>> attrs) {
  std::sort(attrs.begin(), attrs.end());
  std::string out = "{";
  for (std::size_t i = 0; i < attrs.size(); ++i)
    out += (i ? ", " : "") + quote(attrs[i].first) + ": " + quote(attrs[i].second);
  return out + "}";
}

// The expected token list; adjacent Character tokens are merged here too.
bool expected_lines(const Json& output, std::vector<std::string>& lines) {
  std::string chars;
  bool have_chars = false;
  auto flush = [&] {
    if (have_chars) lines.push_back("Character " + quote(chars));
    chars.clear();
    have_chars = false;
  };
  for (const Json& t : output.items) {
    if (t.kind != Json::Kind::Array || t.items.empty()) return false;
    const std::string& type = t.items[0].string;
    if (type == "Character") {
      chars += t.items.at(1).string;
      have_chars = true;
      continue;
    }
    flush();
    if (type == "DOCTYPE") {
      lines.push_back("DOCTYPE " + nullable(t.items.at(1)) + " " + nullable(t.items.at(2)) + " " +
                      nullable(t.items.at(3)) + (t.items.at(4).boolean ? " correct" : " quirks"));
    } else if (type == "StartTag") {
      std::vector<std::pair<std::string, std::string>> attrs;
      if (t.items.size() > 2)
        for (const auto& [k, v] : t.items[2].members) attrs.emplace_back(k, v.string);
      bool self_closing = t.items.size() > 3 && t.items[3].boolean;
      lines.push_back("StartTag " + quote(t.items.at(1).string) + " " + attrs_line(attrs) +
                      (self_closing ? " self-closing" : ""));
    } else if (type == "EndTag") {
      lines.push_back("EndTag " + quote(t.items.at(1).string));
    } else if (type == "Comment") {
      lines.push_back("Comment " + quote(t.items.at(1).string));
    } else {
      return false;
    }
  }
  flush();
  return true;
}

class RecordingSink final : public TokenSink {
 public:
  std::vector<std::string> lines;
  std::vector<std::string> errors;
  bool eof_seen = false;
  bool tokens_after_eof = false;

  TokenSinkResult process_token(const Token& t) override {
    if (eof_seen) tokens_after_eof = true;
    switch (t.type) {
      case TokenType::Characters:
        chars_ += t.text;
        have_chars_ = true;
        if (t.text.empty()) lines.push_back("(empty Characters token)");
        if (t.text.find('\0') != std::string_view::npos) lines.push_back("(NUL in Characters token)");
        break;
      case TokenType::NullCharacter:
        chars_.push_back('\0');
        have_chars_ = true;
        break;
      case TokenType::Doctype: {
        flush();
        const auto& d = *t.doctype;
        auto field = [](bool missing, const std::string& s) { return missing ? std::string("null") : quote(s); };
        lines.push_back("DOCTYPE " + field(d.name_missing, d.name) + " " +
                        field(d.public_id_missing, d.public_id) + " " +
                        field(d.system_id_missing, d.system_id) +
                        (d.force_quirks ? " quirks" : " correct"));
        break;
      }
      case TokenType::StartTag: {
        flush();
        std::vector<std::pair<std::string, std::string>> attrs;
        for (const auto& a : t.tag->attributes) attrs.emplace_back(a.name, a.value);
        lines.push_back("StartTag " + quote(t.tag->name) + " " + attrs_line(attrs) +
                        (t.tag->self_closing ? " self-closing" : ""));
        break;
      }
      case TokenType::EndTag:
        flush();
        lines.push_back("EndTag " + quote(t.tag->name));
        break;
      case TokenType::Comment:
        flush();
        lines.push_back("Comment " + quote(t.text));
        break;
      case TokenType::Eof:
        flush();
        eof_seen = true;
        break;
    }
    return TokenSinkResult::go_on();
  }
  void tokenizer_error(std::string_view code) override { errors.emplace_back(code); }

 private:
  void flush() {
    if (have_chars_) lines.push_back("Character " + quote(chars_));
    chars_.clear();
    have_chars_ = false;
  }
  std::string chars_;
  bool have_chars_ = false;
};

bool state_from_name(std::string_view name, TokenizerState& out) {
  static constexpr std::pair<std::string_view, TokenizerState> kStates[] = {
      {"Data state", TokenizerState::Data},
      {"PLAINTEXT state", TokenizerState::Plaintext},
      {"RCDATA state", TokenizerState::Rcdata},
      {"RAWTEXT state", TokenizerState::Rawtext},
      {"Script data state", TokenizerState::ScriptData},
      {"CDATA section state", TokenizerState::CdataSection},
  };
  for (const auto& [n, s] : kStates)
    if (n == name) {
      out = s;
      return true;
    }
  return false;
}

// Errors the input stream, not the tokenizer, reports; they are not looked for.
bool is_input_stream_error(std::string_view code) {
  return code == "control-character-in-input-stream" || code == "noncharacter-in-input-stream" ||
         code == "surrogate-in-input-stream";
}

std::set<std::string> read_known_failures(const fs::path& path) {
  std::set<std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    out.insert(line);
  }
  return out;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

int main() {
  const char* env = std::getenv("HTML5LIB_TESTS");
  const char* ci = std::getenv("CI");
  const bool in_ci = ci != nullptr && std::string_view(ci) == "true";
  fs::path dir = env ? fs::path(env) / "tokenizer" : fs::path("../shared/conformance/html5lib/tokenizer");
  if (!fs::is_directory(dir)) {
    std::printf("html5lib tokenizer tests not found at %s: skipped\n", dir.string().c_str());
    return in_ci ? 1 : 0;
  }
  const std::set<std::string> known = read_known_failures("test/html5lib-tokenizer-known-failures.txt");

  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".test") files.push_back(entry.path());
  std::sort(files.begin(), files.end());

  std::size_t total = 0, passed = 0, unexpected = 0, known_hit = 0;
  for (const fs::path& file : files) {
    const std::string file_name = file.filename().string();
    Json root;
    if (!JsonReader(read_file(file)).parse(root)) {
      std::printf("FAIL %s: cannot read the JSON\n", file_name.c_str());
      ++unexpected;
      continue;
    }
    const Json* tests = root.get("tests");
    if (tests == nullptr) {
      // xmlViolation.test expects the XML infoset coercion, which an HTML
      // tokenizer does not do.
      std::printf("%s: no \"tests\" list, skipped\n", file_name.c_str());
      continue;
    }
    std::size_t file_total = 0, file_passed = 0;
    for (const Json& test : tests->items) {
      const Json* desc = test.get("description");
      const Json* input = test.get("input");
      const Json* output = test.get("output");
      const std::string description = desc ? desc->string : "?";
      if (input == nullptr || output == nullptr) continue;
      Json out = *output;
      std::string in = input->string;
      const Json* de = test.get("doubleEscaped");
      if (de != nullptr && de->boolean) {
        in = unescape(in);
        unescape_all(out);
      }
      std::vector<std::string> states = {"Data state"};
      if (const Json* is = test.get("initialStates")) {
        states.clear();
        for (const Json& s : is->items) states.push_back(s.string);
      }
      std::string last_start_tag;
      if (const Json* lst = test.get("lastStartTag"); lst && lst->kind == Json::Kind::String)
        last_start_tag = lst->string;
      std::vector<std::string> expected_errors;
      if (const Json* errs = test.get("errors"))
        for (const Json& e : errs->items)
          if (const Json* code = e.get("code"); code && !is_input_stream_error(code->string))
            expected_errors.push_back(code->string);
      std::sort(expected_errors.begin(), expected_errors.end());

      std::vector<std::string> expected;
      const bool readable = expected_lines(out, expected);
      for (const std::string& state_name : states) {
        ++total;
        ++file_total;
        const std::string id = file_name + ": " + description + " [" + state_name + "]";
        TokenizerState state;
        bool ok = readable && state_from_name(state_name, state);
        RecordingSink sink;
        if (ok) {
          TokenizerOptions options;
          options.initial_state = state;
          options.last_start_tag = last_start_tag;
          options.drop_bom = false;  // a BOM is the decoder's business; these tests keep it
          Tokenizer(in, sink, options).run();
          std::sort(sink.errors.begin(), sink.errors.end());
          ok = sink.eof_seen && !sink.tokens_after_eof && sink.lines == expected &&
               sink.errors == expected_errors;
        }
        if (ok) {
          ++passed;
          ++file_passed;
          continue;
        }
        if (known.count(id)) {
          ++known_hit;
          continue;
        }
        ++unexpected;
        std::printf("FAIL %s\n  input:    %s\n", id.c_str(), quote(in).c_str());
        for (const std::string& l : expected) std::printf("  expected: %s\n", l.c_str());
        for (const std::string& l : sink.lines) std::printf("  actual:   %s\n", l.c_str());
        if (!sink.eof_seen) std::printf("  (no Eof token)\n");
        if (sink.tokens_after_eof) std::printf("  (tokens after Eof)\n");
        if (sink.errors != expected_errors) {
          std::printf("  expected errors:");
          for (const std::string& e : expected_errors) std::printf(" %s", e.c_str());
          std::printf("\n  actual errors:  ");
          for (const std::string& e : sink.errors) std::printf(" %s", e.c_str());
          std::printf("\n");
        }
      }
    }
    std::printf("%s: %zu/%zu\n", file_name.c_str(), file_passed, file_total);
  }
  std::printf("html5lib tokenizer: %zu/%zu passed, %zu known failures, %zu unexpected failures\n",
              passed, total, known_hit, unexpected);
  return unexpected == 0 ? 0 : 1;
}
