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
// Lua's own records: the writer reads values and walks tables in place, and
// the reader keeps what it has read as Lua values, without a round trip
// through the API for each.
#include "lobject.h"
#include "lstate.h"
#include "ltable.h"

namespace {

enum : int32_t {
  kTypeBoolean = 1,
  kTypeNumber = 3,
  kTypeString = 4,
  kTypeTable = 5,
  kTypePermanent = 101,
};

// Stack slots shared by both directions: the permanents table, then the
// anchor table (objects met, under consecutive numbers). Objects are
// anchored there from the moment Lua code may run (a __persist hook, a
// rebuilding function, a permanents metamethod): until then nothing can
// drop or free an object met, since everything that frees one runs through
// such code or the collector, which neither direction wakes on its own.
constexpr int kPermanents = 1;
constexpr int kReferences = 2;

// The stack slot `index` (counted from 1) of the running C function.
TValue* slot(lua_State* L, int index) { return L->base + (index - 1); }
// Pushes a value; the caller made room on the stack.
void pushValue(lua_State* L, const TValue& value) {
  setobj2s(L, L->top, &value);
  ++L->top;
}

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

  // Asks for the slot where the key's probe starts.
  [[gnu::always_inline]] void prefetch(const ValueKey& key) const {
    if (!storage.slots.empty()) __builtin_prefetch(&storage.slots[hash(key) & mask()]);
  }

  // Calls f(bits, type) for every key of the current stream.
  template <class F>
  void forEach(F f) const {
    for (const Slot& slot : storage.slots) {
      if ((slot.stamp >> 4) == storage.generation) f(slot.bits, static_cast<int>(slot.stamp & 15));
    }
  }
  size_t size() const { return count; }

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
    if (capacity <= kKeptBufferBytes) {
      spare.buffer = std::move(buffer);
      spare.capacity = capacity;
    }
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  lua_State* L;
  Table* permanents = nullptr;
  TString* persistField = nullptr;  // "__persist", held in a stack slot
  int32_t counter = 0;
  int32_t anchors = 0;  // objects held in the anchor table
  ReferenceMap references;
  // Whether a value may be named in the permanents table: false while that
  // table is empty and has no metatable, which spares a look-up per value.
  // Only Lua code can fill it.
  bool permanentsMayName = true;
  // Whether objects are anchored as they are met: from the first time Lua
  // code is about to run.
  bool anchoring = false;
  // How many times Lua code was called: a table walked in place is walked
  // on by key with next() once code may have changed it.
  uint32_t codeRuns = 0;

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

  void anchor(const TValue& value) {
    luaL_checkstack(L, 1, "persist: out of stack space");
    pushValue(L, value);
    lua_rawseti(L, kReferences, ++anchors);
  }
  // Called before any Lua code runs: that code may drop objects already
  // met, and the collector may then free them and hand their memory to new
  // objects that would be taken for them.
  void beforeCode() {
    if (!anchoring) {
      anchoring = true;
      // Not even a step of the collector until all are anchored: it could
      // clear what only a weak table held.
      global_State* g = G(L);
      // Put back however this ends: a memory error while anchoring unwinds
      // through here, and the collector must not stay stopped for good.
      struct Restore {
        global_State* g;
        lu_mem threshold;
        ~Restore() { g->GCthreshold = threshold; }
      } restore{g, g->GCthreshold};
      g->GCthreshold = MAX_LUMEM;
      lua_createtable(L, static_cast<int>(std::min<size_t>(references.size(), 1 << 24)), 0);
      lua_replace(L, kReferences);
      references.forEach([this](uint64_t bits, int type) {
        if (type < LUA_TSTRING) return;  // no object
        TValue value;
        value.value.gc = reinterpret_cast<GCObject*>(static_cast<uintptr_t>(bits));
        value.tt = type;
        anchor(value);
      });
    }
    ++codeRuns;
    permanentsMayName = true;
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
  static void put32(unsigned char* at, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    at[0] = static_cast<unsigned char>(v);
    at[1] = static_cast<unsigned char>(v >> 8);
    at[2] = static_cast<unsigned char>(v >> 16);
    at[3] = static_cast<unsigned char>(v >> 24);
  }
  void int32(int32_t value) {
    put32(reserve(4), value);
    size += 4;
  }
  // Two ints: a value's first and ref.
  void int32s(int32_t a, int32_t b) {
    unsigned char* at = reserve(8);
    put32(at, a);
    put32(at + 4, b);
    size += 8;
  }
  void number(double value) {
    uint64_t v;
    std::memcpy(&v, &value, 8);
    unsigned char* at = reserve(8);
    for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
    size += 8;
  }
};

// The reference-map key of a value other than nil. Values are looked up by
// Lua's raw equality: one key per object, number (0 and -0 are one) or
// boolean. Strings are interned: one object per text while it lives. A NaN
// equals nothing and has no key (false).
bool keyOf(const TValue& value, ValueKey& key) {
  key.type = ttype(&value);
  switch (key.type) {
    case LUA_TNUMBER: {
      double n = nvalue(&value);
      if (n == 0) n = 0;
      std::memcpy(&key.bits, &n, 8);
      return !std::isnan(n);
    }
    case LUA_TBOOLEAN:
      key.bits = bvalue(&value) ? 1 : 0;
      return true;
    case LUA_TLIGHTUSERDATA:
      key.bits = reinterpret_cast<uintptr_t>(pvalue(&value));
      return true;
    default:
      key.bits = reinterpret_cast<uintptr_t>(gcvalue(&value));
      return true;
  }
}

// Asks for what writing the value will read: its reference-map slot and
// its object's header (a string's length and text, a table's sizes).
// Inlined by force: the compiler counts a prefetch as no effect, would find
// the function free of effects and drop its calls.
[[gnu::always_inline]] inline void prefetchValue(const Writer& w, const TValue& value) {
  if (ttisnil(&value)) return;
  ValueKey key;
  if (keyOf(value, key)) w.references.prefetch(key);
  if (iscollectable(&value)) __builtin_prefetch(gcvalue(&value));
}

// Takes the value by copy: a stack slot may move while the value is written.
void writeValue(Writer& w, TValue value, int level);

void checkWriteDepth(Writer& w, int level) {
  if (level >= kPersistMaxDepth) raise(w.L, "persist: nesting deeper than %d levels", kPersistMaxDepth);
}

// The "__persist" decision for a table. Returns true when a rebuilding
// function was written in place of the contents.
bool writeTableHook(Writer& w, const TValue& table, int level) {
  lua_State* L = w.L;
  Table* metatable = hvalue(&table)->metatable;
  if (!metatable) {
    w.int32(0);
    return false;
  }
  const TValue* hook = luaH_getstr(metatable, w.persistField);
  switch (ttype(hook)) {
    case LUA_TNIL:
      w.int32(0);
      return false;
    case LUA_TBOOLEAN:
      if (!bvalue(hook)) raise(L, "Metatable forbade persistence");
      w.int32(0);
      return false;
    case LUA_TFUNCTION: {
      const TValue function = *hook;
      w.beforeCode();
      luaL_checkstack(L, 2, "persist: out of stack space");
      pushValue(L, function);
      pushValue(L, table);
      lua_call(L, 1, 1);
      if (lua_type(L, -1) != LUA_TFUNCTION) raise(L, "__persist function did not return a function");
      w.int32(1);
      // Only a function named in the permanents table can be written. It
      // stays on the stack while it is written.
      writeValue(w, *slot(L, lua_gettop(L)), level + 1);
      lua_pop(L, 1);
      return true;
    }
    default:
      raise(L, "__persist not nil, boolean, or function");
  }
}

// The pairs of the table from `key` on, in next() order, through the API:
// once Lua code may have changed the table, the walk goes on by key, as
// next() does (and fails as it does when the key was removed).
void writePairsByKey(Writer& w, const TValue& table, const TValue& key, int level) {
  lua_State* L = w.L;
  luaL_checkstack(L, 4, "persist: out of stack space");
  pushValue(L, table);
  const int at = lua_gettop(L);
  pushValue(L, key);
  while (lua_next(L, at)) {
    writeValue(w, *slot(L, at + 1), level + 1);
    writeValue(w, *slot(L, at + 2), level + 1);
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

// How many entries ahead a table walk asks for the values it will write.
constexpr int kPrefetchDistance = 6;

void writeTable(Writer& w, const TValue& table, int level) {
  lua_State* L = w.L;
  checkWriteDepth(w, level);
  if (writeTableHook(w, table, level)) return;
  Table* h = hvalue(&table);
  TValue metatable;
  if (h->metatable) {
    sethvalue(L, &metatable, h->metatable);
  } else {
    setnilvalue(&metatable);
  }
  writeValue(w, metatable, level + 1);
  // The pairs in next() order (the array part, then the nodes), read in
  // place while no Lua code has run since the walk began: then the table
  // cannot have changed. A value waits on the stack while its key is
  // written, as it would once taken from next().
  luaL_checkstack(L, 2, "persist: out of stack space");
  const uint32_t runs = w.codeRuns;
  TValue key;
  setnilvalue(&key);
  for (int i = 0;;) {
    if (w.codeRuns != runs) {
      writePairsByKey(w, table, key, level);
      break;
    }
    // The pair a few places on is asked for now: a large table's values
    // and their map slots lie all over memory.
    const int later = i + kPrefetchDistance;
    if (later < h->sizearray) {
      prefetchValue(w, h->array[later]);
    } else if (later - h->sizearray < sizenode(h)) {
      const Node* node = gnode(h, later - h->sizearray);
      if (!ttisnil(gval(node))) {
        prefetchValue(w, *key2tval(node));
        prefetchValue(w, *gval(node));
      }
    }
    TValue value;
    if (i < h->sizearray) {
      const TValue* entry = &h->array[i++];
      if (ttisnil(entry)) continue;
      setnvalue(&key, i);
      value = *entry;
    } else {
      const int n = i - h->sizearray;
      if (n >= sizenode(h)) break;
      ++i;
      const Node* node = gnode(h, n);
      if (ttisnil(gval(node))) continue;
      key = *key2tval(node);
      value = *gval(node);
    }
    pushValue(L, value);
    writeValue(w, key, level + 1);
    writeValue(w, value, level + 1);
    --L->top;
  }
  w.int32s(0, 0);
}

// Writes the value when the permanents table names it; returns whether it
// did.
bool writeNamed(Writer& w, const TValue& value, int level) {
  lua_State* L = w.L;
  if (!w.permanents->metatable) {
    // A raw look-up: no metamethod can run.
    const TValue* name = luaH_get(w.permanents, &value);
    if (ttisnil(name)) return false;
    const TValue copy = *name;
    checkWriteDepth(w, level);
    w.int32(kTypePermanent);
    writeValue(w, copy, level + 1);
    return true;
  }
  // The look-up may run the table's metamethods; the name stays on the
  // stack while it is written.
  w.beforeCode();
  luaL_checkstack(L, 2, "persist: out of stack space");
  pushValue(L, value);
  lua_gettable(L, kPermanents);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  checkWriteDepth(w, level);
  w.int32(kTypePermanent);
  writeValue(w, *slot(L, lua_gettop(L)), level + 1);
  lua_pop(L, 1);
  return true;
}

void writeValue(Writer& w, TValue value, int level) {
  lua_State* L = w.L;
  const int type = ttype(&value);
  if (type == LUA_TNIL) {
    w.int32s(0, 0);
    return;
  }
  // A NaN is written anew each time it is met, and still takes a number
  // so that readers count the same.
  ValueKey key;
  const bool keyed = keyOf(value, key);
  if (w.counter == INT32_MAX) raise(L, "persist: too many values");
  if (keyed) {
    int32_t found = w.findOrAdd(key, w.counter + 1);
    if (found) {
      w.int32s(0, found);
      return;
    }
  }
  int32_t reference = ++w.counter;
  w.int32s(1, reference);
  // Once code may run, every object is anchored as it is met (a name or a
  // rebuilding function may be a temporary), so no address is reused.
  if (w.anchoring && iscollectable(&value)) w.anchor(value);

  // Named objects go by name.
  if (w.permanentsMayName && writeNamed(w, value, level)) return;

  switch (type) {
    case LUA_TBOOLEAN:
      w.int32s(kTypeBoolean, bvalue(&value) ? 1 : 0);
      break;
    case LUA_TNUMBER:
      w.int32(kTypeNumber);
      w.number(nvalue(&value));
      break;
    case LUA_TSTRING: {
      const TString* text = rawtsvalue(&value);
      const size_t length = text->tsv.len;
      if (length > INT32_MAX) raise(L, "persist: string too long");
      w.int32s(kTypeString, static_cast<int32_t>(length));
      w.bytes(getstr(text), length);
      break;
    }
    case LUA_TTABLE:
      w.int32(kTypeTable);
      writeTable(w, value, level);
      break;
    case LUA_TFUNCTION:
      raise(L, clvalue(&value)->c.isC ? "Attempt to persist a C function" : "Attempt to persist a Lua function");
      break;
    case LUA_TTHREAD:
      raise(L, thvalue(&value) == L ? "Can't persist currently running thread" : "Attempt to persist a thread");
      break;
    case LUA_TUSERDATA: {
      // A userdata has no literal form here; say why when its metatable
      // forbids it outright.
      bool forbidden = false;
      if (Table* metatable = uvalue(&value)->metatable) {
        const TValue* hook = luaH_getstr(metatable, w.persistField);
        forbidden = ttisboolean(hook) && !bvalue(hook);
      }
      raise(L, forbidden ? "Metatable forbade persistence" : "Type not literally persistable by default");
      break;
    }
    default:
      raise(L, "Attempt to persist a light userdata");
  }
}

int persist(lua_State* L) {
  lua_settop(L, 2);
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_newtable(L);  // the anchor table, filled once code may run
  lua_insert(L, kReferences);
  lua_pushliteral(L, "__persist");
  Writer w(L);
  w.permanents = hvalue(slot(L, kPermanents));
  w.persistField = rawtsvalue(slot(L, 4));
  if (!w.permanents->metatable) {
    lua_pushnil(L);
    if (lua_next(L, kPermanents)) {
      lua_pop(L, 2);
    } else {
      w.permanentsMayName = false;
    }
  }
  writeValue(w, *slot(L, 3), 0);
  lua_pushlstring(L, reinterpret_cast<const char*>(w.buffer.get()), w.size);
  return 1;
}

// ---------------------------------------------------------------- reading

// What one unpersist leaves for the next on this thread: an unpersist run
// by a rebuilding function finds it taken and starts its own.
struct ReadSpare {
  std::vector<TValue> given;
};
thread_local ReadSpare readSpare;
constexpr size_t kKeptGiven = size_t(1) << 20;

struct Reader {
  Reader(lua_State* state, const unsigned char* bytes, size_t count) : L(state), data(bytes), size(count) {
    values = std::move(readSpare.given);
    values.clear();
    // The collector rests while the stream is read, so that what was read
    // needs no anchor until Lua code runs, and runs again afterwards
    // unless the script had stopped it.
    if (G(L)->GCthreshold != MAX_LUMEM) {
      lua_gc(L, LUA_GCSTOP, 0);
      restartCollector = true;
      bytesBefore = G(L)->totalbytes;
    }
  }
  ~Reader() {
    if (restartCollector) lua_gc(L, LUA_GCRESTART, 0);
    if (values.capacity() <= kKeptGiven) readSpare.given = std::move(values);
  }
  // After a read that succeeded: the collector does now the work that the
  // memory allocated while it rested would have made it do, so that a
  // script reading stream after stream keeps its pace (a failed read
  // leaves that to the next allocations).
  void resumeCollector() {
    if (!restartCollector) return;
    restartCollector = false;
    lua_gc(L, LUA_GCRESTART, 0);
    const lu_mem now = G(L)->totalbytes;
    if (now > bytesBefore + 1024) lua_gc(L, LUA_GCSTEP, static_cast<int>(std::min<lu_mem>((now - bytesBefore) >> 10, INT32_MAX)));
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  lua_State* L;
  const unsigned char* data;
  size_t size;
  size_t position = 0;
  int32_t given = 0;
  // What each number given stands for, [reference - 1]; nil while it is
  // still being read.
  std::vector<TValue> values;
  bool restartCollector = false;
  lu_mem bytesBefore = 0;
  // Whether objects are anchored as they are read: from the first time Lua
  // code is about to run (it may run the collector).
  bool anchoring = false;
  int32_t anchors = 0;

  // Makes room for the value numbered `reference` (given + 1).
  void give() {
    bool failed = false;
    try {
      values.emplace_back();
      setnilvalue(&values.back());
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    if (failed) raise(L, "not enough memory");
  }
  void anchor(const TValue& value) {
    luaL_checkstack(L, 1, "unpersist: out of stack space");
    pushValue(L, value);
    lua_rawseti(L, kReferences, ++anchors);
  }
  // Records the value on top of the stack (left there) under `reference`.
  void record(int32_t reference) {
    TValue& v = values[static_cast<size_t>(reference) - 1];
    v = *(L->top - 1);
    if (anchoring && iscollectable(&v)) anchor(v);
  }
  // Pushes the value numbered `reference` (nil while it is still being
  // read).
  void push(int32_t reference) { pushValue(L, values[static_cast<size_t>(reference) - 1]); }
  // Called before any Lua code runs.
  void beforeCode() {
    if (anchoring) return;
    anchoring = true;
    lua_createtable(L, static_cast<int>(std::min<size_t>(values.size(), 1 << 24)), 0);
    lua_replace(L, kReferences);
    for (const TValue& v : values) {
      if (iscollectable(&v)) anchor(v);
    }
  }

  // Strings ahead. Making a Lua string looks it up in the state's string
  // table: two cache misses in a row (the bucket, then the string in it)
  // for every string of a large stream. The stream is read ahead (it is a
  // flat run of value headers and bodies) to find the next strings, so
  // that the buckets of strings a few places on, and then the first
  // strings in those buckets, are on their way while this one is made.
  // Only prefetches depend on what is read ahead: a stream that does not
  // parse ahead merely gets none.
  struct Ahead {
    size_t position;  // of the string's bytes
    unsigned int hash;
  };
  static constexpr int kAhead = 8;  // a power of two
  // Which string on (1 the next) has its bucket asked for, and which the
  // first string in its bucket (whose bucket was asked for earlier).
  static constexpr int kBucketDistance = 6;
  static constexpr int kNodeDistance = 2;
  Ahead ahead[kAhead];
  int aheadFirst = 0, aheadCount = 0;
  size_t scanned = 0;  // where reading ahead goes on

  // Lua's hash of a string (luaS_newlstr's).
  static unsigned int stringHash(const unsigned char* text, size_t length) {
    unsigned int h = static_cast<unsigned int>(length);
    const size_t step = (length >> 5) + 1;
    for (size_t l = length; l >= step; l -= step) h = h ^ ((h << 5) + (h >> 2) + text[l - 1]);
    return h;
  }
  // Reads ahead from `scanned` until enough strings wait or a few values
  // have gone by.
  void scanAhead() {
    for (int values = 0; aheadCount < kBucketDistance && values < 16; ++values) {
      const size_t at = scanned;
      if (at > size || size - at < 8) return;
      const unsigned char* p = data + at;
      if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) {
        scanned = at + 8;  // a reference or nil
        continue;
      }
      if (size - at < 16) return;
      const uint32_t type = uint32_t(p[8]) | uint32_t(p[9]) << 8 | uint32_t(p[10]) << 16 | uint32_t(p[11]) << 24;
      const uint32_t body = uint32_t(p[12]) | uint32_t(p[13]) << 8 | uint32_t(p[14]) << 16 | uint32_t(p[15]) << 24;
      switch (type) {
        case kTypeBoolean:
        case kTypeTable:  // its int special; the values inside follow
          scanned = at + 16;
          break;
        case kTypeNumber:
          if (size - at < 20) return;
          scanned = at + 20;
          break;
        case kTypePermanent:
          scanned = at + 12;
          break;
        case kTypeString:
          if (body > size - at - 16) return;
          ahead[(aheadFirst + aheadCount++) & (kAhead - 1)] = {at + 16, stringHash(p + 16, body)};
          scanned = at + 16 + body;
          break;
        default:
          return;
      }
    }
  }
  // Called as the string of `length` bytes at `at` is about to be made.
  void prefetchStrings(size_t at, size_t length) {
    if (scanned < at + length) scanned = at + length;
    // Drop this string and any the reading ahead got wrong.
    while (aheadCount > 0 && ahead[aheadFirst].position <= at) {
      aheadFirst = (aheadFirst + 1) & (kAhead - 1);
      --aheadCount;
    }
    scanAhead();
    const stringtable& strings = G(L)->strt;
    if (aheadCount >= kNodeDistance) {
      const Ahead& soon = ahead[(aheadFirst + kNodeDistance - 1) & (kAhead - 1)];
      GCObject* head = strings.hash[lmod(soon.hash, strings.size)];
      if (head) __builtin_prefetch(head);
    }
    if (aheadCount >= kBucketDistance) {
      const Ahead& later = ahead[(aheadFirst + kBucketDistance - 1) & (kAhead - 1)];
      __builtin_prefetch(&strings.hash[lmod(later.hash, strings.size)]);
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
    const TValue* key = L->top - 1;
    if (ttisnil(key) || (ttisnumber(key) && std::isnan(nvalue(key)))) {
      r.fail(at, "bad table key (%s)", luaL_typename(L, -1));
    }
    if (ttisstring(key)) {
      // The node the key will go to, asked for while the value is read.
      const Table* table = hvalue(L->top - 2);
      __builtin_prefetch(gnode(table, lmod(rawtsvalue(key)->tsv.hash, sizenode(table))));
    }
    readValue(r, level + 1);
    lua_rawset(L, -3);
  }
}

// Reads one value and pushes it. The caller made room for it; a table or a
// name makes room for what it holds while it is read.
void readValue(Reader& r, int level) {
  lua_State* L = r.L;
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
      r.prefetchStrings(r.position, static_cast<size_t>(length));
      lua_pushlstring(L, reinterpret_cast<const char*>(r.data + r.position), static_cast<size_t>(length));
      r.position += static_cast<size_t>(length);
      break;
    }
    case kTypeTable: {
      checkReadDepth(r, level, typeAt);
      luaL_checkstack(L, kSlotsPerLevel, "unpersist: out of stack space");
      int32_t special = r.int32();
      if (special == 1) {
        // Rebuilt by a function; the table is known only once it returns.
        readValue(r, level + 1);
        r.beforeCode();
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
    case kTypePermanent: {
      checkReadDepth(r, level, typeAt);
      luaL_checkstack(L, kSlotsPerLevel, "unpersist: out of stack space");
      readValue(r, level + 1);
      // A permanents table with a metatable may run code to find the name.
      Table* permanents = hvalue(slot(L, kPermanents));
      if (permanents->metatable) r.beforeCode();
      lua_gettable(L, kPermanents);
      break;
    }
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
  // The string stays anchored in slot 3 while it is read.
  lua_newtable(L);  // the anchor table, filled once code may run
  lua_insert(L, kReferences);
  luaL_checkstack(L, kSlotsPerLevel, "unpersist: out of stack space");
  Reader r(L, reinterpret_cast<const unsigned char*>(data), size);
  readValue(r, 0);
  if (r.left() != 0) r.fail(r.position, "%d bytes left after the value", static_cast<int>(r.left()));
  r.resumeCollector();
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
