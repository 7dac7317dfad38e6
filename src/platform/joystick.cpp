/*
 * Turns SDL's first joystick into the snapshot layout and the snapshot into the 64 joystick key
 * codes. CSdlJoystick opens the device when it is built. Each readState call refreshes SDL,
 * reopens a device that was unplugged and fills a fresh snapshot. joystickPressedCodes then
 * decides, from that snapshot alone, which codes count as held.
 */
#include "platform/joystick.h"

#include <SDL.h>

namespace {

SDL_Joystick* device(void* joystick) { return static_cast<SDL_Joystick*>(joystick); }

constexpr int32_t kThreshold = 500;

// Which of left (0), up (1), right (2), down (3) a hat angle counts as; a
// diagonal counts as the direction clockwise before it.
int povDirection(uint32_t pov) {
  // A diagonal lands on one neighbour, for example 4500 gives right (2) and 13500 falls through
  // every test to down (3).
  if (pov >= 22500 && pov <= 31499) return 0;
  if (pov >= 31500 || pov < 4500) return 1;
  if (pov >= 4500 && pov <= 13499) return 2;
  return 3;
}

}  // namespace

// Rebuilds the whole set on every call, so a code stays set only while the snapshot still holds
// it. Example: hat 2 at 9000 gives 48 + 8 + 2, which is offset 58.
void joystickPressedCodes(const CJoystickSnapshot& snapshot, JoystickCodeSet& down) {
  down.reset();
  for (int i = 0; i < 32; ++i) down[static_cast<size_t>(i)] = snapshot.buttons[i];
  // A half counts from exactly 500 on: -500 sets the negative bit, while 499 sets neither.
  const auto halves = [&](size_t negative, size_t positive, int32_t value) {
    down[negative] = value <= -kThreshold;
    down[positive] = value >= kThreshold;
  };
  // X and Y interleave: X-, Y-, X+, Y+ (and the same for the rotations).
  halves(32, 34, snapshot.axes[0]);
  halves(33, 35, snapshot.axes[1]);
  halves(36, 37, snapshot.axes[2]);
  halves(38, 40, snapshot.axes[3]);
  halves(39, 41, snapshot.axes[4]);
  halves(42, 43, snapshot.axes[5]);
  halves(44, 45, snapshot.sliders[0]);
  halves(46, 47, snapshot.sliders[1]);
  for (int hat = 0; hat < 4; ++hat) {
    const uint32_t pov = snapshot.pov[hat];
    // Only the low 16 bits are tested, so any value with them all set, not just kPovCentred, adds
    // no direction.
    if ((pov & 0xFFFFu) == 0xFFFFu) continue;
    down[static_cast<size_t>(48 + 4 * hat + povDirection(pov))] = true;
  }
}

CSdlJoystick::CSdlJoystick() {
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  // SDL_InitSubSystem returns 0 on success; without the subsystem no device is opened and every
  // read fails.
  subsystem = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
  if (subsystem) open();
}

CSdlJoystick::~CSdlJoystick() {
  close();
  // The device is closed before the subsystem that opened it is quit.
  if (subsystem) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

void CSdlJoystick::open() {
  // Only device index 0 is tried; with none attached the handle stays null.
  if (SDL_NumJoysticks() > 0) joystick = SDL_JoystickOpen(0);
}

void CSdlJoystick::close() {
  if (joystick != nullptr) SDL_JoystickClose(device(joystick));
  // Clearing the handle makes a second close, such as the destructor after an unplug, do nothing.
  joystick = nullptr;
}

bool CSdlJoystick::readState(CJoystickSnapshot& snapshot) {
  if (!subsystem) return true;
  SDL_JoystickUpdate();
  if (joystick != nullptr && !SDL_JoystickGetAttached(device(joystick))) {
    close();
    lost = true;
  }
  // Only a device that was once open and then lost is looked for again. With none at construction,
  // lost stays false and every read returns true.
  if (joystick == nullptr && lost) open();
  // The snapshot is reset before the early return, so a lost device reads as centred with no
  // button down and the call still reports success.
  snapshot = CJoystickSnapshot();
  // An unplugged joystick reads as let go, so that nothing stays held.
  if (joystick == nullptr) return !lost;
  const int axes = SDL_JoystickNumAxes(device(joystick));
  // Axes 0 to 5 fill axes and axes 6 and 7 fill the two sliders; any further axes are ignored.
  for (int i = 0; i < axes && i < 8; ++i) {
    Sint16 rest = 0;
    // When SDL knows no initial state, the axis is taken to rest at 0, the centre.
    if (!SDL_JoystickGetAxisInitialState(device(joystick), i, &rest)) rest = 0;
    const int32_t value = scaleAxis(SDL_JoystickGetAxis(device(joystick), i), rest);
    if (i < 6) {
      snapshot.axes[i] = value;
    } else {
      snapshot.sliders[i - 6] = value;
    }
  }
  const int buttons = SDL_JoystickNumButtons(device(joystick));
  for (int i = 0; i < buttons && i < 32; ++i) snapshot.buttons[i] = SDL_JoystickGetButton(device(joystick), i) != 0;
  const int hats = SDL_JoystickNumHats(device(joystick));
  for (int i = 0; i < hats && i < 4; ++i) snapshot.pov[i] = hatToPov(SDL_JoystickGetHat(device(joystick), i));
  return false;
}

// Example: a trigger resting at -32768 and pulled to 32767 gives 65535 * 1000 / 65535 = 1000. A
// centred stick at 16384 gives 500.
int32_t CSdlJoystick::scaleAxis(int value, int rest) {
  const int64_t delta = static_cast<int64_t>(value) - rest;
  const int64_t span = delta >= 0 ? 32767 - static_cast<int64_t>(rest) : static_cast<int64_t>(rest) + 32768;
  // A rest at 32767 leaves no room on the positive side; returning 0 avoids a division by zero.
  if (span <= 0) return 0;
  int64_t scaled = delta * 1000 / span;
  if (scaled > 1000) scaled = 1000;
  if (scaled < -1000) scaled = -1000;
  return static_cast<int32_t>(scaled);
}

uint32_t CSdlJoystick::hatToPov(uint8_t hat) {
  switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    // Any mask not listed, including centred, reads as centred.
    default: return CJoystickSnapshot::kPovCentred;
  }
}
