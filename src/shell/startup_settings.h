// The "system.ini" values start-up acts on. A header of its own, since the
// save folder (which names a game by some of them) and start-up both read
// them and neither needs the other's declarations for it.
#pragma once

#include <string>

// The values, read from the settings store.
struct CStartupSettings {
  int width = 800;
  int height = 600;
  bool frameless = false;
  bool resizable = false;
  bool fixedAspectRatio = false;
  bool screenSaver = false;
  std::string screenSaverTitle;
  std::string savePath;
  int savePathCsidl = -1;
  std::string boot = "main.iet";
  std::string charset = "Shift_JIS";

  static CStartupSettings fromStore();
};
