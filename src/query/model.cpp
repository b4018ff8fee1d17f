#include "query/model.h"

namespace nc::query {

SelectorError unsupported(std::string_view text) {
  if (text.size() <= kQuotedSelectorBytes) return Unsupported{std::string(text)};
  std::size_t cut = kQuotedSelectorBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return Unsupported{std::string(text.substr(0, cut)) + "\xE2\x80\xA6 (cut, " + std::to_string(text.size()) +
                     " bytes in all)"};
}

std::string to_message(const SelectorError& error) {
  if (std::holds_alternative<Empty>(error)) return "selector cannot be empty";
  if (const auto* u = std::get_if<Unsupported>(&error)) {
    std::string out;
    out.reserve(u->text.size() + 24);
    out += "unsupported selector `";
    out += u->text;
    out += '`';
    return out;
  }
  return to_message(std::get<Store>(error).error);
}

bool is_bare_scope(const SimpleSelector& compound) {
  const auto* c = std::get_if<SimpleSelector::Compound>(&compound.value);
  if (!c) return false;
  const CompoundSelector& s = c->compound;
  return !s.tag && !s.id && s.classes.empty() && s.attribute_selectors.empty() && s.negations.empty() &&
         s.any_of.empty() && s.pseudo_classes.size() == 1 &&
         std::holds_alternative<PseudoClassSelector::Scope>(s.pseudo_classes[0].value);
}

}  // namespace nc::query
