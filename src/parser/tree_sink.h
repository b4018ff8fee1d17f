// The tree-construction sink: the only way the tree builder changes a tree.
//
// The tree builder keeps no tree of its own. It names nodes by handles that
// the sink hands out, and asks the sink every structural question it needs
// answered about a node it did not keep itself (an element's qualified name,
// a template's contents, the annotation-xml integration point flag).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace nc::parser {

// A node handle of the sink. The sink chooses what the number means (the
// store's sink uses slot indexes); the tree builder only compares and passes
// them back.
using NodeHandle = std::uint32_t;

enum class Namespace : std::uint8_t { None, Html, MathMl, Svg, XLink, Xml, Xmlns };

// An element's or attribute's name as the tree builder sees it. The views
// stay valid for the duration of the call that receives them; a sink that
// keeps a name copies it.
struct QualName {
  Namespace ns = Namespace::Html;
  std::string_view prefix;  // empty when there is none
  std::string_view local;
  // For an element the tree builder creates: its number for the element's
  // ASCII-lowercased local name, the same for every element of that name
  // within one parse, so a sink can keep per-name work (interning, say) in a
  // table. kNoNameId elsewhere.
  std::uint32_t name_id = kNoNameId;

  static constexpr std::uint32_t kNoNameId = 0xffffffffu;
};

struct ParsedAttribute {
  QualName name;  // ns None and no prefix for ordinary attributes
  std::string_view value;
};

struct ElementFlags {
  bool is_template = false;                       // an HTML "template" element
  bool mathml_annotation_xml_integration_point = false;
};

enum class QuirksMode : std::uint8_t { NoQuirks, LimitedQuirks, Quirks };

class TreeSink {
 public:
  virtual ~TreeSink() = default;

  // The node the tree builder treats as its Document.
  virtual NodeHandle document() = 0;

  // A new detached element. For is_template the sink also prepares the
  // template's contents node (see template_contents).
  virtual NodeHandle create_element(const QualName& name,
                                    std::span<const ParsedAttribute> attributes,
                                    ElementFlags flags) = 0;
  virtual NodeHandle create_comment(std::string_view text) = 0;

  // Appends a node as the last child of parent.
  virtual void append(NodeHandle parent, NodeHandle child) = 0;
  // Appends text as the last child of parent; joins a Text node that is the
  // parent's last child. Empty text does nothing.
  virtual void append_text(NodeHandle parent, std::string_view text) = 0;

  // Inserts before sibling (which the tree builder promises is not a text
  // node). A sibling without parent makes this a no-op.
  virtual void insert_before(NodeHandle sibling, NodeHandle child) = 0;
  virtual void insert_text_before(NodeHandle sibling, std::string_view text) = 0;

  // Foster parenting: if element has a parent, insert before element;
  // otherwise append to prev_element.
  virtual void append_based_on_parent_node(NodeHandle element, NodeHandle prev_element,
                                           NodeHandle child) = 0;
  virtual void append_text_based_on_parent_node(NodeHandle element, NodeHandle prev_element,
                                                std::string_view text) = 0;

  virtual void append_doctype_to_document(std::string_view name, std::string_view public_id,
                                          std::string_view system_id) = 0;

  // For a repeated html or body start tag: adds each attribute the element
  // lacks, keeps existing values.
  virtual void add_attrs_if_missing(NodeHandle element,
                                    std::span<const ParsedAttribute> attributes) = 0;

  virtual void remove_from_parent(NodeHandle node) = 0;
  // Moves every child of node, in order, to the end of new_parent.
  virtual void reparent_children(NodeHandle node, NodeHandle new_parent) = 0;

  // An HTML option element left the stack of open elements (popped, or
  // still open when parsing stopped). A sink that keeps a tree runs the
  // option's popping steps on it ("maybe clone an option into
  // selectedcontent"): when the option is the selected option of its
  // nearest select, and that select (without multiple) holds a
  // selectedcontent element, the first such element's children are
  // replaced by deep clones of the option's children. The tree builder
  // knows neither the tree nor the options' states, so the whole decision
  // is the sink's.
  virtual void option_popped(NodeHandle option) = 0;

  // Questions about elements this sink created.
  virtual QualName elem_name(NodeHandle element) = 0;
  virtual NodeHandle template_contents(NodeHandle element) = 0;
  virtual bool same_node(NodeHandle a, NodeHandle b) { return a == b; }
  virtual bool is_mathml_annotation_xml_integration_point(NodeHandle element) = 0;

  // Notifications with default no-op bodies.
  virtual void parse_error(std::string_view /*message*/) {}
  virtual void set_quirks_mode(QuirksMode /*mode*/) {}
  // Declarative shadow roots: return true when attached. Declined by default.
  virtual bool attach_declarative_shadow(NodeHandle /*host*/, NodeHandle /*template_element*/,
                                         std::span<const ParsedAttribute> /*attributes*/) {
    return false;
  }
};

}  // namespace nc::parser
