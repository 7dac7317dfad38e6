// The process-wide tween registry: every running tween lives here under an
// id, is advanced once per frame by updateTweens and deleted when it ends.
// Everything else refers to a tween only by its id. Ids count from 1 for the
// life of the process and are never reused; 0 is never handed out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "display/tween.h"

// Takes the tween over and returns its id (0, and nothing stored, for an
// empty pointer). A tween registered while the pump runs waits in a pending
// registry and gets its first update in the next frame.
int registerTween(std::unique_ptr<ITween> tween);
// The id is registered (running or pending) and its tween not yet deleted.
bool hasTween(int id);
// stop() or finish() on the tween of that id; nothing for an unknown id.
// The tween stays registered until the next pump deletes it.
void stopTween(int id);
void finishTween(int id);
// The tween of that id, or null.
ITween* findTween(int id);
// The frame's pump: updates every running tween in ascending id order,
// deletes those that ended, then moves the pending tweens in.
void updateTweens(uint32_t now);
// Deletes every tween without stopping or finishing it (no setter, no
// on-finish call). The id counter goes on.
void deleteAllTweens();
// The number of tweens registered (running and pending).
size_t countTweens();

// Tests only: deletes every tween as deleteAllTweens does and starts the ids
// at 1 again.
void resetTweensForTesting();

// A tween that runs a list of tweens one after another; it owns them. The
// next tween gets its first update in the frame in which the previous one
// ended.
class CTweenQueue final : public ITween {
 public:
  CTweenQueue() = default;
  CTweenQueue(const CTweenQueue&) = delete;
  CTweenQueue& operator=(const CTweenQueue&) = delete;
  ~CTweenQueue() override;

  void push(std::unique_ptr<ITween> tween);
  bool empty() const;

  bool update(uint32_t now) override;
  // Every queued tween is stopped (no on-finish call) or finished (its final
  // value and its on-finish call, in queue order) and deleted.
  void stop() override;
  void finish() override;

 private:
  std::deque<std::unique_ptr<ITween>> queue_;
  // The tween taken out of the queue while it updates, and whether the
  // queue was stopped or finished meanwhile: an on-finish call may end the
  // queue (through a layer it deletes), and that must reach this tween too
  // without deleting it under its own update.
  ITween* running_ = nullptr;
  bool endedWhileRunning_ = false;
};
