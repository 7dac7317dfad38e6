// A store of named script values. Names are byte strings compared exactly.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "interpreter/variant.h"

class CVariables {
 public:
  CVariables() = default;
  virtual ~CVariables() = default;
  // Replacing or emptying a store changes which variants its names mean.
  CVariables(const CVariables& other) = default;
  CVariables(CVariables&& other) noexcept : store_(std::move(other.store_)) { layoutChanged(); }
  CVariables& operator=(const CVariables& other);
  CVariables& operator=(CVariables&& other) noexcept;

  // The stored variant or null. The pointer stays valid while other names are
  // added (the store is node based), until this name is erased.
  virtual CVariant* find(const std::string& name);
  // 0 / "" when absent.
  virtual int32_t getInt(const std::string& name);
  virtual std::string getString(const std::string& name);
  // Create the name when absent, then set. Return false (no failure exists).
  virtual bool setInt(const std::string& name, int32_t value);
  virtual bool setString(const std::string& name, const std::string& text);
  // "" removes everything; an existing name removes just that variable;
  // otherwise every variable named `name` + "." + anything goes (an array).
  virtual void erase(const std::string& name);

  // Every own variable as name -> text, overwriting entries of the same name.
  void copyAllTo(std::map<std::string, std::string>& out);

  // Counts the changes of which variables exist: a name added to or removed
  // from any store, a local scope pushed or popped. While it stays the same,
  // `find` of a name gives the same variant it gave before (values may
  // change, never which variant a name means), so a look-up remembered with
  // this count can be reused. One count for every store of the process: a
  // change anywhere only makes remembered look-ups be done once more.
  static uint64_t layoutGeneration() { return layoutGeneration_.load(std::memory_order_relaxed); }

 protected:
  using Store = std::unordered_map<std::string, CVariant>;

  // The store is changed only through these, so that no change of its
  // names escapes the count.
  const Store& store() const { return store_; }
  // The variant of `name`, created (holding 0) when absent.
  CVariant& slot(const std::string& name);
  // Removes every variable for which `remove(entry)` is true.
  template <typename Predicate>
  void eraseWhere(Predicate&& remove) {
    if (std::erase_if(store_, remove) != 0) layoutChanged();
  }
  void copyStoreFrom(const CVariables& other);
  static void layoutChanged() { layoutGeneration_.fetch_add(1, std::memory_order_relaxed); }

 private:
  Store store_;
  static std::atomic<uint64_t> layoutGeneration_;
};

// The two-byte name prefixes that decide where a variable is kept.
inline bool hasVariablePrefix(const std::string& name, const char (&prefix)[3]) {
  return name.size() >= 2 && name[0] == prefix[0] && name[1] == prefix[1];
}
