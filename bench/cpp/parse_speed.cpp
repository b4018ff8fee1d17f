// Parse speed of the HTML parser alone (tokenizer + tree builder) with a
// sink that counts requests and builds nothing, over the pages of the
// htmlparser-benchmark package; then the pathological inputs, which must
// stay near-linear.
//
// Usage: bench_parse_speed [files-dir] [--repeat N] [--no-pathological]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "parser/html_parser.h"

namespace fs = std::filesystem;
using namespace nc::parser;

namespace {

// Hands out handles and counts; the only state is the counters. A
// template's contents are the handle right after the template's.
class CountingSink final : public TreeSink {
 public:
  std::uint64_t elements = 0, texts = 0, others = 0;

  NodeHandle document() override { return 0; }
  NodeHandle create_element(const QualName&, std::span<const ParsedAttribute>,
                            ElementFlags flags) override {
    ++elements;
    NodeHandle h = next_++;
    if (flags.is_template) ++next_;
    return h;
  }
  NodeHandle create_comment(std::string_view) override {
    ++others;
    return next_++;
  }
  void append(NodeHandle, NodeHandle) override { ++others; }
  void append_text(NodeHandle, std::string_view) override { ++texts; }
  void insert_before(NodeHandle, NodeHandle) override { ++others; }
  void insert_text_before(NodeHandle, std::string_view) override { ++texts; }
  void append_based_on_parent_node(NodeHandle, NodeHandle, NodeHandle) override { ++others; }
  void append_text_based_on_parent_node(NodeHandle, NodeHandle, std::string_view) override {
    ++texts;
  }
  void append_doctype_to_document(std::string_view, std::string_view, std::string_view) override {
    ++others;
  }
  void add_attrs_if_missing(NodeHandle, std::span<const ParsedAttribute>) override { ++others; }
  void remove_from_parent(NodeHandle) override { ++others; }
  void reparent_children(NodeHandle, NodeHandle) override { ++others; }
  void option_popped(NodeHandle) override { ++others; }
  QualName elem_name(NodeHandle) override { return QualName{}; }
  NodeHandle template_contents(NodeHandle element) override { return element + 1; }
  bool is_mathml_annotation_xml_integration_point(NodeHandle) override { return false; }

 private:
  NodeHandle next_ = 1;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double time_parse(const std::string& input, CountingSink& sink) {
  auto t0 = std::chrono::steady_clock::now();
  parse_document(input, sink);
  return seconds_since(t0);
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out.append(s);
  return out;
}

void pathological() {
  struct Case {
    const char* name;
    std::string input;
  };
  std::vector<Case> cases;
  cases.push_back({"1,000,000 nested <div>", repeat("<div>", 1000000)});
  cases.push_back({"100,000 <b> then 100,000 <p>", repeat("<b>", 100000) + repeat("<p>", 100000)});
  cases.push_back({"100,000 <b> then 100,000 <p>x", repeat("<b>", 100000) + repeat("<p>x", 100000)});
  cases.push_back({"100,000 <b>x</p> (reconstruct)", "<p>" + repeat("<b>x</p>", 100000)});
  cases.push_back({"100,000 <a><div></a> (adoption)", repeat("<a><div></a>", 100000)});
  cases.push_back({"100,000 <table> text runs", repeat("<table>x", 100000)});
  cases.push_back({"100 MB text run", std::string(100u << 20, 'x')});
  {
    std::string tag = "<div";
    for (int i = 0; i < 100000; ++i) tag += " a" + std::to_string(i) + "=v";
    tag += ">";
    cases.push_back({"100,000 attributes on one tag", tag});
  }
  cases.push_back({"100,000 nested <svg><g>", "<svg>" + repeat("<g>", 100000)});
  cases.push_back({"100,000 distinct <b id=N>", [] {
                     std::string s;
                     for (int i = 0; i < 100000; ++i) s += "<b id=" + std::to_string(i) + ">";
                     return s;
                   }()});
  std::printf("\npathological inputs (whole parse, counting sink):\n");
  for (Case& c : cases) {
    CountingSink sink;
    double t = time_parse(c.input, sink);
    std::printf("  %-40s %9.1f ms  (%zu bytes, %llu elements)\n", c.name, t * 1e3, c.input.size(),
                static_cast<unsigned long long>(sink.elements));
  }
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir = "node_modules/htmlparser-benchmark/files";
  int repeats = 5;
  bool patho = true;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
      repeats = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--no-pathological"))
      patho = false;
    else
      dir = argv[i];
  }
  std::vector<std::string> pages;
  std::size_t bytes = 0;
  if (fs::is_directory(dir)) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
      pages.push_back(read_file(f));
      bytes += pages.back().size();
    }
  } else {
    std::printf("htmlparser-benchmark pages not found at %s (npm install first)\n", dir.c_str());
  }
  if (!pages.empty()) {
    std::vector<double> times;
    std::uint64_t elements = 0;
    for (int r = 0; r < repeats; ++r) {
      CountingSink sink;
      auto t0 = std::chrono::steady_clock::now();
      for (const std::string& p : pages) parse_document(p, sink);
      times.push_back(seconds_since(t0));
      elements = sink.elements;
    }
    // The median, like every other figure of the benchmarks.
    std::sort(times.begin(), times.end());
    const std::size_t m = times.size() / 2;
    const double median = times.size() % 2 ? times[m] : (times[m - 1] + times[m]) / 2;
    std::printf("htmlparser-benchmark: %zu pages, %.1f MB, %llu elements\n", pages.size(),
                bytes / 1e6, static_cast<unsigned long long>(elements));
    std::printf("parse with counting sink: median of %d: %.1f ms, %.0f MB/s\n", repeats, median * 1e3,
                bytes / 1e6 / median);
  }
  if (patho) pathological();
  return 0;
}
