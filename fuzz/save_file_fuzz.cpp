// Loads arbitrary bytes as a save file of the save folder: the header, the
// inflated or plain payload, and the global and system records applied to
// an interpreter.
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "fuzz_save_folder.h"
#include "interpreter/orvenda.h"
#include "savedata/save_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One interpreter and save folder for the whole run.
  static FuzzSaveFolder folder("save", false);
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
