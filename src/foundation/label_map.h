// The labels of one scenario file: label name -> index of the block it
// names. A large file holds hundreds of thousands of labels, and a map of
// nodes allocated one by one (each with its own string) cost a tenth of the
// load on its own, most of it touching fresh memory. Here the names are
// kept back to back in one buffer, the entries in a second and the index
// in a third. The parser reserves room from the file's size, so the lists
// of a large file are made once: from a few megabytes on they live on large
// pages, where the index's scattered probes miss the TLB far less often.
//
// The interface is the part of std::unordered_map<std::string, int> that the
// interpreter uses; iteration yields (name, index) pairs in no set order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/large_pages.h"

class CLabelMap {
 public:
  using value_type = std::pair<std::string_view, int>;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = CLabelMap::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = value_type;

    const_iterator() = default;
    const_iterator(const CLabelMap* map, size_t index) : map_(map), index_(index) {}
    value_type operator*() const { return map_->pairAt(index_); }
    const value_type* operator->() const {
      current_ = map_->pairAt(index_);
      return &current_;
    }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }

   private:
    const CLabelMap* map_ = nullptr;
    size_t index_ = 0;
    mutable value_type current_;
  };
  using iterator = const_iterator;

  CLabelMap() = default;
  CLabelMap(std::initializer_list<value_type> pairs);

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear();
  // Room for this many labels in all, and for names of this many bytes.
  void reserve(size_t count, size_t nameBytes = 0);
  // The same for counts estimated from a text's size: lists of a
  // megabyte on are placed on large pages, whose part left unused
  // releaseUnused() gives back.
  void reserveEstimate(size_t count, size_t nameBytes);
  void releaseUnused() noexcept;

  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, entries_.size()); }
  const_iterator find(std::string_view name) const;
  size_t count(std::string_view name) const { return find(name) != end() ? 1 : 0; }
  // The index under `name`; throws std::out_of_range when there is none.
  int at(std::string_view name) const;
  // The index under `name`, added as 0 when there is none.
  int& operator[](std::string_view name);
  // Sets the index under `name`, replacing an earlier one.
  void insert_or_assign(std::string_view name, int block) { (*this)[name] = block; }
  // The same for several names in order (of equal names the last counts).
  // A file's labels lie a scene apart, and each one's slot is nowhere near
  // the last one's: asked for together, the slots are fetched together
  // rather than waited for one by one.
  void insertOrAssignAll(const value_type* pairs, size_t count);

  // The same names with the same indices.
  bool operator==(const CLabelMap& other) const;

 private:
  struct Entry {
    uint32_t nameOffset;
    uint32_t nameLength;
    int32_t block;
  };

  static uint32_t hashOf(std::string_view name);
  std::string_view nameOf(const Entry& e) const { return std::string_view(names_.data() + e.nameOffset, e.nameLength); }
  value_type pairAt(size_t index) const { return {nameOf(entries_[index]), entries_[index].block}; }
  // The slot holding the name, or the empty slot where it would go.
  size_t slotOf(std::string_view name, uint32_t hash) const;
  // operator[] with the hash known and room for one more made.
  int& valueOf(std::string_view name, uint32_t hash);
  // A new index of slotCount slots, in room for `capacity`.
  void rebuildSlots(size_t slotCount, size_t capacity);
  static size_t slotsFor(size_t count);

  std::vector<Entry, large_pages::Allocator<Entry>> entries_;
  std::basic_string<char, std::char_traits<char>, large_pages::Allocator<char>> names_;
  // The entry's hash in the high half and its index + 1 in the low half, 0
  // for an empty slot: a probe compares hashes without reading the entries.
  // A power of two in size, at most three quarters full.
  std::vector<uint64_t, large_pages::Allocator<uint64_t>> slots_;
  static uint64_t slotValue(uint32_t hash, size_t index) { return uint64_t(hash) << 32 | uint32_t(index + 1); }
  static size_t entryOf(uint64_t slot) { return static_cast<uint32_t>(slot) - size_t(1); }
};
