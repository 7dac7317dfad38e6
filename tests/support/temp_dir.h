// A fresh directory under the system's temporary folder, removed with
// everything in it when the object goes.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// What a test writes here it reads back whole with readFileBytes.
#include "support/file_bytes.h"

// Where the child of a death test run by the process `parent` makes its
// folders: the child ends with _Exit, which removes nothing, so the parent
// removes this folder after each test (death_test_folders.cpp).
inline std::filesystem::path childFoldersOf(pid_t parent) {
  return std::filesystem::temp_directory_path() / ("orvenda-test-children-" + std::to_string(parent));
}

// Whether this process is a death test's child; set by the test programs
// (death_test_folders.cpp), none elsewhere (the benchmarks).
inline bool (*inDeathTestChild)() = nullptr;

class TempDir {
 public:
  TempDir() {
    std::filesystem::path base = std::filesystem::temp_directory_path();
    if (inDeathTestChild && inDeathTestChild()) {
      base = childFoldersOf(::getppid());
      std::error_code ignored;
      std::filesystem::create_directories(base, ignored);
    }
    std::string pattern = (base / "orvenda-test-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    if (made) m_path = made;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return m_path; }
  std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }

  // Writes a file (creating its folders) with the given bytes; the relative
  // name uses "/" and is taken as native bytes.
  void write(const std::string& relative, const std::string& bytes) const {
    std::filesystem::path p = std::filesystem::path(m_path) / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }

 private:
  std::string m_path;
};
