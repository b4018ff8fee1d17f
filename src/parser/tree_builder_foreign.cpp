// The rules for parsing tokens in foreign content, and the SVG and
// MathML name adjustments.
#include <algorithm>

#include "parser/tree_builder.h"
#include "parser/tree_builder_internal.h"

namespace nc::parser {

using detail::iequals;
using detail::is_space;

namespace {

struct NameFix {
  std::string_view from;  // as the tokenizer emits it (lowercase)
  std::string_view to;
};

// The SVG element names whose case the tree builder restores (sorted).
constexpr NameFix kSvgTagNames[] = {
    {"altglyph", "altGlyph"},
    {"altglyphdef", "altGlyphDef"},
    {"altglyphitem", "altGlyphItem"},
    {"animatecolor", "animateColor"},
    {"animatemotion", "animateMotion"},
    {"animatetransform", "animateTransform"},
    {"clippath", "clipPath"},
    {"feblend", "feBlend"},
    {"fecolormatrix", "feColorMatrix"},
    {"fecomponenttransfer", "feComponentTransfer"},
    {"fecomposite", "feComposite"},
    {"feconvolvematrix", "feConvolveMatrix"},
    {"fediffuselighting", "feDiffuseLighting"},
    {"fedisplacementmap", "feDisplacementMap"},
    {"fedistantlight", "feDistantLight"},
    {"fedropshadow", "feDropShadow"},
    {"feflood", "feFlood"},
    {"fefunca", "feFuncA"},
    {"fefuncb", "feFuncB"},
    {"fefuncg", "feFuncG"},
    {"fefuncr", "feFuncR"},
    {"fegaussianblur", "feGaussianBlur"},
    {"feimage", "feImage"},
    {"femerge", "feMerge"},
    {"femergenode", "feMergeNode"},
    {"femorphology", "feMorphology"},
    {"feoffset", "feOffset"},
    {"fepointlight", "fePointLight"},
    {"fespecularlighting", "feSpecularLighting"},
    {"fespotlight", "feSpotLight"},
    {"fetile", "feTile"},
    {"feturbulence", "feTurbulence"},
    {"foreignobject", "foreignObject"},
    {"glyphref", "glyphRef"},
    {"lineargradient", "linearGradient"},
    {"radialgradient", "radialGradient"},
    {"textpath", "textPath"},
};

// The SVG attribute names whose case the tree builder restores (sorted).
constexpr NameFix kSvgAttributeNames[] = {
    {"attributename", "attributeName"},
    {"attributetype", "attributeType"},
    {"basefrequency", "baseFrequency"},
    {"baseprofile", "baseProfile"},
    {"calcmode", "calcMode"},
    {"clippathunits", "clipPathUnits"},
    {"diffuseconstant", "diffuseConstant"},
    {"edgemode", "edgeMode"},
    {"filterunits", "filterUnits"},
    {"glyphref", "glyphRef"},
    {"gradienttransform", "gradientTransform"},
    {"gradientunits", "gradientUnits"},
    {"kernelmatrix", "kernelMatrix"},
    {"kernelunitlength", "kernelUnitLength"},
    {"keypoints", "keyPoints"},
    {"keysplines", "keySplines"},
    {"keytimes", "keyTimes"},
    {"lengthadjust", "lengthAdjust"},
    {"limitingconeangle", "limitingConeAngle"},
    {"markerheight", "markerHeight"},
    {"markerunits", "markerUnits"},
    {"markerwidth", "markerWidth"},
    {"maskcontentunits", "maskContentUnits"},
    {"maskunits", "maskUnits"},
    {"numoctaves", "numOctaves"},
    {"pathlength", "pathLength"},
    {"patterncontentunits", "patternContentUnits"},
    {"patterntransform", "patternTransform"},
    {"patternunits", "patternUnits"},
    {"pointsatx", "pointsAtX"},
    {"pointsaty", "pointsAtY"},
    {"pointsatz", "pointsAtZ"},
    {"preservealpha", "preserveAlpha"},
    {"preserveaspectratio", "preserveAspectRatio"},
    {"primitiveunits", "primitiveUnits"},
    {"refx", "refX"},
    {"refy", "refY"},
    {"repeatcount", "repeatCount"},
    {"repeatdur", "repeatDur"},
    {"requiredextensions", "requiredExtensions"},
    {"requiredfeatures", "requiredFeatures"},
    {"specularconstant", "specularConstant"},
    {"specularexponent", "specularExponent"},
    {"spreadmethod", "spreadMethod"},
    {"startoffset", "startOffset"},
    {"stddeviation", "stdDeviation"},
    {"stitchtiles", "stitchTiles"},
    {"surfacescale", "surfaceScale"},
    {"systemlanguage", "systemLanguage"},
    {"tablevalues", "tableValues"},
    {"targetx", "targetX"},
    {"targety", "targetY"},
    {"textlength", "textLength"},
    {"viewbox", "viewBox"},
    {"viewtarget", "viewTarget"},
    {"xchannelselector", "xChannelSelector"},
    {"ychannelselector", "yChannelSelector"},
    {"zoomandpan", "zoomAndPan"},
};

template <std::size_t N>
constexpr bool sorted(const NameFix (&table)[N]) {
  for (std::size_t i = 1; i < N; ++i)
    if (!(table[i - 1].from < table[i].from)) return false;
  return true;
}
static_assert(sorted(kSvgTagNames));
static_assert(sorted(kSvgAttributeNames));

template <std::size_t N>
std::string_view adjust(const NameFix (&table)[N], std::string_view name) {
  const NameFix* end = table + N;
  const NameFix* it = std::lower_bound(
      table, end, name, [](const NameFix& f, std::string_view n) { return f.from < n; });
  return it != end && it->from == name ? it->to : name;
}

// "Adjust foreign attributes".
bool foreign_attribute(std::string_view name, QualName& out) {
  if (name.size() < 5 || (name[0] != 'x')) return false;
  if (name.starts_with("xlink:")) {
    std::string_view local = name.substr(6);
    if (local == "actuate" || local == "arcrole" || local == "href" || local == "role" ||
        local == "show" || local == "title" || local == "type") {
      out = QualName{Namespace::XLink, "xlink", local};
      return true;
    }
    return false;
  }
  if (name == "xml:lang" || name == "xml:space") {
    out = QualName{Namespace::Xml, "xml", name.substr(4)};
    return true;
  }
  if (name == "xmlns") {
    out = QualName{Namespace::Xmlns, {}, "xmlns"};
    return true;
  }
  if (name == "xmlns:xlink") {
    out = QualName{Namespace::Xmlns, "xmlns", "xlink"};
    return true;
  }
  return false;
}

}  // namespace

std::span<const ParsedAttribute> TreeBuilder::foreign_attributes(
    std::span<const TokenAttribute> attrs, Namespace ns) {
  attr_buf_.clear();
  for (const TokenAttribute& a : attrs) {
    QualName q{Namespace::None, {}, a.name};
    if (!foreign_attribute(a.name, q)) {
      if (ns == Namespace::MathMl) {
        if (a.name == "definitionurl") q.local = "definitionURL";
      } else if (ns == Namespace::Svg) {
        q.local = adjust(kSvgAttributeNames, a.name);
      }
    }
    attr_buf_.push_back(ParsedAttribute{q, a.value});
  }
  return attr_buf_;
}

// "Insert a foreign element" (after the name and attribute adjustments
// that the caller's namespace calls for).
NodeHandle TreeBuilder::insert_foreign_element(const Tag& tag, Namespace ns) {
  std::string_view local = ns == Namespace::Svg ? adjust(kSvgTagNames, tag.local) : tag.local;
  ElementFlags flags;
  std::uint8_t stack_flags = 0;
  if (ns == Namespace::MathMl) {
    switch (tag.id) {
      case TagId::Mi:
      case TagId::Mo:
      case TagId::Mn:
      case TagId::Ms:
      case TagId::Mtext:
        stack_flags |= kMathmlTextIntegrationPoint;
        break;
      case TagId::AnnotationXml:
        for (const TokenAttribute& a : tag.attributes) {
          if (a.name == "encoding" &&
              (iequals(a.value, "text/html") || iequals(a.value, "application/xhtml+xml"))) {
            flags.mathml_annotation_xml_integration_point = true;
            stack_flags |= kHtmlIntegrationPoint;
          }
        }
        break;
      default:
        break;
    }
  } else if (ns == Namespace::Svg) {
    if (tag.id == TagId::ForeignObject || tag.id == TagId::Desc || tag.id == TagId::Title)
      stack_flags |= kHtmlIntegrationPoint;
  }
  std::span<const ParsedAttribute> attrs = foreign_attributes(tag.attributes, ns);
  NodeHandle node = sink_.create_element(QualName{ns, {}, local, tag.name}, attrs, flags);
  insert_node_at(place_for(nullptr), node);
  push_open(node, tag.name, ns, stack_flags);
  return node;
}

TreeBuilder::Step TreeBuilder::in_foreign_content(Tok& t) {
  switch (t.type) {
    case TokenType::NullCharacter:
      parse_error("unexpected null character");
      insert_text("\xEF\xBF\xBD");
      return Step::Done;
    case TokenType::Characters:
      insert_text(t.text);
      if (frameset_ok_) {
        for (char c : t.text) {
          if (!is_space(c)) {
            frameset_ok_ = false;
            break;
          }
        }
      }
      return Step::Done;
    case TokenType::Comment:
      insert_comment(t.text);
      return Step::Done;
    case TokenType::Doctype:
      parse_error("unexpected doctype");
      return Step::Done;
    case TokenType::Eof:
      return Step::Reprocess;  // never reached: the dispatcher sends EOF to HTML rules
    case TokenType::StartTag:
    case TokenType::EndTag:
      break;
  }
  const Tag& tag = t.tag;
  bool breakout = false;
  if (t.type == TokenType::StartTag) {
    switch (tag.id) {
      case TagId::B: case TagId::Big: case TagId::Blockquote: case TagId::Body:
      case TagId::Br: case TagId::Center: case TagId::Code: case TagId::Dd: case TagId::Div:
      case TagId::Dl: case TagId::Dt: case TagId::Em: case TagId::Embed: case TagId::H1:
      case TagId::H2: case TagId::H3: case TagId::H4: case TagId::H5: case TagId::H6:
      case TagId::Head: case TagId::Hr: case TagId::I: case TagId::Img: case TagId::Li:
      case TagId::Listing: case TagId::Menu: case TagId::Meta: case TagId::Nobr:
      case TagId::Ol: case TagId::P: case TagId::Pre: case TagId::Ruby: case TagId::S:
      case TagId::Small: case TagId::Span: case TagId::Strong: case TagId::Strike:
      case TagId::Sub: case TagId::Sup: case TagId::Table: case TagId::Tt: case TagId::U:
      case TagId::Ul: case TagId::Var:
        breakout = true;
        break;
      case TagId::Font:
        for (const TokenAttribute& a : tag.attributes)
          if (a.name == "color" || a.name == "face" || a.name == "size") breakout = true;
        break;
      default:
        break;
    }
  } else {
    breakout = tag.id == TagId::Br || tag.id == TagId::P;
  }
  if (breakout) {
    parse_error("html element in foreign content");
    while (!open_.empty()) {
      const OpenElement& c = current();
      if (c.ns == Namespace::Html || (c.flags & (kHtmlIntegrationPoint | kMathmlTextIntegrationPoint)))
        break;
      pop_current();
    }
    return Step::Reprocess;
  }

  if (t.type == TokenType::StartTag) {
    // Any other start tag: in the adjusted current node's namespace.
    Namespace ns = adjusted_current()->ns;
    insert_foreign_element(tag, ns);
    if (tag.self_closing) pop_current();
    return Step::Done;
  }

  // End tags.
  if (tag.id == TagId::Script && current().ns == Namespace::Svg &&
      current().name == name_id(TagId::Script)) {
    pop_current();
    return Step::Done;
  }
  // Any other end tag.
  std::size_t i = open_.size() - 1;
  if (open_[i].name != tag.name) parse_error("end tag does not match the current node");
  while (true) {
    if (i == 0) return Step::Done;
    if (open_[i].name == tag.name) {
      while (open_.size() > i) pop_current();
      return Step::Done;
    }
    --i;
    if (open_[i].ns == Namespace::Html) return Step::Reprocess;
  }
}

}  // namespace nc::parser
