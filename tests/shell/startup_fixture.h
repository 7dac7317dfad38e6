// A temporary game folder for the tests of start-up and of the save folder;
// the current directory and the settings store are put back afterwards,
// since start-up changes both.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/dynamic_variables.h"
#include "foundation/pack_file.h"
#include "foundation/timer.h"
#include "platform/native_path.h"

class TemporaryGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousDirectory = std::filesystem::current_path();
    root = std::filesystem::temp_directory_path() /
           ("orvenda-startup-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root);
    game = root / "game";
    std::filesystem::create_directories(game);
    executable = (root / "bin" / "orvenda").string();
    CDynamicVariables::destroyInstance();
    resetPackTables();
    clearNativePathCache();
  }
  void TearDown() override {
    std::filesystem::current_path(previousDirectory);
    std::filesystem::remove_all(root);
    CDynamicVariables::destroyInstance();
    CTimer::destroyInstance();
    resetPackTables();
    clearNativePathCache();
  }

  void write(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  std::filesystem::path previousDirectory;
  std::filesystem::path root;
  std::filesystem::path game;
  std::string executable;
};
