/*
 * Runs one background thread that calls feed on each registered player, pass after pass; the first
 * wake or sync starts it. One mutex guards the player list, the player being fed and two counters:
 * requested grows on each wake or sync, and completed holds the request number of the last pass
 * that left no decoding to do. The lock is dropped around each feed, so players can be added or
 * removed meanwhile, and remove blocks only while its own player is inside feed.
 */
#include "audio/sound_feeder.h"

#include <algorithm>
#include <chrono>

#include "audio/sound_player.h"

CSoundFeeder::~CSoundFeeder() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  // The notify reaches a thread sleeping in wait or wait_for and any sync caller, so the join
  // below cannot hang on a sleeping loop.
  changed.notify_all();
  if (thread.joinable()) thread.join();
}

void CSoundFeeder::add(CSoundPlayer* player) {
  std::lock_guard<std::mutex> lock(mutex);
  players.push_back(player);
}

void CSoundFeeder::remove(CSoundPlayer* player) {
  std::unique_lock<std::mutex> lock(mutex);
  players.erase(std::remove(players.begin(), players.end(), player), players.end());
  // A pass that took the player before the erase may be feeding it still.
  changed.wait(lock, [&] { return feeding != player; });
}

void CSoundFeeder::wake() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    ++requested;
    // Once stopping is set the thread is never started again.
    if (!thread.joinable() && !stopping) thread = std::thread([this] { run(); });
  }
  changed.notify_all();
}

void CSoundFeeder::sync() {
  std::unique_lock<std::mutex> lock(mutex);
  const uint64_t ticket = ++requested;
  if (!thread.joinable() && !stopping) thread = std::thread([this] { run(); });
  changed.notify_all();
  // The ticket is taken after the increment, so a pass that began before this call does not
  // release it: with requested at 4 the ticket is 5, and a pass carrying ticket 4 leaves completed
  // at 4.
  changed.wait(lock, [&] { return completed >= ticket || stopping; });
}

void CSoundFeeder::pass(bool& more, bool& polling) {
  std::unique_lock<std::mutex> lock(mutex);
  // A copy, because the lock is dropped during each feed and add or remove may change the list
  // meanwhile.
  const std::vector<CSoundPlayer*> list = players;
  for (CSoundPlayer* player : list) {
    // One removed since the list was taken is gone, or going.
    if (std::find(players.begin(), players.end(), player) == players.end()) continue;
    feeding = player;
    lock.unlock();
    const CSoundPlayer::Feed feed = player->feed();
    lock.lock();
    feeding = nullptr;
    // Wakes a remove call that is waiting for this player to leave feed.
    changed.notify_all();
    switch (feed) {
      case CSoundPlayer::Feed::Idle: break;
      case CSoundPlayer::Feed::Poll: polling = true; break;
      case CSoundPlayer::Feed::More: more = true; break;
    }
  }
}

void CSoundFeeder::run() {
  std::unique_lock<std::mutex> lock(mutex);
  bool polling = false;
  while (!stopping) {
    const uint64_t ticket = requested;
    lock.unlock();
    bool more = false;
    polling = false;
    pass(more, polling);
    // Decoding left: go on at once. A caller of sync waits until none is.
    lock.lock();
    if (more) continue;
    completed = std::max(completed, ticket);
    changed.notify_all();
    if (stopping) continue;
    // A wake or sync during the pass changed requested, so the next pass starts without sleeping.
    auto due = [&] { return stopping || requested != ticket; };
    if (polling) {
      changed.wait_for(lock, std::chrono::milliseconds(kPollMs), due);
    } else {
      changed.wait(lock, due);
    }
  }
  // On the way out every request counts as done, so no sync caller stays blocked.
  completed = requested;
  changed.notify_all();
}
