/*
 * Stores parsed scenario blocks as offset and length ranges into one address space. Offsets below
 * sourceSize_ fall in the first text handed to addSource, which is kept whole, and higher ones
 * fall in extra_, where every other stored byte is appended. Building runs addSource, then append
 * for each block, with store() turning each view into a range, then endSource. Readers go through
 * value, block, copyTo and equals, all of which decode ranges with view(). set edits a stored
 * block's list and shifts every later block's start, because the lists lie back to back. Check
 * marks sit beside the blocks in two-bit slots.
 */
#include "foundation/block_store.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

// Assigning a default store drops both texts, every list, every mark and the stored-words offset.
void CBlockStore::clear() { *this = CBlockStore(); }

// Throws std::length_error for any size above 2^32 - 1, so every range offset and end fits in 32
// bits.
uint32_t CBlockStore::checkedSize(size_t n) {
  // Ranges are 32-bit: a file of 4 GB could never have been loaded by the
  // engine anyway, and failing loudly beats wrapping an offset.
  if (n > std::numeric_limits<uint32_t>::max()) throw std::length_error("scenario file too large");
  return static_cast<uint32_t>(n);
}

std::string_view CBlockStore::addSource(CFileBytes&& text) {
  // Only the first text becomes source_. A later one replaces any earlier later text. Its address
  // is not the reading address, so store() copies its pieces into extra_.
  if (hasSource_) {
    // Read from here; what is stored of it is copied.
    laterText_ = std::move(text);
    return std::string_view(laterText_.data(), laterText_.size());
  }
  checkedSize(text.size());
  source_ = std::move(text);
  sourceSize_ = static_cast<uint32_t>(source_.size());
  hasSource_ = true;
  // These two values let store() recognise a view into source_ with a single subtraction and
  // comparison.
  readingAddress_ = reinterpret_cast<uintptr_t>(source_.data());
  readingLimit_ = source_.size();
  return std::string_view(source_.data(), source_.size());
}

std::string_view CBlockStore::addSource(std::string_view text) {
  // A later text is returned unchanged, with no copy, because its pieces are copied as they are
  // stored.
  if (hasSource_) return text;
  return addSource(CFileBytes(text.begin(), text.end()));
}

// After this, views into source_ miss store()'s fast path, but storeElsewhere still finds them by
// its own address check.
void CBlockStore::endSource() {
  readingAddress_ = 0;
  readingLimit_ = 0;
}

void CBlockStore::reserveMore(size_t blocks, size_t attributes, size_t extraBytes) {
  blocks_.reserve(blocks_.size() + blocks);
  // Two ranges per attribute, a name and a value.
  attributes_.reserve(attributes_.size() + 2 * attributes);
  extra_.reserve(extra_.size() + extraBytes);
}

void CBlockStore::reserveEstimate(size_t blocks, size_t attributes, size_t extraBytes) {
  blocks_.reserve(large_pages::reservation<Entry>(blocks_.size() + blocks));
  attributes_.reserve(large_pages::reservation<Range>(attributes_.size() + 2 * attributes));
  extra_.reserve(large_pages::reservation<char>(extra_.size() + extraBytes));
}

void CBlockStore::releaseUnused() noexcept {
  large_pages::releaseTail(blocks_);
  large_pages::releaseTail(attributes_);
  large_pages::releaseTail(extra_);
}

CBlockStore::Range CBlockStore::appendExtra(std::string_view text) {
  Range r;
  // Example: a 1000-byte source with 40 bytes already in extra_ gives offset 1040. The third check
  // makes the range's end fit in 32 bits too.
  r.offset = checkedSize(size_t{sourceSize_} + extra_.size());
  r.length = checkedSize(text.size());
  checkedSize(size_t{r.offset} + text.size());
  extra_.append(text);
  return r;
}

CBlockStore::Range CBlockStore::storeElsewhere(std::string_view text) {
  // An empty view becomes the range {0, 0}, and nothing is copied.
  if (text.empty()) return Range{};
  const auto p = reinterpret_cast<uintptr_t>(text.data());
  const auto n = text.size();
  const auto words = reinterpret_cast<uintptr_t>(kBlockWords);
  if (p >= words && p - words < sizeof kBlockWords && n <= sizeof kBlockWords - (p - words)) {
    if (!wordsStored_) {
      // The whole word table, less its last byte, is copied once. Later views into it become
      // ranges at their distance from its start, without further copies.
      wordsOffset_ = appendExtra(std::string_view(kBlockWords, sizeof kBlockWords - 1)).offset;
      wordsStored_ = true;
    }
    return Range{wordsOffset_ + static_cast<uint32_t>(p - words), static_cast<uint32_t>(n)};
  }
  // A view of the store's own bytes (a value handed back to set()) is
  // already stored; appending it could move the bytes it points at.
  const auto extra = reinterpret_cast<uintptr_t>(extra_.data());
  // A view into extra_ must not be appended: growing extra_ may reallocate it and move the very
  // bytes the view points at.
  if (p >= extra && p - extra <= extra_.size() && n <= extra_.size() - (p - extra))
    return Range{sourceSize_ + static_cast<uint32_t>(p - extra), static_cast<uint32_t>(n)};
  const auto source = reinterpret_cast<uintptr_t>(source_.data());
  if (p >= source && p - source <= source_.size() && n <= source_.size() - (p - source))
    return Range{static_cast<uint32_t>(p - source), static_cast<uint32_t>(n)};
  return appendExtra(text);
}

size_t CBlockStore::append(std::string_view name, int32_t line, const Attribute* attributes, size_t count) {
  Entry entry;
  entry.name = store(name);
  entry.line = line;
  const size_t first = attributes_.size();
  entry.firstAttribute = checkedSize(first);
  // The list is sized before it is filled. store() grows only extra_, so the out pointer stays
  // valid. The pairs are kept in the order given, and value()'s binary search needs them sorted.
  attributes_.resize(first + 2 * count);
  Range* out = attributes_.data() + first;
  for (size_t i = 0; i < count; ++i) {
    out[2 * i] = store(attributes[i].name);
    out[2 * i + 1] = store(attributes[i].value);
  }
  blocks_.push_back(entry);
  return blocks_.size() - 1;
}

size_t CBlockStore::append(const CScriptBlock& block) {
  Entry entry;
  entry.name = store(block.name);
  entry.line = block.line;
  entry.firstAttribute = checkedSize(attributes_.size());
  // The pairs are stored in the block's own iteration order, which value() relies on to be sorted
  // by name.
  for (const auto& [key, value] : block.attributes) {
    attributes_.push_back(store(key));
    attributes_.push_back(store(value));
  }
  blocks_.push_back(entry);
  return blocks_.size() - 1;
}

std::string_view CBlockStore::value(size_t index, std::string_view key, bool* found) const {
  const Entry& e = blocks_[index];
  const Range* pairs = attributes_.data() + e.firstAttribute;
  // Blocks carry a handful of attributes: a binary search over the pairs.
  size_t low = 0, high = attributeCount(index);
  while (low < high) {
    const size_t mid = (low + high) / 2;
    const std::string_view name = view(pairs[2 * mid]);
    if (namesInOrder(name, key)) {
      low = mid + 1;
    } else if (namesInOrder(key, name)) {
      high = mid;
    } else {
      if (found) *found = true;
      return view(pairs[2 * mid + 1]);
    }
  }
  if (found) *found = false;
  return {};
}

void CBlockStore::copyTo(size_t index, CScriptBlock& out) const {
  const Entry& e = blocks_[index];
  out.name.assign(view(e.name));
  out.line = e.line;
  const Range* pairs = attributes_.data() + e.firstAttribute;
  out.attributes.assignSorted(attributeCount(index), [&](size_t i) {
    return std::pair<std::string_view, std::string_view>(view(pairs[2 * i]), view(pairs[2 * i + 1]));
  });
}

CScriptBlock CBlockStore::at(size_t index) const {
  // Only at() checks the index; block(), operator[], copyTo, value and equals index blocks_
  // directly.
  if (index >= blocks_.size()) throw std::out_of_range("block index out of range");
  return block(index);
}

CScriptBlock CBlockStore::block(size_t index) const {
  CScriptBlock out;
  copyTo(index, out);
  return out;
}

bool CBlockStore::equals(size_t index, const CScriptBlock& other) const {
  const Entry& e = blocks_[index];
  // Line, name and count are compared first, then the pairs in order against the other block's
  // iteration order.
  if (e.line != other.line || view(e.name) != other.name || attributeCount(index) != other.attributes.size())
    return false;
  const Range* pairs = attributes_.data() + e.firstAttribute;
  size_t i = 0;
  for (const auto& [key, value] : other.attributes) {
    if (view(pairs[2 * i]) != key || view(pairs[2 * i + 1]) != value) return false;
    ++i;
  }
  return true;
}

void CBlockStore::setCheckMark(size_t index, unsigned mark) const {
  if (index >= blocks_.size()) return;
  // On first need the mark vector is sized for all current blocks, 32 per word: 70 blocks give (70
  // + 31) / 32 = 3 words.
  if (index / 32 >= checked_.size()) checked_.resize((blocks_.size() + 31) / 32);
  // Index 37 lies in word 1 at shift 10. The mark is masked to two bits before it is shifted in.
  const unsigned shift = static_cast<unsigned>(index % 32 * 2);
  checked_[index / 32] = (checked_[index / 32] & ~(uint64_t{3} << shift)) | uint64_t{mark & 3} << shift;
}

void CBlockStore::set(size_t index, std::string_view key, std::string_view value) {
  // The block reads otherwise now: it is looked at again when it runs.
  if (index / 32 < checked_.size()) setCheckMark(index, 0);
  const Range valueRange = store(value);
  const size_t count = attributeCount(index);
  Range* pairs = attributes_.data() + blocks_[index].firstAttribute;
  size_t at = 0;
  while (at < count && namesInOrder(view(pairs[2 * at]), key)) ++at;
  if (at < count && view(pairs[2 * at]) == key) {
    // Only the value range changes; the old value's bytes stay where they were.
    pairs[2 * at + 1] = valueRange;
    return;
  }
  const Range keyRange = store(key);
  // A new name: the pair goes in its place, and every later list begins
  // one pair further on.
  checkedSize(attributes_.size() + 2);
  const auto position = attributes_.begin() + blocks_[index].firstAttribute + 2 * static_cast<std::ptrdiff_t>(at);
  attributes_.insert(position, {keyRange, valueRange});
  // Each later block's list now begins two ranges further on, one pair.
  for (size_t i = index + 1; i < blocks_.size(); ++i) blocks_[i].firstAttribute += 2;
}
