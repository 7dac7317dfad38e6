// One interpreter over a save folder of its own in the temporary directory,
// for fuzz targets that read save data: the folder is made for the run and
// removed with everything in it at the end.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "foundation/dynamic_variables.h"
#include "interpreter/orvenda.h"

struct FuzzSaveFolder {
  // name tells runs of different targets apart; with boot, the interpreter
  // is started on a boot script that only stops, so that records which need
  // a running game can be applied.
  FuzzSaveFolder(const std::string& name, bool boot)
      : path(std::filesystem::temp_directory_path() / ("orvenda-fuzz-" + name + "-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(path);
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    settings->setString("SaveDataPath", path.string());
    settings->setString("GameDataPath", path.string());
    if (boot) {
      std::ofstream(path / "boot.iet") << "[stop]\n";
      settings->setString("ini.Boot", (path / "boot.iet").string());
    }
    orvenda = std::make_unique<COrvenda>();
    if (boot) (void)orvenda->start();
  }
  ~FuzzSaveFolder() {
    orvenda.reset();
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    CDynamicVariables::destroyInstance();
  }
  FuzzSaveFolder(const FuzzSaveFolder&) = delete;
  FuzzSaveFolder& operator=(const FuzzSaveFolder&) = delete;

  std::filesystem::path path;
  std::unique_ptr<COrvenda> orvenda;
};
