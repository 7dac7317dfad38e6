/*
 * Implements the label map as an open-addressing table with linear probing over a power-of-two
 * array of slots. Names are appended to one byte buffer and entries (offset, length, block) to one
 * vector; entries never move or go away, except through clear(). Each slot packs its entry's
 * 32-bit hash with the entry's index + 1. A lookup hashes the name, probes from hash & mask and
 * compares the name only when the hashes match. Every insertion path grows the table first, so it
 * is never more than three quarters full.
 */
#include "foundation/label_map.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

CLabelMap::CLabelMap(std::initializer_list<value_type> pairs) {
  reserve(pairs.size());
  for (const auto& [name, block] : pairs) insert_or_assign(name, block);
}

void CLabelMap::clear() {
  entries_.clear();
  names_.clear();
  slots_.clear();
}

uint32_t CLabelMap::hashOf(std::string_view name) {
  // Eight bytes a step: labels are short, and a name shares long prefixes
  // with many others ("scene12", "scene13").
  uint64_t h = 0x9e3779b97f4a7c15ull ^ name.size();
  const char* p = name.data();
  size_t n = name.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t chunk;
    std::memcpy(&chunk, p, 8);
    h = (h ^ chunk) * 0xff51afd7ed558ccdull;
    h ^= h >> 29;
  }
  if (n > 0) {
    uint64_t chunk = 0;
    std::memcpy(&chunk, p, n);
    h = (h ^ chunk) * 0xc4ceb9fe1a85ec53ull;
  }
  h ^= h >> 32;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 29;
  return static_cast<uint32_t>(h);
}

size_t CLabelMap::slotOf(std::string_view name, uint32_t hash) const {
  const size_t mask = slots_.size() - 1;
  // This loop ends only because the table always keeps an empty slot (at most three quarters
  // full). Callers make sure slots_ is not empty, since a mask made from size 0 would wrap.
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const uint64_t slot = slots_[i];
    if (slot == 0) return i;
    if (slot >> 32 == hash && nameOf(entries_[entryOf(slot)]) == name) return i;
  }
}

void CLabelMap::rebuildSlots(size_t slotCount, size_t capacity) {
  // Each slot holds its entry's hash: the index is rebuilt from the old one
  // without reading the names again.
  std::vector<uint64_t, large_pages::Allocator<uint64_t>> old;
  old.swap(slots_);
  slots_.reserve(capacity);
  slots_.assign(slotCount, 0);
  const size_t mask = slotCount - 1;
  for (const uint64_t slot : old) {
    if (slot == 0) continue;
    // Entries keep their indices, so each old slot value is reused as it is; only its position is
    // worked out again from the stored hash.
    size_t i = (slot >> 32) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

size_t CLabelMap::slotsFor(size_t count) {
  // The limit keeps every entry's index + 1 within the slot's 32-bit low half.
  if (count > std::numeric_limits<uint32_t>::max() / 2) throw std::length_error("too many labels");
  size_t slotCount = 16;
  while (3 * slotCount < 4 * count) slotCount *= 2;
  return slotCount;
}

void CLabelMap::reserve(size_t count, size_t nameBytes) {
  const size_t slotCount = slotsFor(count);
  entries_.reserve(count);
  names_.reserve(nameBytes);
  // The index only ever grows here; a smaller count leaves the slots as they are.
  if (slotCount > slots_.size()) rebuildSlots(slotCount, slotCount);
}

void CLabelMap::reserveEstimate(size_t count, size_t nameBytes) {
  const size_t slotCount = slotsFor(count);
  entries_.reserve(large_pages::reservation<Entry>(count));
  names_.reserve(large_pages::reservation<char>(nameBytes));
  if (slotCount > slots_.size()) rebuildSlots(slotCount, large_pages::reservation<uint64_t>(slotCount));
}

void CLabelMap::releaseUnused() noexcept {
  large_pages::releaseTail(entries_);
  large_pages::releaseTail(names_);
  large_pages::releaseTail(slots_);
}

CLabelMap::const_iterator CLabelMap::find(std::string_view name) const {
  if (slots_.empty()) return end();
  const uint64_t slot = slots_[slotOf(name, hashOf(name))];
  return slot == 0 ? end() : const_iterator(this, entryOf(slot));
}

int CLabelMap::at(std::string_view name) const {
  const const_iterator found = find(name);
  if (found == end()) throw std::out_of_range("no such label");
  return found->second;
}

int& CLabelMap::operator[](std::string_view name) {
  // Grows before adding, by doubling: with 12 entries in 16 slots, the 13th asks for max(13, 24) =
  // 24 labels, which gives 32 slots. An empty map gets its first 16 slots here.
  if (4 * (entries_.size() + 1) > 3 * slots_.size()) reserve(std::max<size_t>(entries_.size() + 1, 2 * entries_.size()));
  return valueOf(name, hashOf(name));
}

int& CLabelMap::valueOf(std::string_view name, uint32_t hash) {
  const size_t i = slotOf(name, hash);
  // An existing name keeps its block; the caller may overwrite it through the reference.
  if (slots_[i] != 0) return entries_[entryOf(slots_[i])].block;
  // Offsets are 32-bit: no scenario file comes near 4 GB of label names.
  if (name.size() > std::numeric_limits<uint32_t>::max() - names_.size()) throw std::length_error("label names too long");
  // A view of this map's own names may move when they grow.
  const auto at = reinterpret_cast<uintptr_t>(name.data());
  const auto own = reinterpret_cast<uintptr_t>(names_.data());
  // A view into names_ would dangle once append reallocates the buffer. A copy that lives outside
  // names_ is inserted instead, and the nested call cannot take this path again.
  if (!name.empty() && at >= own && at - own < names_.size()) {
    const std::string copy(name);
    return (*this)[copy];
  }
  Entry e;
  e.nameOffset = static_cast<uint32_t>(names_.size());
  e.nameLength = static_cast<uint32_t>(name.size());
  e.block = 0;
  names_.append(name.data(), name.size());
  entries_.push_back(e);
  // Slot i is still valid: nothing between the probe and here rebuilds slots_.
  slots_[i] = slotValue(hash, entries_.size() - 1);
  return entries_.back().block;
}

void CLabelMap::insertOrAssignAll(const value_type* pairs, size_t count) {
  // Room first, so that no slot moves while they are fetched.
  if (4 * (entries_.size() + count) > 3 * slots_.size())
    reserve(std::max<size_t>(entries_.size() + count, 2 * entries_.size()));
  constexpr size_t kTogether = 16;
  uint32_t hashes[kTogether];
  const size_t mask = slots_.size() - 1;
  for (size_t start = 0; start < count; start += kTogether) {
    const size_t n = std::min(kTogether, count - start);
    for (size_t k = 0; k < n; ++k) {
      hashes[k] = hashOf(pairs[start + k].first);
      // The prefetch is only a hint; valueOf probes again from the same hash.
      __builtin_prefetch(&slots_[hashes[k] & mask]);
    }
    // Pairs are applied in order, so of equal names the later block wins, even within one batch.
    for (size_t k = 0; k < n; ++k) valueOf(pairs[start + k].first, hashes[k]) = pairs[start + k].second;
  }
}

bool CLabelMap::operator==(const CLabelMap& other) const {
  // Names are unique in each map, so equal sizes plus every entry found with the same block means
  // both maps hold the same pairs.
  if (size() != other.size()) return false;
  for (const Entry& e : entries_) {
    const const_iterator found = other.find(nameOf(e));
    if (found == other.end() || found->second != e.block) return false;
  }
  return true;
}
