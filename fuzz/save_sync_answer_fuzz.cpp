// Answers of a save-data server: any bytes must give a time or a result.
#include <cstdint>
#include <string>

#include "net/save_sync.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);
  int64_t time = 0;
  CSaveSync::Result ended;
  if (!CSaveSync::readInfoAnswer(body, time, ended) && time < 0) __builtin_trap();
  CSaveSync::readUploadAnswer(body);
  return 0;
}
