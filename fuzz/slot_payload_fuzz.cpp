// Reads arbitrary bytes as a slot payload: the first byte picks the layout
// (even: current, odd: legacy), the rest is the serializer stream. Every
// input goes through the staging read; one that passes it is applied in
// full to a booted interpreter (the replays of its records included).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "foundation/dynamic_variables.h"
#include "foundation/memory.h"
#include "foundation/serializer.h"
#include "interpreter/orvenda.h"
#include "savedata/save_data.h"

namespace {

struct Game {
  Game() : path(std::filesystem::temp_directory_path() / ("orvenda-fuzz-slot-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(path);
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    settings->setString("SaveDataPath", path.string());
    settings->setString("GameDataPath", path.string());
    std::ofstream(path / "boot.iet") << "[stop]\n";
    settings->setString("ini.Boot", (path / "boot.iet").string());
    orvenda = std::make_unique<COrvenda>();
    (void)orvenda->start();
  }
  ~Game() {
    orvenda.reset();
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    CDynamicVariables::destroyInstance();
  }

  std::filesystem::path path;
  std::unique_ptr<COrvenda> orvenda;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Game game;
  if (size == 0) return 0;
  const int mode = (data[0] & 1) ? CSerializer::kModeLegacy : CSerializer::kModeCurrent;
  auto memory = std::make_shared<CMemory>(data + 1, static_cast<int32_t>(size - 1));
  CSerializer reader;
  reader.beginRead(memory, mode);
  // Each input starts from an empty game, so a long run does not pile up
  // variables.
  game.orvenda->variables->erase("");
  (void)game.orvenda->saveData->applySlot(reader);
  return 0;
}
