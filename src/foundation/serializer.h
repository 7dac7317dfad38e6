// Field-tagged binary serializer: the byte format of save files, of pack
// indexes and of the in-memory game-state snapshot.
//
// Objects take part by deriving from ISerializable. Every value is written
// under an int tag; a reader finds a field by its tag, and a field that the
// stream lacks keeps the value the reader preset, so a newer reader reads an
// older stream. Tag 0 records nothing: the value is read in sequence at the
// current position (container elements, fields always read in order).
//
// Stream layout of the current form (mode 0), all integers little-endian:
//   payload     the values back to back in writing order (byte: 1 byte, int
//               and float: 4 bytes, string: u32 length + bytes, container:
//               u32 count + elements, nested object: its fields)
//   u32 C       number of contexts, then per context: i32 start, u32 T,
//               T x (i32 tag, i32 position)
//   u32 N       payload length (offset of C)
// Every nested object and every extension value owns one context (its tag
// table); contexts are listed in closing order, the root (start 0) last.
//
// The legacy form (mode 1, read only) puts the root table (u32 T, T pairs) at
// the start and, in front of each nested value, i32 E (its length after E),
// u32 T and T pairs of tag and position relative to the byte after E.
//
// The untagged form (setUntagged) writes no tags and no contexts: values back
// to back, followed by a context list holding only an empty root. Readers with
// the flag set read in sequence and never look at tags.
//
// Rules a writer keeps, because the reader of mode 0 relies on them:
//   * a deserialize reads its nested values in the order serialize wrote them
//     (contexts carry no end, nested values are entered in stream order);
//   * no nested value starts where its parent starts: a serialize begins with
//     a plain value or a container count, never with a nested object, and
//     every object writes at least one byte (checked by an assert).
//
// Reading never fails loudly and never reads or allocates past the data: a
// damaged stream leaves values at their presets, strings empty and containers
// short. In mode 0 values are read from the payload only (never from the
// context list behind it); a trailer that points outside the data leaves the
// stream without contexts, so every tagged read is absent. Readers return true when the value was not read (tag absent or data
// damaged) and false when it was; most callers ignore the result.
#pragma once

#include <boost/any.hpp>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/binary_stream.h"
#include "foundation/memory.h"

class CSerializer;

// A record that writes itself as tagged fields. serialize must write at least
// one byte and must not begin with a nested value (see above).
class ISerializable {
 public:
  virtual ~ISerializable() = default;
  virtual void serialize(CSerializer& serializer) const = 0;
  virtual void deserialize(CSerializer& serializer) = 0;
};

// Writes and reads values of types the serializer does not know. The
// boost::any holds a non-const pointer to the value (T*) in both directions.
// True on failure: the value is of a type this extension does not handle
// (the serializer then asks the next one). The value gets a context of its
// own, so an extension writes its fields with their own tags.
class ISerializerExtension {
 public:
  virtual ~ISerializerExtension() = default;
  [[nodiscard]] virtual bool write(CSerializer& serializer, const boost::any& value) = 0;
  [[nodiscard]] virtual bool read(CSerializer& serializer, boost::any& value) = 0;
};

// One object's tag table: where each of its tagged fields lies in the stream.
struct CSerializerContext {
  // Stream position at which the context begins (mode 1: where it ends).
  int32_t start = 0;
  // (tag, position), ascending by tag, each tag once. A flat vector: objects
  // have few fields, and a save with a full backlog holds thousands of tables.
  std::vector<std::pair<int32_t, int32_t>> tags;

  // Writing: a tag recorded twice keeps the later position.
  void setTag(int32_t tag, int32_t position);
  // Reading: a table that lists a tag twice keeps the first entry. `pairs` is
  // taken in stream order.
  void adoptTable(std::vector<std::pair<int32_t, int32_t>> pairs);
  // True (and position set) when the table holds the tag.
  bool findTag(int32_t tag, int32_t& position) const;
};

namespace serializer_detail {

template <class T>
concept ByteValue = (std::is_integral_v<T> || std::is_enum_v<T>) && sizeof(T) == 1;

template <class T>
concept IntValue = (std::is_integral_v<T> || std::is_enum_v<T>) && sizeof(T) == 4;

template <class T>
struct IsPair : std::false_type {};
template <class A, class B>
struct IsPair<std::pair<A, B>> : std::true_type {};

template <class T>
struct IsOwningPointer : std::false_type {};
template <class T, class D>
struct IsOwningPointer<std::unique_ptr<T, D>> : std::true_type {};
template <class T>
struct IsOwningPointer<std::shared_ptr<T>> : std::true_type {};

template <class T>
concept OwningPointer = IsOwningPointer<T>::value && std::derived_from<typename T::element_type, ISerializable>;

template <class C>
concept Container = !std::same_as<C, std::string> && requires(C c) {
  typename C::value_type;
  c.begin();
  c.end();
  c.size();
  c.clear();
};

template <class C>
concept MapContainer = Container<C> && requires {
  typename C::key_type;
  typename C::mapped_type;
};

template <class C>
concept SequenceContainer = Container<C> && requires(C c, typename C::value_type v) { c.push_back(std::move(v)); };

// The element a reader builds before inserting it: map entries are read into
// a pair with a non-const key.
template <class C>
struct ElementOf {
  using type = typename C::value_type;
};
template <MapContainer C>
struct ElementOf<C> {
  using type = std::pair<typename C::key_type, typename C::mapped_type>;
};

// Least number of payload bytes one element takes; reader loops are bounded
// by the remaining bytes divided by it. Objects and extension values take at
// least one byte (writers never write empty objects).
template <class T>
constexpr size_t minEncodedSize() {
  using U = std::remove_cv_t<T>;
  if constexpr (ByteValue<U>) {
    return 1;
  } else if constexpr (IntValue<U> || std::same_as<U, float> || std::same_as<U, std::string> || Container<U>) {
    return 4;
  } else if constexpr (IsPair<U>::value) {
    return minEncodedSize<typename U::first_type>() + minEncodedSize<typename U::second_type>();
  } else {
    return 1;
  }
}

// A default element: value-initialised, or a new pointee for owning pointers.
template <class T>
T makeDefault() {
  if constexpr (IsPair<T>::value) {
    return T(makeDefault<typename T::first_type>(), makeDefault<typename T::second_type>());
  } else if constexpr (OwningPointer<T>) {
    using E = typename T::element_type;
    if constexpr (IsOwningPointer<T>::value && std::same_as<T, std::shared_ptr<E>>)
      return std::make_shared<E>();
    else
      return T(new E());
  } else {
    return T{};
  }
}

}  // namespace serializer_detail

class CSerializer {
 public:
  static constexpr int kModeCurrent = 0;
  static constexpr int kModeLegacy = 1;
  // Nested objects deeper than this are treated as damage, so a crafted stream
  // cannot exhaust the stack through self-nesting records.
  static constexpr int kMaxReadDepth = 256;
  // A reader consumes at most kReadBudgetFactor times the stream's size plus
  // kReadBudgetBase bytes (plus one unit per container element and eight per
  // nested value); past that every read fails as on damaged data. Well-formed streams are read about
  // once, but tag tables can point many fields at the same bytes.
  static constexpr size_t kReadBudgetFactor = 8;
  static constexpr size_t kReadBudgetBase = 16384;
  // Entering a nested value costs as much as its smallest legacy header.
  static constexpr size_t kNestedReadCost = 8;

  // A writer in mode 0 with one root context.
  CSerializer();
  // The same with the byte stream's minimum chunk size (expected stream size).
  explicit CSerializer(int32_t minimumChunk);
  CSerializer(const CSerializer&) = delete;
  CSerializer& operator=(const CSerializer&) = delete;

  // Extension registry (process-wide). Registering an extension whose dynamic
  // type is already registered replaces that entry in place, so every new
  // owner (one per interpreter) may register again without the list growing.
  static void registerSerializerExtension(std::shared_ptr<ISerializerExtension> extension);
  static const std::vector<std::shared_ptr<ISerializerExtension>>& getSerializerExtensions();
  // Empties the registry (test isolation).
  static void clearSerializerExtensions();

  void setUntagged(bool untagged) { untagged_ = untagged; }
  bool isUntagged() const { return untagged_; }
  int getMode() const { return mode_; }
  CBinaryStream& getStream() { return *stream_; }

  // Back to a fresh writer with an empty stream; mode and untagged flag stay.
  void reset();
  // Finishes writing (appends the context list and the payload length, once)
  // and returns the whole stream as one block; empty pointer for no bytes.
  std::shared_ptr<CMemory> toMemory();
  // Attaches bytes for reading in mode 0 (current) or 1 (legacy). Any other
  // mode reads nothing. Expects a fresh or just reset serializer.
  void beginRead(std::shared_ptr<CMemory> memory, int mode);
  void load(std::shared_ptr<CMemory> memory) { beginRead(std::move(memory), kModeCurrent); }

  // Tags and contexts, for codecs and extensions.
  // Records tag -> current position in the innermost context (tag 0: none);
  // nested pushes a new context starting here.
  void writeTag(int tag, bool nested);
  void closeContext();
  // Returns true when the tag is absent (or, for nested, when no context can
  // be entered); otherwise positions the stream on the value and, for nested,
  // enters its context.
  bool readTag(int tag, bool nested);
  // Leaves the innermost context (mode 1: continues after the nested value).
  // The root is never left.
  void closeReadContext();

  // Value codecs. Bytes: bool, char and 8-bit integers or enums (a bool reads
  // as false for 0, true otherwise). Ints: 32-bit integers and enums. Floats:
  // their 4 raw IEEE bytes.
  // Every reader is true on failure (the tag is absent or the data damaged)
  // and then leaves the value as it was. They are not [[nodiscard]]: a field
  // an older writer did not write keeps its default, which is what most
  // readers want, and damage is counted (getReadFailures).
  template <serializer_detail::ByteValue T>
  void writeByte(T value, int tag) {
    writeByteRaw(static_cast<uint8_t>(value), tag);
  }
  template <serializer_detail::ByteValue T>
  bool readByte(T& value, int tag) {
    uint8_t b = 0;
    if (readByteRaw(b, tag)) return true;
    if constexpr (std::same_as<T, bool>)
      value = b != 0;
    else if constexpr (std::is_enum_v<T>)
      value = static_cast<T>(static_cast<std::underlying_type_t<T>>(b));
    else
      value = static_cast<T>(b);
    return false;
  }

  template <serializer_detail::IntValue T>
  void writeInt(T value, int tag) {
    writeIntRaw(static_cast<uint32_t>(value), tag);
  }
  template <serializer_detail::IntValue T>
  bool readInt(T& value, int tag) {
    uint32_t v = 0;
    if (readIntRaw(v, tag)) return true;
    if constexpr (std::is_enum_v<T>)
      value = static_cast<T>(static_cast<std::underlying_type_t<T>>(v));
    else
      value = static_cast<T>(v);
    return false;
  }

  void writeFloat(float value, int tag);
  bool readFloat(float& value, int tag);

  // u32 byte length, then the bytes as they are (no terminator, no charset
  // conversion). A damaged length reads as the empty string.
  void writeString(const std::string& value, int tag);
  bool readString(std::string& value, int tag);

  // A nested object with a context of its own (untagged: just its fields).
  void writeObject(const ISerializable& object, int tag);
  bool readObject(ISerializable& object, int tag);

  // A value of a type only a registered extension knows, in a context of its
  // own. When no extension accepts it, the context stays empty.
  template <class T>
  void writeAny(const T& value, int tag) {
    writeAnyValue(boost::any(const_cast<T*>(&value)), tag);
  }
  template <class T>
  bool readAny(T& value, int tag) {
    boost::any holder(&value);
    return readAnyValue(holder, tag);
  }

  // Containers: u32 count, then every element in iteration order with tag 0.
  // Elements: bytes, ints, floats, strings, pairs (key then value, no bytes of
  // their own), ISerializable objects (each a nested object), owning pointers
  // to ISerializable (the pointee), containers (nested count and elements),
  // and anything else through the extensions (writeAny). So
  //   std::map<std::string, std::string>          attributes of a block
  //   std::deque<std::unique_ptr<Scope>>          owned nested objects
  //   std::map<int32_t, std::set<int32_t>>        key configuration
  //   std::unordered_map<std::string, std::pair<int32_t, int32_t>>
  //                                               version-1 pack index
  // all go through these two templates.
  template <serializer_detail::Container C>
  void writeContainer(const C& container, int tag) {
    if (!untagged_) writeTag(tag, false);
    writeContainerBody(container);
  }
  // Absent tag: the container is left as it was. Otherwise it is cleared
  // (owning pointers free their pointees) and refilled; maps and sets keep the
  // first of two equal keys. Reading stops at the first damaged element, which
  // is not inserted: a container never receives elements past the data.
  template <serializer_detail::Container C>
  bool readContainer(C& container, int tag) {
    return readContainer(container, tag, serializer_detail::makeDefault<typename serializer_detail::ElementOf<C>::type>);
  }
  // The same, with `makeElement()` giving each default element before it is
  // read (for element types that need constructor arguments).
  template <serializer_detail::Container C, class Make>
  bool readContainer(C& container, int tag, Make&& makeElement) {
    if (!untagged_ && readTag(tag, false)) return true;
    return readContainerBody(container, makeElement);
  }

  // Number of reads that met damaged data (short data, a bad length, a nested
  // value without a context) since the last beginRead or reset.
  uint32_t getReadFailures() const { return readFailures_; }

 private:
  void writeRaw32(uint32_t value);
  // Every read of the stream goes through here, charged to the read budget.
  bool readBytes(void* destination, size_t n);
  // Charges work that reads no bytes of its own (a container element, the
  // entry into a nested value); true when the budget does not cover it.
  bool spendReadBudget(size_t units = 1);
  bool readRaw32(uint32_t& value);
  void writeByteRaw(uint8_t value, int tag);
  bool readByteRaw(uint8_t& value, int tag);
  void writeIntRaw(uint32_t value, int tag);
  bool readIntRaw(uint32_t& value, int tag);
  void writeAnyValue(const boost::any& value, int tag);
  bool readAnyValue(boost::any& value, int tag);
  void beginReadCurrent();
  void beginReadLegacy();
  // Reads a tag table at the cursor (u32 count, then pairs), taking no more
  // pairs than fit before the position `end`. Relative positions are added to
  // `base` and clamped to the data.
  std::vector<std::pair<int32_t, int32_t>> readTable(size_t end, bool relative, int64_t base);

  template <class C>
  void writeContainerBody(const C& container) {
    writeRaw32(static_cast<uint32_t>(container.size()));
    for (const auto& element : container) writeElement(element);
  }

  template <class C, class Make>
  bool readContainerBody(C& container, Make& makeElement) {
    using E = typename serializer_detail::ElementOf<C>::type;
    container.clear();
    uint32_t count = 0;
    if (readRaw32(count)) {
      ++readFailures_;
      return true;
    }
    const size_t bound = stream_->remaining() / serializer_detail::minEncodedSize<E>();
    bool damaged = false;
    if (count > bound) {
      count = static_cast<uint32_t>(bound);
      damaged = true;
    }
    // Hash tables are sized once, a bucket for each element the remaining
    // bytes can hold, instead of growing while they fill.
    if constexpr (requires { typename C::hasher; container.reserve(size_t{}); }) container.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      if (spendReadBudget()) {
        ++readFailures_;
        return true;
      }
      E element = makeElement();
      const uint32_t failuresBefore = readFailures_;
      if (readElement(element) || readFailures_ != failuresBefore) {
        ++readFailures_;
        return true;
      }
      if constexpr (serializer_detail::MapContainer<C>)
        container.emplace(std::move(element.first), std::move(element.second));
      else if constexpr (serializer_detail::SequenceContainer<C>)
        container.push_back(std::move(element));
      else
        container.insert(std::move(element));
    }
    if (damaged) ++readFailures_;
    return damaged;
  }

  template <class T>
  void writeElement(const T& value) {
    using namespace serializer_detail;
    if constexpr (ByteValue<T>) {
      writeByte(value, 0);
    } else if constexpr (IntValue<T>) {
      writeInt(value, 0);
    } else if constexpr (std::same_as<T, float>) {
      writeFloat(value, 0);
    } else if constexpr (std::same_as<T, std::string>) {
      writeString(value, 0);
    } else if constexpr (IsPair<T>::value) {
      writeElement(value.first);
      writeElement(value.second);
    } else if constexpr (std::derived_from<T, ISerializable>) {
      writeObject(value, 0);
    } else if constexpr (OwningPointer<T>) {
      // A null pointer is written as a default object, so the count stays true.
      if (value)
        writeObject(*value, 0);
      else
        writeObject(typename T::element_type(), 0);
    } else if constexpr (Container<T>) {
      writeContainerBody(value);
    } else {
      static_assert(std::is_class_v<T>, "no byte form for this element type");
      writeAny(value, 0);
    }
  }

  // True when the element could not be read.
  template <class T>
  bool readElement(T& value) {
    using namespace serializer_detail;
    if constexpr (ByteValue<T>) {
      return readByte(value, 0);
    } else if constexpr (IntValue<T>) {
      return readInt(value, 0);
    } else if constexpr (std::same_as<T, float>) {
      return readFloat(value, 0);
    } else if constexpr (std::same_as<T, std::string>) {
      return readString(value, 0);
    } else if constexpr (IsPair<T>::value) {
      return readElement(value.first) || readElement(value.second);
    } else if constexpr (std::derived_from<T, ISerializable>) {
      return readObject(value, 0);
    } else if constexpr (OwningPointer<T>) {
      if (!value) value = makeDefault<T>();
      return readObject(*value, 0);
    } else if constexpr (Container<T>) {
      auto make = makeDefault<typename ElementOf<T>::type>;
      return readContainerBody(value, make);
    } else {
      static_assert(std::is_class_v<T>, "no byte form for this element type");
      return readAny(value, 0);
    }
  }

  int mode_ = kModeCurrent;
  std::shared_ptr<CBinaryStream> stream_;
  bool untagged_ = false;
  // Innermost context at the back; the root at the front.
  std::deque<CSerializerContext> openContexts_;
  // Writing: contexts in closing order. Reading mode 0: contexts not yet
  // entered, ascending by start.
  std::deque<CSerializerContext> closedContexts_;
  uint32_t readFailures_ = 0;
  int readDepth_ = 0;
  size_t readBudget_ = static_cast<size_t>(-1);
};
