#include "query/ancestor_keys.h"

#include "query/matching.h"

namespace nc::query {

AncestorKeys::AncestorKeys(const DocumentStore& store, const ParsedSelector& selector)
    : store_(store), required_(selector.groups.size(), 0), impossible_(selector.groups.size(), false) {
  using S = SimpleSelector;
  for (std::size_t g = 0; g < selector.groups.size(); ++g) {
    const SelectorGroup& steps = selector.groups[g];
    // Step j lies above the subject when the combinator after it goes down:
    // the element of step j + 1 is the subject, one of its ancestors, or a
    // sibling of one of those, and step j is that element's parent or
    // ancestor.
    for (std::size_t j = 0; j + 1 < steps.size(); ++j) {
      const Combinator next = steps[j + 1].combinator;
      if (next != Combinator::Child && next != Combinator::Descendant) continue;
      std::visit(
          [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, S::Id>) {
              require(g, Kind::Id, c.id);
            } else if constexpr (std::is_same_v<T, S::Class>) {
              require(g, Kind::Class, c.class_name);
            } else if constexpr (std::is_same_v<T, S::Type>) {
              require(g, Kind::Tag, c.tag);
            } else if constexpr (std::is_same_v<T, S::TypeClass>) {
              require(g, Kind::Tag, c.tag);
              require(g, Kind::Class, c.class_name);
            } else if constexpr (std::is_same_v<T, S::Compound>) {
              if (c.compound.tag) require(g, Kind::Tag, *c.compound.tag);
              if (c.compound.id) require(g, Kind::Id, *c.compound.id);
              for (const std::string& cls : c.compound.classes) require(g, Kind::Class, cls);
            }
          },
          steps[j].compound.value);
    }
  }
}

void AncestorKeys::require(std::size_t group, Kind kind, std::string_view text) {
  std::uint32_t atom = 0;
  if (kind == Kind::Tag) {
    auto found = store_.find_atom(text);
    if (!found) {
      // No element has ever had this name.
      impossible_[group] = true;
      active_ = true;
      return;
    }
    atom = *found;
  }
  // A class or id token with whitespace is on no element either.
  if (kind == Kind::Class && !has_token(text, text)) {
    impossible_[group] = true;
    active_ = true;
    return;
  }
  std::size_t k = 0;
  while (k < keys_.size() && !(keys_[k].kind == kind && keys_[k].text == text)) ++k;
  if (k == keys_.size()) {
    if (keys_.size() == 64) return;  // requiring fewer keys is still a sound test
    keys_.push_back(Key{kind, atom, text});
    wants_id_ = wants_id_ || kind == Kind::Id;
    wants_class_ = wants_class_ || kind == Kind::Class;
  }
  required_[group] |= std::uint64_t{1} << k;
  active_ = true;
}

std::uint64_t AncestorKeys::keys_of(Slot node) const {
  if (keys_.empty() || !store_.is_element(node)) return 0;
  const std::uint32_t atom = store_.element_name_atom(node);
  std::optional<std::string_view> id, cls;
  if (wants_id_) id = store_.attr_get(node, "id");
  if (wants_class_) cls = store_.attr_get(node, "class");
  std::uint64_t mask = 0;
  for (std::size_t k = 0; k < keys_.size(); ++k) {
    const Key& key = keys_[k];
    bool has = false;
    switch (key.kind) {
      case Kind::Tag: has = key.atom == atom; break;
      case Kind::Id: has = id && *id == key.text; break;
      case Kind::Class: has = cls && has_token(*cls, key.text); break;
    }
    if (has) mask |= std::uint64_t{1} << k;
  }
  return mask;
}

void AncestorKeys::Counts::add(std::uint64_t keys) {
  for (std::size_t k = 0; keys != 0; ++k, keys >>= 1) {
    if ((keys & 1) && counts_[k]++ == 0) present_ |= std::uint64_t{1} << k;
  }
}

void AncestorKeys::Counts::remove(std::uint64_t keys) {
  for (std::size_t k = 0; keys != 0; ++k, keys >>= 1) {
    if ((keys & 1) && --counts_[k] == 0) present_ &= ~(std::uint64_t{1} << k);
  }
}

}  // namespace nc::query
