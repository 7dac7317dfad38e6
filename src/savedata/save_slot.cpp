// The slot payload: the engine's fields around the remembered tags. The
// engine writes and stages its own fields; the records are this object's.
#include <utility>

#include "savedata/save_data.h"

void CSaveRecords::writeRecords(CSerializer& writer) const {
  writer.writeContainer(textTagHistory, 24);
  writer.writeContainer(pageFontStacks, 25);
  writer.writeContainer(pageProhibit, 66);
  writer.writeContainer(prohibit, 67);
  writer.writeContainer(pageIndent, 75);
  writer.writeContainer(indent, 76);
  writer.writeContainer(layerTags, 26);
  writer.writeContainer(loopingSounds, 53);
  writer.writeByte(hasMusicTag, 28);
  if (hasMusicTag) writer.writeObject(musicTag, 29);
}

void CSaveRecords::readRecords(CSerializer& reader) {
  reader.readContainer(textTagHistory, 24);
  reader.readContainer(pageFontStacks, 25);
  reader.readContainer(pageProhibit, 66);
  reader.readContainer(prohibit, 67);
  reader.readContainer(pageIndent, 75);
  reader.readContainer(indent, 76);
  reader.readContainer(layerTags, 26);
  reader.readContainer(loopingSounds, 53);
  reader.readByte(hasMusicTag, 28);
  // Untagged, the tag is there only behind a true flag; tagged, a stream
  // that has it is read either way and the flag decides whether it plays.
  if (hasMusicTag || !reader.isUntagged()) reader.readObject(musicTag, 29);
}

void CSaveData::serializeGameState(CSerializer& writer, bool withBacklog) {
  engine->writeSlotLeading(writer);
  writeRecords(writer);
  engine->writeSlotTrailing(writer, withBacklog);
}

bool CSaveData::applySlot(CSerializer& reader) {
  std::unique_ptr<ISlotStaging> staged = engine->stageSlot();
  if (!staged) return true;
  const uint32_t failuresBefore = reader.getReadFailures();
  staged->readLeading(reader);
  CSaveRecords records;
  records.readRecords(reader);
  staged->readTrailing(reader);
  // Half a slot would give a game nobody saved: damage anywhere refuses
  // the whole slot before the running game is touched.
  if (reader.getReadFailures() != failuresBefore || !staged->hasPosition()) return true;
  return engine->restoreSlot(*staged, std::move(records));
}
