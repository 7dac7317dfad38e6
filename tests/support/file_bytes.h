// Reading a whole file at once, as tests compare what the engine wrote with
// what they expect.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

// Every byte of the file at the native path; "" when it cannot be read.
inline std::string readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
