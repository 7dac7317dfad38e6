#include "interpreter/variables.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

std::atomic<uint64_t> CVariables::layoutGeneration_{0};

CVariables::~CVariables() { retireStore(); }

CVariables::CVariables(CVariables&& other) {
  // Readings of the other store keep its variables as they are, so those
  // are copied rather than taken.
  if (std::shared_ptr<Store> kept = other.retireStore()) {
    store_ = *kept;
  } else {
    store_ = std::move(other.store_);
  }
  layoutChanged();
}

CVariant& CVariables::slot(const std::string& name) {
  auto [it, added] = store_.try_emplace(name);
  if (added) {
    layoutChanged();
    for (CVariableReading* reading : readings_) reading->added(it);
  } else if (!readings_.empty()) {
    // The value is about to be overwritten: readings that still need the
    // one of their moment take it (moved, not copied), and the variable
    // holds 0 until the caller sets it.
    std::shared_ptr<CVariant> kept;
    for (CVariableReading* reading : readings_) {
      if (!reading->needsValueBeforeChange(it)) continue;
      if (!kept) {
        kept = std::make_shared<CVariant>(std::move(it->second));
        it->second = CVariant();
      }
      reading->keepValue(it, kept);
    }
  }
  return it->second;
}

CVariables::Store::iterator CVariables::removeEntry(Store::iterator it) {
  auto after = std::next(it);
  bool needed = false;
  for (CVariableReading* reading : readings_) needed = reading->needsBeforeRemoval(it) || needed;
  if (!needed) {
    store_.erase(it);
    return after;
  }
  // Taken out whole: the name and the variant stay where they are.
  auto node = std::make_shared<Store::node_type>(store_.extract(it));
  for (CVariableReading* reading : readings_) reading->keepRemoved(node);
  return after;
}

std::shared_ptr<CVariables::Store> CVariables::retireStore() {
  if (readings_.empty()) return nullptr;
  // Swapped, not moved: the readings' places in it stay valid.
  auto old = std::make_shared<Store>();
  old->swap(store_);
  for (CVariableReading* reading : readings_) reading->retire(old);
  readings_.clear();
  return old;
}

CVariables& CVariables::operator=(const CVariables& other) {
  if (this != &other) copyStoreFrom(other);
  return *this;
}

CVariables& CVariables::operator=(CVariables&& other) {
  if (this == &other) return *this;
  retireStore();
  if (std::shared_ptr<Store> kept = other.retireStore()) {
    store_ = *kept;
  } else {
    store_ = std::move(other.store_);
  }
  layoutChanged();
  return *this;
}

void CVariables::copyStoreFrom(const CVariables& other) {
  if (this == &other) return;
  retireStore();
  store_ = other.store_;
  layoutChanged();
}

CVariant* CVariables::find(const std::string& name) {
  auto it = store_.find(name);
  return it == store_.end() ? nullptr : &it->second;
}

int32_t CVariables::getInt(const std::string& name) {
  CVariant* v = CVariables::find(name);
  return v ? v->getInt() : 0;
}

std::string CVariables::getString(const std::string& name) {
  CVariant* v = CVariables::find(name);
  return v ? v->getString() : std::string();
}

void CVariables::setInt(const std::string& name, int32_t value) { slot(name).setInt(value); }

void CVariables::setString(const std::string& name, const std::string& text) { slot(name).setString(text); }

void CVariables::erase(const std::string& name) {
  if (name.empty()) {
    if (!store_.empty()) layoutChanged();
    retireStore();
    store_.clear();
    return;
  }
  if (auto it = store_.find(name); it != store_.end()) {
    removeEntry(it);
    layoutChanged();
    return;
  }
  const std::string prefix = name + ".";
  eraseWhere([&](const Store::value_type& kv) { return kv.first.starts_with(prefix); });
}

void CVariables::copyAllTo(std::map<std::string, std::string>& out) {
  for (auto& [name, value] : store_) out[name] = value.getString();
}

std::unique_ptr<CVariableReading> CVariables::beginReading() {
  std::unique_ptr<CVariableReading> reading(new CVariableReading(this));
  readings_.push_back(reading.get());
  return reading;
}

CVariableReading::CVariableReading(CVariables* owner) : owner_(owner) {}

CVariableReading::~CVariableReading() {
  if (owner_) std::erase(owner_->readings_, this);
}

bool CVariableReading::prepare(size_t budget, size_t& spent) {
  if (!gathered_ && !gather(budget, spent)) return false;
  if (!sorted_ && !sort(budget, spent)) return false;
  return true;
}

bool CVariableReading::gather(size_t budget, size_t& spent) {
  const Store& store = source();
  if (restart_) {
    // Room for every name at once, so that the list never grows by copying
    // all of it in one step.
    entries_.reserve(entries_.size() + store.size());
    cursor_ = store.begin();
    bucketCount_ = store.bucket_count();
    restart_ = false;
  }
  for (; cursor_ != store.end(); ++cursor_) {
    if (spent >= budget) return false;
    spent += kGatherCost;
    const std::string& name = cursor_->first;
    if (!addedSince_.count(&name)) entries_.push_back(Entry{&name, const_cast<CVariant*>(&cursor_->second)});
  }
  gathered_ = true;
  return true;
}

bool CVariableReading::sort(size_t budget, size_t& spent) {
  auto byName = [](const Entry& a, const Entry& b) { return *a.key < *b.key; };
  const size_t n = entries_.size();
  while (runsEnd_ < n) {
    if (spent >= budget) return false;
    const size_t end = std::min(runsEnd_ + kRunLength, n);
    std::sort(entries_.begin() + static_cast<std::ptrdiff_t>(runsEnd_),
              entries_.begin() + static_cast<std::ptrdiff_t>(end), byName);
    spent += (end - runsEnd_) * kSortCost;
    runsEnd_ = end;
  }
  // Bottom-up merge passes, one name moved per step of the loop.
  for (; width_ < n; width_ *= 2) {
    merged_.reserve(n);
    for (; pairStart_ < n; pairStart_ = std::min(pairStart_ + 2 * width_, n)) {
      const size_t middle = std::min(pairStart_ + width_, n);
      const size_t end = std::min(pairStart_ + 2 * width_, n);
      if (!pairBegun_) {
        left_ = pairStart_;
        right_ = middle;
        pairBegun_ = true;
      }
      while (left_ < middle || right_ < end) {
        if (spent >= budget) return false;
        spent += kMergeCost;
        // The left run first among equals (the same variable met twice).
        if (right_ >= end || (left_ < middle && !byName(entries_[right_], entries_[left_]))) {
          merged_.push_back(entries_[left_++]);
        } else {
          merged_.push_back(entries_[right_++]);
        }
      }
      pairBegun_ = false;
    }
    entries_.swap(merged_);
    merged_.clear();
    pairStart_ = 0;
  }
  merged_ = {};
  sorted_ = true;
  return true;
}

void CVariableReading::next() {
  // A name met twice (gathering started over) is the same variable.
  ++walk_;
  while (walk_ < entries_.size() && entries_[walk_].key == entries_[walk_ - 1].key) ++walk_;
}

std::string_view CVariableReading::value() {
  const Entry& entry = entries_[walk_];
  auto kept = kept_.find(entry.key);
  return (kept != kept_.end() ? *kept->second : *entry.value).getString();
}

void CVariableReading::added(Store::iterator it) {
  addedSince_.insert(&it->first);
  // Growing past its load factor rehashes the store, which moves no
  // variable but invalidates the place gathering stopped at.
  if (!gathered_ && !restart_ && owner_->store_.bucket_count() != bucketCount_) restart_ = true;
}

bool CVariableReading::needsValueBeforeChange(Store::iterator it) const {
  return !addedSince_.count(&it->first) && !kept_.count(&it->first);
}

void CVariableReading::keepValue(Store::iterator it, std::shared_ptr<CVariant> value) {
  kept_.emplace(&it->first, std::move(value));
}

bool CVariableReading::needsBeforeRemoval(Store::iterator it) {
  if (!gathered_ && !restart_ && Store::const_iterator(it) == cursor_) ++cursor_;
  return !addedSince_.count(&it->first);
}

void CVariableReading::keepRemoved(const std::shared_ptr<Store::node_type>& node) {
  const std::string* key = &node->key();
  if (addedSince_.count(key)) return;
  removed_.push_back(node);
  // Gathering will not meet it in the store any more.
  if (!gathered_) entries_.push_back(Entry{key, &node->mapped()});
}

void CVariableReading::retire(std::shared_ptr<Store> store) {
  // The swap kept every place in the store valid, the cursor's too.
  retired_ = std::move(store);
  owner_ = nullptr;
}
