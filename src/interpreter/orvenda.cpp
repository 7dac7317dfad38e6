#include "foundation/log_texts.h"
#include "interpreter/orvenda.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "audio/sound_player.h"
#include "display/layer.h"
#include "foundation/dynamic_variables.h"
#include "foundation/pack_file.h"
#include "graphics/renderer.h"
#include "interpreter/orvenda_input.h"
#include "interpreter/orvenda_key_config.h"
#include "interpreter/script_prefetch.h"
#include "interpreter/sound_tweens.h"
#include "lua/lua.h"
#include "platform/audio_device.h"
#include "platform/charset_converter.h"
#include "shell/game_application.h"
#include "shell/orvenda_touch.h"
#include "text/message_layer.h"

namespace {

std::shared_ptr<COrvenda::COrvendaInput> makeInput(CWindowHandle window, std::unique_ptr<IInputDevice> device) {
  if (!device) {
    if (window) return std::make_shared<COrvenda::COrvendaInput>(window);
    // Without a window there is nothing to read; a joystick would only start
    // SDL's joystick subsystem for nothing.
    device = std::make_unique<CSdlInputDevice>(nullptr);
  }
  return std::make_shared<COrvenda::COrvendaInput>(std::move(device), nullptr);
}

}  // namespace

COrvenda::COrvenda(CWindowHandle window, std::unique_ptr<IInputDevice> device,
                   std::function<CWindowHandle()> remakeWindow, std::optional<CRendererChoice> renderer)
    : input(makeInput(window, std::move(device))),
      // Gestures play through the input object made just before.
      touch(std::make_shared<COrvendaTouch>(window)),
      tagTable(11),
      keyConfig(std::make_shared<COrvendaKeyConfig>()),
      textFieldRect(),
      variables(std::make_shared<COrvendaVariables>()),
      saveData(std::make_shared<CSaveData>(this)),
      lua(std::make_shared<CLua>(this)),
      randomEngine(static_cast<std::mt19937::result_type>(std::time(nullptr))),
      labels(11),
      logBuffer() {
  // Not built in this engine yet, and so left empty: the glyph layer.
  gameWindow = window;
  buildStage(std::move(remakeWindow), renderer ? *renderer : chooseGameRenderer(rendererKinds()));
  // Made once the stage exists: its page view takes the current message
  // layer as the look of its pages.
  backLog = std::make_shared<CBackLog>(this);
  dialog = std::make_shared<CDialog>();
  if (stage) stage->addWindowOverlay(dialog);
  refusalSign = std::make_shared<CWindowSign>();
  if (stage) stage->addWindowOverlay(refusalSign);
  // Typed characters the game's code cannot hold are left out; the author
  // hears how many.
  typed_text::setRefusalReporter([this](int refused) {
    logAt("", LOG_INPUT_UNREPRESENTABLE, refused);
  });
  httpRunner = std::make_shared<COrvendaHttp>(this);
  registerTags();
  // Expressions take 'text' as a string from the start, before any script.
  variables->addQuoteCharacter('\'');
  // Sound files come through the pack layer like every data file.
  soundLoaders = makeSoundLoaders(std::make_shared<COrvendaPackFileFactory>());
  const std::shared_ptr<CAudioDevice>& audioDevice = CAudioDevice::instance();
  audioDevice->setLog([this](const std::string& line) { logMessage(1, "%s", CEngineText(line)); });
  // The feeder's thread keeps the sound buffers filled while a frame stalls.
  soundPlayerFactory = std::make_shared<CSoundPlayerFactory>(audioDevice, std::make_shared<CSoundFeeder>());
  soundTweens = std::make_shared<CRegistrySoundTweens>();
  replaceSoundManagers();
}

void COrvenda::replaceSoundManagers() {
  // The old managers go first: their sounds stop as they are released.
  bgm.reset();
  se.reset();
  bgm = std::make_shared<CSoundManager>(soundPlayerFactory, soundLoaders, soundTweens);
  se = std::make_shared<CSoundManager>(soundPlayerFactory, soundLoaders, soundTweens);
}

void COrvenda::buildStage(std::function<CWindowHandle()> remakeWindow, const CRendererChoice& choice) {
  installLayers();
  CWindowHandle drawn = gameWindow;
  std::shared_ptr<IGraphicsRenderer> renderer = CStage::startRenderer(drawn, choice, remakeWindow);
  if (!(drawn == gameWindow)) {
    // The window was made again without OpenGL: whatever read the old one
    // follows the new one (the old input object goes first, so that the new
    // one becomes the process-wide one).
    touch.reset();
    input.reset();
    input = makeInput(drawn, nullptr);
    touch = std::make_shared<COrvendaTouch>(drawn);
    gameWindow = drawn;
  }
  drawingFailed = gameWindow ? hasFailedToStart(*renderer) : false;
  CStage::CParts parts;
  parts.makeTree = [](const std::shared_ptr<IGraphicsRenderer>& r, const std::shared_ptr<CSurfaceManager>& cache) {
    return std::make_shared<COrvendaLayer>(r, cache);
  };
  // Message layers are single-buffered: their edits show at once.
  parts.wrap = [](const std::shared_ptr<IGraphicsRenderer>& r, const std::shared_ptr<CSurfaceManager>& cache,
                  const std::shared_ptr<IDisplayObject>& object) {
    return std::make_shared<COrvendaLayer>(r, cache, object, true);
  };
  parts.makeMessageLayer = [](CStage& s, const std::string&) { return createMessageLayer(s); };
  parts.makeVideo = [this, renderer] {
    auto video = std::make_shared<CVideo>(renderer, CAudioDevice::instance(), nullptr);
    video->setLog([this](int level, const std::string& file, const std::string& message) {
      logFilmLine(level, file, message);
    });
    return video;
  };
  stage = std::make_shared<CStage>(renderer, nullptr, std::move(parts), CInputBase::getInstance());
  stage->setWindow(gameWindow);
  glyphLayer = std::make_shared<COrvendaLayer>(renderer, stage->getSurfaceManager());
}

std::shared_ptr<COrvendaLayer> COrvenda::stageRoot() const {
  return stage ? std::dynamic_pointer_cast<COrvendaLayer>(stage->getRootTree()) : nullptr;
}

std::shared_ptr<CLinkableTextLayer> COrvenda::stageMessageLayer() const {
  return stage ? std::dynamic_pointer_cast<CLinkableTextLayer>(stage->getMessageLayer()) : nullptr;
}

std::shared_ptr<CLinkableTextLayer> COrvenda::stageMessageLayer(const std::string& name) const {
  return stage ? std::dynamic_pointer_cast<CLinkableTextLayer>(stage->findMessageLayer(name)) : nullptr;
}

std::shared_ptr<CVideo> COrvenda::stageVideo() const {
  return stage ? std::dynamic_pointer_cast<CVideo>(stage->getVideo()) : nullptr;
}

COrvenda::~COrvenda() {
  flushLogRepeats();
  // The end of a measuring run: how often the sound's decoding fell behind
  // its playing (0 is the goal; scripts/bench-program reads it).
  if (measuringFrameTimes()) {
    std::fprintf(stderr, "late sound refills: %llu\n", static_cast<unsigned long long>(CSoundPlayer::lateRefills()));
    std::fflush(stderr);
  }
  setPackDamageReporter(nullptr);
  typed_text::setRefusalReporter(nullptr);
  // The audio device outlives the interpreter: its log comes back here no
  // more.
  CAudioDevice::instance()->setLog(nullptr);
  // Blocks first: Lua handlers and the debugger may still look at the
  // interpreter while the members go, but never at a half-deleted script.
  deleteAllScripts();
  // Every tween goes, none run: their setters and on-finish calls refer to
  // this interpreter and its stage, which are about to go.
  deleteAllTweens();
  if (debugChannel) {
    static const char kExit[] = "EXIT";
    // A debugger that is gone no longer needs to hear it.
    (void)debugChannel->send(kExit, sizeof(kExit));
    // The debugger learns that the game ended: the messages before it and
    // then this one go out as it answers, for half a second at most.
    (void)debugChannel->flush(std::chrono::milliseconds(500));
  }
  // The members now go in reverse declaration order.
}

void COrvenda::deleteAllScripts() {
  ++scriptsDeletions;
  scripts.clear();
}

const COrvenda::ScriptBlocks* COrvenda::findScript(const std::string& name) const {
  auto found = scripts.find(name);
  return found == scripts.end() ? nullptr : &found->second;
}

void COrvenda::onMouseMove() {
  if (lastMouseMove == 0) CWindowHandle::showCursor(true);
  lastMouseMove = frameTime;
}

int32_t COrvenda::findLabel(const std::string& file, std::string_view label) const {
  auto fileLabels = labels.find(file);
  if (fileLabels == labels.end()) return -1;
  const LabelMap& map = fileLabels->second;
  // Authors name a label as its line writes it, "*" and all; the label
  // itself is kept without the mark. A name that really begins with "*"
  // (from a line "**name") is still found as written.
  if (!label.empty() && label.front() == '*') {
    auto found = map.find(label.substr(1));
    if (found != map.end()) return found->second;
  }
  auto found = map.find(label);
  return found == map.end() ? -1 : found->second;
}

int32_t COrvenda::findPlaceIndex(std::string& file, const std::string& label) {
  if (loadScript(file)) return -1;
  return label.empty() ? 0 : findLabel(file, label);
}

std::optional<COrvenda::CCaret> COrvenda::findPlace(std::string file, const std::string& label) {
  const int32_t index = findPlaceIndex(file, label);
  if (index < 0) return std::nullopt;
  return CCaret(file, index);
}

bool COrvenda::jump(std::string file, const std::string& label) {
  if (file.empty()) file = caret.file;
  const int32_t index = findPlaceIndex(file, label);
  if (index < 0) return true;
  caret.restartAt(std::move(file), index);
  hideGlyph();
  return false;
}

bool COrvenda::call(const std::string& file, const std::string& label) {
  if (callStack.size() >= kMaxCallDepth) {
    // A label or macro that calls itself without end would take all memory.
    logAt(tagPlace(caret.file, CScriptBlock("call", "label", label), {"label"}), LOG_CALL_TOO_DEEP, kMaxCallDepth);
    return true;
  }
  callStack.push_back(caret);
  if (jump(file, label)) {
    callStack.pop_back();
    return true;
  }
  if (inRclick) ++rclickDepth;
  variables->pushLocalScope();
  return false;
}

bool COrvenda::popCallStack() {
  if (callStack.empty()) return true;
  caret = std::move(callStack.back());
  callStack.pop_back();
  if (handlerInterruptedFrame >= callStack.size()) handlerInterruptedFrame = kNoFrame;
  if (inRclick) {
    if (rclickDepth > 0) {
      --rclickDepth;
    } else {
      // The right-click menu may have changed settings: keep them now.
      inRclick = false;
      saveGame("", false);
    }
  }
  variables->popLocalScope();
  return false;
}

bool COrvenda::callLuaHandler(LUA_HANDLER which, const std::map<std::string, std::string>& arguments) {
  static const char* const kRoles[LUA_HANDLER_COUNT] = {"onEnterFrame", "onClickWaitIn", "onClickWaitOut",
                                                         "onSave",       "onLoad",        "luaOnDebugSkipOut"};
  std::string& name = luaHandlers[which];
  if (name.empty()) return false;
  const bool failed =
      luaHandlerFromSlot[which] ? lua->callGameFunction(name, arguments) : lua->callFunction(name, arguments);
  if (!failed) return false;
  // A handler a slot brought was set by no line of the game's scripts.
  logAt(luaHandlerFromSlot[which] ? std::string() : luaHandlerPlaces[which], LOG_LUA_HANDLER_FAILED, kRoles[which],
        name.c_str(), lua->getErrorMessage().c_str());
  name.clear();
  return true;
}

bool COrvenda::hasSaveVariables() const { return variables != nullptr; }

bool COrvenda::isGlobalsDirty() const { return variables->isGlobalsDirty(); }

void COrvenda::setGlobalsDirty(bool dirty) { variables->setGlobalsDirty(dirty); }

void COrvenda::writeVariables(CSerializer& writer, const std::string& prefix, int32_t field) {
  variables->serializeByPrefix(writer, prefix, field);
}

void COrvenda::takeFileVariables(const std::string& prefix, const std::map<std::string, std::string>& values,
                                 bool inStep) {
  variables->takeFileTexts(prefix, values, inStep);
}

void COrvenda::mergeFileVariables(const std::string& prefix, const std::map<std::string, std::string>& onDisk,
                                  int64_t writtenAt) {
  variables->mergeFileTexts(prefix, onDisk, writtenAt);
}

void COrvenda::fileVariablesWritten(const std::string& prefix) { variables->fileWritten(prefix); }

std::map<std::string, std::unordered_set<int32_t>>& COrvenda::getReadBlocks() { return readBlocks; }

// A handler that fails has logged itself and is switched off; saving and
// loading go on.
void COrvenda::onSaving(const std::string& file) { (void)callLuaHandler(LUA_ON_SAVE, {{"file", file}}); }

void COrvenda::onLoaded(const std::string& file) { (void)callLuaHandler(LUA_ON_LOAD, {{"file", file}}); }

void COrvenda::reportSaveProblem(const std::string& message) {
  logAt("", LOG_SAVE_PROBLEM, CEngineText(message));
}

void COrvenda::writeLuaLog(int32_t level, const std::string& text) { logMessage(level, "%s", text.c_str()); }

void COrvenda::setLuaHandler(LUA_HANDLER which, const std::string& functionName) {
  if (which < 0 || which >= LUA_HANDLER_COUNT) return;
  luaHandlers[which] = functionName;
  luaHandlerFromSlot[which] = false;
  luaHandlerPlaces[which].clear();
  if (lua && !lua->callerPlace().first.empty())
    luaHandlerPlaces[which] = filePlace(lua->callerPlace().first, lua->callerPlace().second);
}
