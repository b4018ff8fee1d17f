#include "serializer/serializer.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nc::serializer {

namespace {

// ---------------------------------------------------------------------------
// Escaping. Both tables are scanned in bulk: runs of bytes that need no
// escape are appended whole, and each escape sequence is written in place.

enum class Escape : std::uint8_t { None, Amp, Lt, Gt, Quot, Lead };

struct EscapeTable {
  Escape at[256] = {};
};

// Text: & < > and U+00A0 (whose UTF-8 lead byte 0xC2 starts the check).
constexpr EscapeTable make_text_table() {
  EscapeTable t;
  t.at[static_cast<unsigned char>('&')] = Escape::Amp;
  t.at[static_cast<unsigned char>('<')] = Escape::Lt;
  t.at[static_cast<unsigned char>('>')] = Escape::Gt;
  t.at[0xC2] = Escape::Lead;
  return t;
}

// Attribute values: " & <; the greater-than sign and U+00A0 stay as they are.
constexpr EscapeTable make_attribute_table() {
  EscapeTable t;
  t.at[static_cast<unsigned char>('"')] = Escape::Quot;
  t.at[static_cast<unsigned char>('&')] = Escape::Amp;
  t.at[static_cast<unsigned char>('<')] = Escape::Lt;
  return t;
}

constexpr EscapeTable kTextTable = make_text_table();
constexpr EscapeTable kAttributeTable = make_attribute_table();

// Finding the next byte that may need an escape, sixteen bytes at a time
// where SSE2 is there and eight at a time otherwise; the tail goes byte by
// byte through the table.
#if defined(__SSE2__)
template <unsigned char... B>
const char* find_any(const char* p, const char* end, const EscapeTable& table) {
  for (; end - p >= 16; p += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(B))))), ...);
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask) return p + std::countr_zero(mask);
  }
  if (end - p >= 8) {
    __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(B))))), ...);
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit)) & 0xFFu;
    if (mask) return p + std::countr_zero(mask);
    p += 8;
  }
  while (p < end && table.at[static_cast<unsigned char>(*p)] == Escape::None) ++p;
  return p;
}
#else
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
// High bit set in each zero byte of v; the lowest one is exact.
constexpr std::uint64_t zero_bytes(std::uint64_t v) { return (v - kOnes) & ~v & kHighs; }

template <unsigned char... B>
const char* find_any(const char* p, const char* end, const EscapeTable& table) {
  if constexpr (std::endian::native == std::endian::little) {
    for (; end - p >= 8; p += 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      std::uint64_t hit = (zero_bytes(w ^ (kOnes * B)) | ...);
      if (hit) return p + (std::countr_zero(hit) >> 3);
    }
  }
  while (p < end && table.at[static_cast<unsigned char>(*p)] == Escape::None) ++p;
  return p;
}
#endif

struct TextBytes {
  static constexpr const EscapeTable& table = kTextTable;
  static const char* find(const char* p, const char* end) { return find_any<'&', '<', '>', 0xC2>(p, end, table); }
};
struct AttributeBytes {
  static constexpr const EscapeTable& table = kAttributeTable;
  static const char* find(const char* p, const char* end) { return find_any<'"', '&', '<'>(p, end, table); }
};

void append(std::string& out, const char* data, std::size_t n) {
  if (n) out.append(data, n);
}

template <class Bytes>
void append_escaped(std::string& out, std::string_view s) {
  const EscapeTable& table = Bytes::table;
  const char* p = s.data();
  const char* const end = p + s.size();
  const char* run = p;
  while (p < end) {
    p = Bytes::find(p, end);
    if (p == end) break;
    const char* replacement = nullptr;
    std::size_t width = 1;
    switch (table.at[static_cast<unsigned char>(*p)]) {
      case Escape::Amp: replacement = "&amp;"; break;
      case Escape::Lt: replacement = "&lt;"; break;
      case Escape::Gt: replacement = "&gt;"; break;
      case Escape::Quot: replacement = "&quot;"; break;
      case Escape::Lead:
        if (end - p >= 2 && static_cast<unsigned char>(p[1]) == 0xA0) {
          replacement = "&nbsp;";
          width = 2;
        }
        break;
      case Escape::None: break;
    }
    if (!replacement) {
      ++p;  // 0xC2 leading some other character
      continue;
    }
    append(out, run, static_cast<std::size_t>(p - run));
    out.append(replacement);
    p += width;
    run = p;
  }
  append(out, run, static_cast<std::size_t>(end - run));
}

// ---------------------------------------------------------------------------
// Element names with their own rules.

// The fourteen void names: a start tag only, whatever the store holds.
bool is_void_name(std::string_view n) {
  switch (n.size()) {
    case 2: return n == "br" || n == "hr";
    case 3: return n == "col" || n == "img" || n == "wbr";
    case 4: return n == "area" || n == "base" || n == "link" || n == "meta";
    case 5: return n == "embed" || n == "input" || n == "param" || n == "track";
    case 6: return n == "source";
    default: return false;
  }
}

// Elements whose text the parser reads as raw text (script data, RAWTEXT,
// PLAINTEXT; noscript because documents are parsed with scripting enabled).
// Their text is written unescaped, as the HTML standard's serialization
// algorithm does, so that a serialized document parses back to the same
// script and style text.
bool is_raw_text_name(std::string_view n) {
  switch (n.size()) {
    case 3: return n == "xmp";
    case 5: return n == "style";
    case 6: return n == "script" || n == "iframe";
    case 7: return n == "noembed";
    case 8: return n == "noframes" || n == "noscript";
    case 9: return n == "plaintext";
    default: return false;
  }
}

enum class NameRule : std::uint8_t { Unknown, Normal, Void, RawText };

NameRule rule_for(std::string_view name) {
  if (is_void_name(name)) return NameRule::Void;
  if (is_raw_text_name(name)) return NameRule::RawText;
  return NameRule::Normal;
}

// ---------------------------------------------------------------------------
// The walk.

class Writer {
 public:
  Writer(const DocumentStore& store, std::string& out) : store_(store), out_(out) {}

  // Writes `start` itself, or (children_only) the children of its own child
  // list. `start` must be live.
  StoreResult<void> run(Slot start, bool children_only) {
    Slot cur = start;
    if (children_only) {
      cur = store_.node(start).first_child;
      if (cur == kNoSlot) return {};
      if (!store_.is_live_slot(cur)) return Err{InvalidNode{node_id(cur)}};
      open_.push_back(start);
    }
    for (;;) {
      // Write cur; when it has children to write, descend into them.
      Slot first = kNoSlot;
      switch (store_.kind(cur)) {
        case NodeKind::Document:
        case NodeKind::DocumentFragment:
          first = store_.node(cur).first_child;
          break;
        case NodeKind::DocumentType: write_doctype(cur); break;
        case NodeKind::Comment:
          out_.append("<!--");
          out_.append(store_.character_data(cur));
          out_.append("-->");
          break;
        case NodeKind::Text:
          if (has_raw_text_parent(cur)) out_.append(store_.character_data(cur));
          else append_escaped<TextBytes>(out_, store_.character_data(cur));
          break;
        case NodeKind::Element: {
          std::string_view name = store_.element_name(cur);
          write_start_tag(cur, name);
          if (rule(cur) == NameRule::Void) break;
          Slot source = cur;
          Slot content = store_.template_content(cur);
          if (content != kNoSlot) {
            if (!store_.is_live_slot(content)) return Err{InvalidNode{node_id(content)}};
            source = content;
          }
          first = store_.node(source).first_child;
          if (first == kNoSlot) {
            write_end_tag(name);
            break;
          }
          // A template placed inside its own contents would be written
          // forever; the store's ancestor check does not see through the
          // contents link, so the walk refuses the cycle itself.
          if (content != kNoSlot && !open_templates_.insert(cur).second) return Err{HierarchyRequest{}};
          break;
        }
      }
      if (first != kNoSlot) {
        if (!store_.is_live_slot(first)) return Err{InvalidNode{node_id(first)}};
        open_.push_back(cur);
        cur = first;
        continue;
      }
      // cur is done: move to its next sibling, closing finished parents.
      for (;;) {
        if (open_.empty()) return {};
        Slot next = store_.node(cur).next_sibling;
        if (next != kNoSlot) {
          if (!store_.is_live_slot(next)) return Err{InvalidNode{node_id(next)}};
          cur = next;
          break;
        }
        cur = open_.back();
        open_.pop_back();
        if (children_only && open_.empty()) return {};
        if (store_.is_element(cur)) {
          write_end_tag(store_.element_name(cur));
          if (store_.template_content(cur) != kNoSlot) open_templates_.erase(cur);
        }
      }
    }
  }

 private:
  // The rule of an element's name, worked out once per name and call.
  NameRule rule(Slot element) {
    std::uint32_t atom = store_.element_name_atom(element);
    if (atom >= rules_.size()) rules_.resize(store_.atoms.size(), NameRule::Unknown);
    NameRule& r = rules_[atom];
    if (r == NameRule::Unknown) r = rule_for(store_.atom_name(atom));
    return r;
  }

  bool has_raw_text_parent(Slot text) {
    Slot p = store_.node(text).parent;
    return p != kNoSlot && store_.is_live_slot(p) && store_.is_element(p) && rule(p) == NameRule::RawText;
  }

  void write_start_tag(Slot element, std::string_view name) {
    out_.push_back('<');
    out_.append(name);
    for (const Attribute& a : store_.attributes(element)) {
      out_.push_back(' ');
      out_.append(a.name());
      out_.append("=\"");
      append_escaped<AttributeBytes>(out_, a.value());
      out_.push_back('"');
    }
    out_.push_back('>');
  }

  void write_end_tag(std::string_view name) {
    out_.append("</");
    out_.append(name);
    out_.push_back('>');
  }

  void write_doctype(Slot s) {
    const DoctypeRecord& d = store_.doctype(s);
    out_.append("<!DOCTYPE ");
    out_.append(d.name.view());
    if (d.public_id.size) {
      out_.append(" PUBLIC \"");
      out_.append(d.public_id.view());
      out_.push_back('"');
      if (d.system_id.size) {
        out_.append(" \"");
        out_.append(d.system_id.view());
        out_.push_back('"');
      }
    } else if (d.system_id.size) {
      out_.append(" SYSTEM \"");
      out_.append(d.system_id.view());
      out_.push_back('"');
    }
    out_.push_back('>');
  }

  const DocumentStore& store_;
  std::string& out_;
  // Containers whose children are being written, innermost last.
  std::vector<Slot> open_;
  // Template elements among them whose contents are being written.
  std::unordered_set<Slot> open_templates_;
  std::vector<NameRule> rules_;
};

// A size to reserve for writing the whole document at once: every string
// once, plus tags and quoting. Smaller subtrees grow the buffer as they go.
std::size_t whole_document_estimate(const DocumentStore& store) {
  return store.strings.bytes_reserved() + store.nodes.size() * 12 + store.attrs.size() * 4;
}

StoreResult<void> write(const DocumentStore& store, NodeId node, std::string& out, bool children_only) {
  if (!store.is_live(node)) return Err{InvalidNode{node}};
  const Slot s = static_cast<Slot>(node.index);
  const std::size_t mark = out.size();
  if (node == store.document || node == store.document_element) {
    out.reserve(mark + whole_document_estimate(store));
  }
  Writer writer(store, out);
  auto r = writer.run(s, children_only);
  if (!r.ok()) out.resize(mark);
  return r;
}

}  // namespace

StoreResult<void> serialize_node_into(const DocumentStore& store, NodeId node, std::string& out) {
  return write(store, node, out, false);
}

StoreResult<std::string> serialize_children(const DocumentStore& store, NodeId node) {
  std::string out;
  auto r = write(store, node, out, true);
  if (!r.ok()) return Err{r.error()};
  return out;
}

StoreResult<void> text_content_into(const DocumentStore& store, NodeId node, std::string& out) {
  if (!store.is_live(node)) return Err{InvalidNode{node}};
  const Slot root = static_cast<Slot>(node.index);
  switch (store.kind(root)) {
    case NodeKind::Text: out.append(store.character_data(root)); return {};
    case NodeKind::Comment:
    case NodeKind::DocumentType: return {};
    default: break;
  }
  const std::size_t mark = out.size();
  auto fail = [&](Slot bad) -> StoreResult<void> {
    out.resize(mark);
    return Err{InvalidNode{node_id(bad)}};
  };
  // Pre-order over child links, climbing back by parent links; template
  // contents are not children, so they are never entered.
  Slot cur = store.node(root).first_child;
  while (cur != kNoSlot) {
    if (!store.is_live_slot(cur)) return fail(cur);
    const NodeRecord& n = store.node(cur);
    if (n.kind == NodeKind::Text) {
      out.append(store.character_data(cur));
    } else if (is_container_kind(n.kind) && n.first_child != kNoSlot) {
      cur = n.first_child;
      continue;
    }
    // Next sibling, or the next sibling of the nearest ancestor below root.
    while (cur != root) {
      Slot next = store.node(cur).next_sibling;
      if (next != kNoSlot) {
        cur = next;
        break;
      }
      cur = store.node(cur).parent;
      if (cur == kNoSlot || !store.is_live_slot(cur)) return fail(cur);
    }
    if (cur == root) break;
  }
  return {};
}

}  // namespace nc::serializer
