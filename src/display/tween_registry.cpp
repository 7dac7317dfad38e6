#include "display/tween_registry.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

struct Entry {
  int id;
  std::unique_ptr<ITween> tween;  // null once deleted during a pump
};

// The running tweens sorted by id: ids only grow, so registering appends,
// the pump walks a flat array in id order, and a look-up is a binary
// search. Entries deleted during a pump are emptied in place and swept out
// at its end, so the array never moves under a walk.
struct Registry {
  std::vector<Entry> active;
  std::vector<Entry> pending;
  bool pumping = false;
  bool clearRequested = false;
  uint32_t nextId = 1;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

Entry* findIn(std::vector<Entry>& entries, int id) {
  auto it = std::lower_bound(entries.begin(), entries.end(), id,
                             [](const Entry& e, int value) { return e.id < value; });
  return it != entries.end() && it->id == id && it->tween ? &*it : nullptr;
}

ITween* lookUp(int id) {
  Registry& r = registry();
  if (Entry* e = findIn(r.active, id)) return e->tween.get();
  if (Entry* e = findIn(r.pending, id)) return e->tween.get();
  return nullptr;
}

void insertSorted(std::vector<Entry>& entries, int id, std::unique_ptr<ITween> tween) {
  if (entries.empty() || entries.back().id < id) {
    entries.push_back({id, std::move(tween)});
    return;
  }
  // Only after the 32-bit counter went round.
  auto it = std::lower_bound(entries.begin(), entries.end(), id,
                             [](const Entry& e, int value) { return e.id < value; });
  entries.insert(it, {id, std::move(tween)});
}

// Empties the entries before deleting their tweens: a tween's destructor
// may reach the registry (a layer it kept alive stops its tweens).
void deleteEntries(std::vector<Entry>& entries) {
  std::vector<Entry> doomed;
  doomed.swap(entries);
  doomed.clear();
}

}  // namespace

int registerTween(std::unique_ptr<ITween> tween) {
  if (!tween) return 0;
  Registry& r = registry();
  int id = static_cast<int>(r.nextId);
  r.nextId = r.nextId == static_cast<uint32_t>(INT32_MAX) ? 1 : r.nextId + 1;
  insertSorted(r.pumping ? r.pending : r.active, id, std::move(tween));
  return id;
}

bool hasTween(int id) { return lookUp(id) != nullptr; }

void stopTween(int id) {
  if (ITween* t = lookUp(id)) t->stop();
}

void finishTween(int id) {
  if (ITween* t = lookUp(id)) t->finish();
}

ITween* findTween(int id) { return lookUp(id); }

size_t countTweens() {
  const Registry& r = registry();
  size_t n = 0;
  for (const auto* list : {&r.active, &r.pending})
    for (const Entry& e : *list) n += e.tween != nullptr;
  return n;
}

void updateTweens(uint32_t now) {
  Registry& r = registry();
  if (r.pumping) return;  // a pump inside a pump would walk the same tweens twice
  r.pumping = true;
  bool swept = false;
  // By index: the array does not move during the walk (registrations go to
  // the pending list), and an entry deleted meanwhile is empty.
  for (size_t i = 0; i < r.active.size() && !r.clearRequested; ++i) {
    ITween* tween = r.active[i].tween.get();
    if (!tween || !tween->update(now)) continue;
    // Out of the registry first, deleted after: its destructor may look
    // tweens up.
    std::unique_ptr<ITween> ended = std::move(r.active[i].tween);
    ended.reset();
    swept = true;
  }
  r.pumping = false;
  if (r.clearRequested) {
    r.clearRequested = false;
    deleteAllTweens();
    return;
  }
  if (swept) {
    r.active.erase(std::remove_if(r.active.begin(), r.active.end(), [](const Entry& e) { return !e.tween; }),
                   r.active.end());
  }
  if (!r.pending.empty()) {
    std::vector<Entry> moving;
    moving.swap(r.pending);
    for (Entry& e : moving)
      if (e.tween) insertSorted(r.active, e.id, std::move(e.tween));
  }
}

void deleteAllTweens() {
  Registry& r = registry();
  if (r.pumping) {
    // The tween being updated is still running: the pump deletes everything
    // once it returns.
    r.clearRequested = true;
    return;
  }
  // Whatever a destructor registers is deleted too.
  while (!r.active.empty() || !r.pending.empty()) {
    deleteEntries(r.active);
    deleteEntries(r.pending);
  }
}

void resetTweensForTesting() {
  deleteAllTweens();
  registry().nextId = 1;
}

// ---- CTweenQueue ----

CTweenQueue::~CTweenQueue() = default;

void CTweenQueue::push(std::unique_ptr<ITween> tween) {
  if (tween) queue_.push_back(std::move(tween));
}

bool CTweenQueue::empty() const { return queue_.empty() && !running_; }

bool CTweenQueue::update(uint32_t now) {
  while (!queue_.empty()) {
    std::unique_ptr<ITween> front = std::move(queue_.front());
    queue_.pop_front();
    running_ = front.get();
    const bool ended = front->update(now);
    running_ = nullptr;
    if (endedWhileRunning_) {
      // Stopped or finished from inside that update: the rest is gone.
      endedWhileRunning_ = false;
      return true;
    }
    if (!ended) {
      queue_.push_front(std::move(front));
      return false;
    }
    // The next tween starts in this same frame.
  }
  return true;
}

void CTweenQueue::stop() {
  // Each tween leaves the queue before it is called or deleted, so a stop
  // reached again from there finds only the rest.
  while (!queue_.empty()) {
    std::unique_ptr<ITween> front = std::move(queue_.front());
    queue_.pop_front();
    front->stop();
  }
  // The one updating: stopped, and deleted by the update that runs it.
  if (running_) {
    running_->stop();
    endedWhileRunning_ = true;
  }
}

void CTweenQueue::finish() {
  while (!queue_.empty()) {
    std::unique_ptr<ITween> front = std::move(queue_.front());
    queue_.pop_front();
    front->finish();
  }
  // The one updating (from inside its own on-finish call, finishing it
  // again does nothing) is deleted by the update that runs it.
  if (running_) {
    running_->finish();
    endedWhileRunning_ = true;
  }
}
