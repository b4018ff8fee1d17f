// html5lib tree-construction conformance: every *.dat file of the suite,
// parsed with parse_document / parse_fragment into a TestSink whose dump is
// compared with the expected tree. Tests marked #script-off or #script-on
// run in that scripting mode only, the others in both.
//
// Failures listed in test/html5lib-tree-known-failures.txt (one reason per
// entry) are reported but do not fail the run; any other failure does.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "html5_test_sink.h"
#include "parser/html_parser.h"

namespace fs = std::filesystem;
using nc::parser::FragmentContext;
using nc::parser::Namespace;
using nc::parser::ParseOptions;
using nc::parser::testing::TestSink;

namespace {

// One test of a .dat file; run_test turns it into a dump that main compares with expected byte for
// byte.
struct TestCase {
  std::string file;
  int index = 0;  // 1-based within the file
  std::string data;
  bool fragment = false;
  // Kept as written in the file, for example "svg path"; run_test splits off the namespace prefix.
  std::string context;
  int scripting = -1;  // -1 both, 0 off, 1 on
  std::string expected;
};

// Binary mode hands the parser the bytes exactly as stored, carriage returns included. A file that
// cannot be opened yields an empty string, and so no tests.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Splits a .dat file into tests: each begins with a "#data" line; sections
// are introduced by lines starting with '#'.
std::vector<TestCase> parse_dat(const std::string& file, const std::string& text) {
  std::vector<TestCase> tests;
  std::vector<std::string> lines;
  {
    std::size_t pos = 0;
    // With <=, a final pass may start at the end of the text; it finds no newline and stops.
    // "a\nb" gives two lines, while "a\n" gives one and no empty line after it.
    while (pos <= text.size()) {
      std::size_t nl = text.find('\n', pos);
      if (nl == std::string::npos) {
        if (pos < text.size()) lines.push_back(text.substr(pos));
        break;
      }
      lines.push_back(text.substr(pos, nl - pos));
      pos = nl + 1;
    }
  }
  std::size_t i = 0;
  int index = 0;
  while (i < lines.size()) {
    if (lines[i] != "#data") {
      ++i;
      continue;
    }
    TestCase t;
    t.file = file;
    t.index = ++index;
    ++i;
    std::string data;
    bool first = true;
    // Only "#errors" ends the input, so markup lines that start with '#' stay part of it. Newlines
    // go between lines, not after the last: lines "a" and "b" become "a\nb". The flag, rather than
    // a test for empty data, keeps the newline after an empty first line.
    while (i < lines.size() && lines[i] != "#errors") {
      if (!first) data += '\n';
      data += lines[i];
      first = false;
      ++i;
    }
    t.data = data;
    std::string section;
    std::vector<std::string> doc;
    for (; i < lines.size(); ++i) {
      const std::string& l = lines[i];
      if (l == "#data") break;
      // Once inside "#document", lines starting with '#' belong to the tree, since text in a dump
      // can span lines; only "#data" ends that section. The scripting and fragment headings
      // therefore count only before it.
      if (section != "#document" && !l.empty() && l[0] == '#') {
        section = l;
        if (l == "#script-off") t.scripting = 0;
        if (l == "#script-on") t.scripting = 1;
        if (l == "#document-fragment") t.fragment = true;
        continue;
      }
      if (section == "#document-fragment") {
        t.context = l;
        // The context is a single line; leaving the section here keeps later lines from
        // overwriting it.
        section = "";
      } else if (section == "#document") {
        doc.push_back(l);
      }
    }
    // Drop the blank separator lines that end the test.
    while (!doc.empty() && doc.back().empty()) doc.pop_back();
    for (const std::string& l : doc) t.expected += l + "\n";
    tests.push_back(std::move(t));
  }
  return tests;
}

std::string run_test(const TestCase& t, bool scripting) {
  TestSink sink;
  ParseOptions options;
  options.scripting = scripting;
  if (!t.fragment) {
    nc::parser::parse_document(t.data, sink, options);
    return sink.dump(0);
  }
  FragmentContext ctx;
  std::string local = t.context;
  // rfind at position 0 is a prefix test. "svg path" becomes namespace Svg with local name "path";
  // a plain "svg" has no trailing space and keeps the default namespace.
  if (local.rfind("svg ", 0) == 0) {
    ctx.ns = Namespace::Svg;
    local = local.substr(4);
  } else if (local.rfind("math ", 0) == 0) {
    ctx.ns = Namespace::MathMl;
    local = local.substr(5);
  }
  ctx.local_name = local;
  ctx.scripting_in_context = scripting;
  nc::parser::parse_fragment(t.data, sink, ctx, options);
  // The fragment is the children of the html root the parser appended to
  // the document.
  const auto& doc_children = sink.node(0).children;
  if (doc_children.empty()) return "";
  return sink.dump(doc_children.front());
}

// "file.dat:N reason" lines; '#' starts a comment line.
std::map<std::string, std::string> read_known_failures(const fs::path& p) {
  // A missing list gives an empty map, which makes every failure an unexpected one.
  std::map<std::string, std::string> known;
  std::ifstream in(p);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::size_t sp = line.find(' ');
    // The key must match the one main builds, such as "a.dat:5". Without a space, sp is npos and
    // substr takes the whole line.
    std::string key = line.substr(0, sp);
    known[key] = sp == std::string::npos ? "" : line.substr(sp + 1);
  }
  return known;
}

}  // namespace

int main() {
  const char* env_dir = std::getenv("HTML5LIB_TESTS");
  const char* ci = std::getenv("CI");
  bool in_ci = ci && std::string(ci) == "true";
  bool verbose = std::getenv("VERBOSE") != nullptr;
  fs::path dir = env_dir ? fs::path(env_dir) / "tree-construction"
                         : fs::path("../shared/conformance/html5lib/tree-construction");
  // Missing data passes as a skip on a developer's machine but fails in CI, where the suite would
  // otherwise go unrun unnoticed.
  if (!fs::is_directory(dir)) {
    std::printf("html5lib tree-construction data not found at %s: skipped\n", dir.c_str());
    return in_ci ? 1 : 0;
  }
  std::map<std::string, std::string> known =
      read_known_failures("test/html5lib-tree-known-failures.txt");

  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ".dat") files.push_back(e.path());
  // Directory iteration order is unspecified; sorting keeps the report, and which failures are
  // printed, stable.
  std::sort(files.begin(), files.end());

  // Index 0 counts runs with scripting off, index 1 runs with it on.
  int total[2] = {0, 0}, passed[2] = {0, 0};
  int unexpected = 0, known_failed = 0, shown = 0;
  std::set<std::string> failing_keys;
  for (const fs::path& f : files) {
    std::string name = f.filename().string();
    std::vector<TestCase> tests = parse_dat(name, read_file(f));
    int ft[2] = {0, 0}, fp[2] = {0, 0};
    for (const TestCase& t : tests) {
      for (int mode = 0; mode < 2; ++mode) {
        if (t.scripting != -1 && t.scripting != mode) continue;
        ++ft[mode];
        std::string got = run_test(t, mode == 1);
        if (got == t.expected) {
          ++fp[mode];
          continue;
        }
        // The key carries no scripting mode, so one listed entry covers both runs, and a test
        // failing in both adds two to known_failed.
        std::string key = name + ":" + std::to_string(t.index);
        failing_keys.insert(key);
        if (known.count(key)) {
          ++known_failed;
          continue;
        }
        ++unexpected;
        // The limit of 30 affects printing only; unexpected still counts every failure.
        if (verbose || shown < 30) {
          ++shown;
          std::printf("FAIL %s (scripting %s)%s%s\n#data\n%s\n#expected\n%s#got\n%s\n",
                      key.c_str(), mode ? "on" : "off", t.fragment ? " fragment " : "",
                      t.fragment ? t.context.c_str() : "", t.data.c_str(), t.expected.c_str(),
                      got.c_str());
        }
      }
    }
    std::printf("%-45s scripting off %4d/%-4d  on %4d/%-4d\n", name.c_str(), fp[0], ft[0], fp[1],
                ft[1]);
    for (int m = 0; m < 2; ++m) {
      total[m] += ft[m];
      passed[m] += fp[m];
    }
  }
  for (const auto& [key, reason] : known)
    if (!failing_keys.count(key)) std::printf("note: known failure %s now passes\n", key.c_str());
  for (int m = 0; m < 2; ++m)
    std::printf("scripting %-3s: %d/%d passed (%.2f%%)\n", m ? "on" : "off", passed[m], total[m],
                total[m] ? 100.0 * passed[m] / total[m] : 0.0);
  // These are counts of runs: a test without a scripting mark counts twice. Known failures appear
  // as skipped.
  std::printf("html5lib-tree: %d passed, %d failed, %d skipped\n", passed[0] + passed[1],
              unexpected, known_failed);
  return unexpected == 0 ? 0 : 1;
}
