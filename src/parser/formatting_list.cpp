#include "parser/formatting_list.h"

#include <algorithm>
#include <functional>

namespace nc::parser {
namespace {

std::uint64_t attribute_hash(const TokenAttribute& a) {
  std::uint64_t h = std::hash<std::string_view>{}(a.name);
  h ^= std::hash<std::string_view>{}(a.value) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h * 0xff51afd7ed558ccdull;
}

std::uint64_t ark_key_of(NameId name, std::uint64_t signature, std::uint32_t markers) {
  std::uint64_t h = signature * 0x9e3779b97f4a7c15ull;
  h ^= (static_cast<std::uint64_t>(name) << 32 | markers) + 0xc2b2ae3d27d4eb4full + (h << 6) +
       (h >> 2);
  return h;
}

}  // namespace

void FormattingList::ark_add(const FormattingEntry& e) {
  auto it = ark_.find(e.ark_key);
  if (it == ark_.end()) {
    if (!spare_buckets_.empty()) {
      ArkMap::node_type node = std::move(spare_buckets_.back());
      spare_buckets_.pop_back();
      node.key() = e.ark_key;
      node.mapped() = ArkBucket{};
      it = ark_.insert(std::move(node)).position;
    } else {
      it = ark_.emplace(e.ark_key, ArkBucket{}).first;
    }
  }
  ArkBucket& b = it->second;
  if (b.count < 4)
    b.serials[b.count] = e.serial;
  else
    b.overflow = true;
  ++b.count;
}

void FormattingList::ark_remove(const FormattingEntry& e) {
  auto it = ark_.find(e.ark_key);
  if (it == ark_.end()) return;
  ArkBucket& b = it->second;
  if (!b.overflow) {
    for (std::uint32_t i = 0; i < b.count; ++i) {
      if (b.serials[i] == e.serial) {
        for (std::uint32_t j = i + 1; j < b.count; ++j) b.serials[j - 1] = b.serials[j];
        break;
      }
    }
  }
  if (--b.count == 0) spare_buckets_.push_back(ark_.extract(it));
}

std::int64_t FormattingList::index_of_serial(std::uint32_t serial) const {
  for (std::size_t i = entries_.size(); i-- > 0;)
    if (entries_[i].serial == serial && !entries_[i].is_marker) return static_cast<std::int64_t>(i);
  return -1;
}

std::uint64_t FormattingList::signature_of(std::uint32_t saved) {
  SavedTag& s = pool_[saved];
  if (!s.signed_) {
    std::uint64_t sig = s.count;
    for (std::size_t i = 0; i < s.count; ++i) sig += attribute_hash(s.views[i]);
    s.signature = sig;
    s.signed_ = true;
  }
  return s.signature;
}

void FormattingList::index_name(NameId name) {
  state(name).indexed = true;
  std::uint32_t markers = 0;
  for (FormattingEntry& e : entries_) {
    if (e.is_marker) {
      ++markers;
      continue;
    }
    if (e.name != name || e.indexed) continue;
    e.ark_key = ark_key_of(name, signature_of(e.saved), markers);
    e.indexed = true;
    ark_add(e);
  }
}

std::uint32_t FormattingList::take_saved(std::string_view name,
                                         std::span<const TokenAttribute> attributes,
                                         bool text_lasts) {
  std::uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(pool_.size());
    const SavedTag* before = pool_.data();
    pool_.emplace_back();
    if (pool_.data() != before)
      for (SavedTag& t : pool_)
        if (!t.text_lasts) t.name = t.name_copy;
  }
  SavedTag& s = pool_[index];
  const std::size_t n = attributes.size();
  if (s.views.size() < n) s.views.resize(n);
  s.count = n;
  if (text_lasts) {
    s.name = name;
    for (std::size_t i = 0; i < n; ++i) s.views[i] = attributes[i];
  } else {
    s.name_copy.assign(name);
    if (s.copies.size() < n) s.copies.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      s.copies[i].name.assign(attributes[i].name);
      s.copies[i].value.assign(attributes[i].value);
    }
    s.name = s.name_copy;
    for (std::size_t i = 0; i < n; ++i) s.views[i] = {s.copies[i].name, s.copies[i].value};
  }
  s.text_lasts = text_lasts;
  s.signed_ = false;
  return index;
}

std::uint32_t FormattingList::copy_saved(std::uint32_t from) {
  // take_saved may grow the pool and move `from`: it gets a new tag first,
  // and the source is read through its index afterwards.
  std::uint32_t index = take_saved({}, {}, true);
  const SavedTag& src = pool_[from];
  SavedTag& dst = pool_[index];
  const std::size_t n = src.count;
  if (dst.views.size() < n) dst.views.resize(n);
  dst.count = n;
  dst.text_lasts = src.text_lasts;
  if (src.text_lasts) {
    dst.name = src.name;
    for (std::size_t i = 0; i < n; ++i) dst.views[i] = src.views[i];
  } else {
    dst.name_copy = src.name_copy;
    if (dst.copies.size() < n) dst.copies.resize(n);
    for (std::size_t i = 0; i < n; ++i) dst.copies[i] = src.copies[i];
    dst.name = dst.name_copy;
    for (std::size_t i = 0; i < n; ++i) dst.views[i] = {dst.copies[i].name, dst.copies[i].value};
  }
  dst.signature = src.signature;
  dst.signed_ = src.signed_;
  return index;
}

void FormattingList::release(const FormattingEntry& e) {
  if (e.is_marker) {
    --markers_;
    return;
  }
  if (e.indexed) ark_remove(e);
  free_.push_back(e.saved);
  uncount(e.name);
}

void FormattingList::push_marker() {
  FormattingEntry e;
  e.is_marker = true;
  entries_.push_back(e);
  ++markers_;
}

bool FormattingList::same_attributes(const SavedTag& a, const SavedTag& b) {
  if (a.count != b.count || a.signature != b.signature) return false;
  // Attribute names are unique within a tag, so each of a's attributes must
  // have an equal one in b.
  if (a.count <= 8) {
    for (std::size_t i = 0; i < a.count; ++i) {
      bool found = false;
      for (std::size_t j = 0; j < b.count && !found; ++j)
        found = a.views[i].name == b.views[j].name && a.views[i].value == b.views[j].value;
      if (!found) return false;
    }
    return true;
  }
  std::vector<const TokenAttribute*> x, y;
  for (std::size_t i = 0; i < a.count; ++i) x.push_back(&a.views[i]);
  for (std::size_t i = 0; i < b.count; ++i) y.push_back(&b.views[i]);
  auto less = [](const TokenAttribute* p, const TokenAttribute* q) { return p->name < q->name; };
  std::sort(x.begin(), x.end(), less);
  std::sort(y.begin(), y.end(), less);
  for (std::size_t i = 0; i < x.size(); ++i)
    if (x[i]->name != y[i]->name || x[i]->value != y[i]->value) return false;
  return true;
}

bool FormattingList::push_element(NodeHandle node, NameId name, std::string_view tag_name,
                                  std::span<const TokenAttribute> attributes,
                                  NodeHandle* dropped, bool text_lasts) {
  std::uint32_t saved = take_saved(tag_name, attributes, text_lasts);
  NameState& st = state(name);
  if (!st.indexed && st.count < 3) {
    // Fewer than three entries of this name: the clause cannot apply, and
    // the name stays out of the index.
    entries_.push_back(element_entry(node, name, saved));
    ++st.count;
    return false;
  }
  if (!st.indexed) index_name(name);
  const bool indexed = names_[name].indexed;
  const std::uint64_t key = indexed ? ark_key_of(name, signature_of(saved), markers_) : 0;
  bool removed = false;
  // Noah's Ark: at most three identical entries after the last marker. The
  // index names the candidates; a bucket that outgrew its serial slots (only
  // the adoption agency can do that) is checked by a scan.
  auto it = indexed ? ark_.find(key) : ark_.end();
  if (it != ark_.end() && it->second.count >= 3) {
    int identical = 0;
    std::int64_t earliest = -1;
    auto consider = [&](std::size_t i) {
      const FormattingEntry& e = entries_[i];
      if (e.is_marker || e.name != name || !same_attributes(pool_[e.saved], pool_[saved])) return;
      ++identical;
      if (earliest < 0 || static_cast<std::int64_t>(i) < earliest)
        earliest = static_cast<std::int64_t>(i);
    };
    const ArkBucket& b = it->second;
    if (!b.overflow) {
      for (std::uint32_t k = 0; k < b.count; ++k) {
        std::int64_t i = index_of_serial(b.serials[k]);
        if (i >= 0) consider(static_cast<std::size_t>(i));
      }
    } else {
      for (std::size_t i = entries_.size(); i-- > 0 && !entries_[i].is_marker;) consider(i);
    }
    if (identical >= 3) {
      *dropped = entries_[static_cast<std::size_t>(earliest)].node;
      remove(static_cast<std::size_t>(earliest));
      removed = true;
    }
  }
  FormattingEntry e = element_entry(node, name, saved);
  e.ark_key = key;
  e.indexed = indexed;
  entries_.push_back(e);
  if (indexed) ark_add(e);
  ++state(name).count;
  return removed;
}

void FormattingList::insert_copy(std::size_t index, NodeHandle node, const FormattingEntry& like) {
  FormattingEntry e = element_entry(node, like.name, copy_saved(like.saved));
  e.ark_key = like.ark_key;
  e.indexed = like.indexed;
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(index), e);
  if (e.indexed) ark_add(e);
  ++state(e.name).count;
}

void FormattingList::remove(std::size_t index) {
  release(entries_[index]);
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
}

void FormattingList::clear_to_last_marker() {
  while (!entries_.empty()) {
    FormattingEntry e = entries_.back();
    entries_.pop_back();
    release(e);
    if (e.is_marker) break;
  }
}

std::int64_t FormattingList::find_after_last_marker(NameId name) const {
  if (!has_name(name)) return -1;
  for (std::size_t i = entries_.size(); i-- > 0;) {
    const FormattingEntry& e = entries_[i];
    if (e.is_marker) return -1;
    if (e.name == name) return static_cast<std::int64_t>(i);
  }
  return -1;
}

std::int64_t FormattingList::index_of(NodeHandle node) const {
  for (std::size_t i = entries_.size(); i-- > 0;)
    if (!entries_[i].is_marker && entries_[i].node == node) return static_cast<std::int64_t>(i);
  return -1;
}

void FormattingList::mark_off_stack(NodeHandle node) {
  std::int64_t i = index_of(node);
  if (i >= 0) entries_[static_cast<std::size_t>(i)].on_stack = false;
}

}  // namespace nc::parser
