// Tag soup: random markup from the names and shapes the tree builder's
// rules care most about (tables, templates, foreign content, formatting
// elements, select, frameset), parsed as documents and as fragments in many
// contexts. Every parse must finish and leave a well-formed tree: each node
// reachable once, with parent links that agree with child lists. Run under
// the sanitizer build this is also the crash test.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "html5_test_sink.h"
#include "parser/html_parser.h"

using namespace nc::parser;
using nc::parser::testing::TestSink;

namespace {

const char* const kPieces[] = {
    "<table>", "</table>", "<tr>", "</tr>", "<td>", "</td>", "<th>", "<tbody>", "</tbody>",
    "<caption>", "</caption>", "<colgroup>", "<col>", "<template>", "</template>", "<svg>",
    "</svg>", "<math>", "</math>", "<mi>", "<mtext>", "<annotation-xml encoding=text/html>",
    "<foreignObject>", "</foreignObject>", "<desc>", "<title>", "</title>", "<b>", "</b>",
    "<i>", "</i>", "<a href=x>", "</a>", "<nobr>", "</nobr>", "<font color=red>", "</font>",
    "<p>", "</p>", "<div>", "</div>", "<li>", "<dd>", "<ul>", "</ul>", "<select>", "</select>",
    "<option>", "<optgroup>", "</option>", "<button>", "</button>", "<form>", "</form>",
    "<frameset>", "</frameset>", "<frame>", "<body>", "</body>", "<html>", "</html>", "<head>",
    "</head>", "<script>", "</script>", "<style>", "</style>", "<textarea>", "</textarea>",
    "<plaintext>", "<noscript>", "</noscript>", "<image>", "<input type=hidden>", "<input>",
    "<hr>", "<br>", "</br>", "<h1>", "</h2>", "<pre>", "\n", "x", " ", "&amp;", "<!--c-->",
    "<!DOCTYPE html>", "<![CDATA[d]]>", "<object>", "</object>", "<marquee>", "<ruby>", "<rt>",
    "<rb>", "<custom-el>", "</custom-el>", "<applet>", "<isindex>", "<keygen>", "<xmp>",
    "<iframe>", "<noembed>", "<noframes>", "<path/>", "<g>", "</g>", "<span>", "</span>",
    "<selectedcontent>", "<listing>", "<dt>", "</dd>", "</li>", "<main>", "</tr></table>",
};

const char* const kContexts[] = {"div", "table", "tr", "td", "tbody", "caption", "colgroup",
                                 "select", "template", "html", "head", "body", "frameset",
                                 "title", "textarea", "script", "svg", "math", "p", "option"};

// Walks the tree from root; false if a node is reached twice or a parent
// link disagrees.
bool well_formed(const TestSink& sink, NodeHandle root, std::size_t limit) {
  std::vector<char> seen(sink.node(0).children.size() + limit + 1, 0);
  std::vector<NodeHandle> work{root};
  std::size_t visited = 0;
  while (!work.empty()) {
    NodeHandle h = work.back();
    work.pop_back();
    if (h >= seen.size() || seen[h]) return false;
    seen[h] = 1;
    if (++visited > limit) return false;
    const auto& n = sink.node(h);
    for (NodeHandle c : n.children) {
      if (sink.node(c).parent != h) return false;
      work.push_back(c);
    }
    if (n.contents != TestSink::kNone) work.push_back(n.contents);
  }
  return true;
}

}  // namespace

int main() {
  std::mt19937 rng(20240611);
  int failures = 0, runs = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string input;
    int pieces = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < pieces; ++i) input += kPieces[rng() % std::size(kPieces)];
    for (int mode = 0; mode < 2; ++mode) {
      ParseOptions options;
      options.scripting = mode == 1;
      {
        TestSink sink;
        parse_document(input, sink, options);
        ++runs;
        if (!well_formed(sink, 0, sink.nodes().size())) {
          ++failures;
          std::printf("FAIL document (scripting %d): %s\n", mode, input.c_str());
        }
      }
      {
        TestSink sink;
        const char* ctx = kContexts[rng() % std::size(kContexts)];
        FragmentContext context;
        context.local_name = ctx;
        if (std::string(ctx) == "svg") context.ns = Namespace::Svg;
        if (std::string(ctx) == "math") context.ns = Namespace::MathMl;
        parse_fragment(input, sink, context, options);
        ++runs;
        if (sink.node(0).children.size() != 1 ||
            !well_formed(sink, 0, sink.nodes().size())) {
          ++failures;
          std::printf("FAIL fragment %s (scripting %d): %s\n", ctx, mode, input.c_str());
        }
      }
    }
  }
  std::printf("html5-tree-soup: %d passed, %d failed\n", runs - failures, failures);
  return failures == 0 ? 0 : 1;
}
