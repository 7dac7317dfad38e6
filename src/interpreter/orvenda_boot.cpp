// Boot brings the interpreter into the state a game starts from and loads
// the boot script; [reset] runs it again, and the first boot also publishes
// the engine's own "s." variables.
#include <cstdio>
#include <cstdlib>

#include "foundation/build_info.h"
#include "foundation/dynamic_variables.h"
#include "foundation/pack_file.h"
#include "foundation/system_ini.h"
#include "foundation/text_helpers.h"
#include "foundation/log_texts.h"
#include "interpreter/orvenda.h"
#include "platform/sdl_video.h"
#include "platform/native_path.h"

namespace {

// Engine identification published to scripts.
constexpr int32_t kEngineVersion = 2104;
constexpr int32_t kMinimumSupportVersion = 1103;
constexpr int32_t kSaveDataVersion = 1002;

// Scripts compare this text, never parse it; it names what the program is
// made of and under which terms.
const char kCopyright[] =
    "Orvenda visual-novel engine\n"
    "\n"
    "This program contains the following libraries:\n"
    "\n"
    "Lua 5.1 - Copyright (C) 1994-2012 Lua.org, PUC-Rio. MIT licence.\n"
    "SDL2 - Copyright (C) 1997-2023 Sam Lantinga. zlib licence.\n"
    "Boost - Boost Software License 1.0.\n"
    "zlib - Copyright (C) 1995-2022 Jean-loup Gailly and Mark Adler. zlib licence.\n"
    "libpng - PNG Reference Library License version 2.\n"
    "libjpeg-turbo - IJG licence and modified (3-clause) BSD licence.\n"
    "This software is based in part on the work of the Independent JPEG Group.\n"
    "pixman - MIT licence.\n"
    "libogg - Copyright (C) 2002-2020 Xiph.Org Foundation. BSD licence.\n"
    "libvorbis - Copyright (C) 2002-2020 Xiph.Org Foundation. BSD licence.\n"
    "libepoxy - MIT licence.\n"
    "FFmpeg (libavformat, libavcodec, libswscale, libswresample, libavutil) - Copyright (C) 2000-2022 the FFmpeg\n"
    "developers. Debian's build, GNU General Public License version 2 or later (https://ffmpeg.org).\n";

}  // namespace

bool COrvenda::start() {
  if (drawingFailed) {
    startFailure = LOG_TEXT_OF(LOG_DRAWING_NOT_STARTED);
    return true;
  }
  return boot(false);
}

bool COrvenda::boot(bool reload) {
  // The stage, sound, fonts and tweens join these steps with their
  // subsystems; what follows is the interpreter's own state.
  charset = gameCharsetKind();
  if (charset == kCharsetUtf8) variables->setCharset(kCharsetUtf8);
  // File names in scripts are in the same charset (start-up set it already
  // for the save folder; a reload may bring another "system.ini").
  setFileNameCharsetKind(charset);
  // Layer paths split at dots outside the game's multibyte characters.
  if (std::shared_ptr<COrvendaLayer> root = stageRoot()) root->setCharsetKind(charset);
  if (glyphLayer) glyphLayer->setCharsetKind(charset);
  resetRunningState(reload);
  resetTextState();
  resetEventsAndSound();
  if (stage) resetStage();
  if (!reload) loadPlayerValues();
  syncSoundVolumes();
  // The remembered tags belong to the game that was running.
  if (saveData) saveData->clearRecords();
  return loadScript(caret.file);
}

// The script position, the call stack, the modes and the switches of an
// unattended run.
void COrvenda::resetRunningState(bool reload) {
  CDynamicVariables* settings = CDynamicVariables::getInstance();
  hideGlyph();
  // Auto mode goes off the way its switch turns it off, indicator and
  // "s.status.automode" included.
  setAutoModeAllowed(false);
  setSkipAllowed(true);
  autoModeIcons.clear();
  deferredCalls.clear();
  macroFiles.assign(1, "macro.iet");
  alreadyReadTracking = true;
  alreadyReadPublished = false;
  caret = CCaret(settings->getString("ini.Boot"), 0);
  callStack.clear();
  handlerInterruptedFrame = kNoFrame;
  pendingEvents.clear();
  rclickRequest = backlogRequest = hideRequest = rclickEnabled = false;
  rclickFile = "rclick.iet";
  inRclick = false;
  rclickDepth = 0;
  autosaveMode = 0;
  runToIndex = 0;
  debugMode = settings->getInt("ini.DebugMode");
  debugLevel = settings->getInt("ini.DebugLevel");
  // A damaged archive still mounts with its entries cut short; the author
  // hears which, those mounted at start-up (before the log knew where to
  // write) included.
  setPackDamageReporter([this](const std::string& archive, const std::string& first, size_t count) {
    logAt(filePlace(archive), LOG_PACK_ENTRIES_CUT, first.c_str(), count);
  });
  const CDynamicVariables::StringMap arguments = settings->getStringMap("ApplicationArguments");
  unattended = arguments.count("unattended") != 0;
  unattendedStatus = -1;
  if (!reload && unattended) {
    // Asked once per process: a [load] or [reset] of the game neither
    // restarts the count nor loads the slot again.
    if (auto saveName = arguments.find("savewaits"); saveName != arguments.end())
      clickWaitSaveName = saveName->second.empty() ? "wait" : saveName->second;
    if (auto slot = arguments.find("load"); slot != arguments.end()) slotToLoadAtStart = slot->second;
  }
  if (!reload && !unattended) {
    headlessWaitUntold = CSdlVideo::isHeadless();
    for (const char* needsUnattended : {"savewaits", "load"}) {
      if (arguments.count(needsUnattended)) {
        logAt(filePlace(std::string("-") + needsUnattended), LOG_NEEDS_UNATTENDED);
      }
    }
  }
  autoModeStopByClick = true;
  autoModeStopByStop = true;
  autoModeSyncSe.clear();
  avoidFile.clear();
}

// Message layers, fonts, ruby, the backlog's settings and the click-wait
// glyphs.
void COrvenda::resetTextState() {
  messageLayer.clear();
  messageLayerStack.clear();
  defaultFont = CFontProperty();
  fontStacks.clear();
  fontStacksShared.clear();
  fontStacks[""].push_back(defaultFont);
  fontStacks["backlog"].push_back(defaultFont);
  for (auto& list : textTweenLists) list.clear();
  rubyOpen = false;
  rubyText.clear();
  rubyBase.clear();
  hideEnabled = false;
  hideLayers.clear();
  backlogLayer = "backlog";
  backlogWrite = true;
  backlogIncludeFont = true;
  backlogEnabled = false;
  backlogHiddenLayers.clear();
  backlogIcons.clear();
  glyphs.clear();
}

// Transitions, tween sets, the mouse, key and event handlers, the sounds
// and the Lua handlers.
void COrvenda::resetEventsAndSound() {
  finishTween(transitionTween);
  // A transition whose tween went without finishing still commits.
  if (transitionToken != 0) onTransitionEnd();
  transitionTween = 0;
  // An open [tweenset] is dropped unrun.
  tweenSetUnderConstruction.reset();
  tweenSetLayers.clear();
  tweenSetSyncToken = 0;
  mouseHideDelay = 0;
  lastMouseMove = 0;
  pushHandlers.clear();
  repeatPushHandlers.clear();
  // Every event slot but the window button's: a handler set for the close
  // button survives boot and [reset].
  for (size_t slot = 0; slot < eventBlocks.size(); ++slot) {
    if (slot != EVENT_WINDOW_BUTTON) eventBlocks[slot] = CScriptBlock();
  }
  currentBgm = 0;
  fadingBgm = 0;
  // What the old managers played ends with them.
  replaceSoundManagers();
  seChannels.clear();
  for (std::string& handler : luaHandlers) handler.clear();
  luaHandlerFromSlot.fill(false);
}

// The game starts from an empty stage: no layer a script made before (or
// after the slot being loaded was saved) survives; what a load keeps, its
// records build again.
void COrvenda::resetStage() {
  stage->replaceRootTree();
  if (std::shared_ptr<COrvendaLayer> root = stageRoot()) root->setCharsetKind(charset);
  // Every message layer is made anew, in the charset of this boot; their
  // tweens go with them.
  stage->setCharsetKind(charset == kCharsetUtf8 ? kCharsetUtf8 : kCharsetShiftJis);
  for (const auto& [name, record] : stage->getMessageLayers()) {
    auto tweens = stage->getMessageTweens().find(name);
    if (tweens == stage->getMessageTweens().end()) continue;
    for (int id : tweens->second) stopTween(id);
  }
  stage->clearMessageLayers();
  stage->selectMessageLayer("backlog", 0);
  stage->selectMessageLayer("", 0);
  stage->getSliders().clear();
  // The page view's pages look like the game's message layer, in this
  // boot's charset, not like the one there was before boot.
  if (backLog) backLog->takePageTemplate();
}

// The first boot only: the volumes' defaults, then what the player saved.
void COrvenda::loadPlayerValues() {
  for (const char* name : {"s.bgmvol", "s.sevol", "s.videovol", "s.automodewait"}) variables->setInt(name, 1000);
  // Values the player saved replace the defaults above; the engine's own
  // values are published after them, so a saved status never survives.
  // A file that is missing (the first start) or damaged leaves them.
  if (saveData) {
    saveData->loadAtStart(CSaveData::kGlobalFileName);
    saveData->loadAtStart(CSaveData::kSystemFileName);
  }
  setSystemVariables();
}

void COrvenda::setSystemVariables() {
  CDynamicVariables* settings = CDynamicVariables::getInstance();
  variables->setInt("s.engineversion", kEngineVersion);
  variables->setInt("s.minimumsupportversion", kMinimumSupportVersion);
  variables->setInt("s.savedataversion", kSaveDataVersion);
  variables->setString("s.datapath", settings->getString("GameDataPath"));
  variables->setString("s.savepath", settings->getString("SaveDataPath"));
  variables->setString("s.copyright", kCopyright);
  for (const char* name : {"s.status.automode", "s.status.commandskip", "s.status.controlskip",
                           "s.status.alreadyread", "s.status.avoid"}) {
    variables->setInt(name, 0);
  }
  variables->setString("s.builddate", engineBuildDate());
  // Scripts written for the original platform branch on this version.
  variables->setString("s.windowsversion", "10.0");
  variables->setInt("s.windowstouch", CWindowHandle::hasTouchDevice() ? 1 : 0);
  variables->setInt("s.status.windowbutton", 0);
  previousScreenDirection = screenDirection;
}

void COrvenda::handleResetTag(const CScriptBlock&, bool) {
  // The player's global files keep what the game reached before it starts
  // over.
  if (saveData) saveData->save("", false, true);
  // A boot script that went missing since the start ends the game: the
  // status loop finds no block to run and leaves.
  (void)boot(true);
  variables->clearGameVariables();
  // The boot script starts behind a one-second cross-fade; the pump, a
  // click or skipping ends it.
  if (stage) startFade(1000, TRANSITION);
}
