/*
 * The SDL event watch added in the constructor copies each finger event of this window into
 * `pending` under `mutex`, possibly on another thread. `drain`, called once per frame, swaps that
 * list out under the lock and converts it outside the lock. Each SDL (touch, finger) pair gets a
 * small id through `idFor`, and positions are scaled by the window's current size. Ids are created
 * only on Down and dropped on Up, so moves and ups of fingers never seen going down are discarded.
 */
#include "platform/finger_events.h"

#include <SDL.h>

#include <cmath>

namespace {

SDL_Window* nativeWindowOf(const CWindowHandle& window) { return static_cast<SDL_Window*>(window.getNative()); }

}  // namespace

struct CSdlFingerEvents::Watch {
  static int SDLCALL collect(void* self, SDL_Event* event);
};

CSdlFingerEvents::CSdlFingerEvents(CWindowHandle window)
    : window(window), windowId(window ? SDL_GetWindowID(nativeWindowOf(window)) : 0) {
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  // The watch holds `this`, so the object must stay where it is; the destructor removes the same
  // function and pointer pair.
  SDL_AddEventWatch(&Watch::collect, this);
}

CSdlFingerEvents::~CSdlFingerEvents() { SDL_DelEventWatch(&Watch::collect, this); }

bool CSdlFingerEvents::isTouchAvailable() { return SDL_GetNumTouchDevices() > 0; }

int SDLCALL CSdlFingerEvents::Watch::collect(void* self, SDL_Event* event) {
  auto* events = static_cast<CSdlFingerEvents*>(self);
  if (event->type != SDL_FINGERDOWN && event->type != SDL_FINGERMOTION && event->type != SDL_FINGERUP) return 1;
  const SDL_TouchFingerEvent& finger = event->tfinger;
  // Touches that SDL makes up from the mouse are not fingers.
  if (finger.touchId == SDL_MOUSE_TOUCHID) return 1;
  // Some back-ends cannot tell the window (0); the game window is the only
  // one that takes touches then.
  if (finger.windowID != 0 && finger.windowID != events->windowId) return 1;
  std::lock_guard<std::mutex> lock(events->mutex);
  // The lock covers only this push, so SDL's thread waits on `drain` just for its swap.
  events->pending.push_back({event->type, finger.timestamp, finger.touchId, finger.fingerId, finger.x, finger.y});
  return 1;
}

int CSdlFingerEvents::idFor(const FingerKey& key, bool create) {
  const auto found = ids.find(key);
  if (found != ids.end()) return found->second;
  if (!create) return -1;
  // Numbering starts again whenever no finger is down, so ids stay small.
  if (ids.empty()) nextId = 0;
  // Example: A and B go down and get 0 and 1; A goes up; C goes down and gets 2, because B still
  // keeps `ids` non-empty; once all are up, the next Down gets 0 again.
  const int id = nextId++;
  ids[key] = id;
  return id;
}

void CSdlFingerEvents::drain(std::vector<CFingerEvent>& events) {
  events.clear();
  std::vector<Raw> raw;
  {
    std::lock_guard<std::mutex> lock(mutex);
    raw.swap(pending);
  }
  if (raw.empty()) return;
  int width = 0;
  int height = 0;
  // Without a window, width and height stay 0 and every position becomes 0.
  if (window) SDL_GetWindowSize(nativeWindowOf(window), &width, &height);
  const uint32_t now = SDL_GetTicks();
  for (const Raw& entry : raw) {
    const auto key = std::make_pair(entry.touch, entry.finger);
    CFingerEvent event;
    event.kind = entry.type == SDL_FINGERDOWN   ? CFingerEvent::Kind::Down
                 : entry.type == SDL_FINGERUP   ? CFingerEvent::Kind::Up
                                                : CFingerEvent::Kind::Move;
    event.id = idFor(key, event.kind == CFingerEvent::Kind::Down);
    if (event.id < 0) continue;  // a finger that went down before we listened
    // Erased after the id was read, so the Up event still carries its id, and a later Down of the
    // same pair gets a fresh one.
    if (event.kind == CFingerEvent::Kind::Up) ids.erase(key);
    // Example: x 0.5 at width 800 gives 400; floor makes a slightly negative x give -1 rather than
    // 0.
    event.x = static_cast<int>(std::floor(entry.x * static_cast<float>(width)));
    event.y = static_cast<int>(std::floor(entry.y * static_cast<float>(height)));
    event.age = now - entry.timestamp;
    events.push_back(event);
  }
}
