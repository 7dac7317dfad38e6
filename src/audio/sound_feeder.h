// Keeps the players' buffers filled from a thread of its own, so that what
// the audio device plays never depends on the frame step: a frame that
// stalls (a big picture decoded, a film opened, a slow disk, a long Lua
// call) neither cuts a sound played whole short nor makes a stream repeat
// its last second.
//
// Players register for their lifetime. A pass runs CSoundPlayer::feed on
// each; a player that is playing asks for the next pass within kPollMs, one
// with decoding left asks for it at once, and with none of them the thread
// sleeps until a player starts.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class CSoundPlayer;

class CSoundFeeder {
 public:
  // How often a playing stream's halves are looked at: far inside the one
  // second a half leaves for its refill.
  static constexpr int kPollMs = 20;

  CSoundFeeder() = default;
  ~CSoundFeeder();
  CSoundFeeder(const CSoundFeeder&) = delete;
  CSoundFeeder& operator=(const CSoundFeeder&) = delete;

  void add(CSoundPlayer* player);
  // Waits while the player is being fed (only that: never for the rest of
  // a pass), so that it is never fed after this.
  void remove(CSoundPlayer* player);
  // A player started: a pass now (the thread starts on the first call).
  void wake();
  // Runs passes on the feeder's thread and waits until one of them leaves
  // no decoding to do at once; for tests that pull the mixer by hand and
  // want the thread to keep pace.
  void sync();

 private:
  void run();
  // One pass over the players; more is set when one of them wants more at
  // once, polling when one keeps polling.
  void pass(bool& more, bool& polling);

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<CSoundPlayer*> players;
  // The player a pass is feeding, null between feeds; `remove` waits while
  // it is the one removed.
  CSoundPlayer* feeding = nullptr;
  std::thread thread;
  bool stopping = false;
  uint64_t requested = 0;
  uint64_t completed = 0;
};
