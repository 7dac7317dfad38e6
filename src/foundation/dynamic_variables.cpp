/*
 * Keeps one lazily created store of named settings, each holding a bool, int, string or string map
 * in a variant. Setters overwrite a name whatever kind it held before. Getters go through find,
 * which returns a pointer only when the stored kind matches; otherwise it reports the mismatch and
 * the getter falls back to its empty value. The instance lives in a function-local slot, so
 * destroyInstance followed by getInstance yields a fresh, empty store.
 */
#include "foundation/dynamic_variables.h"

#include <cassert>
#include <cstdio>
#include <memory>
#include <set>

namespace {

std::unique_ptr<CDynamicVariables>& instanceSlot() {
  static std::unique_ptr<CDynamicVariables> instance;
  return instance;
}

bool g_assertOnKindMismatch = true;

const char* const kKindNames[] = {"bool", "int", "string", "string map"};

// The dedup key pairs the name with the asked kind only, so reading "x" as an int and then as a
// string prints twice. The assertion, when enabled and not compiled out, fires on every mismatch,
// not just the first.
void reportKindMismatch(const std::string& name, size_t storedKind, size_t askedKind) {
  // Once per name and kind pair: a getter called every frame must not flood
  // the log.
  static std::set<std::string> reported;
  std::string key = name + '\n' + kKindNames[askedKind];
  if (reported.insert(key).second)
    std::fprintf(stderr, "settings: \"%s\" holds a %s but was read as a %s\n", name.c_str(), kKindNames[storedKind],
                 kKindNames[askedKind]);
  assert(!g_assertOnKindMismatch && "setting read under another kind than its writer used");
  (void)g_assertOnKindMismatch;
}

}  // namespace

CDynamicVariables::~CDynamicVariables() = default;

CDynamicVariables* CDynamicVariables::getInstance() {
  auto& slot = instanceSlot();
  if (!slot) slot = std::make_unique<CDynamicVariables>();
  return slot.get();
}

void CDynamicVariables::destroyInstance() { instanceSlot().reset(); }

void CDynamicVariables::setAssertOnKindMismatch(bool enabled) { g_assertOnKindMismatch = enabled; }

// A set replaces any earlier value of the name, of whatever kind, so a later get of the old kind
// takes the mismatch path.
void CDynamicVariables::setBool(const std::string& name, bool value) { m_values[name] = value; }
void CDynamicVariables::setInt(const std::string& name, int value) { m_values[name] = value; }
void CDynamicVariables::setString(const std::string& name, const std::string& value) { m_values[name] = value; }
void CDynamicVariables::setStringMap(const std::string& name, const StringMap& value) { m_values[name] = value; }

template <typename T>
const T* CDynamicVariables::find(const std::string& name) const {
  auto it = m_values.find(name);
  if (it == m_values.end()) return nullptr;
  if (const T* v = std::get_if<T>(&it->second)) return v;
  // Value(T{}).index() is T's position in the variant (1 for int), which indexes kKindNames,
  // listed in the same order.
  reportKindMismatch(name, it->second.index(), Value(T{}).index());
  return nullptr;
}

bool CDynamicVariables::getBool(const std::string& name) const {
  const bool* v = find<bool>(name);
  return v ? *v : false;
}

int CDynamicVariables::getInt(const std::string& name) const {
  const int* v = find<int>(name);
  return v ? *v : 0;
}

std::string CDynamicVariables::getString(const std::string& name) const {
  const std::string* v = find<std::string>(name);
  return v ? *v : std::string();
}

CDynamicVariables::StringMap CDynamicVariables::getStringMap(const std::string& name) const {
  const StringMap* v = find<StringMap>(name);
  return v ? *v : StringMap();
}

bool CDynamicVariables::fetchString(const std::string& name, std::string& out) const {
  const std::string* v = find<std::string>(name);
  if (!v) return true;
  out = *v;
  return false;
}
