// Times the native side of document parsing over a set of files, without
// the JS boundary: the bare parser with a sink that builds nothing, and the
// full parse into a store. For profiling the store side of parsing:
//   build/bench_parse_corpus [rounds] file...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "parser/entry/document_parse.h"
#include "parser/html_parser.h"
#include "parser/input.h"

namespace {

// Answers the tree builder and keeps nothing: the parser's own cost.
class NullSink final : public nc::parser::TreeSink {
 public:
  nc::parser::NodeHandle document() override { return 0; }
  nc::parser::NodeHandle create_element(const nc::parser::QualName& name,
                                        std::span<const nc::parser::ParsedAttribute>,
                                        nc::parser::ElementFlags) override {
    names_.push_back(name);
    names_.back().prefix = {};
    names_.back().local = "x";  // the views do not outlive the call
    return static_cast<nc::parser::NodeHandle>(names_.size());
  }
  nc::parser::NodeHandle create_comment(std::string_view) override { return ++comments_; }
  void append(nc::parser::NodeHandle, nc::parser::NodeHandle) override {}
  void append_text(nc::parser::NodeHandle, std::string_view) override {}
  void insert_before(nc::parser::NodeHandle, nc::parser::NodeHandle) override {}
  void insert_text_before(nc::parser::NodeHandle, std::string_view) override {}
  void append_based_on_parent_node(nc::parser::NodeHandle, nc::parser::NodeHandle, nc::parser::NodeHandle) override {}
  void append_text_based_on_parent_node(nc::parser::NodeHandle, nc::parser::NodeHandle, std::string_view) override {}
  void append_doctype_to_document(std::string_view, std::string_view, std::string_view) override {}
  void add_attrs_if_missing(nc::parser::NodeHandle, std::span<const nc::parser::ParsedAttribute>) override {}
  void remove_from_parent(nc::parser::NodeHandle) override {}
  void reparent_children(nc::parser::NodeHandle, nc::parser::NodeHandle) override {}
  // Builds no tree, so an option's popping steps have nothing to change.
  void option_popped(nc::parser::NodeHandle) override {}
  nc::parser::QualName elem_name(nc::parser::NodeHandle h) override {
    return h && h <= names_.size() ? names_[h - 1] : nc::parser::QualName{};
  }
  nc::parser::NodeHandle template_contents(nc::parser::NodeHandle h) override { return h; }
  bool is_mathml_annotation_xml_integration_point(nc::parser::NodeHandle) override { return false; }

 private:
  std::vector<nc::parser::QualName> names_;
  nc::parser::NodeHandle comments_ = 1u << 30;
};

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s rounds file...\n", argv[0]);
    return 2;
  }
  int rounds = std::atoi(argv[1]);
  // NC_BENCH_ONLY=store or =parser runs one half, for a profiler.
  const char* only = std::getenv("NC_BENCH_ONLY");
  bool run_bare = !only || std::string(only) == "parser";
  bool run_full = !only || std::string(only) == "store";
  std::vector<std::string> pages;
  std::size_t bytes = 0;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    pages.push_back(ss.str());
    // As the JS entry point does: the text cleaned up front, so that the
    // parse skips its input scan.
    std::string cleaned;
    pages.back() = std::string(nc::parser::prepare_input(pages.back(), false, cleaned));
    bytes += pages.back().size();
  }
  for (int r = 0; r < rounds; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < pages.size() && run_bare; ++i) {
      NullSink sink;
      nc::parser::ParseOptions options;
      options.input_is_clean = true;
      nc::parser::parse_document(pages[i], sink, options);
    }
    double bare = ms_since(t0);
    t0 = std::chrono::steady_clock::now();
    std::size_t nodes = 0;
    for (std::size_t i = 0; i < pages.size() && run_full; ++i) {
      auto store = nc::parser::parse_html_document(pages[i], true);
      if (store.ok()) nodes += store.value().slot_count();
    }
    double full = ms_since(t0);
    // The same with every store kept, as when the documents stay alive.
    std::vector<nc::DocumentStore> kept;
    t0 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < pages.size() && run_full; ++i) {
      auto store = nc::parser::parse_html_document(pages[i], true);
      if (store.ok()) kept.push_back(std::move(store).value());
    }
    double alive = ms_since(t0);
    t0 = std::chrono::steady_clock::now();
    kept.clear();
    double freeing = ms_since(t0);
    std::printf("%zu pages, %.1f MB, %zu nodes: parser alone %.1f ms, into the store %.1f ms, "
                "all kept %.1f ms, freed in %.1f ms\n",
                pages.size(), bytes / 1e6, nodes, bare, full, alive, freeing);
  }
  return 0;
}
