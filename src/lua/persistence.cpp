#include "lua/persistence.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <new>
#include <memory>
#include <string>
#include <vector>

#include "lauxlib.h"

namespace {

enum : int32_t {
  kTypeBoolean = 1,
  kTypeNumber = 3,
  kTypeString = 4,
  kTypeTable = 5,
  kTypePermanent = 101,
};

// Stack slots shared by both directions: the permanents table, then the
// anchor table (strings and tables met, under consecutive numbers). Every
// object met is anchored there, so the collector may run at any time while
// a stream is written or read.
constexpr int kPermanents = 1;
constexpr int kReferences = 2;

// Every level uses at most this many stack slots before it recurses.
constexpr int kSlotsPerLevel = 8;

// Raises an error whose value is the message alone: luaL_error would put
// the calling script's position in front.
[[noreturn]] void raise(lua_State* L, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  lua_pushvfstring(L, format, arguments);
  va_end(arguments);
  lua_error(L);
  __builtin_unreachable();
}

// ---------------------------------------------------------------- writing

struct ValueKey {
  uint64_t bits;
  int32_t type;
  bool operator==(const ValueKey&) const = default;
};

// Value -> reference number, open addressing with linear probing: a
// stream of a large table meets hundreds of thousands of values, and a
// node-based map spends most of its time on cache misses.
class ReferenceMap {
 public:
  // 16 bytes. A slot belongs to the current stream when its stamp carries
  // the map's generation, so handing the slots to the next stream empties
  // them without touching them.
  struct Slot {
    uint64_t bits = 0;
    uint32_t stamp = 0;  // generation << 4 | value type
    int32_t reference = 0;
  };
  struct Storage {
    std::vector<Slot> slots;
    uint32_t generation = 0;
  };

  // The number of the key, or 0 after adding it under `reference`. One
  // probe for both. Throws std::bad_alloc.
  int32_t findOrAdd(const ValueKey& key, int32_t reference) {
    if ((count + 1) * 4 > storage.slots.size() * 3) grow();
    const uint32_t stamp = storage.generation << 4 | static_cast<uint32_t>(key.type);
    for (size_t i = hash(key) & mask();; i = (i + 1) & mask()) {
      Slot& slot = storage.slots[i];
      if ((slot.stamp >> 4) != storage.generation) {
        slot = Slot{key.bits, stamp, reference};
        ++count;
        return 0;
      }
      if (slot.bits == key.bits && slot.stamp == stamp) return slot.reference;
    }
  }

  // Takes over the slots of an earlier stream: touching fresh memory (page
  // faults) for every large stream costs more than the stream itself.
  void adopt(Storage&& earlier) {
    storage = std::move(earlier);
    count = 0;
    if (++storage.generation >= (1u << 28)) {
      std::fill(storage.slots.begin(), storage.slots.end(), Slot{});
      storage.generation = 1;
    }
  }
  // The slots for the next stream; none when they are more than is worth
  // keeping.
  Storage release() {
    Storage out;
    if (storage.slots.size() <= kKeptSlots) out = std::move(storage);
    return out;
  }

 private:
  static constexpr size_t kKeptSlots = size_t(1) << 20;  // 16 MB

  static size_t hash(const ValueKey& k) {
    // Every bit of the key reaches the low bits (numbers differ mostly in
    // their top bits, addresses not at all in their lowest).
    uint64_t h = k.bits ^ (uint64_t(k.type) << 56);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return static_cast<size_t>(h);
  }
  size_t mask() const { return storage.slots.size() - 1; }
  void grow() {
    // Fresh slots are stamped generation 0, which no stream uses.
    std::vector<Slot> old(std::max<size_t>(64, storage.slots.size() * 2));
    old.swap(storage.slots);
    for (const Slot& slot : old) {
      if ((slot.stamp >> 4) != storage.generation) continue;
      size_t i = hash(ValueKey{slot.bits, static_cast<int32_t>(slot.stamp & 15)}) & mask();
      while ((storage.slots[i].stamp >> 4) == storage.generation) i = (i + 1) & mask();
      storage.slots[i] = slot;
    }
  }
  Storage storage;
  size_t count = 0;
};

// What one persist leaves for the next on this thread. A persist inside a
// __persist hook finds it taken and allocates its own.
struct Spare {
  ReferenceMap::Storage slots;
  std::unique_ptr<unsigned char[]> buffer;
  size_t capacity = 0;
  // How many objects the last stream anchored: the size to give the next
  // one's anchor table up front (grown a few entries at a time, the table
  // of a large stream is rebuilt again and again).
  int32_t lastAnchors = 0;
};
thread_local Spare spare;
constexpr size_t kKeptBufferBytes = size_t(64) << 20;

struct Writer {
  explicit Writer(lua_State* state) : L(state) {
    references.adopt(std::move(spare.slots));
    buffer = std::move(spare.buffer);
    capacity = buffer ? spare.capacity : 0;
  }
  ~Writer() {
    spare.slots = references.release();
    spare.lastAnchors = anchors;
    if (capacity <= kKeptBufferBytes) {
      spare.buffer = std::move(buffer);
      spare.capacity = capacity;
    }
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  lua_State* L;
  int32_t counter = 0;
  int32_t anchors = 0;  // objects held in the anchor table
  ReferenceMap references;
  // Whether a value may be named in the permanents table: false while that
  // table is empty and has no metatable, which spares a look-up per value.
  // Only Lua code can fill it, and a __persist function is the only Lua
  // code that runs while writing when there is no metatable.
  bool permanentsMayName = true;

  // The number already given to the key, or 0 after giving it `reference`.
  int32_t findOrAdd(const ValueKey& key, int32_t reference) {
    int32_t found = 0;
    bool failed = false;
    try {
      found = references.findOrAdd(key, reference);
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    if (failed) raise(L, "not enough memory");
    return found;
  }

  // The stream grows geometrically: a large stream is not copied once per
  // write, and the small writes stay inline.
  std::unique_ptr<unsigned char[]> buffer;
  size_t size = 0;
  size_t capacity = 0;

  unsigned char* reserve(size_t count) {
    if (capacity - size >= count) return buffer.get() + size;
    return grow(count);
  }
  unsigned char* grow(size_t count) {
    size_t wanted = std::max<size_t>({capacity * 2, size + count, 256});
    unsigned char* bigger = new (std::nothrow) unsigned char[wanted];
    if (!bigger) raise(L, "not enough memory");
    if (size) std::memcpy(bigger, buffer.get(), size);
    buffer.reset(bigger);
    capacity = wanted;
    return buffer.get() + size;
  }
  void bytes(const void* data, size_t count) {
    if (count == 0) return;
    std::memcpy(reserve(count), data, count);
    size += count;
  }
  void int32(int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    bytes(b, 4);
  }
  void number(double value) {
    uint64_t v;
    std::memcpy(&v, &value, 8);
    unsigned char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    bytes(b, 8);
  }
};

void writeValue(Writer& w, int level);

void checkWriteDepth(Writer& w, int level) {
  if (level >= kPersistMaxDepth) raise(w.L, "persist: nesting deeper than %d levels", kPersistMaxDepth);
}

// The "__persist" decision for the table on top of the stack. Returns
// true when a rebuilding function was written in place of the contents.
bool writeTableHook(Writer& w, int level) {
  lua_State* L = w.L;
  if (!lua_getmetatable(L, -1)) {
    w.int32(0);
    return false;
  }
  lua_pushliteral(L, "__persist");
  lua_rawget(L, -2);
  lua_remove(L, -2);
  switch (lua_type(L, -1)) {
    case LUA_TNIL:
      lua_pop(L, 1);
      w.int32(0);
      return false;
    case LUA_TBOOLEAN:
      if (!lua_toboolean(L, -1)) raise(L, "Metatable forbade persistence");
      lua_pop(L, 1);
      w.int32(0);
      return false;
    case LUA_TFUNCTION:
      lua_pushvalue(L, -2);
      lua_call(L, 1, 1);
      w.permanentsMayName = true;
      if (lua_type(L, -1) != LUA_TFUNCTION) raise(L, "__persist function did not return a function");
      w.int32(1);
      // Only a function named in the permanents table can be written.
      writeValue(w, level + 1);
      return true;
    default:
      raise(L, "__persist not nil, boolean, or function");
  }
}

void writeTable(Writer& w, int level) {
  lua_State* L = w.L;
  checkWriteDepth(w, level);
  if (writeTableHook(w, level)) return;
  if (!lua_getmetatable(L, -1)) lua_pushnil(L);
  writeValue(w, level + 1);
  int table = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, table)) {
    lua_pushvalue(L, -2);
    writeValue(w, level + 1);  // the key
    writeValue(w, level + 1);  // the value
  }
  w.int32(0);
  w.int32(0);
}

// Writes the value on top of the stack and pops it.
void writeValue(Writer& w, int level) {
  lua_State* L = w.L;
  luaL_checkstack(L, kSlotsPerLevel, "persist: out of stack space");
  int type = lua_type(L, -1);
  if (type == LUA_TNIL) {
    w.int32(0);
    w.int32(0);
    lua_pop(L, 1);
    return;
  }
  // Values are looked up by Lua's raw equality: one key per table, string,
  // number (0 and -0 are one) or boolean. A NaN equals nothing: it is
  // written anew each time it is met, and still takes a number so that
  // readers count the same.
  ValueKey key{0, type};
  bool keyed = true;
  switch (type) {
    case LUA_TNUMBER: {
      double n = lua_tonumber(L, -1);
      if (n == 0) n = 0;
      keyed = !std::isnan(n);
      std::memcpy(&key.bits, &n, 8);
      break;
    }
    case LUA_TBOOLEAN:
      key.bits = lua_toboolean(L, -1) ? 1 : 0;
      break;
    case LUA_TSTRING:
      // Strings are interned: one address per text while it lives.
      key.bits = reinterpret_cast<uintptr_t>(lua_tostring(L, -1));
      break;
    default:
      key.bits = reinterpret_cast<uintptr_t>(lua_topointer(L, -1));
  }
  if (w.counter == INT32_MAX) raise(L, "persist: too many values");
  if (keyed) {
    int32_t found = w.findOrAdd(key, w.counter + 1);
    if (found) {
      w.int32(0);
      w.int32(found);
      lua_pop(L, 1);
      return;
    }
  }
  int32_t reference = ++w.counter;
  w.int32(1);
  w.int32(reference);
  // The anchor table keeps every object alive (a name or a rebuilding
  // function may be a temporary), so no address is reused. Numbers and
  // booleans are no objects.
  if (type != LUA_TNUMBER && type != LUA_TBOOLEAN) {
    lua_pushvalue(L, -1);
    lua_rawseti(L, kReferences, ++w.anchors);
  }

  // Named objects go by name; the lookup may run the table's metamethods.
  if (w.permanentsMayName) {
    lua_pushvalue(L, -1);
    lua_gettable(L, kPermanents);
    if (!lua_isnil(L, -1)) {
      checkWriteDepth(w, level);
      w.int32(kTypePermanent);
      writeValue(w, level + 1);
      lua_pop(L, 1);
      return;
    }
    lua_pop(L, 1);
  }

  switch (type) {
    case LUA_TBOOLEAN:
      w.int32(kTypeBoolean);
      w.int32(lua_toboolean(L, -1) ? 1 : 0);
      break;
    case LUA_TNUMBER:
      w.int32(kTypeNumber);
      w.number(lua_tonumber(L, -1));
      break;
    case LUA_TSTRING: {
      size_t length = 0;
      const char* text = lua_tolstring(L, -1, &length);
      if (length > INT32_MAX) raise(L, "persist: string too long");
      w.int32(kTypeString);
      w.int32(static_cast<int32_t>(length));
      w.bytes(text, length);
      break;
    }
    case LUA_TTABLE:
      w.int32(kTypeTable);
      writeTable(w, level);
      break;
    case LUA_TFUNCTION:
      raise(L, lua_iscfunction(L, -1) ? "Attempt to persist a C function" : "Attempt to persist a Lua function");
      break;
    case LUA_TTHREAD:
      raise(L, lua_tothread(L, -1) == L ? "Can't persist currently running thread" : "Attempt to persist a thread");
      break;
    case LUA_TUSERDATA: {
      // A userdata has no literal form here; say why when its metatable
      // forbids it outright.
      bool forbidden = false;
      if (lua_getmetatable(L, -1)) {
        lua_pushliteral(L, "__persist");
        lua_rawget(L, -2);
        forbidden = lua_type(L, -1) == LUA_TBOOLEAN && !lua_toboolean(L, -1);
        lua_pop(L, 2);
      }
      raise(L, forbidden ? "Metatable forbade persistence" : "Type not literally persistable by default");
      break;
    }
    default:
      raise(L, "Attempt to persist a light userdata");
  }
  lua_pop(L, 1);
}

int persist(lua_State* L) {
  lua_settop(L, 2);
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_createtable(L, std::min<int32_t>(spare.lastAnchors, 1 << 20), 0);
  lua_insert(L, kReferences);
  Writer w(L);
  if (!lua_getmetatable(L, kPermanents)) {
    lua_pushnil(L);
    if (lua_next(L, kPermanents)) {
      lua_pop(L, 2);
    } else {
      w.permanentsMayName = false;
    }
  } else {
    lua_pop(L, 1);
  }
  writeValue(w, 0);
  lua_pushlstring(L, reinterpret_cast<const char*>(w.buffer.get()), w.size);
  return 1;
}

// ---------------------------------------------------------------- reading

// What each number given while reading stands for. Plain numbers and
// booleans are kept here; strings and tables are anchored in the Lua table
// in slot kReferences under consecutive numbers of their own (a table with
// a hole for every plain number would be twice the size, and a large
// stream's fresh memory costs more than reading it).
struct Given {
  enum Kind : int32_t { kNotYet, kObject, kNumber, kBoolean };
  double number = 0;  // the number, or the boolean as 0 or 1
  int32_t anchor = 0;  // for an object
  Kind kind = kNotYet;
};

// What one unpersist leaves for the next on this thread: an unpersist run
// by a rebuilding function finds it taken and starts its own.
struct ReadSpare {
  std::vector<Given> given;
  int32_t lastAnchors = 0;
};
thread_local ReadSpare readSpare;
constexpr size_t kKeptGiven = size_t(1) << 20;

struct Reader {
  Reader(lua_State* state, const unsigned char* bytes, size_t count) : L(state), data(bytes), size(count) {
    values = std::move(readSpare.given);
    values.clear();
  }
  ~Reader() {
    readSpare.lastAnchors = anchors;
    if (values.capacity() <= kKeptGiven) readSpare.given = std::move(values);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  lua_State* L;
  const unsigned char* data;
  size_t size;
  size_t position = 0;
  int32_t given = 0;
  std::vector<Given> values;  // [reference - 1]
  int32_t anchors = 0;

  // Makes room for the value numbered `reference` (given + 1).
  void give() {
    bool failed = false;
    try {
      values.emplace_back();
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    if (failed) raise(L, "not enough memory");
  }
  // Records the value on top of the stack (left there) under `reference`.
  void record(int32_t reference) {
    Given& g = values[static_cast<size_t>(reference) - 1];
    switch (lua_type(L, -1)) {
      case LUA_TNIL:
        g.kind = Given::kNotYet;
        break;
      case LUA_TNUMBER:
        g.kind = Given::kNumber;
        g.number = lua_tonumber(L, -1);
        break;
      case LUA_TBOOLEAN:
        g.kind = Given::kBoolean;
        g.number = lua_toboolean(L, -1) ? 1 : 0;
        break;
      default:
        g.kind = Given::kObject;
        g.anchor = ++anchors;
        lua_pushvalue(L, -1);
        lua_rawseti(L, kReferences, g.anchor);
    }
  }
  // Pushes the value numbered `reference` (nil while it is still being
  // read).
  void push(int32_t reference) {
    const Given& g = values[static_cast<size_t>(reference) - 1];
    switch (g.kind) {
      case Given::kObject:
        lua_rawgeti(L, kReferences, g.anchor);
        break;
      case Given::kNumber:
        lua_pushnumber(L, g.number);
        break;
      case Given::kBoolean:
        lua_pushboolean(L, g.number != 0);
        break;
      default:
        lua_pushnil(L);
    }
  }

  size_t left() const { return size - position; }
  // Raises "unpersist: <what> at byte <at>"; the text is the whole error.
  [[noreturn]] void fail(size_t at, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    lua_pushliteral(L, "unpersist: ");
    lua_pushvfstring(L, format, arguments);
    va_end(arguments);
    lua_pushfstring(L, " at byte %d", static_cast<int>(at));
    lua_concat(L, 3);
    lua_error(L);
    __builtin_unreachable();
  }
  void need(size_t count) {
    if (left() < count) fail(size, "data ends early");
  }
  int32_t int32() {
    need(4);
    const unsigned char* p = data + position;
    position += 4;
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
  }
  double number() {
    need(8);
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | data[position + i];
    position += 8;
    double d;
    std::memcpy(&d, &v, 8);
    return d;
  }
};

void readValue(Reader& r, int level);

void checkReadDepth(Reader& r, int level, size_t at) {
  if (level >= kPersistMaxDepth) r.fail(at, "nesting deeper than %d levels", kPersistMaxDepth);
}

// Reads a literal table's metatable and pairs into the table on top.
void readTableContents(Reader& r, int level) {
  lua_State* L = r.L;
  readValue(r, level + 1);
  if (lua_istable(L, -1)) {
    lua_setmetatable(L, -2);
  } else {
    lua_pop(L, 1);
  }
  while (true) {
    // The nil key (first 0, ref 0) ends the pairs.
    r.need(8);
    const unsigned char* p = r.data + r.position;
    bool end = true;
    for (int i = 0; i < 8; ++i) end = end && p[i] == 0;
    if (end) {
      r.position += 8;
      return;
    }
    size_t at = r.position;
    readValue(r, level + 1);
    if (lua_isnil(L, -1) || (lua_type(L, -1) == LUA_TNUMBER && std::isnan(lua_tonumber(L, -1)))) {
      r.fail(at, "bad table key (%s)", luaL_typename(L, -1));
    }
    readValue(r, level + 1);
    lua_rawset(L, -3);
  }
}

// Reads one value and pushes it.
void readValue(Reader& r, int level) {
  lua_State* L = r.L;
  luaL_checkstack(L, kSlotsPerLevel, "unpersist: out of stack space");
  size_t at = r.position;
  int32_t first = r.int32();
  if (first == 0) {
    int32_t reference = r.int32();
    if (reference == 0) {
      lua_pushnil(L);
    } else if (reference < 0 || reference > r.given) {
      r.fail(at, "reference %d names no value read", static_cast<int>(reference));
    } else {
      r.push(reference);
    }
    return;
  }
  if (first != 1) r.fail(at, "bad value marker %d", static_cast<int>(first));
  int32_t reference = r.int32();
  if (reference != r.given + 1) r.fail(at, "new value numbered %d, not %d", static_cast<int>(reference), static_cast<int>(r.given) + 1);
  r.give();
  r.given = reference;
  size_t typeAt = r.position;
  int32_t type = r.int32();
  switch (type) {
    case kTypeBoolean: {
      int32_t value = r.int32();
      if (value != 0 && value != 1) r.fail(typeAt + 4, "bad boolean %d", static_cast<int>(value));
      lua_pushboolean(L, value);
      break;
    }
    case kTypeNumber:
      lua_pushnumber(L, r.number());
      break;
    case kTypeString: {
      int32_t length = r.int32();
      if (length < 0) r.fail(typeAt + 4, "bad string length %d", static_cast<int>(length));
      r.need(static_cast<size_t>(length));
      lua_pushlstring(L, reinterpret_cast<const char*>(r.data + r.position), static_cast<size_t>(length));
      r.position += static_cast<size_t>(length);
      break;
    }
    case kTypeTable: {
      checkReadDepth(r, level, typeAt);
      int32_t special = r.int32();
      if (special == 1) {
        // Rebuilt by a function; the table is known only once it returns.
        readValue(r, level + 1);
        lua_call(L, 0, 1);
        break;
      }
      if (special != 0) r.fail(typeAt + 4, "bad table form %d", static_cast<int>(special));
      lua_newtable(L);
      // Stored before its contents, so that cycles find it.
      r.record(reference);
      readTableContents(r, level);
      return;
    }
    case kTypePermanent:
      checkReadDepth(r, level, typeAt);
      readValue(r, level + 1);
      lua_gettable(L, kPermanents);
      break;
    default:
      r.fail(typeAt, "type %d not accepted", static_cast<int>(type));
  }
  r.record(reference);
}

int unpersist(lua_State* L) {
  size_t size = 0;
  const char* data = luaL_checklstring(L, 2, &size);
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_settop(L, 2);
  // The string stays anchored in slot 3 while it is read. Every new value
  // takes at least 16 bytes, which bounds the objects the stream can give;
  // the last stream's count is the likelier size.
  const size_t bound = std::min<size_t>(size / 16, 1 << 24);
  lua_createtable(L, static_cast<int>(std::min<size_t>(bound, std::max<int32_t>(readSpare.lastAnchors, 64))), 0);
  lua_insert(L, kReferences);
  Reader r(L, reinterpret_cast<const unsigned char*>(data), size);
  readValue(r, 0);
  if (r.left() != 0) r.fail(r.position, "%d bytes left after the value", static_cast<int>(r.left()));
  return 1;
}

const luaL_Reg kFunctions[] = {
    {"persist", persist},
    {"unpersist", unpersist},
    {nullptr, nullptr},
};

}  // namespace

int openPersistence(lua_State* L) {
  luaL_register(L, "pluto", kFunctions);
  return 1;
}
