// Finger events of one window, collected as SDL reports them and handed out
// once per frame: SDL's 64-bit finger ids become small integer ids (one per
// finger while it is down, the earliest finger having the lowest), and the
// normalised positions become client pixels.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/window_handle.h"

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
  explicit CSdlFingerEvents(CWindowHandle window);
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
    int64_t touch;  // SDL's device and finger ids
    int64_t finger;
    float x;
    float y;
  };
  using FingerKey = std::pair<int64_t, int64_t>;
  // SDL's event watch, which collects into pending.
  struct Watch;

  int idFor(const FingerKey& key, bool create);

  CWindowHandle window;
  uint32_t windowId;
  std::mutex mutex;  // SDL may call the watch on the thread that pushes
  std::vector<Raw> pending;
  std::map<FingerKey, int> ids;
  int nextId = 0;
};
