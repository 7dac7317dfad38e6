/*
 * Counts the bytes that pictures hold against one process-wide bound. take reserves bytes with a
 * compare-and-swap; when they do not fit, it asks the registered reclaimers once to let pictures
 * go, retries, and records a refusal. giveBack returns bytes. The bound is kLimit or the
 * environment's value, read during static initialization, and falls back to kLimit when it is too
 * small for the screen. The counters are relaxed atomics; the reclaimers and the last refusal sit
 * under one mutex.
 */
#include "graphics/picture_budget.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

namespace {
// Surfaces are made and dropped by the modal-loop thread too.
std::atomic<int64_t> g_held{0};
// The bound take enforces; the environment, the screen check and setLimitForTesting all write it.
std::atomic<int64_t> g_limit{CPictureBudget::kLimit};
// The bound a test's 0 puts back: kLimit or the player's.
std::atomic<int64_t> g_startLimit{CPictureBudget::kLimit};

std::mutex g_mutex;  // guards the two below
std::map<int, CPictureBudget::Reclaimer> g_reclaimers;
int g_nextReclaimer = 1;
CPictureBudget::CRefusal g_lastRefusal;

// A reclaimer lets pictures go, which gives bytes back; one that made a
// picture on the way must not start another round.
thread_local bool t_reclaiming = false;

// Adds wanted to g_held only if the sum stays within bound, retrying when another thread changed
// g_held in between; true when it does not fit. Testing now > bound - wanted never forms the sum:
// bound 100, held 70, wanted 40 gives 70 > 60, refused.
bool tryTake(int64_t wanted, int64_t bound) {
  int64_t now = g_held.load(std::memory_order_relaxed);
  do {
    if (now > bound - wanted) return true;
  } while (!g_held.compare_exchange_weak(now, now + wanted, std::memory_order_relaxed));
  return false;
}

// Runs on a copy taken under the mutex, so a reclaimer may add or remove reclaimers without
// deadlock; they run in id order and stop once the held bytes leave room for wanted.
void reclaim(int64_t wanted) {
  if (t_reclaiming) return;
  std::vector<CPictureBudget::Reclaimer> reclaimers;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const auto& [id, reclaimer] : g_reclaimers) reclaimers.push_back(reclaimer);
  }
  t_reclaiming = true;
  for (const CPictureBudget::Reclaimer& reclaimer : reclaimers) {
    if (g_held.load(std::memory_order_relaxed) <= g_limit.load(std::memory_order_relaxed) - wanted) break;
    reclaimer(wanted);
  }
  t_reclaiming = false;
}

void noteRefusal(int64_t wanted, int width, int height, int64_t bound) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lastRefusal.count++;
  g_lastRefusal.bytes = wanted;
  g_lastRefusal.width = width;
  g_lastRefusal.height = height;
  g_lastRefusal.held = g_held.load(std::memory_order_relaxed);
  g_lastRefusal.limit = bound;
}
}  // namespace

bool CPictureBudget::take(size_t bytes, int width, int height) {
  const int64_t bound = g_limit.load(std::memory_order_relaxed);
  // A picture larger than the whole bound can never fit, so it is refused without reclaiming; its
  // size is clamped to INT64_MAX for the record.
  if (bytes > static_cast<uint64_t>(bound)) {
    noteRefusal(bytes > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(bytes), width,
                height, bound);
    return true;
  }
  const auto wanted = static_cast<int64_t>(bytes);
  if (!tryTake(wanted, bound)) return false;
  reclaim(wanted);
  if (!tryTake(wanted, bound)) return false;
  noteRefusal(wanted, width, height, bound);
  return true;
}

namespace {
// The player's bound is read with the program's start, before any picture.
const bool g_environmentRead = [] {
  const char* value = std::getenv(CPictureBudget::kEnvironmentVariable);
  // A bad value leaves kLimit in force; an unset or empty variable prints nothing.
  if (CPictureBudget::setLimitFromEnvironment(value)) {
    std::fprintf(stderr, "%s=%s is no number of mebibytes from 1 to 1048576; pictures may take %lld MB.\n",
                 CPictureBudget::kEnvironmentVariable, value, static_cast<long long>(CPictureBudget::kLimit >> 20));
  }
  return true;
}();
}  // namespace

// Subtracts with no check, so each call must pair with a successful take of the same bytes.
void CPictureBudget::giveBack(size_t bytes) {
  g_held.fetch_sub(static_cast<int64_t>(bytes), std::memory_order_relaxed);
}

bool CPictureBudget::couldHold(int64_t bytes) {
  return bytes >= 0 && bytes <= g_limit.load(std::memory_order_relaxed);
}

int64_t CPictureBudget::held() { return g_held.load(std::memory_order_relaxed); }

int64_t CPictureBudget::limit() { return g_limit.load(std::memory_order_relaxed); }

void CPictureBudget::setLimitForTesting(int64_t bytes) {
  g_limit.store(bytes > 0 ? bytes : g_startLimit.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

bool CPictureBudget::setLimitFromEnvironment(const char* value) {
  if (value == nullptr || *value == '\0') return false;
  char* end = nullptr;
  const long long mebibytes = std::strtoll(value, &end, 10);
  // Up to a terabyte: the number must not overflow when counted in bytes.
  if (end == value || *end != '\0' || mebibytes <= 0 || mebibytes > (int64_t{1} << 20)) return true;
  const int64_t bytes = static_cast<int64_t>(mebibytes) << 20;
  g_startLimit.store(bytes, std::memory_order_relaxed);
  g_limit.store(bytes, std::memory_order_relaxed);
  return false;
}

// Two screens of 4-byte pixels, rounded up to whole mebibytes: 1920 x 1080 is 8294400 bytes,
// doubled 16588800, giving 16.
int64_t CPictureBudget::leastMegabytesForScreen(int width, int height) {
  const int64_t screen = int64_t{std::max(width, 1)} * std::max(height, 1) * 4;
  return (2 * screen + (int64_t{1} << 20) - 1) >> 20;
}

bool CPictureBudget::refuseLimitTooSmallForScreen(int width, int height) {
  const int64_t least = leastMegabytesForScreen(width, height);
  const int64_t players = g_startLimit.load(std::memory_order_relaxed);
  // A player's bound of at least that many bytes stands; otherwise both limits fall back to
  // kLimit.
  if (players >= least << 20) return false;
  std::fprintf(
      stderr,
      "%s=%lld is less than the %lld MB this game's %d x %d screen needs; pictures may take %lld MB.\n",
      kEnvironmentVariable, static_cast<long long>(players >> 20), static_cast<long long>(least), width,
      height, static_cast<long long>(kLimit >> 20));
  g_startLimit.store(kLimit, std::memory_order_relaxed);
  g_limit.store(kLimit, std::memory_order_relaxed);
  return true;
}

CPictureBudget::CRefusal CPictureBudget::lastRefusal() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_lastRefusal;
}

int CPictureBudget::addReclaimer(Reclaimer reclaimer) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const int id = g_nextReclaimer++;
  g_reclaimers.emplace(id, std::move(reclaimer));
  return id;
}

void CPictureBudget::removeReclaimer(int id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_reclaimers.erase(id);
}
