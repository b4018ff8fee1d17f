// A TreeSink for parser tests: keeps its own small tree, with namespaces
// and attribute namespaces, and prints it in the html5lib tree-construction
// dump format.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "parser/tree_sink.h"

namespace nc::parser::testing {

class TestSink : public TreeSink {
 public:
  enum class Kind : std::uint8_t { Document, Fragment, Doctype, Element, Text, Comment };

  struct Attr {
    Namespace ns = Namespace::None;
    std::string prefix, local, value;
  };
  struct Node {
    Kind kind = Kind::Element;
    Namespace ns = Namespace::Html;
    std::string prefix, local;  // element name; doctype name
    std::string text;           // text, comment data; doctype public id
    std::string system_id;      // doctype
    std::vector<Attr> attrs;
    NodeHandle parent = kNone;
    std::vector<NodeHandle> children;
    NodeHandle contents = kNone;  // template contents
    bool integration_point = false;
  };
  static constexpr NodeHandle kNone = 0xffffffffu;

  TestSink() { Node doc;
    doc.kind = Kind::Document;
    nodes_.push_back(std::move(doc)); }

  std::vector<Node>& nodes() { return nodes_; }
  const Node& node(NodeHandle h) const { return nodes_[h]; }
  std::size_t parse_errors() const { return errors_; }
  QuirksMode quirks() const { return quirks_; }

  NodeHandle document() override { return 0; }

  NodeHandle create_element(const QualName& name, std::span<const ParsedAttribute> attributes,
                            ElementFlags flags) override {
    Node n;
    n.kind = Kind::Element;
    n.ns = name.ns;
    n.prefix = name.prefix;
    n.local = name.local;
    for (const ParsedAttribute& a : attributes)
      n.attrs.push_back(Attr{a.name.ns, std::string(a.name.prefix), std::string(a.name.local),
                             std::string(a.value)});
    n.integration_point = flags.mathml_annotation_xml_integration_point;
    NodeHandle h = add(std::move(n));
    if (flags.is_template) {
      Node frag;
      frag.kind = Kind::Fragment;
      NodeHandle c = add(std::move(frag));
      nodes_[h].contents = c;
    }
    return h;
  }
  NodeHandle create_comment(std::string_view text) override {
    Node n;
    n.kind = Kind::Comment;
    n.text = text;
    return add(std::move(n));
  }
  void append(NodeHandle parent, NodeHandle child) override {
    detach(child);
    nodes_[parent].children.push_back(child);
    nodes_[child].parent = parent;
  }
  void append_text(NodeHandle parent, std::string_view text) override {
    if (text.empty()) return;
    auto& ch = nodes_[parent].children;
    if (!ch.empty() && nodes_[ch.back()].kind == Kind::Text) {
      nodes_[ch.back()].text.append(text);
      return;
    }
    append(parent, make_text(text));
  }
  void insert_before(NodeHandle sibling, NodeHandle child) override {
    NodeHandle parent = nodes_[sibling].parent;
    if (parent == kNone) return;
    detach(child);
    auto& ch = nodes_[parent].children;
    ch.insert(std::find(ch.begin(), ch.end(), sibling), child);
    nodes_[child].parent = parent;
  }
  void insert_text_before(NodeHandle sibling, std::string_view text) override {
    NodeHandle parent = nodes_[sibling].parent;
    if (parent == kNone || text.empty()) return;
    auto& ch = nodes_[parent].children;
    auto it = std::find(ch.begin(), ch.end(), sibling);
    if (it != ch.begin() && nodes_[*(it - 1)].kind == Kind::Text) {
      nodes_[*(it - 1)].text.append(text);
      return;
    }
    insert_before(sibling, make_text(text));
  }
  void append_based_on_parent_node(NodeHandle element, NodeHandle prev_element,
                                   NodeHandle child) override {
    if (nodes_[element].parent != kNone)
      insert_before(element, child);
    else
      append(prev_element, child);
  }
  void append_text_based_on_parent_node(NodeHandle element, NodeHandle prev_element,
                                        std::string_view text) override {
    if (nodes_[element].parent != kNone)
      insert_text_before(element, text);
    else
      append_text(prev_element, text);
  }
  void append_doctype_to_document(std::string_view name, std::string_view public_id,
                                  std::string_view system_id) override {
    Node n;
    n.kind = Kind::Doctype;
    n.local = name;
    n.text = public_id;
    n.system_id = system_id;
    append(0, add(std::move(n)));
  }
  void add_attrs_if_missing(NodeHandle element,
                            std::span<const ParsedAttribute> attributes) override {
    for (const ParsedAttribute& a : attributes) {
      auto& attrs = nodes_[element].attrs;
      bool present = std::any_of(attrs.begin(), attrs.end(), [&](const Attr& x) {
        return x.ns == a.name.ns && x.local == a.name.local;
      });
      if (!present)
        attrs.push_back(Attr{a.name.ns, std::string(a.name.prefix), std::string(a.name.local),
                             std::string(a.value)});
    }
  }
  void remove_from_parent(NodeHandle node) override { detach(node); }
  void reparent_children(NodeHandle node, NodeHandle new_parent) override {
    std::vector<NodeHandle> moving = std::move(nodes_[node].children);
    nodes_[node].children.clear();
    for (NodeHandle c : moving) {
      nodes_[c].parent = kNone;
      append(new_parent, c);
    }
  }
  // "Maybe clone an option into selectedcontent", from the whole tree: the
  // selected option is the last one with a selected attribute, else (display
  // size 1) the first one that is not disabled.
  void option_popped(NodeHandle option) override {
    const NodeHandle select = nearest_select(option);
    if (select == kNone || has_attr(select, "multiple")) return;
    std::vector<NodeHandle> in_select;
    preorder(select, in_select);
    NodeHandle target = kNone, last_selected = kNone, first_enabled = kNone;
    for (NodeHandle n : in_select) {
      if (target == kNone && is_html(n, "selectedcontent")) target = n;
      if (!is_html(n, "option") || nearest_select(n) != select) continue;
      if (has_attr(n, "selected")) last_selected = n;
      const NodeHandle p = nodes_[n].parent;
      const bool disabled = has_attr(n, "disabled") || (is_html(p, "optgroup") && has_attr(p, "disabled"));
      if (first_enabled == kNone && !disabled) first_enabled = n;
    }
    if (target == kNone) return;
    const std::string* size = attr(select, "size");
    const bool list_box = size && std::atoi(size->c_str()) > 1;
    const NodeHandle chosen = last_selected != kNone ? last_selected : list_box ? kNone : first_enabled;
    if (chosen != option) return;
    std::vector<NodeHandle> clones;
    for (std::size_t i = 0; i < nodes_[option].children.size(); ++i) clones.push_back(clone(nodes_[option].children[i]));
    for (NodeHandle c : nodes_[target].children) nodes_[c].parent = kNone;
    nodes_[target].children.clear();
    for (NodeHandle c : clones) append(target, c);
  }
  QualName elem_name(NodeHandle element) override {
    const Node& n = nodes_[element];
    return QualName{n.ns, n.prefix, n.local};
  }
  NodeHandle template_contents(NodeHandle element) override { return nodes_[element].contents; }
  bool is_mathml_annotation_xml_integration_point(NodeHandle element) override {
    return nodes_[element].integration_point;
  }
  void parse_error(std::string_view) override { ++errors_; }
  void set_quirks_mode(QuirksMode mode) override { quirks_ = mode; }

  // The html5lib dump of the children of root ("| " lines, each ending in
  // "\n").
  std::string dump(NodeHandle root = 0) const {
    struct Item {
      NodeHandle node;
      int depth;
      bool content_label;  // the "content" line of a template
    };
    std::string out;
    std::vector<Item> work;  // explicit work list: trees can be deep
    auto push_children = [&](NodeHandle parent, int depth) {
      const auto& kids = nodes_[parent].children;
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) work.push_back({*it, depth, false});
    };
    push_children(root, 0);
    while (!work.empty()) {
      Item item = work.back();
      work.pop_back();
      const Node& n = nodes_[item.node];
      std::string indent = "| " + std::string(static_cast<std::size_t>(item.depth) * 2, ' ');
      if (item.content_label) {
        out += indent + "content\n";
        push_children(item.node, item.depth + 1);
        continue;
      }
      switch (n.kind) {
        case Kind::Doctype:
          out += indent + "<!DOCTYPE " + n.local;
          if (!n.text.empty() || !n.system_id.empty())
            out += " \"" + n.text + "\" \"" + n.system_id + "\"";
          out += ">\n";
          break;
        case Kind::Text:
          out += indent + "\"" + n.text + "\"\n";
          break;
        case Kind::Comment:
          out += indent + "<!-- " + n.text + " -->\n";
          break;
        case Kind::Element: {
          out += indent + "<";
          if (n.ns == Namespace::Svg) out += "svg ";
          if (n.ns == Namespace::MathMl) out += "math ";
          out += n.local + ">\n";
          std::vector<std::pair<std::string, std::string>> attrs;
          for (const Attr& a : n.attrs) {
            std::string name;
            if (a.ns == Namespace::XLink) name = "xlink ";
            if (a.ns == Namespace::Xml) name = "xml ";
            if (a.ns == Namespace::Xmlns) name = "xmlns ";
            attrs.emplace_back(name + a.local, a.value);
          }
          std::sort(attrs.begin(), attrs.end());
          std::string ai = "| " + std::string(static_cast<std::size_t>(item.depth + 1) * 2, ' ');
          for (auto& [k, v] : attrs) out += ai + k + "=\"" + v + "\"\n";
          push_children(item.node, item.depth + 1);
          if (n.contents != kNone) work.push_back({n.contents, item.depth + 1, true});
          break;
        }
        default:
          break;
      }
    }
    return out;
  }

 private:
  NodeHandle add(Node n) {
    nodes_.push_back(std::move(n));
    return static_cast<NodeHandle>(nodes_.size() - 1);
  }
  NodeHandle make_text(std::string_view text) {
    Node n;
    n.kind = Kind::Text;
    n.text = text;
    return add(std::move(n));
  }
  bool is_html(NodeHandle h, std::string_view local) const {
    return h != kNone && nodes_[h].kind == Kind::Element && nodes_[h].ns == Namespace::Html && nodes_[h].local == local;
  }
  const std::string* attr(NodeHandle h, std::string_view name) const {
    for (const Attr& a : nodes_[h].attrs)
      if (a.ns == Namespace::None && a.local == name) return &a.value;
    return nullptr;
  }
  bool has_attr(NodeHandle h, std::string_view name) const { return attr(h, name) != nullptr; }
  NodeHandle nearest_select(NodeHandle option) const {
    bool optgroup = false;
    for (NodeHandle p = nodes_[option].parent; p != kNone; p = nodes_[p].parent) {
      if (is_html(p, "datalist") || is_html(p, "hr") || is_html(p, "option")) return kNone;
      if (is_html(p, "optgroup")) {
        if (optgroup) return kNone;
        optgroup = true;
      }
      if (is_html(p, "select")) return p;
    }
    return kNone;
  }
  // The descendants of root in tree order (template contents are not
  // children).
  void preorder(NodeHandle root, std::vector<NodeHandle>& out) const {
    std::vector<NodeHandle> work(nodes_[root].children.rbegin(), nodes_[root].children.rend());
    while (!work.empty()) {
      NodeHandle n = work.back();
      work.pop_back();
      out.push_back(n);
      work.insert(work.end(), nodes_[n].children.rbegin(), nodes_[n].children.rend());
    }
  }
  // A deep copy, template contents included (without recursion: trees can
  // be deep).
  NodeHandle clone(NodeHandle source) {
    auto copy_of = [&](NodeHandle from) {
      Node copy = nodes_[from];
      copy.parent = kNone;
      copy.children.clear();
      copy.contents = kNone;
      return add(std::move(copy));
    };
    const NodeHandle top = copy_of(source);
    std::vector<std::pair<NodeHandle, NodeHandle>> work{{source, top}};  // (original, its copy)
    while (!work.empty()) {
      auto [from, to] = work.back();
      work.pop_back();
      if (nodes_[from].contents != kNone) {
        const NodeHandle c = copy_of(nodes_[from].contents);
        nodes_[to].contents = c;
        work.push_back({nodes_[from].contents, c});
      }
      for (std::size_t i = 0; i < nodes_[from].children.size(); ++i) {
        const NodeHandle child = nodes_[from].children[i];
        const NodeHandle c = copy_of(child);
        nodes_[to].children.push_back(c);
        nodes_[c].parent = to;
        work.push_back({child, c});
      }
    }
    return top;
  }
  void detach(NodeHandle child) {
    NodeHandle p = nodes_[child].parent;
    if (p == kNone) return;
    auto& ch = nodes_[p].children;
    ch.erase(std::find(ch.begin(), ch.end(), child));
    nodes_[child].parent = kNone;
  }

  std::vector<Node> nodes_;
  std::size_t errors_ = 0;
  QuirksMode quirks_ = QuirksMode::NoQuirks;
};

}  // namespace nc::parser::testing
