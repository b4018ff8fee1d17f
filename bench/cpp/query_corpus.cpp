// Times querySelectorAll over a set of files without the JS boundary: each
// selector from the document node of every page, as many rounds as asked.
// For profiling the selector engine on its own (perf record, or callgrind,
// whose instruction counts do not depend on the machine's load):
//   build/bench_query_corpus rounds selector file...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "parser/entry/document_parse.h"
#include "query/query.h"
#include "query/selector_cache.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s rounds selector file...\n", argv[0]);
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  const std::string selector = argv[2];
  std::vector<nc::DocumentStore> docs;
  for (int i = 3; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    auto store = nc::parser::parse_html_document(ss.str());
    if (store.ok()) docs.push_back(std::move(store).value());
  }
  std::vector<nc::query::SelectorCache> caches(docs.size());
  for (int r = 0; r < rounds; ++r) {
    std::size_t found = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < docs.size(); ++i) {
      auto got = nc::query::query_selector_all_slots(docs[i], caches[i], docs[i].document, selector);
      if (!got.ok()) {
        std::fprintf(stderr, "%s\n", nc::query::to_message(got.error()).c_str());
        return 1;
      }
      found += got.value().size();
    }
    std::printf("%zu pages: %zu found in %.2f ms\n", docs.size(), found, ms_since(t0));
  }
  return 0;
}
