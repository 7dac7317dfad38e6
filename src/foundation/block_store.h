// The resident form of a loaded scenario file: every block's name, line and
// attributes as byte ranges of the file's text. A scenario holds tens of
// thousands of blocks and is loaded inside a frame; building a CScriptBlock
// (a string per name and value, an array per attribute list) for each of them
// cost more than reading the file. Most ranges point straight into the
// file's own text, which the store keeps; text that the reader had to
// change (escapes, cut-out comments, inserted text) goes to a second buffer.
//
// The interpreter works on CScriptBlock copies: block() and copyTo() make
// them on demand, the way dispatch has always taken its own copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/script_block.h"
#include "platform/large_pages.h"

class CBlockStore {
 public:
  // One attribute as the reader hands it over: views that need only live
  // until append() returns.
  struct Attribute {
    std::string_view name;
    std::string_view value;
  };

  CBlockStore() = default;
  CBlockStore(const CBlockStore&) = default;
  CBlockStore(CBlockStore&&) noexcept = default;
  CBlockStore& operator=(const CBlockStore&) = default;
  CBlockStore& operator=(CBlockStore&&) noexcept = default;

  size_t size() const { return blocks_.size(); }
  bool empty() const { return blocks_.empty(); }
  void clear();

  int32_t line(size_t index) const { return blocks_[index].line; }
  std::string_view name(size_t index) const { return view(blocks_[index].name); }
  size_t attributeCount(size_t index) const { return (endOfAttributes(index) - blocks_[index].firstAttribute) / 2; }
  // The value under `key`, or nothing (found stays false) when absent.
  std::string_view value(size_t index, std::string_view key, bool* found = nullptr) const;

  // The block as the interpreter handles it.
  CScriptBlock block(size_t index) const;
  CScriptBlock operator[](size_t index) const { return block(index); }
  // As block(); an index out of range throws std::out_of_range.
  CScriptBlock at(size_t index) const;

  // Walks the blocks as copies, for inspection.
  class const_iterator {
   public:
    using value_type = CScriptBlock;
    using difference_type = std::ptrdiff_t;
    const_iterator(const CBlockStore* store, size_t index) : store_(store), index_(index) {}
    CScriptBlock operator*() const { return store_->block(index_); }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }

   private:
    const CBlockStore* store_;
    size_t index_;
  };
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }
  // Fills `out`, reusing the memory its strings already hold.
  void copyTo(size_t index, CScriptBlock& out) const;
  // CScriptBlock::equals against a stored block, without making a copy.
  bool equals(size_t index, const CScriptBlock& other) const;

  // Building. The first text is kept (taken over, or copied once); views
  // into it given to append() afterwards are stored as ranges without
  // copying their bytes. Returns the text that the reader should read: the
  // kept one, or for a later text the caller's own (whose pieces are then
  // copied as they are stored).
  std::string_view addSource(CFileBytes&& text);
  std::string_view addSource(std::string_view text);
  // Forgets the text's address; call when reading is over.
  void endSource();
  // Room for this many more blocks and attributes, and bytes of text kept
  // apart from the source.
  void reserveMore(size_t blocks, size_t attributes, size_t extraBytes = 0);
  // As reserveMore(), for counts estimated from a text's size: lists of a
  // megabyte on are placed on large pages, whose part that loading
  // leaves unused releaseUnused() then gives back.
  void reserveEstimate(size_t blocks, size_t attributes, size_t extraBytes);
  void releaseUnused() noexcept;
  // Attributes in strictly increasing byte order of their names.
  size_t append(std::string_view name, int32_t line, const Attribute* attributes, size_t count);
  size_t append(const CScriptBlock& block);
  // Stores `value` under `key` of a stored block, replacing an earlier value.
  // A new name in a block other than the last moves the lists of every
  // later block: the reader places the names it will fill in later when it
  // appends the block.
  void set(size_t index, std::string_view key, std::string_view value);

  // What the interpreter found when it looked at the block as its author
  // wrote it (its attribute names and values, its expressions): 0 while it
  // has not, else a mark of 1 to 3 of its own. The text of a loaded block
  // never changes, so what that look found holds for every later run of it:
  // a loop runs the same blocks millions of times. Kept beside the blocks,
  // two bits each, made on the first mark; set() forgets the block's.
  unsigned checkMark(size_t index) const {
    return index / 32 < checked_.size() ? static_cast<unsigned>(checked_[index / 32] >> (index % 32 * 2) & 3) : 0;
  }
  void setCheckMark(size_t index, unsigned mark) const;

 private:
  struct Range {
    uint32_t offset = 0;
    uint32_t length = 0;
  };
  // The lists lie in attributes_ in block order, back to back: a block's
  // list ends where the next one's begins, so no count is kept. A large
  // file holds millions of blocks, and four bytes less of each is a tenth
  // of what it costs to keep loaded beside its own text.
  struct Entry {
    Range name;
    uint32_t firstAttribute = 0;  // in attributes_, two ranges (name, value) each
    int32_t line = 0;
  };
  size_t endOfAttributes(size_t index) const {
    return index + 1 < blocks_.size() ? blocks_[index + 1].firstAttribute : attributes_.size();
  }

  // Offsets below the size of the kept text are in it; the rest are in
  // extra_, after it.
  std::string_view view(Range r) const {
    const char* at = r.offset < sourceSize_ ? source_.data() + r.offset : extra_.data() + (r.offset - sourceSize_);
    return std::string_view(at, r.length);
  }
  // Where a view's bytes are kept: a range of the text being read (the
  // common case, decided here), else storeElsewhere().
  Range store(std::string_view text) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(text.data()) - readingAddress_;  // wraps when below
    if (at < readingLimit_ && text.size() <= readingLimit_ - at)
      return Range{static_cast<uint32_t>(at), static_cast<uint32_t>(text.size())};
    // The engine's own words (every text line's "print" and "data"), once
    // they are stored.
    const uintptr_t word = reinterpret_cast<uintptr_t>(text.data()) - reinterpret_cast<uintptr_t>(kBlockWords);
    if (wordsStored_ && word < sizeof kBlockWords && text.size() <= sizeof kBlockWords - word)
      return Range{wordsOffset_ + static_cast<uint32_t>(word), static_cast<uint32_t>(text.size())};
    return storeElsewhere(text);
  }
  Range storeElsewhere(std::string_view text);
  Range appendExtra(std::string_view text);
  static uint32_t checkedSize(size_t n);

  // The file's bytes as they were read, kept without a copy.
  CFileBytes source_;
  uint32_t sourceSize_ = 0;
  // The lists of a large file run to tens of megabytes, written once from
  // start to end: they live on large pages.
  std::basic_string<char, std::char_traits<char>, large_pages::Allocator<char>> extra_;
  bool hasSource_ = false;
  CFileBytes laterText_;  // a later text handed over, while it is read
  // While source_ is read: its address and size (0 otherwise), so that a
  // view into it is stored as a range with one comparison.
  uintptr_t readingAddress_ = 0;
  uintptr_t readingLimit_ = 0;
  // Where the engine's own words were copied into extra_ (once per store).
  uint32_t wordsOffset_ = 0;
  bool wordsStored_ = false;
  std::vector<Entry, large_pages::Allocator<Entry>> blocks_;
  std::vector<Range, large_pages::Allocator<Range>> attributes_;
  // A mark is no part of the text: a const store (the interpreter only
  // reads its files) still takes one.
  mutable std::vector<uint64_t> checked_;
};
