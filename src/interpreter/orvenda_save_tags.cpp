// [save], [load], [autosave], [takess] and [savess]. File names come from
// scripts and, through variables, from players or servers: they stay inside
// the save folder.
#include <memory>

#include "foundation/int32.h"
#include "graphics/png.h"
#include "graphics/surface_manager.h"
#include "foundation/log_texts.h"
#include "foundation/save_folder_gate.h"
#include "interpreter/orvenda.h"
#include "platform/native_file.h"
#include "platform/native_path.h"
#include "shell/windows_helpers.h"

namespace {

// No surface takes a side longer than this.
constexpr int32_t kLargestThumbnailSide = 16384;

// A slot in the save folder (its folders all inside) whose own name is a
// symbolic link of this user.
bool isPlayersLinkedSlot(const std::string& name) {
  const std::string target = prepareFileInsideSaveFolder(name);
  return !target.empty() && isOwnSymbolicLink(target);
}

}  // namespace

bool COrvenda::refusesSaveName(const CScriptBlock& block, const std::string& name) {
  bool refused = false;
  if (block.name == "load") {
    // A missing file is no refusal (the load just fails); a name leading out,
    // or an existing file reached through a link out, is, unless the slot's
    // own name is a link the player made (a save kept in a synced folder):
    // a save writes through such a link, so a load reads through it too.
    refused = name.empty() || nameLeavesFolder(name) ||
              (findFileInsideSaveFolder(name).empty() && isNativeRegularFile(resolveNativePath(CSaveData::pathOf(name))) &&
               !isPlayersLinkedSlot(name));
  } else if (!nameLeavesFolder(name) &&
             !(block.name == "save" ? CSaveFolderGate::get().admits() : CSaveFolderGate::get().admitsQuietly())) {
    // While another engine has the folder no folder of the name may be
    // made there: the save is kept out, and told as such (a slot of the
    // player's), not taken for a name that leads outside.
    return true;
  } else {
    refused = prepareFileInsideSaveFolder(name).empty();
  }
  if (refused) {
    logAt(tagPlace(block, {{"file", name}}), LOG_OUTSIDE_SAVE_FOLDER);
  }
  return refused;
}

void COrvenda::handleSaveTag(const CScriptBlock& block, bool) {
  const std::string& file = block.attributes.get("file");
  if (!file.empty() && refusesSaveName(block, file)) return;
  if (saveData) (void)saveData->save(file, true, true);
}

void COrvenda::handleLoadTag(const CScriptBlock& block, bool replay) {
  // A slot that is not there leaves the game where it is: a load menu may
  // offer empty slots.
  (void)loadSlot(block, replay);
}

bool COrvenda::loadSlot(const CScriptBlock& block, bool replay) {
  const std::string& file = block.attributes.get("file");
  if (refusesSaveName(block, file)) return true;
  if (!saveData) return true;
  if (saveData->load(file, true)) {
    // A load menu may offer empty slots, so the game goes on where it is;
    // the author hears of it all the same, since a slot name written a
    // little off ("w9" for "w9.dat") is missing too.
    if (findFileInsideSaveFolder(file).empty()) {
      logAt(tagPlace(block, {"file"}), LOG_NO_SAVE_FILE);
    }
    return true;
  }
  // The rebuilt screen comes up through the transition the tag asks for,
  // else at once.
  if (block.attributes.contains("type"))
    handleTransTag(block, replay);
  else if (stage)
    stage->finishTransition();
  return false;
}

void COrvenda::handleAutosaveTag(const CScriptBlock& block, bool) {
  const std::string& allow = block.attributes.get("allow");
  if (allow == "0" || allow == "1" || allow == "2") autosaveMode = allow[0] - '0';
}

void COrvenda::handleTakessTag(const CScriptBlock&, bool) {
  if (stage) stage->takeSnapshot();
}

void COrvenda::handleSavessTag(const CScriptBlock& block, bool) {
  if (!stage) return;
  const CAttributeMap& attributes = block.attributes;
  const int32_t width = attributes.contains("width") ? atoi32(attributes.get("width")) : stage->getWidth();
  const int32_t height = attributes.contains("height") ? atoi32(attributes.get("height")) : stage->getHeight();
  if (width < 1 || height < 1 || width > kLargestThumbnailSide || height > kLargestThumbnailSide) {
    logAt(tagPlace(block, {"width", "height"}), LOG_BAD_PARAMETER_VALUE);
    return;
  }
  std::shared_ptr<CSurface> thumbnail = stage->createThumbnail(width, height);
  if (!thumbnail) {
    logAt(tagPlace(block), LOG_SAVESS_WITHOUT_TAKESS);
    return;
  }
  PngOutputBuffer png(PngOutputBuffer::kInitialCapacity);
  if (CPng().save(thumbnail, png, -1)) return;
  const std::string& file = attributes.get("file");
  const std::string name = withPngExtension(file);
  if (refusesSaveName(block, name)) return;
  std::string reason;
  if (writeFileInsideSaveFolder(name, png.bytes, static_cast<size_t>(png.position), &reason)) {
    logAt(tagPlace(block, {"file"}), LOG_CANNOT_WRITE, CEngineText(reason));
  }
  // A picture of the old thumbnail kept under that name would be shown
  // instead of the new one.
  if (std::shared_ptr<CSurfaceManager> cache = stage->getSurfaceManager()) cache->drop(file);
}
