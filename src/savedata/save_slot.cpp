// The slot payload: the engine's fields and the remembered tags, written
// and staged by the engine through its table of slot fields.
#include <utility>

#include "savedata/save_data.h"

void CSaveData::serializeGameState(CSerializer& writer, bool withBacklog) {
  engine->writeSlot(writer, withBacklog);
}

bool CSaveData::applySlot(CSerializer& reader) {
  std::unique_ptr<ISlotStaging> staged = engine->stageSlot();
  if (!staged) return true;
  const uint32_t failuresBefore = reader.getReadFailures();
  staged->read(reader);
  // Half a slot would give a game nobody saved: damage anywhere refuses
  // the whole slot before the running game is touched.
  if (reader.getReadFailures() != failuresBefore || !staged->hasPosition()) return true;
  return engine->restoreSlot(*staged, std::move(staged->stagedRecords()));
}
