/*
 * Gives a node its own copy of a shared rare record before a change, and keeps text measures in a
 * hash map. The map holds its records in a vector in insertion order, while slots_ maps hashes to
 * positions by linear probing.
 */
#include "vistral_compositor/mounted.hpp"

#include <algorithm>
#include <stdexcept>

namespace vistral_compositor {

ViewRare& MountedNode::rare_mut() {
  if (!rare_ || rare_.use_count() > 1) {
    rare_ = std::make_shared<ViewRare>(rare());
  }
  // Only this node holds the record now, so changing it touches no other node.
  return const_cast<ViewRare&>(*rare_);
}

namespace {
// A power of two, so that slots − 1 works as a mask, and at least twice the records: 8 need 16
// slots, 9 need 32. The free half guarantees that a probe ends.
std::size_t slots_for(std::size_t records) {
  std::size_t n = 16;
  while (n < 2 * records) n *= 2;
  return n;
}
}  // namespace

void TextMeasureMap::reserve(std::size_t n) {
  entries_.reserve(n);
  if (slots_for(n) > slots_.size()) index(slots_for(n));
}

void TextMeasureMap::clear() {
  entries_.clear();
  std::fill(slots_.begin(), slots_.end(), 0U);
}

void TextMeasureMap::index(std::size_t slots) {
  slots = std::max(slots, slots_for(entries_.size()));
  slots_.assign(slots, 0U);
  const std::size_t mask = slots - 1;
  for (std::size_t k = 0; k < entries_.size(); ++k) {
    std::size_t i = NodeIdHash{}(entries_[k].first) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    // Slots hold the position plus one, because 0 marks a free slot.
    slots_[i] = static_cast<std::uint32_t>(k + 1);
  }
}

const TextMeasure* TextMeasureMap::find(vistral_layout::NodeId id) const {
  // Also covers a map with no slots yet, where the mask would wrap around.
  if (entries_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = NodeIdHash{}(id) & mask;; i = (i + 1) & mask) {
    const std::uint32_t s = slots_[i];
    if (s == 0) return nullptr;
    const value_type& e = entries_[s - 1];
    if (e.first == id) return &e.second;
  }
}

// The reference points into the vector, so inserting a new record may invalidate it.
const TextMeasure& TextMeasureMap::at(vistral_layout::NodeId id) const {
  const TextMeasure* found = find(id);
  if (found == nullptr) throw std::out_of_range("TextMeasureMap::at: no record for this node");
  return *found;
}

void TextMeasureMap::insert_or_assign(vistral_layout::NodeId id, const TextMeasure& record) {
  // Growth comes before the probe, since index moves the slots and changes the mask.
  if (slots_for(entries_.size() + 1) > slots_.size()) index(slots_for(entries_.size() + 1));
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = NodeIdHash{}(id) & mask;
  for (; slots_[i] != 0; i = (i + 1) & mask) {
    value_type& e = entries_[slots_[i] - 1];
    if (e.first == id) {
      e.second = record;
      return;
    }
  }
  entries_.emplace_back(id, record);
  slots_[i] = static_cast<std::uint32_t>(entries_.size());
}

}  // namespace vistral_compositor
