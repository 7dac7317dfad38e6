// Loads arbitrary bytes as a save file of the save folder: the header, the
// inflated or plain payload, and the global and system records applied to
// an interpreter.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "foundation/dynamic_variables.h"
#include "interpreter/orvenda.h"
#include "savedata/save_data.h"

namespace {

// One interpreter and save folder for the whole run.
struct SaveFolder {
  SaveFolder()
      : path(std::filesystem::temp_directory_path() / ("orvenda-fuzz-save-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(path);
    CDynamicVariables::getInstance()->setString("SaveDataPath", path.string());
    CDynamicVariables::getInstance()->setString("GameDataPath", path.string());
    orvenda = std::make_unique<COrvenda>();
  }
  ~SaveFolder() {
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
  static SaveFolder folder;
  {
    std::ofstream out(folder.path / "fuzz.dat", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // Each input starts from an empty game, so a long run does not pile up
  // variables.
  folder.orvenda->variables->erase("");
  folder.orvenda->readBlocks.clear();
  // Most inputs are refused; only a crash or a read past the data counts.
  (void)folder.orvenda->saveData->load("fuzz.dat", false);
  return 0;
}
