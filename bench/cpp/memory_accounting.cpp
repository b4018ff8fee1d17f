// Where the bytes of parsed documents go: parses every file given, keeps
// every store, and reports each part of the stores per node, as used and as
// held, beside the C heap's growth.
//   build/bench_memory_accounting file...
#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "document/store.h"
#include "parser/entry/document_parse.h"
#include "parser/input.h"

namespace {

struct Part {
  const char* name;
  double used = 0;  // bytes the content needs
  double held = 0;  // bytes the containers hold for it
};

bool all_space(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r' && c != '\f') return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> pages;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string cleaned;
    pages.push_back(std::string(nc::parser::prepare_input(ss.str(), false, cleaned)));
  }
  const std::size_t heap0 = mallinfo2().uordblks;
  std::vector<nc::DocumentStore> kept;
  for (const std::string& p : pages) {
    auto store = nc::parser::parse_html_document(p, true);
    if (store.ok()) kept.push_back(std::move(store).value());
  }
  const std::size_t heap1 = mallinfo2().uordblks;

  double nodes = 0, elements = 0, bare_elements = 0, texts = 0, space_texts = 0, comments = 0, attrs = 0;
  double text_bytes = 0, space_text_bytes = 0, name_bytes = 0, value_bytes = 0, short_texts = 0;
  double repeated_value_bytes = 0, repeated_value_bytes32 = 0;
  double empty_values = 0, text_room = 0, owned_text_bytes = 0, shared_texts = 0;
  Part records{"node records"}, element_records{"element records"}, text_refs{"text refs"},
      attr_entries{"attribute entries"}, doctypes{"doctype records"}, strings{"string arena"},
      atoms{"atoms"}, pending{"id/class pending"}, indexes{"attribute indexes"};
  std::unordered_set<std::string> names;
  for (const nc::DocumentStore& s : kept) {
    std::unordered_set<std::string> doc_values;
    nodes += s.slot_count();
    records.used += s.slot_count() * sizeof(nc::NodeRecord);
    records.held += s.nodes.total_bytes();
    element_records.used += s.elements.size() * sizeof(nc::ElementRecord);
    element_records.held += s.elements.capacity() * sizeof(nc::ElementRecord);
    text_refs.used += s.texts.size() * sizeof(nc::StrRef);
    text_refs.held += s.texts.capacity() * sizeof(nc::StrRef);
    attr_entries.used += s.attrs.size() * sizeof(nc::Attribute);
    attr_entries.held += s.attrs.capacity() * sizeof(nc::Attribute);
    doctypes.used += s.doctypes.size() * sizeof(nc::DoctypeRecord);
    doctypes.held += s.doctypes.capacity() * sizeof(nc::DoctypeRecord);
    atoms.used += s.atoms.size() * sizeof(nc::StrRef) + s.atom_slots.size() * 4;
    atoms.held += s.atoms.capacity() * sizeof(nc::StrRef) + s.atom_slots.capacity() * 4;
    pending.used += (s.id_pending.size() + s.class_pending.size()) * 4;
    pending.held += (s.id_pending.capacity() + s.class_pending.capacity()) * 4;
    indexes.used += s.attr_index_bytes;
    indexes.held += s.attr_index_bytes;
    strings.held += s.strings.bytes_reserved();
    for (nc::Slot k = 0; k < s.slot_count(); ++k) {
      switch (s.kind(k)) {
        case nc::NodeKind::Element: {
          ++elements;
          auto list = s.attributes(k);
          if (list.empty()) ++bare_elements;
          attrs += list.size();
          for (const nc::Attribute& a : list) {
            name_bytes += a.name().size();
            value_bytes += a.value().size();
            if (a.value().empty()) ++empty_values;
            if (a.value().size() <= 16 && !doc_values.insert(std::string(a.value())).second)
              repeated_value_bytes += a.value().size();
            if (a.value().size() > 16 && a.value().size() <= 32 && !doc_values.insert(std::string(a.value())).second)
              repeated_value_bytes32 += a.value().size();
            names.insert(std::string(a.name()));
          }
          break;
        }
        case nc::NodeKind::Text:
        case nc::NodeKind::Comment: {
          auto d = s.character_data(k);
          if (s.kind(k) == nc::NodeKind::Text) ++texts;
          else ++comments;
          const nc::StrRef& ref = s.texts[s.node(k).payload];
          text_bytes += d.size();
          if (ref.capacity >= ref.size) {
            text_room += ref.capacity - ref.size;
            owned_text_bytes += ref.size;
          } else {
            ++shared_texts;
          }
          if (d.size() <= 8) ++short_texts;
          if (all_space(d)) {
            ++space_texts;
            space_text_bytes += d.size();
          }
          break;
        }
        default: break;
      }
    }
    for (const nc::StrRef& a : s.atoms) strings.used += a.size;
    for (const nc::DoctypeRecord& d : s.doctypes) strings.used += d.name.size + d.public_id.size + d.system_id.size;
  }
  strings.used += owned_text_bytes + name_bytes + value_bytes;

  std::printf("%zu documents, %.0f nodes: %.1f%% elements (%.1f%% of them without attributes), "
              "%.1f%% texts (%.1f%% of them white space only, %.1f%% of at most 8 bytes), %.1f%% comments\n",
              kept.size(), nodes, 100 * elements / nodes, 100 * bare_elements / elements, 100 * texts / nodes,
              100 * space_texts / texts, 100 * short_texts / (texts + comments), 100 * comments / nodes);
  std::printf("%.2f attributes per element (%zu names, %.1f%% empty values); per node: text %.1f B "
              "(white space %.1f B), attribute names %.1f B, values %.1f B\n\n",
              attrs / elements, names.size(), 100 * empty_values / attrs, text_bytes / nodes,
              space_text_bytes / nodes, name_bytes / nodes, value_bytes / nodes);
  std::printf("string arena: %.2f B/node of room behind texts that grew, the rest of its slack in chunk tails "
              "(and the bytes of shared texts, %.1f%% of the texts)\n\n",
              text_room / nodes, 100 * shared_texts / (texts + comments));
  std::printf("values of up to 16 bytes repeated within their document: %.2f B/node (17 to 32 bytes: %.2f)\n\n",
              repeated_value_bytes / nodes, repeated_value_bytes32 / nodes);
  std::printf("%-20s %12s %12s\n", "part", "used B/node", "held B/node");
  double used = 0, held = 0;
  for (const Part* p : {&records, &element_records, &text_refs, &attr_entries, &doctypes, &strings, &atoms,
                        &pending, &indexes}) {
    std::printf("%-20s %12.2f %12.2f\n", p->name, p->used / nodes, p->held / nodes);
    used += p->used;
    held += p->held;
  }
  std::printf("%-20s %12.2f %12.2f\n", "total", used / nodes, held / nodes);
  std::printf("C heap growth %.2f B/node (malloc's count of bytes in use)\n", double(heap1 - heap0) / nodes);
  return 0;
}
