// The highest resident size of this process, for tests that hold a piece
// of work to a memory bound as a player's machine would see it.
#pragma once

#include <fstream>
#include <string>

// The highest resident size since the last reset, in kB (-1 when it cannot
// be read).
inline long peakResident() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Brings the highest resident size down to the present one; false where
// the system cannot.
inline bool resetPeakResident() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5" << std::flush;
  return static_cast<bool>(out) && peakResident() >= 0;
}
