// The sound tags: background music in the BGM manager under the current and
// the outgoing id, sound effects and voices in the SE manager under channel
// names. Each tag also keeps what a save needs to start the music and the
// looping effects again.
#include "foundation/int32.h"
#include "foundation/log_texts.h"
#include "interpreter/orvenda.h"

namespace {

// The value under `key`, inserting it empty when absent: the tag then
// carries the attribute, also in what it records.
std::string insertedValue(CScriptBlock& tag, const char* key) { return tag.attributes[key]; }

bool isSet(const CScriptBlock& tag, const char* key) {
  auto found = tag.attributes.find(key);
  return found != tag.attributes.end() && found->second != "0";
}

}  // namespace

void COrvenda::logSoundNotFound(const CScriptBlock& tag, const std::string& file) {
  logAt(tagPlace(tag, {{"file", file}}), LOG_FILE_NOT_FOUND_OR_UNSUPPORTED);
}

void COrvenda::startMusic(CScriptBlock& tag, bool crossFade, bool replay) {
  const std::string file = insertedValue(tag, "file");
  const bool loop = !tag.attributes.contains("loop") || tag.attributes.get("loop") != "0";
  const int32_t time = atoi32(tag.attributes.get("time"));
  if (runToIndex == 0 && bgm) {
    if (crossFade) {
      bgm->fadeOut(fadingBgm, 0);
      fadingBgm = currentBgm;
      currentBgm = bgm->create(file.c_str(), false);
      bgm->fadeOut(fadingBgm, time);
    } else {
      bgm->fadeOut(currentBgm, 0);
      bgm->fadeOut(fadingBgm, 0);
      currentBgm = bgm->create(file.c_str(), false);
      fadingBgm = 0;
    }
    if (currentBgm == 0) {
      logSoundNotFound(tag, file);
      return;
    }
    if (tag.attributes.contains("gain")) bgm->setGain(currentBgm, atoi32(tag.attributes.get("gain")));
    if (tag.attributes.contains("pan")) bgm->setPan(currentBgm, atoi32(tag.attributes.get("pan")), 0);
    // The sound was made just now; a player that cannot start stays silent
    // and the script goes on, as without a sound device.
    (void)bgm->play(currentBgm, time, loop);
  }
  if (replay) return;
  if (loop) {
    saveData->hasMusicTag = true;
    saveData->musicTag = tag;
  } else {
    saveData->hasMusicTag = false;
  }
}

void COrvenda::handleSplayTag(const CScriptBlock& block, bool replay) {
  CScriptBlock tag = block;
  startMusic(tag, false, replay);
}

void COrvenda::handleSxfadeTag(const CScriptBlock& block, bool replay) {
  CScriptBlock tag = block;
  startMusic(tag, true, replay);
}

void COrvenda::handleSfadeoutTag(const CScriptBlock& block, bool replay) {
  if (bgm) bgm->fadeOut(currentBgm, atoi32(block.attributes.get("time")));
  if (!replay) saveData->hasMusicTag = false;
}

void COrvenda::handleSfadeTag(const CScriptBlock& block, bool replay) {
  CScriptBlock tag = block;
  const std::string gain = insertedValue(tag, "gain");
  if (bgm) bgm->setGain(currentBgm, 0, atoi32(gain), atoi32(tag.attributes.get("time")));
  if (!replay) saveData->musicTag.attributes.set("gain", gain);
}

void COrvenda::handleSpanTag(const CScriptBlock& block, bool replay) {
  CScriptBlock tag = block;
  const std::string pan = insertedValue(tag, "pan");
  if (bgm) bgm->setPan(currentBgm, atoi32(pan), atoi32(tag.attributes.get("time")));
  if (!replay) saveData->musicTag.attributes.set("pan", pan);
}

void COrvenda::playSoundEffect(CScriptBlock& tag, bool replay) {
  const std::string channel = insertedValue(tag, "id");
  const std::string file = insertedValue(tag, "file");
  const bool loop = isSet(tag, "loop");
  if (runToIndex == 0 && se) {
    auto playing = seChannels.find(channel);
    if (playing != seChannels.end()) se->fadeOut(playing->second, 0);
    if (isSet(tag, "skippable") && isSkipping()) return;
    // Sounds played once are decoded whole; looping ones stream.
    const int32_t id = se->create(file.c_str(), !loop);
    if (id == 0) {
      logSoundNotFound(tag, file);
      return;
    }
    seChannels[channel] = id;
    if (tag.attributes.contains("gain")) se->setGain(id, atoi32(tag.attributes.get("gain")));
    if (tag.attributes.contains("pan")) se->setPan(id, atoi32(tag.attributes.get("pan")), 0);
    if (CVariant* gain = variables->find("s.segain." + channel)) se->setGain(id, 1, gain->getInt(), 0);
    (void)se->play(id, atoi32(tag.attributes.get("time")), loop);  // as for the music
  }
  if (!replay) saveData->loopingSounds[channel] = loop ? tag : CScriptBlock();
}

void COrvenda::handleSeplayTag(const CScriptBlock& block, bool replay) {
  CScriptBlock tag = block;
  playSoundEffect(tag, replay);
}

void COrvenda::handleSefadeoutTag(const CScriptBlock& block, bool replay) {
  CScriptBlock tag = block;
  const std::string channel = insertedValue(tag, "id");
  auto playing = seChannels.find(channel);
  // The channel stays until the frame step finds its sound stopped.
  if (playing != seChannels.end() && se) se->fadeOut(playing->second, atoi32(tag.attributes.get("time")));
  if (!replay) saveData->loopingSounds.erase(channel);
}

void COrvenda::handleSefadeTag(const CScriptBlock& block, bool replay) {
  CScriptBlock tag = block;
  const std::string channel = insertedValue(tag, "id");
  const std::string gain = insertedValue(tag, "gain");
  auto playing = seChannels.find(channel);
  if (playing == seChannels.end()) return;
  if (se) se->setGain(playing->second, 0, atoi32(gain), atoi32(tag.attributes.get("time")));
  if (!replay) saveData->loopingSounds[channel].attributes.set("gain", gain);
}

void COrvenda::handleSepanTag(const CScriptBlock& block, bool replay) {
  CScriptBlock tag = block;
  const std::string channel = insertedValue(tag, "id");
  const std::string pan = insertedValue(tag, "pan");
  auto playing = seChannels.find(channel);
  if (playing == seChannels.end()) return;
  if (se) se->setPan(playing->second, atoi32(pan), atoi32(tag.attributes.get("time")));
  if (!replay) saveData->loopingSounds[channel].attributes.set("pan", pan);
}

void COrvenda::handleVoiceTag(const CScriptBlock& block, bool replay) {
  if (replay) return;
  CScriptBlock tag = block;
  playSoundEffect(tag, false);
  saveData->textTagHistory[messageLayer].push_back(tag);
}

void COrvenda::handleEndvoiceTag(const CScriptBlock& block, bool replay) {
  if (replay) return;
  saveData->textTagHistory[messageLayer].push_back(block);
}
