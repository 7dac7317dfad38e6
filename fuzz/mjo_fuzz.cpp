// Motion-JPEG player on arbitrary bytes: open, then play a while on a test
// clock that jumps in uneven steps.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/timer.h"
#include "graphics/memory_file.h"
#include "graphics/mjo.h"
#include "graphics/surface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t now = 1000;
  CTimer::getInstance()->setClock([&now] { return now; });
  {
    auto surface = std::make_shared<CSurface>();
    CMjo mjo;
    const bool loop = size > 0 && (data[size - 1] & 1);
    if (!mjo.open(surface, fixtures::memoryFile(std::vector<uint8_t>(data, data + size)), loop)) {
      for (int i = 0; i < 8 && mjo.isPlaying(); ++i) {
        mjo.update();
        now += 37u * static_cast<uint32_t>(i * i + 1);
      }
    }
  }
  CTimer::destroyInstance();
  return 0;
}
