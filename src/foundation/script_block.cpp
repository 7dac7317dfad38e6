/*
 * Stores a block's attributes as pairs sorted by namesInOrder, and writes blocks out in log form,
 * comma form and tagged serialized form. While heap_ is null the map is inline: at most one pair,
 * constructed in the inline_ bytes. reallocate, insertAt and takeFrom move pairs between the
 * inline slot and one heap array, and keep the names sorted and unique. The lookups, set, emplace
 * and erase all start from lowerBound. deserialize also turns the old text form into a "print"
 * block holding a "data" attribute.
 */
#include "foundation/script_block.h"

#include <algorithm>
#include <memory>

CAttributeMap::CAttributeMap(std::initializer_list<value_type> pairs) {
  for (const auto& p : pairs) set(p.first, p.second);
}

CAttributeMap::CAttributeMap(const CAttributeMap& other) {
  // Inline capacity is 1, so only a source with two or more pairs needs a heap array, sized to
  // exactly its count.
  if (other.size_ > 1) reallocate(other.size_, std::string::npos);
  value_type* pairs = data();
  for (const value_type& p : other) {
    new (pairs + size_) value_type(p);
    ++size_;
  }
}

CAttributeMap::CAttributeMap(CAttributeMap&& other) noexcept { takeFrom(other); }

// Requires this map to be empty and inline. A heap array is taken by pointer, but an inline pair
// lives inside the other object and must be moved. Either way the other map ends empty and inline;
// an empty inline source changes nothing.
void CAttributeMap::takeFrom(CAttributeMap& other) noexcept {
  // This map is empty and inline here.
  if (!other.isInline()) {
    heap_ = other.heap_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.heap_ = nullptr;
    other.size_ = 0;
    other.capacity_ = 0;
  } else if (other.size_ == 1) {
    new (inlinePair()) value_type(std::move(*other.inlinePair()));
    size_ = 1;
    other.clear();
  }
}

CAttributeMap& CAttributeMap::operator=(const CAttributeMap& other) {
  if (this == &other) return *this;
  clear();
  // A single pair reuses the inline slot, and a heap array that is already big enough is kept.
  if (other.size_ > capacity()) reallocate(other.size_, std::string::npos);
  value_type* pairs = data();
  for (const value_type& p : other) {
    new (pairs + size_) value_type(p);
    ++size_;
  }
  return *this;
}

CAttributeMap& CAttributeMap::operator=(CAttributeMap&& other) noexcept {
  if (this == &other) return *this;
  // release runs first because takeFrom expects an empty, inline map.
  release();
  takeFrom(other);
  return *this;
}

CAttributeMap::~CAttributeMap() { release(); }

void CAttributeMap::release() {
  clear();
  // Freeing the array and nulling heap_ returns the map to inline mode with capacity 1.
  if (!isInline()) {
    std::allocator<value_type>().deallocate(heap_, capacity_);
    heap_ = nullptr;
    capacity_ = 0;
  }
}

void CAttributeMap::clear() {
  value_type* pairs = data();
  for (uint32_t i = 0; i < size_; ++i) pairs[i].~value_type();
  size_ = 0;
}

void CAttributeMap::reserve(size_t n) {
  if (n > capacity()) reallocate(n, std::string::npos);
}

void CAttributeMap::reallocate(size_t capacity, size_t gap) {
  value_type* fresh = std::allocator<value_type>().allocate(capacity);
  value_type* old = data();
  // Example: with size 3 and gap 1, old pairs 0, 1 and 2 land in slots 0, 2 and 3. Slot 1 is left
  // unconstructed for insertAt to build.
  for (size_t i = 0, to = 0; i < size_; ++i, ++to) {
    if (to == gap) ++to;
    new (fresh + to) value_type(std::move(old[i]));
    old[i].~value_type();
  }
  // Only a heap array is freed; the inline bytes belong to the object itself.
  if (!isInline()) std::allocator<value_type>().deallocate(heap_, capacity_);
  heap_ = fresh;
  capacity_ = static_cast<uint32_t>(capacity);
}

CAttributeMap::value_type* CAttributeMap::insertAt(size_t position, std::string&& key, std::string&& value) {
  // A full map doubles, with at least 4 slots: one inline pair grows to 4, a heap array of 4 grows
  // to 8.
  if (size_ == capacity()) {
    // The gap is left where the pair goes, so nothing moves twice.
    reallocate(std::max<size_t>(4, size_t{2} * size_), position);
    value_type* at = heap_ + position;
    new (at) value_type(std::move(key), std::move(value));
    ++size_;
    return at;
  }
  value_type* pairs = data();
  if (position == size_) {
    new (pairs + size_) value_type(std::move(key), std::move(value));
  } else {
    // The last pair is move-constructed into the raw slot past the end and the rest shift right.
    // The pair at position is then assigned, not constructed, since it still holds a moved-from
    // object.
    new (pairs + size_) value_type(std::move(pairs[size_ - 1]));
    std::move_backward(pairs + position, pairs + size_ - 1, pairs + size_);
    pairs[position].first = std::move(key);
    pairs[position].second = std::move(value);
  }
  ++size_;
  return pairs + position;
}

// Returns the index of the first name not ordered before key, or size_ when every name is.
size_t CAttributeMap::lowerBound(std::string_view key) const {
  // A handler asks for many names a tag mostly lacks: the first byte
  // settles nearly every step without a call to compare the rest.
  const value_type* pairs = data();
  return static_cast<size_t>(
      std::lower_bound(pairs, pairs + size_, key,
                       [](const value_type& p, std::string_view k) { return namesInOrder(p.first, k); }) -
      pairs);
}

CAttributeMap::const_iterator CAttributeMap::find(std::string_view key) const {
  const size_t i = lowerBound(key);
  return (i < size_ && std::string_view(data()[i].first) == key) ? data() + i : end();
}

const std::string& CAttributeMap::get(std::string_view key) const {
  // A static empty string keeps the returned reference valid when the key is absent.
  static const std::string kEmpty;
  auto it = find(key);
  return it == end() ? kEmpty : it->second;
}

std::string& CAttributeMap::operator[](std::string_view key) {
  const size_t i = lowerBound(key);
  if (i < size_ && data()[i].first == key) return data()[i].second;
  return insertAt(i, std::string(key), std::string())->second;
}

void CAttributeMap::set(std::string key, std::string value) {
  // Names arriving in order (the parser sorts them first) are appended.
  if (size_ == 0 || namesInOrder(data()[size_ - 1].first, key)) {
    insertAt(size_, std::move(key), std::move(value));
    return;
  }
  const size_t i = lowerBound(key);
  if (i < size_ && data()[i].first == key)
    data()[i].second = std::move(value);
  else
    insertAt(i, std::move(key), std::move(value));
}

std::pair<CAttributeMap::const_iterator, bool> CAttributeMap::emplace(std::string key, std::string value) {
  const size_t i = lowerBound(key);
  if (i < size_ && data()[i].first == key) return {data() + i, false};
  return {insertAt(i, std::move(key), std::move(value)), true};
}

bool CAttributeMap::erase(std::string_view key) {
  const size_t i = lowerBound(key);
  if (i >= size_ || data()[i].first != key) return false;
  value_type* pairs = data();
  // Later pairs shift left by move assignment; the moved-from last slot is then destroyed.
  std::move(pairs + i + 1, pairs + size_, pairs + i);
  pairs[size_ - 1].~value_type();
  --size_;
  return true;
}

CScriptBlock::CScriptBlock(std::string name, std::string attributeName, std::string value, int32_t line)
    : name(std::move(name)), line(line) {
  attributes.set(std::move(attributeName), std::move(value));
}

void CScriptBlock::clear() {
  name.clear();
  attributes.clear();
  line = 0;
  sourceFile.clear();
}

bool CScriptBlock::equals(const CScriptBlock& other) const {
  return line == other.line && name == other.name && attributes == other.attributes;
}

std::string CScriptBlock::toString(const std::string& fileName, const std::string& suffix) const {
  std::string out;
  out.reserve(fileName.size() + name.size() + suffix.size() + 24);
  out += fileName;
  out += '(';
  out += std::to_string(line);
  out += "): [";
  out += name;
  for (const auto& [key, value] : attributes) {
    out += ' ';
    out += key;
    out += "=\"";
    out += value;
    out += '"';
  }
  out += "] ";
  out += suffix;
  return out;
}

namespace {

// Copies the text in runs and escapes only single-byte commas and backslashes. A byte that
// leadExtraBytes marks as a lead byte skips its trail bytes, so "a,b" becomes "a\,b" but a 0x5C
// trail byte is copied as it is.
void appendCommaEscaped(std::string& out, const std::string& text, int charsetKind) {
  const char* p = text.data();
  const char* end = p + text.size();
  const char* run = p;
  while (p < end) {
    auto c = static_cast<unsigned char>(*p);
    int extra = leadExtraBytes(c, charsetKind);
    if (extra > 0) {
      // The clamp stops a character cut short at the end of the text from stepping past end.
      p += 1 + std::min<ptrdiff_t>(extra, end - p - 1);
      continue;
    }
    if (c == ',' || c == '\\') {
      out.append(run, p);
      out += '\\';
      run = p;  // the byte itself goes out with the next run
    }
    ++p;
  }
  out.append(run, end);
}

}  // namespace

std::string CScriptBlock::toCommaString(int charsetKind) const {
  std::string out;
  appendCommaEscaped(out, name, charsetKind);
  for (const auto& [key, value] : attributes) {
    out += ',';
    appendCommaEscaped(out, key, charsetKind);
    out += ',';
    appendCommaEscaped(out, value, charsetKind);
  }
  return out;
}

void CScriptBlock::serialize(CSerializer& serializer) const {
  serializer.writeInt(line, 2);
  serializer.writeString(name, 3);
  serializer.writeContainer(attributes, 4);
}

void CScriptBlock::deserialize(CSerializer& serializer) {
  serializer.readInt(line, 2);
  serializer.readString(name, 3);
  serializer.readContainer(attributes, 4);
  // Untagged streams have no legacy field 1. When the field is absent, kind stays -1, so only an
  // explicit 0 moves the name into "data" and renames the block "print".
  if (serializer.isUntagged()) return;
  int32_t kind = -1;
  serializer.readInt(kind, 1);
  if (kind == 0) {
    attributes.set("data", std::move(name));
    name = "print";
  }
}
