// Reads arbitrary bytes as a slot payload: the first byte picks the layout
// (even: current, odd: legacy), the rest is the serializer stream. Every
// input goes through the staging read; one that passes it is applied in
// full to a booted interpreter (the replays of its records included).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/memory.h"
#include "foundation/serializer.h"
#include "fuzz_save_folder.h"
#include "interpreter/orvenda.h"
#include "savedata/save_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzSaveFolder game("slot", true);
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
