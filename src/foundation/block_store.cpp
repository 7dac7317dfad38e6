#include "foundation/block_store.h"

#include <limits>
#include <stdexcept>

namespace {

// Plain byte order of names, as the attribute maps keep them.
int compareBytes(std::string_view a, std::string_view b) { return a.compare(b); }

}  // namespace

void CBlockStore::clear() {
  bytes_.clear();
  blocks_.clear();
  attributes_.clear();
  recent_ = {};
  endSource();
}

uint32_t CBlockStore::checkedSize(size_t n) {
  // Ranges are 32-bit: a file of 4 GB could never have been loaded by the
  // engine anyway, and failing loudly beats wrapping an offset.
  if (n > std::numeric_limits<uint32_t>::max()) throw std::length_error("scenario file too large");
  return static_cast<uint32_t>(n);
}

void CBlockStore::addSource(std::string_view text) {
  checkedSize(bytes_.size() + text.size());
  sourceOffset_ = static_cast<uint32_t>(bytes_.size());
  // Room for what the reader joins or makes (a small part of a scenario),
  // so that the text is not moved again; pages never written cost nothing.
  bytes_.reserve(bytes_.size() + text.size() + text.size() / 4 + 64);
  bytes_.append(text);
  sourceBegin_ = text.data();
  sourceEnd_ = text.data() + text.size();
}

void CBlockStore::endSource() {
  sourceBegin_ = nullptr;
  sourceEnd_ = nullptr;
  sourceOffset_ = 0;
}

void CBlockStore::reserveMore(size_t blocks, size_t attributes) {
  blocks_.reserve(blocks_.size() + blocks);
  attributes_.reserve(attributes_.size() + 2 * attributes);
}

CBlockStore::Range CBlockStore::appendBytes(std::string_view text) {
  Range r;
  r.offset = checkedSize(bytes_.size());
  r.length = checkedSize(text.size());
  checkedSize(bytes_.size() + text.size());
  bytes_.append(text);
  return r;
}

CBlockStore::Range CBlockStore::store(std::string_view text) {
  if (text.empty()) return Range{};
  const char* p = text.data();
  if (sourceBegin_ != nullptr && p >= sourceBegin_ && p + text.size() <= sourceEnd_) {
    return Range{sourceOffset_ + static_cast<uint32_t>(p - sourceBegin_), static_cast<uint32_t>(text.size())};
  }
  // A view of the store's own bytes (a value handed back to set()) is
  // already stored; appending it could move the bytes it points at.
  if (!bytes_.empty() && p >= bytes_.data() && p + text.size() <= bytes_.data() + bytes_.size()) {
    return Range{static_cast<uint32_t>(p - bytes_.data()), static_cast<uint32_t>(text.size())};
  }
  // Short texts that the reader makes rather than reads ("print", "data",
  // a jump's index) recur on many blocks: the last few are shared.
  if (text.size() <= 8) {
    for (const Range& r : recent_) {
      if (r.length == text.size() && view(r) == text) return r;
    }
    const Range r = appendBytes(text);
    recent_[recentNext_++ % recent_.size()] = r;
    return r;
  }
  return appendBytes(text);
}

size_t CBlockStore::append(std::string_view name, int32_t line, const Attribute* attributes, size_t count) {
  Entry entry;
  entry.name = store(name);
  entry.line = line;
  entry.firstAttribute = checkedSize(attributes_.size());
  entry.attributeCount = checkedSize(count);
  for (size_t i = 0; i < count; ++i) {
    attributes_.push_back(store(attributes[i].name));
    attributes_.push_back(store(attributes[i].value));
  }
  blocks_.push_back(entry);
  return blocks_.size() - 1;
}

size_t CBlockStore::append(const CScriptBlock& block) {
  Entry entry;
  entry.name = store(block.name);
  entry.line = block.line;
  entry.firstAttribute = checkedSize(attributes_.size());
  entry.attributeCount = checkedSize(block.attributes.size());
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
  size_t low = 0, high = e.attributeCount;
  while (low < high) {
    const size_t mid = (low + high) / 2;
    const int c = compareBytes(view(pairs[2 * mid]), key);
    if (c == 0) {
      if (found) *found = true;
      return view(pairs[2 * mid + 1]);
    }
    if (c < 0)
      low = mid + 1;
    else
      high = mid;
  }
  if (found) *found = false;
  return {};
}

void CBlockStore::copyTo(size_t index, CScriptBlock& out) const {
  const Entry& e = blocks_[index];
  out.name.assign(view(e.name));
  out.line = e.line;
  const Range* pairs = attributes_.data() + e.firstAttribute;
  out.attributes.assignSorted(e.attributeCount, [&](size_t i) {
    return std::pair<std::string_view, std::string_view>(view(pairs[2 * i]), view(pairs[2 * i + 1]));
  });
}

CScriptBlock CBlockStore::at(size_t index) const {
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
  if (e.line != other.line || view(e.name) != other.name || e.attributeCount != other.attributes.size()) return false;
  const Range* pairs = attributes_.data() + e.firstAttribute;
  size_t i = 0;
  for (const auto& [key, value] : other.attributes) {
    if (view(pairs[2 * i]) != key || view(pairs[2 * i + 1]) != value) return false;
    ++i;
  }
  return true;
}

void CBlockStore::set(size_t index, std::string_view key, std::string_view value) {
  Entry& e = blocks_[index];
  const Range valueRange = store(value);
  Range* pairs = attributes_.data() + e.firstAttribute;
  size_t at = 0;
  while (at < e.attributeCount && compareBytes(view(pairs[2 * at]), key) < 0) ++at;
  if (at < e.attributeCount && view(pairs[2 * at]) == key) {
    pairs[2 * at + 1] = valueRange;
    return;
  }
  const Range keyRange = store(key);
  // A new name: the block's list is copied to the end with the pair in
  // place (or grown there when it already is the last list).
  const bool last = e.firstAttribute + 2 * size_t{e.attributeCount} == attributes_.size();
  if (!last) {
    const size_t first = attributes_.size();
    const size_t n = 2 * size_t{e.attributeCount};
    attributes_.reserve(first + n + 2);
    for (size_t i = 0; i < n; ++i) attributes_.push_back(attributes_[e.firstAttribute + i]);
    e.firstAttribute = checkedSize(first);
  }
  const auto position = attributes_.begin() + e.firstAttribute + 2 * static_cast<std::ptrdiff_t>(at);
  attributes_.insert(position, {keyRange, valueRange});
  ++e.attributeCount;
}
