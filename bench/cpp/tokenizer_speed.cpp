// Speed of the tokenizer alone with a sink that counts tokens (and switches
// to the text states after script, style, title... as the tree builder
// would), over HTML files; then pathological inputs, which must stay
// near-linear.
//
// Usage: bench_tokenizer_speed [--rounds N] [--no-pathological] [--clean] [file.html...]
// Without files it reads node_modules/htmlparser-benchmark/files/*.html.
// --clean prepares each page up front, as the JS entry does, so that the
// timed runs skip the input scan and measure the state machine alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "parser/input.h"
#include "parser/tokenizer.h"

namespace fs = std::filesystem;
using namespace nc::parser;

namespace {

class CountingSink final : public TokenSink {
 public:
  std::uint64_t tokens = 0, chars = 0, attributes = 0;

  TokenSinkResult process_token(const Token& t) override {
    ++tokens;
    if (t.type == TokenType::Characters) chars += t.text.size();
    if (t.type != TokenType::StartTag) return TokenSinkResult::go_on();
    attributes += t.tag->attributes.size();
    // What a tree builder would switch for; tested by length first so that
    // the sink costs little next to the tokenizer.
    const std::string_view n = t.tag->name;
    switch (n.size()) {
      case 3:
        if (n == "xmp") return TokenSinkResult::switch_to(TokenizerState::Rawtext);
        break;
      case 5:
        if (n == "style") return TokenSinkResult::switch_to(TokenizerState::Rawtext);
        if (n == "title") return TokenSinkResult::switch_to(TokenizerState::Rcdata);
        break;
      case 6:
        if (n == "script") return TokenSinkResult::switch_to(TokenizerState::ScriptData);
        if (n == "iframe") return TokenSinkResult::switch_to(TokenizerState::Rawtext);
        break;
      case 7:
        if (n == "noembed") return TokenSinkResult::switch_to(TokenizerState::Rawtext);
        break;
      case 8:
        if (n == "noframes" || n == "noscript") return TokenSinkResult::switch_to(TokenizerState::Rawtext);
        if (n == "textarea") return TokenSinkResult::switch_to(TokenizerState::Rcdata);
        break;
      case 9:
        if (n == "plaintext") return TokenSinkResult::switch_to(TokenizerState::Plaintext);
        break;
    }
    return TokenSinkResult::go_on();
  }
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Kept out of line so that a profiler can count one pass on its own.
[[gnu::noinline]] double tokenize_seconds(std::string_view input, CountingSink& sink, bool clean = false) {
  TokenizerOptions options;
  options.input_is_clean = clean;
  auto t0 = std::chrono::steady_clock::now();
  Tokenizer(input, sink, options).run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void pathological(const char* what, const std::string& input) {
  CountingSink sink;
  std::vector<double> times;
  for (int i = 0; i < 3; ++i) times.push_back(tokenize_seconds(input, sink));
  double t = median(times);
  std::printf("  %-40s %8.1f MB  %8.3f s  %8.0f MB/s\n", what, input.size() / 1e6, t,
              input.size() / 1e6 / t);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 20;
  bool run_pathological = true;
  bool clean = false;
  std::vector<fs::path> paths;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--no-pathological") {
      run_pathological = false;
    } else if (a == "--clean") {
      clean = true;
    } else {
      paths.emplace_back(a);
    }
  }
  if (paths.empty()) {
    fs::path dir = "node_modules/htmlparser-benchmark/files";
    if (fs::is_directory(dir))
      for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".html") paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
  }

  std::vector<std::string> files;
  std::size_t bytes = 0;
  for (const fs::path& p : paths) {
    files.push_back(read_file(p));
    if (clean) {
      std::string cleaned;
      files.back() = std::string(prepare_input(files.back(), true, cleaned));
    }
    bytes += files.back().size();
  }
  if (!files.empty()) {
    CountingSink sink;
    std::vector<double> rates;
    for (int r = 0; r < rounds; ++r) {
      double total = 0;
      for (const std::string& f : files) total += tokenize_seconds(f, sink, clean);
      rates.push_back(bytes / 1e6 / total);
    }
    std::printf("tokenizer%s: %zu files, %.1f MB, %d rounds: median %.0f MB/s (min %.0f, max %.0f)\n",
                clean ? " (input prepared up front)" : "", files.size(), bytes / 1e6, rounds, median(rates),
                *std::min_element(rates.begin(), rates.end()),
                *std::max_element(rates.begin(), rates.end()));
    std::printf("  per round: %llu tokens, %llu attributes\n",
                static_cast<unsigned long long>(sink.tokens / rounds),
                static_cast<unsigned long long>(sink.attributes / rounds));
  } else {
    std::printf("tokenizer: no input files (give some, or install htmlparser-benchmark)\n");
  }

  if (run_pathological) {
    std::printf("pathological inputs (time should grow linearly with size):\n");
    for (std::size_t mb : {10, 100}) {
      pathological(("text run, " + std::to_string(mb) + " MB").c_str(), std::string(mb << 20, 'x'));
    }
    for (int n : {10000, 100000}) {
      std::string tag = "<a";
      for (int i = 0; i < n; ++i) tag += " attr" + std::to_string(i) + "=v";
      tag += ">";
      pathological(("one tag, " + std::to_string(n) + " attributes").c_str(), tag);
    }
    for (std::size_t mb : {10, 100}) {
      pathological(("one comment, " + std::to_string(mb) + " MB").c_str(),
                   "<!--" + std::string(mb << 20, 'c') + "-->");
    }
    pathological("10 MB of '&amp;'", [] {
      std::string s;
      while (s.size() < (10u << 20)) s += "&amp;";
      return s;
    }());
    pathological("10 MB of '<a'", [] {
      std::string s;
      while (s.size() < (10u << 20)) s += "<a";
      return s;
    }());
    pathological("10 MB of '</'", [] {
      std::string s;
      while (s.size() < (10u << 20)) s += "</";
      return s;
    }());
  }
  return 0;
}
