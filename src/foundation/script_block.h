// One parsed unit of a scenario: a tag with its attributes, a text line
// ("print"), a click marker ("@") or an internal jump ("\vgoto"). Every loaded
// file keeps its blocks resident and the interpreter copies them on dispatch,
// so the attribute map is a flat sorted vector rather than a node-based map.
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "foundation/serializer.h"
#include "foundation/text_helpers.h"

// The order of attribute names: plain byte comparison. Most names differ in
// their first byte, which is compared without a call.
inline bool namesInOrder(std::string_view a, std::string_view b) {
  if (!a.empty() && !b.empty() && a[0] != b[0]) return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  return a < b;
}

// Attribute names and values of a block: byte strings ordered by plain byte
// comparison of the names, each name at most once. Iteration, equality and
// ordering are those of an ordered map of strings.
//
// Most blocks carry one attribute (a text line's "data", a jump's target) or
// none, and a scenario holds tens of thousands of blocks: one pair is kept
// inside the map itself, so such blocks are made and copied without a heap
// allocation. More pairs live in one array on the heap.
class CAttributeMap {
 public:
  using key_type = std::string;
  using mapped_type = std::string;
  using value_type = std::pair<std::string, std::string>;
  using const_iterator = const value_type*;
  using iterator = const_iterator;

  CAttributeMap() = default;
  CAttributeMap(std::initializer_list<value_type> pairs);
  CAttributeMap(const CAttributeMap& other);
  CAttributeMap(CAttributeMap&& other) noexcept;
  CAttributeMap& operator=(const CAttributeMap& other);
  CAttributeMap& operator=(CAttributeMap&& other) noexcept;
  ~CAttributeMap();

  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear();
  void reserve(size_t n);

  const_iterator find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != end(); }
  size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }

  // The value under `key`, or the empty text when absent (the way tag
  // handlers read attributes).
  const std::string& get(std::string_view key) const;
  // Inserts an empty value when absent, like the subscript of a map.
  std::string& operator[](std::string_view key);
  // Stores `value` under `key`, replacing an earlier value.
  void set(std::string key, std::string value);
  // Inserts only when absent, like the emplace of a map.
  std::pair<const_iterator, bool> emplace(std::string key, std::string value);
  bool erase(std::string_view key);
  // Calls update(name, value) for every pair in name order; the values may
  // be rewritten in place, the names never.
  template <typename Update>
  void updateValues(Update&& update) {
    value_type* pairs = data();
    for (uint32_t i = 0; i < size_; ++i) update(static_cast<const std::string&>(pairs[i].first), pairs[i].second);
  }

  // Replaces the pairs with `count` pairs, the i-th being pair(i) (a pair
  // of string views, names in increasing byte order). The strings this map
  // already holds are reused, so refilling one map again and again does not
  // allocate once it has grown.
  template <typename Pair>
  void assignSorted(size_t count, Pair&& pair) {
    while (size_ > count) data()[--size_].~value_type();
    if (count > capacity()) reallocate(count, std::string::npos);
    value_type* pairs = data();
    for (size_t i = 0; i < count; ++i) {
      const auto [key, value] = pair(i);
      if (i < size_) {
        pairs[i].first.assign(key);
        pairs[i].second.assign(value);
      } else {
        new (pairs + i) value_type(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple(value));
        ++size_;
      }
    }
  }

  friend bool operator==(const CAttributeMap& a, const CAttributeMap& b) {
    return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
  }
  friend auto operator<=>(const CAttributeMap& a, const CAttributeMap& b) {
    return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  bool isInline() const { return heap_ == nullptr; }
  value_type* inlinePair() { return std::launder(reinterpret_cast<value_type*>(inline_)); }
  const value_type* inlinePair() const { return std::launder(reinterpret_cast<const value_type*>(inline_)); }
  value_type* data() { return isInline() ? inlinePair() : heap_; }
  const value_type* data() const { return isInline() ? inlinePair() : heap_; }
  size_t capacity() const { return isInline() ? 1 : capacity_; }
  size_t lowerBound(std::string_view key) const;
  // Moves the pairs into a heap array of `capacity` pairs, leaving a gap of
  // one pair at `gap` when it is not npos.
  void reallocate(size_t capacity, size_t gap);
  value_type* insertAt(size_t position, std::string&& key, std::string&& value);
  void release();
  void takeFrom(CAttributeMap& other) noexcept;

  value_type* heap_ = nullptr;  // null: the pairs (at most one) are inline
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;  // of the heap array
  alignas(value_type) unsigned char inline_[sizeof(value_type)];
};

class CScriptBlock : public ISerializable {
 public:
  CScriptBlock() = default;
  explicit CScriptBlock(std::string name) : name(std::move(name)) {}
  CScriptBlock(std::string name, int32_t line) : name(std::move(name)), line(line) {}
  CScriptBlock(std::string name, std::string attributeName, std::string value, int32_t line = 0);
  ~CScriptBlock() override = default;
  CScriptBlock(const CScriptBlock&) = default;
  CScriptBlock(CScriptBlock&&) noexcept = default;
  CScriptBlock& operator=(const CScriptBlock&) = default;
  CScriptBlock& operator=(CScriptBlock&&) noexcept = default;

  void clear();

  // Same line, same name and byte-equal attributes. Save data compares a
  // stored call-stack position with the loaded script through this, so the
  // line takes part: a tag moved to another line is another tag.
  bool equals(const CScriptBlock& other) const;
  bool operator==(const CScriptBlock& other) const { return equals(other); }

  // Log form: file(line): [name key="value" ...] suffix. Values are not
  // escaped; callers pass the result as a "%s" argument, never as a format.
  std::string toString(const std::string& fileName, const std::string& suffix) const;

  // Comma form handed to scripts: name,key,value,key,value... A comma or an
  // ASCII backslash in the name, a key or a value is preceded by a
  // backslash, so that splitting at unescaped commas with "\" as escape gives
  // the pieces back (the [tag] tag relies on this). Multibyte characters of
  // the charset are copied whole: a trail byte 0x5C is never doubled.
  std::string toCommaString(int charsetKind = kCharsetShiftJis) const;

  // Field 2 line, 3 name, 4 attributes (count, then key and value strings in
  // key order). Reading also understands the old text form: legacy field 1
  // present and 0 means the name holds the text of a "print" block.
  void serialize(CSerializer& serializer) const override;
  void deserialize(CSerializer& serializer) override;

  std::string name;
  CAttributeMap attributes;
  int32_t line = 0;
  // The script file the block stood in, where the engine keeps it: a
  // handler tag that runs long after its tag (an event, a link) names it
  // in its log lines. Not saved and not compared; empty when not known.
  std::string sourceFile;
};

// The names the engine itself writes into blocks, all in one array: a block
// store recognises them by address and keeps one copy of them per file
// instead of one per block.
inline constexpr char kBlockWords[] = "print" "data" "\vgoto" "\vindex" "script";
inline constexpr std::string_view kPrintBlockName(kBlockWords, 5);
inline constexpr std::string_view kDataAttribute(kBlockWords + 5, 4);
// Internal names made by the preprocessor; they begin with the byte 0x0B so
// that no author can write them.
inline constexpr std::string_view kGotoBlockName(kBlockWords + 9, 5);
inline constexpr std::string_view kIndexAttribute(kBlockWords + 14, 6);
inline constexpr std::string_view kScriptAttribute(kBlockWords + 20, 6);
