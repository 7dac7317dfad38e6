// A store of named script values. Names are byte strings compared exactly.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "interpreter/variant.h"

class CVariableReading;

class CVariables {
 public:
  CVariables() = default;
  // Readings still open keep what they need of the store.
  virtual ~CVariables();
  // Replacing or emptying a store changes which variants its names mean.
  // Open readings stay with the store they began on.
  CVariables(const CVariables& other) : store_(other.store_) {}
  CVariables(CVariables&& other);
  CVariables& operator=(const CVariables& other);
  CVariables& operator=(CVariables&& other);

  // The stored variant or null. The pointer stays valid while other names are
  // added (the store is node based), until this name is erased.
  virtual CVariant* find(const std::string& name);
  // 0 / "" when absent.
  virtual int32_t getInt(const std::string& name);
  virtual std::string getString(const std::string& name);
  // Create the name when absent, then set (nothing can fail).
  virtual void setInt(const std::string& name, int32_t value);
  virtual void setString(const std::string& name, const std::string& text);
  // "" removes everything; an existing name removes just that variable;
  // otherwise every variable named `name` + "." + anything goes (an array).
  virtual void erase(const std::string& name);

  // Every own variable as name -> text, overwriting entries of the same name.
  void copyAllTo(std::map<std::string, std::string>& out);
  // A reading of every own variable as it is now, walked later a slice at a
  // time (see CVariableReading). Beginning one costs the same for any store.
  std::unique_ptr<CVariableReading> beginReading();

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
    if (readings_.empty()) {
      if (std::erase_if(store_, remove) != 0) layoutChanged();
      return;
    }
    bool removed = false;
    for (auto it = store_.begin(); it != store_.end();) {
      if (remove(*it)) {
        it = removeEntry(it);
        removed = true;
      } else {
        ++it;
      }
    }
    if (removed) layoutChanged();
  }
  void copyStoreFrom(const CVariables& other);
  static void layoutChanged() { layoutGeneration_.fetch_add(1, std::memory_order_relaxed); }

 private:
  friend class CVariableReading;

  // Removes one variable, handing it to the readings that still need it;
  // the entry after it.
  Store::iterator removeEntry(Store::iterator it);
  // Before the store is replaced or emptied as a whole: open readings take
  // the whole of it over (it is never changed again) and the store starts
  // empty. The store they took, null when there were none.
  std::shared_ptr<Store> retireStore();

  Store store_;
  // Open readings of this store, told of every change they may need to
  // keep something for.
  std::vector<CVariableReading*> readings_;
  static std::atomic<uint64_t> layoutGeneration_;
};

// A reading of a store: every own variable as it was at the moment the
// reading began, in name order, walked while the game goes on. A big store
// is read in slices so that no step of the game spends long on it:
// `prepare` learns the names and puts them in order a budget at a time,
// then the walk hands out names and values. Between slices the game may
// set, add and remove variables or empty the store, and the reading still
// sees the moment it began (as a debugger's user expects of one dump:
// values that belong together are shown together): the store keeps for its
// open readings the value a variable had when it is first changed
// afterwards, and removed variables whole; names added afterwards are not
// part of the reading. While readings are open that costs the store a
// check per write and removal, and a moved value per variable changed;
// with none open, one test of an empty list.
class CVariableReading {
 public:
  // The work of preparing, counted like bytes copied: learning one name,
  // sorting it within its first run, and moving it in one merge pass.
  static constexpr size_t kGatherCost = 256;
  static constexpr size_t kSortCost = 128;
  static constexpr size_t kMergeCost = 64;
  // Names sorted at once before the runs are merged.
  static constexpr size_t kRunLength = 256;

  ~CVariableReading();
  CVariableReading(const CVariableReading&) = delete;
  CVariableReading& operator=(const CVariableReading&) = delete;

  // Works on until `spent` (increased by the work done) reaches `budget`,
  // going over by one run's sorting at most; true once the walk may begin.
  bool prepare(size_t budget, size_t& spent);

  // The walk in name order, once prepared.
  void rewind() { walk_ = 0; }
  bool atEnd() const { return walk_ >= entries_.size(); }
  void next();
  std::string_view name() const { return *entries_[walk_].key; }
  // The variable's text as it was at the moment; valid until the store
  // next changes.
  std::string_view value();

 private:
  friend class CVariables;
  using Store = CVariables::Store;
  struct Entry {
    const std::string* key;  // the name, and what tells the variable apart while the reading lasts
    CVariant* value;
  };

  explicit CVariableReading(CVariables* owner);
  const Store& source() const { return retired_ ? *retired_ : owner_->store_; }
  bool gather(size_t budget, size_t& spent);
  bool sort(size_t budget, size_t& spent);

  // Told by the store.
  void added(Store::iterator it);
  bool needsValueBeforeChange(Store::iterator it) const;
  void keepValue(Store::iterator it, std::shared_ptr<CVariant> value);
  bool needsBeforeRemoval(Store::iterator it);
  void keepRemoved(const std::shared_ptr<Store::node_type>& node);
  void retire(std::shared_ptr<Store> store);

  // Null once the store retired: `retired_` holds what it was.
  CVariables* owner_;
  std::shared_ptr<Store> retired_;
  // Where gathering goes on in the source, valid while the store has the
  // bucket count it had when taken; after a rehash gathering starts over
  // (the names met twice are dropped once sorted).
  Store::const_iterator cursor_;
  size_t bucketCount_ = 0;
  bool restart_ = true;
  bool gathered_ = false;
  bool sorted_ = false;
  // The variables of the moment; in name order once sorted.
  std::vector<Entry> entries_;
  // Sorting: runs of kRunLength sorted up to `runsEnd_`, then merge passes
  // of runs `width_` long into `merged_`, the pair of runs at `pairStart_`
  // merged up to `left_` and `right_`.
  size_t runsEnd_ = 0;
  size_t width_ = kRunLength;
  size_t pairStart_ = 0;
  size_t left_ = 0;
  size_t right_ = 0;
  bool pairBegun_ = false;
  std::vector<Entry> merged_;
  size_t walk_ = 0;
  // Variables added since the moment, by the address of their name.
  std::unordered_set<const std::string*> addedSince_;
  // Values as they were, of variables changed since.
  std::unordered_map<const std::string*, std::shared_ptr<CVariant>> kept_;
  // Variables removed since, with their names and values.
  std::vector<std::shared_ptr<Store::node_type>> removed_;
};

// The two-byte name prefixes that decide where a variable is kept.
inline bool hasVariablePrefix(const std::string& name, const char (&prefix)[3]) {
  return name.size() >= 2 && name[0] == prefix[0] && name[1] == prefix[1];
}
