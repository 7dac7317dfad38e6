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
#include "lgc.h"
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

// Lua stack slots the reader uses above its arguments, at any depth.
constexpr int kReadSlots = 8;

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

// A table whose pairs are being written. The walk keeps its place here
// while a key or a value is written, however deep that goes: nesting costs
// memory of this list, not C stack.
struct TableWalk {
  TValue table;
  TValue key;    // of the pair taken last; nil before the first
  TValue value;  // of that pair, written once its key is
  int index = 0;      // where the walk in place goes on
  uint32_t runs = 0;  // the writer's codeRuns when the walk began
  int32_t level = 0;  // the table's
  enum Stage : uint8_t { kMetatable, kStart, kPairs, kValue } stage = kMetatable;
  bool byKey = false;
};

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
  void beforeCode();
  // The tables being walked, the innermost last.
  std::vector<TableWalk> walks;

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

void checkWriteDepth(Writer& w, int level) {
  if (level >= kPersistMaxDepth) raise(w.L, "persist: nesting deeper than %d levels", kPersistMaxDepth);
}

// Keeps a value that is not written yet alive once Lua code may run: the
// code may remove it from its table and collect it.
void pin(Writer& w, const TValue& value) {
  if (w.anchoring && iscollectable(&value)) w.anchor(value);
}

void Writer::beforeCode() {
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
    // The values whose keys are being written are not met yet.
    for (const TableWalk& walk : walks) {
      if (walk.stage == TableWalk::kValue) pin(*this, walk.value);
    }
  }
  ++codeRuns;
  permanentsMayName = true;
}

// Starts walking a table: its metatable comes first.
void openWalk(Writer& w, const TValue& table, int level) {
  bool failed = false;
  try {
    TableWalk& walk = w.walks.emplace_back();
    walk.table = table;
    setnilvalue(&walk.key);
    setnilvalue(&walk.value);
    walk.level = level;
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  if (failed) raise(w.L, "not enough memory");
}

// The "__persist" decision for a table. Returns true when a rebuilding
// function is to be written in place of the contents; it is left in `then`.
bool writeTableHook(Writer& w, const TValue& table, TValue& then) {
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
      // is written next, before anything can run: it is anchored as it is
      // met.
      then = *(L->top - 1);
      lua_pop(L, 1);
      return true;
    }
    default:
      raise(L, "__persist not nil, boolean, or function");
  }
}

// How many entries ahead a table walk asks for the values it will write.
constexpr int kPrefetchDistance = 6;

// Takes the walk's next pair in next() order (the array part, then the
// nodes) into its key and value; false after the last. The table is read
// in place while no Lua code has run since the walk began: then it cannot
// have changed. Once code may have changed it, the walk goes on by key, as
// next() does (and fails as it does when the key was removed).
bool nextPair(Writer& w, TableWalk& walk) {
  lua_State* L = w.L;
  if (!walk.byKey && w.codeRuns != walk.runs) walk.byKey = true;
  if (walk.byKey) {
    luaL_checkstack(L, 3, "persist: out of stack space");
    pushValue(L, walk.table);
    pushValue(L, walk.key);
    if (!lua_next(L, -2)) {
      lua_pop(L, 1);
      return false;
    }
    walk.key = *(L->top - 2);
    walk.value = *(L->top - 1);
    pin(w, walk.value);
    lua_pop(L, 3);
    return true;
  }
  const Table* h = hvalue(&walk.table);
  for (;;) {
    // The pair a few places on is asked for now: a large table's values
    // and their map slots lie all over memory.
    const int later = walk.index + kPrefetchDistance;
    if (later < h->sizearray) {
      prefetchValue(w, h->array[later]);
    } else if (later - h->sizearray < sizenode(h)) {
      const Node* node = gnode(h, later - h->sizearray);
      if (!ttisnil(gval(node))) {
        prefetchValue(w, *key2tval(node));
        prefetchValue(w, *gval(node));
      }
    }
    if (walk.index < h->sizearray) {
      const TValue* entry = &h->array[walk.index++];
      if (ttisnil(entry)) continue;
      setnvalue(&walk.key, walk.index);
      walk.value = *entry;
    } else {
      const int n = walk.index - h->sizearray;
      if (n >= sizenode(h)) return false;
      ++walk.index;
      const Node* node = gnode(h, n);
      if (ttisnil(gval(node))) continue;
      walk.key = *key2tval(node);
      walk.value = *gval(node);
    }
    pin(w, walk.value);
    return true;
  }
}

// Writes "permanent" and leaves the name in `then` when the permanents
// table names the value; returns whether it does.
bool writeNamed(Writer& w, const TValue& value, int level, TValue& then) {
  lua_State* L = w.L;
  if (!w.permanents->metatable) {
    // A raw look-up: no metamethod can run.
    const TValue* name = luaH_get(w.permanents, &value);
    if (ttisnil(name)) return false;
    then = *name;
    checkWriteDepth(w, level);
    w.int32(kTypePermanent);
    return true;
  }
  // The look-up may run the table's metamethods. The name is written next,
  // before anything can run: it is anchored as it is met.
  w.beforeCode();
  luaL_checkstack(L, 2, "persist: out of stack space");
  pushValue(L, value);
  lua_gettable(L, kPermanents);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  then = *(L->top - 1);
  lua_pop(L, 1);
  checkWriteDepth(w, level);
  w.int32(kTypePermanent);
  return true;
}

// Writes the start of a value: all of it, or the header of a table whose
// walk it opens. Returns true when a value that belongs to this one (a name,
// a rebuilding function) must be written next; it is left in `then`.
bool beginValue(Writer& w, const TValue& value, int level, TValue& then) {
  lua_State* L = w.L;
  const int type = ttype(&value);
  if (type == LUA_TNIL) {
    w.int32s(0, 0);
    return false;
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
      return false;
    }
  }
  int32_t reference = ++w.counter;
  w.int32s(1, reference);
  // Once code may run, every object is anchored as it is met (a name or a
  // rebuilding function may be a temporary), so no address is reused.
  if (w.anchoring && iscollectable(&value)) w.anchor(value);

  // Named objects go by name.
  if (w.permanentsMayName && writeNamed(w, value, level, then)) return true;

  switch (type) {
    case LUA_TBOOLEAN:
      w.int32s(kTypeBoolean, bvalue(&value) ? 1 : 0);
      return false;
    case LUA_TNUMBER:
      w.int32(kTypeNumber);
      w.number(nvalue(&value));
      return false;
    case LUA_TSTRING: {
      const TString* text = rawtsvalue(&value);
      const size_t length = text->tsv.len;
      if (length > INT32_MAX) raise(L, "persist: string too long");
      w.int32s(kTypeString, static_cast<int32_t>(length));
      w.bytes(getstr(text), length);
      return false;
    }
    case LUA_TTABLE:
      w.int32(kTypeTable);
      checkWriteDepth(w, level);
      if (writeTableHook(w, value, then)) return true;
      openWalk(w, value, level);
      return false;
    case LUA_TFUNCTION:
      raise(L, clvalue(&value)->c.isC ? "Attempt to persist a C function" : "Attempt to persist a Lua function");
    case LUA_TTHREAD:
      raise(L, thvalue(&value) == L ? "Can't persist currently running thread" : "Attempt to persist a thread");
    case LUA_TUSERDATA: {
      // A userdata has no literal form here; say why when its metatable
      // forbids it outright.
      bool forbidden = false;
      if (Table* metatable = uvalue(&value)->metatable) {
        const TValue* hook = luaH_getstr(metatable, w.persistField);
        forbidden = ttisboolean(hook) && !bvalue(hook);
      }
      raise(L, forbidden ? "Metatable forbade persistence" : "Type not literally persistable by default");
    }
    default:
      raise(L, "Attempt to persist a light userdata");
  }
}

// Writes the root and everything below it. A table's walk waits in the
// writer's list while what it holds is written; a key is written before its
// value, and a table's pairs end with a nil key.
void writeRoot(Writer& w, const TValue& root) {
  TValue next = root;
  int level = 0;
  bool pending = true;
  for (;;) {
    if (pending) {
      TValue then;
      if (beginValue(w, next, level, then)) {
        next = then;
        ++level;
        continue;
      }
      pending = false;
    }
    if (w.walks.empty()) return;
    TableWalk& walk = w.walks.back();
    switch (walk.stage) {
      case TableWalk::kMetatable:
        if (Table* metatable = hvalue(&walk.table)->metatable) {
          sethvalue(w.L, &next, metatable);
        } else {
          setnilvalue(&next);
        }
        walk.stage = TableWalk::kStart;
        break;
      case TableWalk::kStart:
        // What the metatable ran does not concern the walk, which starts
        // only now.
        walk.runs = w.codeRuns;
        walk.stage = TableWalk::kPairs;
        [[fallthrough]];
      case TableWalk::kPairs:
        if (!nextPair(w, walk)) {
          w.int32s(0, 0);
          w.walks.pop_back();
          continue;
        }
        next = walk.key;
        walk.stage = TableWalk::kValue;
        break;
      case TableWalk::kValue:
        next = walk.value;
        walk.stage = TableWalk::kPairs;
        break;
    }
    level = walk.level + 1;
    pending = true;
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
  writeRoot(w, *slot(L, 3));
  lua_pushlstring(L, reinterpret_cast<const char*>(w.buffer.get()), w.size);
  return 1;
}

// ---------------------------------------------------------------- reading

// A value whose parts are being read: a literal table (its metatable,
// then its pairs), a table rebuilt by a function, or a named object.
struct ReadFrame {
  enum Kind : uint8_t { kMetatable, kKey, kValue, kRebuild, kName };
  TValue table;  // a literal table
  TValue key;    // read, waiting for its value
  size_t keyAt = 0;
  int32_t reference = 0;  // a rebuilt or named value is numbered once whole
  int32_t level = 0;      // the value's
  Kind kind = kMetatable;
};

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
  // The values open around the one being read, the innermost last.
  std::vector<ReadFrame> frames;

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

void checkReadDepth(Reader& r, int level, size_t at) {
  if (level >= kPersistMaxDepth) r.fail(at, "nesting deeper than %d levels", kPersistMaxDepth);
}

// Opens a value whose parts follow in the stream.
ReadFrame& openFrame(Reader& r, ReadFrame::Kind kind, int32_t reference, int level) {
  ReadFrame* frame = nullptr;
  try {
    frame = &r.frames.emplace_back();
  } catch (const std::bad_alloc&) {
  }
  if (!frame) raise(r.L, "not enough memory");
  frame->kind = kind;
  frame->reference = reference;
  frame->level = level;
  setnilvalue(&frame->table);
  setnilvalue(&frame->key);
  return *frame;
}

// Reads the start of a value: all of it, pushed, or the header of a value
// whose parts follow, whose frame it opens. Returns whether it pushed a
// whole value.
bool beginRead(Reader& r, int level) {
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
    return true;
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
      int32_t special = r.int32();
      if (special == 1) {
        // Rebuilt by a function; the table is known only once it returns.
        openFrame(r, ReadFrame::kRebuild, reference, level);
        return false;
      }
      if (special != 0) r.fail(typeAt + 4, "bad table form %d", static_cast<int>(special));
      lua_newtable(L);
      // Stored before its contents, so that cycles find it. The list of
      // values read keeps it while it waits off the stack.
      r.record(reference);
      openFrame(r, ReadFrame::kMetatable, reference, level).table = *(L->top - 1);
      --L->top;
      return false;
    }
    case kTypePermanent:
      checkReadDepth(r, level, typeAt);
      openFrame(r, ReadFrame::kName, reference, level);
      return false;
    default:
      r.fail(typeAt, "type %d not accepted", static_cast<int>(type));
  }
  r.record(reference);
  return true;
}

// Hands the whole value on top of the stack to the innermost open value.
// Returns true when that one is whole now too (it is then on top).
bool deliver(Reader& r) {
  lua_State* L = r.L;
  ReadFrame& frame = r.frames.back();
  switch (frame.kind) {
    case ReadFrame::kRebuild:
      r.beforeCode();
      lua_call(L, 0, 1);
      break;
    case ReadFrame::kName:
      // A permanents table with a metatable may run code to find the name.
      if (hvalue(slot(L, kPermanents))->metatable) r.beforeCode();
      lua_gettable(L, kPermanents);
      break;
    case ReadFrame::kMetatable: {
      const TValue* metatable = L->top - 1;
      if (ttistable(metatable)) {
        Table* table = hvalue(&frame.table);
        table->metatable = hvalue(metatable);
        luaC_objbarriert(L, table, hvalue(metatable));
      }
      --L->top;
      frame.kind = ReadFrame::kKey;
      return false;
    }
    case ReadFrame::kKey: {
      const TValue* key = L->top - 1;
      if (ttisnil(key) || (ttisnumber(key) && std::isnan(nvalue(key)))) {
        r.fail(frame.keyAt, "bad table key (%s)", luaL_typename(L, -1));
      }
      if (ttisstring(key)) {
        // The node the key will go to, asked for while the value is read.
        const Table* table = hvalue(&frame.table);
        __builtin_prefetch(gnode(table, lmod(rawtsvalue(key)->tsv.hash, sizenode(table))));
      }
      // The list of values read keeps the key while it waits off the stack.
      frame.key = *key;
      --L->top;
      frame.kind = ReadFrame::kValue;
      return false;
    }
    case ReadFrame::kValue: {
      Table* table = hvalue(&frame.table);
      setobj2t(L, luaH_set(L, table, &frame.key), L->top - 1);
      luaC_barriert(L, table, L->top - 1);
      --L->top;
      frame.kind = ReadFrame::kKey;
      return false;
    }
  }
  r.record(frame.reference);
  r.frames.pop_back();
  return true;
}

// Reads the root and pushes it. What a value holds is read into the frames
// of the values open around it, however deep they nest: the C stack stays
// as it is.
void readRoot(Reader& r) {
  lua_State* L = r.L;
  int level = 0;
  for (;;) {
    bool whole = beginRead(r, level);
    for (;;) {
      if (whole) {
        if (r.frames.empty()) return;
        if (deliver(r)) continue;
      }
      ReadFrame& frame = r.frames.back();
      if (frame.kind == ReadFrame::kKey) {
        // The nil key (first 0, ref 0) ends the pairs.
        r.need(8);
        const unsigned char* p = r.data + r.position;
        bool end = true;
        for (int i = 0; i < 8; ++i) end = end && p[i] == 0;
        if (end) {
          r.position += 8;
          pushValue(L, frame.table);
          r.frames.pop_back();
          whole = true;
          continue;
        }
        frame.keyAt = r.position;
      }
      level = frame.level + 1;
      break;
    }
  }
}

int unpersist(lua_State* L) {
  size_t size = 0;
  const char* data = luaL_checklstring(L, 2, &size);
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_settop(L, 2);
  // The string stays anchored in slot 3 while it is read.
  lua_newtable(L);  // the anchor table, filled once code may run
  lua_insert(L, kReferences);
  // Room for the value being read, what it is handed to, and a call.
  luaL_checkstack(L, kReadSlots, "unpersist: out of stack space");
  Reader r(L, reinterpret_cast<const unsigned char*>(data), size);
  readRoot(r);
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
