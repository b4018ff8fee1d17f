// HtmlSink: the tree builder's TreeSink over a DocumentStore.
//
// The tree builder names nodes by handles; here a handle is the node's slot
// number in the store. Every node is made by the store's creation
// operations and placed under the tree mutation rules, so the lookup indexes
// and link invariants hold throughout the parse.
//
// A failing store operation cannot stop the parse (the sink answers the
// tree builder with nothing), so the sink keeps the first failure and hands
// it back from finish().
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "document/store.h"
#include "parser/tree_sink.h"

namespace nc::sink {

class HtmlSink final : public parser::TreeSink {
 public:
  // `document` is the node the tree builder treats as its Document: the
  // store's Document node for a document parse, the container of a fragment
  // parse. The store is lent for the length of one parse.
  HtmlSink(DocumentStore& store, NodeId document);

  // The first failure a store operation reported, if any. The sink is done
  // after this.
  std::optional<StoreError> finish() { return std::move(first_error_); }

  // The elements named "table" this sink created, in creation order (the
  // table repair looks only at these to decide whether it has work).
  std::span<const Slot> created_tables() const { return tables_; }

  // --- TreeSink -------------------------------------------------------------
  parser::NodeHandle document() override { return document_; }
  parser::NodeHandle create_element(const parser::QualName& name,
                                    std::span<const parser::ParsedAttribute> attributes,
                                    parser::ElementFlags flags) override;
  parser::NodeHandle create_comment(std::string_view text) override;
  void append(parser::NodeHandle parent, parser::NodeHandle child) override;
  void append_text(parser::NodeHandle parent, std::string_view text) override;
  void insert_before(parser::NodeHandle sibling, parser::NodeHandle child) override;
  void insert_text_before(parser::NodeHandle sibling, std::string_view text) override;
  void append_based_on_parent_node(parser::NodeHandle element, parser::NodeHandle prev_element,
                                   parser::NodeHandle child) override;
  void append_text_based_on_parent_node(parser::NodeHandle element, parser::NodeHandle prev_element,
                                        std::string_view text) override;
  void append_doctype_to_document(std::string_view name, std::string_view public_id,
                                  std::string_view system_id) override;
  void add_attrs_if_missing(parser::NodeHandle element,
                            std::span<const parser::ParsedAttribute> attributes) override;
  void remove_from_parent(parser::NodeHandle node) override;
  void reparent_children(parser::NodeHandle node, parser::NodeHandle new_parent) override;
  parser::QualName elem_name(parser::NodeHandle element) override;
  parser::NodeHandle template_contents(parser::NodeHandle element) override;
  bool same_node(parser::NodeHandle a, parser::NodeHandle b) override { return a == b; }
  bool is_mathml_annotation_xml_integration_point(parser::NodeHandle element) override;
  void option_popped(parser::NodeHandle option) override;
  // Parse errors, the quirks mode and declarative shadow roots: the store
  // keeps none of them, so the defaults (ignore, decline) stand.

 private:
  // What the sink remembers about the elements it created. Most are HTML
  // elements whose local name is the store's own (lowercase) name and that
  // carry no flag: nothing is recorded for them. For the others one byte per
  // slot (from base_) holds the namespace and flags; the rare template
  // contents and kept names sit in maps.
  static constexpr std::uint8_t kRecorded = 0x80;
  static constexpr std::uint8_t kIntegrationPoint = 0x40;
  static constexpr std::uint8_t kOwnName = 0x20;
  static constexpr std::uint8_t kNamespaceMask = 0x0F;

  // A prefix and local name kept apart from the store (SVG camelCase names,
  // prefixed names). Shared by every element with the same name.
  struct OwnName {
    std::string prefix;
    std::string local;
  };

  std::uint8_t info(Slot s) const {
    return s >= base_ && s - base_ < info_.size() ? info_[s - base_] : 0;
  }
  void set_info(Slot s, std::uint8_t bits);
  std::uint32_t own_name_index(std::string_view prefix, std::string_view local);

  void record(const StoreError& error) {
    if (!first_error_) first_error_ = error;
  }
  template <class R>
  void record_failure(const R& result) {
    if (!result.ok()) record(result.error());
  }

  // create_element for everything but the plain case.
  parser::NodeHandle create_element_slow(const parser::QualName& name,
                                         std::span<const parser::ParsedAttribute> attributes,
                                         parser::ElementFlags flags);

  // append_child / insert_before with the hot case done in place: a child
  // without children of its own cannot be an ancestor of the parent, so the
  // ancestor walk (as deep as the tree) is not needed for it.
  void append_node(Slot parent, Slot child);
  [[gnu::noinline]] void append_node_general(Slot parent, Slot child);
  [[gnu::noinline]] void append_text_general(Slot parent, std::string_view text);
  // Document, DocumentFragment or Element, from a record's kind byte.
  static bool is_container_byte(std::uint32_t k) { return k <= 3 && k != 1; }
  void insert_node_before(Slot parent, Slot child, Slot reference);
  void add_text_before(Slot sibling, std::string_view text);
  // Joins text to the Text node `last` when it is one; false otherwise.
  bool join_text(Slot last, std::string_view text);

  // The option popping steps (option_popped).
  bool is_html_element(Slot s, std::string_view local) const;
  Slot nearest_select(Slot option) const;
  bool is_disabled_option(Slot option) const;
  bool is_selected_option(Slot select, Slot option) const;
  Slot enabled_selectedcontent(Slot select) const;

  DocumentStore& store_;
  Slot document_;
  Slot base_;  // the first slot this sink can create
  std::vector<std::uint8_t> info_;
  std::unordered_map<Slot, Slot> contents_;
  std::unordered_map<Slot, std::uint32_t> own_names_;  // slot -> names_ index
  std::vector<std::unique_ptr<OwnName>> names_;
  std::unordered_map<std::string, std::uint32_t> name_ids_;  // "prefix:local" -> names_ index
  std::vector<Slot> tables_;
  // The HTML selectedcontent elements this sink created: without one, an
  // option's popping steps have nothing to do.
  std::vector<Slot> selectedcontents_;
  std::uint32_t selectedcontent_atom_ = 0xffffffffu;
  // Per tree-builder name id: the store atom (kNoAtom until first seen) and
  // whether the local name an HTML element of that id comes with is the
  // atom's own spelling (the tree builder gives HTML elements lowercase
  // names, so it nearly always is).
  static constexpr std::uint32_t kNoAtom = 0xffffffffu;
  struct NameEntry {
    std::uint32_t atom = kNoAtom;
    bool html_local_is_stored = false;
    // An HTML element of this name needs nothing beyond the store's own
    // record: its local name is the stored one, and it is not one of the
    // names the sink keeps lists of (table, selectedcontent) or a template.
    bool plain = false;
  };
  std::vector<NameEntry> atoms_;
  std::uint32_t table_atom_ = kNoAtom;
  std::string key_buf_;
  std::optional<StoreError> first_error_;
};

}  // namespace nc::sink
