#include "query/candidates.h"

#include "document/attributes.h"

namespace nc::query {

std::optional<std::span<const Slot>> indexed_candidate_slice(const DocumentStore& store,
                                                             const SimpleSelector& compound) {
  using S = SimpleSelector;
  return std::visit(
      [&](const auto& c) -> std::optional<std::span<const Slot>> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, S::Id>) {
          return indexed_elements_by_id(store, c.id);
        } else if constexpr (std::is_same_v<T, S::Class>) {
          return indexed_elements_by_class(store, c.class_name);
        } else if constexpr (std::is_same_v<T, S::Type> || std::is_same_v<T, S::TypeClass>) {
          return indexed_elements_by_tag_name(store, c.tag);
        } else if constexpr (std::is_same_v<T, S::Compound>) {
          const CompoundSelector& g = c.compound;
          if (g.id) return indexed_elements_by_id(store, *g.id);
          if (g.tag) return indexed_elements_by_tag_name(store, *g.tag);
          if (!g.classes.empty()) return indexed_elements_by_class(store, g.classes[0]);
          return std::nullopt;
        } else {
          return std::nullopt;  // Universal
        }
      },
      compound.value);
}

}  // namespace nc::query
