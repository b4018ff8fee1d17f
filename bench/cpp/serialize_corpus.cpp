// Times whole-document serialization over a set of files without the JS
// boundary: into Latin-1 or UTF-16 units as the JS side gets them (each
// result keeps its block until the end of the round, as strings hold theirs
// until the collector frees them between rounds), and into UTF-8 through
// one reused std::string. For profiling the serializer on its own:
//   build/bench_serialize_corpus rounds file...
// NC_BENCH_ONLY=units or =utf8 runs one of the two.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "parser/entry/document_parse.h"
#include "serializer/serializer.h"

namespace {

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
  const char* only = std::getenv("NC_BENCH_ONLY");
  const bool run_units = !only || std::string(only) == "units";
  const bool run_utf8 = !only || std::string(only) == "utf8";
  std::vector<nc::DocumentStore> docs;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    auto store = nc::parser::parse_html_document(ss.str());
    if (store.ok()) docs.push_back(std::move(store).value());
  }
  nc::serializer::BlockPool* pool = nc::serializer::BlockPool::create();
  {
    nc::serializer::UnitBuffer units(pool);
    std::vector<unsigned char*> lent;
    std::string utf8;
    for (int r = 0; r < rounds; ++r) {
      std::size_t count = 0, wide = 0;
      auto t0 = std::chrono::steady_clock::now();
      for (const nc::DocumentStore& d : docs) {
        if (!run_units) break;
        units.clear();
        if (!nc::serializer::serialize_node_into(d, d.document, units).ok()) continue;
        count += units.size();
        wide += units.two_byte();
        unsigned char* block = units.release_fitted();
        pool->lend(block);
        lent.push_back(block);
      }
      double units_ms = ms_since(t0);
      for (unsigned char* block : lent) pool->lent_block_returned(block);
      lent.clear();
      std::size_t bytes = 0;
      t0 = std::chrono::steady_clock::now();
      for (const nc::DocumentStore& d : docs) {
        if (!run_utf8) break;
        utf8.clear();
        if (nc::serializer::serialize_node_into(d, d.document, utf8).ok()) bytes += utf8.size();
      }
      double utf8_ms = ms_since(t0);
      std::printf("%zu pages: %.1f M units (%zu pages two-byte) in %.1f ms; %.1f MB of UTF-8 in %.1f ms\n",
                  docs.size(), count / 1e6, wide, units_ms, bytes / 1e6, utf8_ms);
    }
  }
  pool->close();
  return 0;
}
