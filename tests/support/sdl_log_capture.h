// Collects what SDL_Log* writes while it lives, and puts the previous
// output back at the end: tests hold log lines meant for the player.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

class CSdlLogCapture {
 public:
  CSdlLogCapture() {
    SDL_LogGetOutputFunction(&previousOutput_, &previousData_);
    SDL_LogSetOutputFunction(
        [](void* data, int, SDL_LogPriority, const char* message) {
          static_cast<std::vector<std::string>*>(data)->push_back(message);
        },
        &lines);
  }
  ~CSdlLogCapture() { SDL_LogSetOutputFunction(previousOutput_, previousData_); }
  CSdlLogCapture(const CSdlLogCapture&) = delete;
  CSdlLogCapture& operator=(const CSdlLogCapture&) = delete;

  std::vector<std::string> lines;

 private:
  SDL_LogOutputFunction previousOutput_ = nullptr;
  void* previousData_ = nullptr;
};
