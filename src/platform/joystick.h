// The game's joystick: SDL's first device, read once per frame into the
// layout games were written against (six axes, two sliders, four
// point-of-view hats, 32 buttons; axes and sliders from -1000 to 1000).
#pragma once

#include <bitset>
#include <cstdint>

struct CJoystickSnapshot {
  static constexpr uint32_t kPovCentred = 0xFFFFFFFFu;

  // X, Y, Z, X rotation, Y rotation, Z rotation.
  int32_t axes[6] = {};
  int32_t sliders[2] = {};
  // Hundredths of a degree clockwise from up; kPovCentred when centred.
  uint32_t pov[4] = {kPovCentred, kPovCentred, kPovCentred, kPovCentred};
  bool buttons[32] = {};
};

// The 64 joystick key codes 256 to 319, as offsets 0 to 63: buttons 0-31,
// then the axis and slider halves at or beyond 500, then four directions
// (left, up, right, down) per hat.
using JoystickCodeSet = std::bitset<64>;
void joystickPressedCodes(const CJoystickSnapshot& snapshot, JoystickCodeSet& down);

class CSdlJoystick {
public:
  // Opens SDL's first joystick when there is one. Joystick state is kept
  // while the game window is in the background, like the device it
  // replaces; the input object decides what counts.
  CSdlJoystick();
  ~CSdlJoystick();
  CSdlJoystick(const CSdlJoystick&) = delete;
  CSdlJoystick& operator=(const CSdlJoystick&) = delete;

  bool isOpen() const { return joystick != nullptr; }

  // Reads the device. True on failure: there was none at construction. An
  // unplugged device reads as centred with no button down, and the first
  // device is looked for again on every later read.
  [[nodiscard]] bool readState(CJoystickSnapshot& snapshot);

  // An SDL axis value (-32768 to 32767) relative to its rest value, scaled
  // so that full travel to either side is 1000. Triggers rest at one end
  // and so reach only one sign.
  static int32_t scaleAxis(int value, int rest);
  // An SDL hat mask as hundredths of a degree (kPovCentred when centred).
  static uint32_t hatToPov(uint8_t hat);

private:
  void open();
  void close();

  bool subsystem = false;
  bool lost = false;
  void* joystick = nullptr;  // SDL's open device
};
