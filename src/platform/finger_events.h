// Finger events of one window, collected as SDL reports them and handed out
// once per frame: SDL's 64-bit finger ids become small integer ids (one per
// finger while it is down, the earliest finger having the lowest), and the
// normalised positions become client pixels.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

struct CFingerEvent {
  enum class Kind { Down, Move, Up };

  Kind kind = Kind::Down;
  int id = 0;
  int x = 0;  // client pixels
  int y = 0;
  uint32_t age = 0;  // milliseconds since SDL reported it
};

class CSdlFingerEvents {
public:
  // Also tells SDL not to turn touches into mouse events (or mouse events
  // into touches): the touch object emulates the mouse itself, and a
  // second, synthetic button would count every tap twice.
  explicit CSdlFingerEvents(SDL_Window* window);
  ~CSdlFingerEvents();
  CSdlFingerEvents(const CSdlFingerEvents&) = delete;
  CSdlFingerEvents& operator=(const CSdlFingerEvents&) = delete;

  // Hands out the events that arrived since the last call, oldest first.
  void drain(std::vector<CFingerEvent>& events);

  // True when SDL knows a touch device.
  static bool isTouchAvailable();

private:
  struct Raw {
    uint32_t type;
    uint32_t timestamp;
    SDL_TouchID touch;
    SDL_FingerID finger;
    float x;
    float y;
  };

  static int SDLCALL watch(void* self, SDL_Event* event);
  int idFor(const std::pair<SDL_TouchID, SDL_FingerID>& key, bool create);

  SDL_Window* window;
  uint32_t windowId;
  std::mutex mutex;  // SDL may call the watch on the thread that pushes
  std::vector<Raw> pending;
  std::map<std::pair<SDL_TouchID, SDL_FingerID>, int> ids;
  int nextId = 0;
};
