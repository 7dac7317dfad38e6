// The frame step: everything that moves by itself advances, the player's
// keys switch the engine's modes, then the status machine runs the script
// until it has to wait.
#include <chrono>
#include <optional>
#include <utility>

#include "foundation/log_texts.h"
#include "foundation/pack_file.h"
#include "interpreter/orvenda.h"
#include "interpreter/orvenda_input.h"
#include "interpreter/orvenda_key_config.h"
#include "platform/message_box.h"
#include "platform/native_clock.h"
#include "platform/program_line.h"
#include "shell/orvenda_touch.h"

namespace {

// What a pass of the status loop can change. A pass that ended without
// changing any of it cannot change anything by running again in the same
// frame, which is how a debug skip that meets a status it cannot leave
// (a click wait with skipping not allowed, a dialog) ends the frame.
struct CPassMark {
  int32_t status;
  std::string file;
  int32_t index;
  size_t depth;
  size_t injected;

  explicit CPassMark(const COrvenda& o)
      : status(o.caret.getStatus()),
        file(o.caret.file),
        index(o.caret.index),
        depth(o.callStack.size()),
        injected(o.caret.injected.size()) {}
  bool operator==(const CPassMark& other) const {
    return status == other.status && index == other.index && depth == other.depth && injected == other.injected &&
           file == other.file;
  }
};

// The key actions of the frame step, by number.
enum : int32_t {
  kActionDecide = 0,
  kActionRclick = 1,
  kActionRclickLeave = 2,
  kActionHide = 3,
  kActionHideLeave = 4,
  kActionBacklog = 5,
  kActionBacklogLeave = 6,
  kActionBacklogOlder = 7,
  kActionBacklogNewer = 8,
  kActionAutoModeOn = 9,
  kActionAutoModeOffByClick = 10,
  kActionAutoModeOff = 11,
  kActionCommandSkipOn = 12,
  kActionCommandSkipOff = 13,
  kActionControlSkip = 14,
  kActionAvoidOn = 15,
  kActionAvoidOff = 16,
};

constexpr int kKeyF5 = 116;

// The text-tween lists run when the message windows come back and go away.
constexpr size_t kWindowsBackTweens = 2;
constexpr size_t kWindowsAwayTweens = 3;

}  // namespace

bool COrvenda::isDecided(int32_t action) { return keyConfig && keyConfig->isDecide(action); }

const std::vector<CTextLayer::CTweenInfo>& COrvenda::textTweensOf(size_t list) const {
  static const std::vector<CTextLayer::CTweenInfo> kNone;
  auto found = textTweenLists[list].find(messageLayer);
  // Looking a list up must not add an empty entry to what save data writes.
  return found == textTweenLists[list].end() ? kNone : found->second;
}

void COrvenda::update(int32_t time) {
  frameTime = time;
  // Files found missing are looked for again once a frame, not once a turn
  // of a loop that asks for them.
  CMissingNames::beginStep();
  // A save of the last frame that another engine kept out of the save
  // folder is told at once, in the window, the first time.
  tellSaveFolderRefusal();
  updateTweens(static_cast<uint32_t>(time));
  if (caret.getStatus() != DIALOG) {
    // A dialog owns the keys while it is open; input keeps last frame's state.
    if (touch) touch->update();
    if (input) input->update(static_cast<uint32_t>(time));
  } else if (input) {
    // A click or key that answers the dialog is not the game's.
    input->skipPoll();
  }
  // A wheel notch is a moment's input: one that arrives while the script
  // waits at a [stop] and that nothing there takes is dropped, so that it
  // cannot end the next click wait in the player's place after a link or
  // a layer's handler leads on. Such a handler runs in the stage's update.
  const bool atStop = caret.getStatus() == STOP;
  if (stage) stage->update();
  if (atStop && caret.getStatus() != STOP && input) input->dropWheelNotches();
  layerEventGuards = {};
  if (bgm) bgm->updateAll();
  if (se) se->updateAll();
  if (debugMode == 2 && debugChannel) {
    if (!debugChannelText.empty()) {
      // A channel that is not open drops the text; one the debugger broke
      // is reported just below.
      (void)debugChannel->send(debugChannelText.c_str(), debugChannelText.size() + 1);
      debugChannelText.clear();
    }
    // As with send: a channel that is not open does nothing, and one the
    // debugger broke is reported just below.
    (void)debugChannel->poll();
    // A debugger that shrank or removed the channel's memory or semaphores
    // costs the channel, and this line: on standard error, since the log
    // of this debug mode went into the channel that is gone.
    if (debugChannel->takeDropped()) {
      writeProgramLine(formatLogRow(LOG_DEBUG_CHANNEL_BROKE, debugChannelName.c_str(), debugChannelName.c_str()));
    }
  }
  if (debugServer) debugServer->poll();
  // A deferred call may queue another; that one waits for the next frame
  // instead of growing the vector being walked.
  std::vector<std::function<void()>> calls;
  calls.swap(deferredCalls);
  for (auto& deferred : calls) {
    if (deferred) deferred();
  }
  (void)callLuaHandler(LUA_ON_ENTER_FRAME, {});  // a failing handler logs and switches off
  syncSoundVolumes();
  if (mouseHideDelay != 0 && lastMouseMove != 0 &&
      static_cast<uint32_t>(time - lastMouseMove) >= static_cast<uint32_t>(mouseHideDelay)) {
    CWindowHandle::showCursor(false);
    lastMouseMove = 0;
  }

  // The mode keys. Each query may use up a wheel notch, so they are asked
  // in this order and only as far as the conditions get.
  if (autoMode && isDecided(autoModeStopByClick ? kActionAutoModeOffByClick : kActionAutoModeOff)) {
    setAutoMode(false, false);
    return;
  }
  if (commandSkip && isDecided(kActionCommandSkipOff)) {
    setCommandSkip(false, false);
    return;
  }
  const bool controlHeld = keyConfig && keyConfig->isDown(kActionControlSkip);
  if (!controlSkip && controlHeld) {
    setControlSkip(true, false);
  } else if (controlSkip && !controlHeld) {
    setControlSkip(false, false);
  }
  // Avoid mode holds the game only while it has a picture to cover it
  // with: a picture emptied while the mode is on (by Lua, or a [reset] that
  // Lua drives) must not leave a game that no script and no key can reach.
  if (!avoidFile.empty()) {
    if (avoidMode) {
      // No script runs in avoid mode, not even in the frame that ends it.
      if (isDecided(kActionAvoidOff)) setAvoid(false);
      return;
    }
    if (isDecided(kActionAvoidOn)) {
      setAvoid(true);
      return;
    }
  }
  if (unattended) stepUnattended(time);
  else if (headlessWaitUntold) tellHeadlessWait();
  runStatusMachine(time);
}

void COrvenda::updateWithoutScript(int32_t time) {
  frameTime = time;
  updateTweens(static_cast<uint32_t>(time));
  if (stage) stage->update();
  if (bgm) bgm->updateAll();
  if (se) se->updateAll();
  if (debugServer) debugServer->poll();
}

void COrvenda::syncSoundVolumes() {
  const int32_t bgmVolume = variables->getInt("s.bgmvol");
  if (bgm && bgm->getMasterVolume() != bgmVolume) bgm->setMasterVolume(bgmVolume);
  const int32_t seVolume = variables->getInt("s.sevol");
  if (se && se->getMasterVolume() != seVolume) se->setMasterVolume(seVolume);
  for (auto channel = seChannels.begin(); channel != seChannels.end();) {
    const int32_t id = channel->second;
    if (!se || se->getPlayState(id) == 0) {
      // Ended (or gone): the channel goes with it.
      channel = seChannels.erase(channel);
      continue;
    }
    if (CVariant* gain = variables->find("s.segain." + channel->first)) {
      const int32_t value = gain->getInt();
      if (se->getGainByKey(id, 1) != value) se->setGain(id, 1, value, 0);
    }
    ++channel;
  }
}

void COrvenda::finishRunningTransition() {
  finishTween(transitionTween);
  // Finishing the tween normally ends the transition through its on-finish
  // action; a transition without a tween is ended here, and never twice.
  if (caret.getStatus() == TRANSITION) onTransitionEnd();
}

void COrvenda::moveMessageWindows(bool away, const std::set<std::string>& layers) {
  if (std::shared_ptr<COrvendaLayer> root = stageRoot()) root->pauseAnimations(away);
  for (const std::string& name : layers) {
    if (away) {
      fadeOutLayer(name);
    } else {
      fadeInLayer(name);
    }
  }
  std::shared_ptr<CLinkableTextLayer> text = stageMessageLayer();
  if (!text) return;
  // Links drop their hover look while the windows are away.
  if (away) {
    text->disableLinks();
  } else {
    text->enableLinks();
  }
  text->finishAndRelayout();
  text->startTextTweens(textTweensOf(away ? kWindowsAwayTweens : kWindowsBackTweens), false);
}

void COrvenda::leaveHide() {
  resume();
  dropNotchesTurnedAway();
  moveMessageWindows(false, hideLayers);
}

void COrvenda::dropNotchesTurnedAway() {
  // A notch turned in the frame that brings the windows back (with the key
  // that leaves, or beside the notch that did) was turned while the page was
  // not shown: the click wait that comes back must not take it as the
  // player's answer, nor open the backlog with it again.
  if (input) input->dropWheelNotches();
}

std::string COrvenda::backlogIconLayer() const {
  auto icon = backlogIcons.find(messageLayer);
  return icon != backlogIcons.end() && icon->second.enabled ? icon->second.layer : std::string();
}

void COrvenda::leaveBacklog() {
  resume();
  dropNotchesTurnedAway();
  moveMessageWindows(false, backlogHiddenLayers);
  const std::string icon = backlogIconLayer();
  if (!icon.empty()) fadeOutLayer(icon);
  if (backLog) backLog->hideView();
}

void COrvenda::openBacklog() {
  std::shared_ptr<CLinkableTextLayer> view = stageMessageLayer(backlogLayer);
  if (!backLog || backLog->openView(view)) return;
  setStatus(BACKLOG);
  moveMessageWindows(true, backlogHiddenLayers);
  hideGlyph();
  const std::string icon = backlogIconLayer();
  if (!icon.empty()) fadeInLayer(icon);
}

void COrvenda::reloadScripts() {
  deleteAllScripts();
  // A file that is gone now reads as ended when a caret reaches it.
  for (CCaret& frame : callStack) (void)loadScript(frame.file);
  (void)loadScript(caret.file);
  // Nobody could press the box's button in an unattended run: it is
  // answered at once, and the log says so.
  if (unattended) {
    logAt(filePlace(caret.file), LOG_UNATTENDED_DEBUG_RELOAD);
    return;
  }
  const char* title = "デバッグ";
  const char* text =
      "読み込み済みのスクリプトを全て破棄し、\n"
      "現在のスクリプトを再読み込みしました。\n"
      "スクリプトを編集した場合は、\n"
      "実行位置がずれることによって、\n"
      "異常な動作になることがあります。\n\n"
      "Every loaded script was dropped and the current one read again. "
      "A script edited since may now run from a shifted place.";
  if (showNotice) {
    showNotice(title, text);
  } else if (gameWindow) {
    (void)showMessageBoxOnScreen(MessageBoxKind::Information, title, text, gameWindow);
  }
}

bool COrvenda::autoModeTimerHeld() {
  if (!autoMode || !se) return false;
  for (const std::string& name : autoModeSyncSe) {
    auto channel = seChannels.find(name);
    if (channel != seChannels.end() && se->getPlayState(channel->second) == 1) return true;
  }
  return false;
}

bool COrvenda::isWaitConditionMet() {
  std::shared_ptr<CLinkableTextLayer> text = stageMessageLayer();
  if (caret.waitTextShown) return !text || text->areShowTweensDone();
  if (caret.waitPageTweens) return !text || text->areOutTweensDone();
  if (caret.waitSound) return !se || se->getPlayState(caret.waitSoundId) == 0;
  if (caret.waitVideo) {
    std::shared_ptr<COrvendaLayer> root = stageRoot();
    std::shared_ptr<COrvendaLayer> layer = root ? root->findLayer(caret.waitVideoLayer) : nullptr;
    return !layer || !layer->isAttachedPlaying();
  }
  if (caret.waitTween) return caret.waitTweenDone || !hasTween(caret.waitTweenId);
  return false;
}

void COrvenda::runStatusMachine(int32_t time) {
  bool passEnded = false;
  // Only a debug skip needs the mark; the common run keeps its loop free
  // of copies.
  CPassMark mark(*this);
  const auto started = std::chrono::steady_clock::now();
  // The script's own time: on a busy machine a frame's budget of wall time
  // holds less of it, and a long loop that ends must not pass for endless.
  const int64_t cpuStarted = nativeThreadCpuMicroseconds();
  for (uint32_t steps = 1;; ++steps) {
    // A script that never waits ([jump] to itself, an endless loop) must
    // not hold the frame for ever: after the budget the frame ends with the
    // status as it is, and the next one goes on from here.
    if ((steps & 255) == 0 &&
        std::chrono::steady_clock::now() - started > std::chrono::milliseconds(kRunBudgetMilliseconds)) {
      auto place = [this] {
        const ScriptBlocks* blocks = caret.file.empty() ? nullptr : findScript(caret.file);
        const int32_t line = blocks && caret.index >= 0 && caret.index < static_cast<int32_t>(blocks->size())
                                 ? blocks->line(static_cast<size_t>(caret.index))
                                 : 0;
        return filePlace(caret.file, line);
      };
      if (longRunsReported.emplace(caret.file, caret.index).second) logAt(place(), LOG_LONG_RUN, kRunBudgetMilliseconds);
      // Frames that each end at the budget, with no wait between them, are
      // one run: only one that has run the script for seconds of processor
      // time is an endless loop.
      const int64_t used = nativeThreadCpuMicroseconds() - cpuStarted;
      if (runWithoutWaitMicroseconds < 0) runWithoutWaitMicroseconds = 0;
      if (used > 0) runWithoutWaitMicroseconds += used;
      if (!endlessRunTold && runToIndex == 0 && runWithoutWaitMicroseconds >= int64_t{kEndlessRunSeconds} * 1000000) {
        // (A debug skip runs through waits on purpose.)
        endlessRunTold = true;
        logAt(place(), LOG_ENDLESS_RUN, kEndlessRunSeconds);
      }
      return;
    }
    if (passEnded) {
      if (runToIndex == 0) return;
      // A debug skip goes on in the same frame, but only while the last
      // pass moved something.
      if (CPassMark(*this) == mark) return;
      passEnded = false;
    }
    if (runToIndex != 0) mark = CPassMark(*this);
    const StatusStep step = stepStatus(caret.getStatus(), time);
    if (step == StatusStep::LEAVE) return;
    passEnded = step == StatusStep::END_PASS;
  }
}

COrvenda::StatusStep COrvenda::stepStatus(int32_t status, int32_t time) {
  switch (status) {
    case RUN:
      return stepRun();
    case CLICK_WAIT:
    case STOP:
    case WAIT:
      return stepWait(status, time);
    case TRANSITION:
      return stepTransition();
    case HIDE:
    case BACKLOG:
      return stepWindowsAway(status);
    case VIDEO:
      return stepVideo();
    case HTTP:
      return stepHttp();
    case DIALOG:
    case LOADING:
      return stepDialog();
    default:
      // EXIT, the unnamed statuses only Lua sets, and anything above EXIT:
      // nothing in this frame could change them.
      return StatusStep::LEAVE;
  }
}

COrvenda::StatusStep COrvenda::stepRun() {
  if (!caret.injected.empty()) {
    CScriptBlock block = std::move(caret.injected.front());
    caret.injected.pop_front();
    // The script runs again: the event handlers before this block are done
    // building on each other.
    handlerInterruptedFrame = kNoFrame;
    dispatchTag(std::move(block), false);
  } else {
    const ScriptBlocks* blocks = caret.file.empty() ? nullptr : findScript(caret.file);
    const int32_t count = blocks ? static_cast<int32_t>(blocks->size()) : 0;
    if (caret.index < 0 || caret.index >= count) {
      // A negative index (a damaged save, Lua, a compiled file) reads
      // as the end of the file rather than before its start.
      if (caret.index < 0) {
        logAt(filePlace(caret.file), LOG_POSITION_OUTSIDE, caret.index);
      }
      if (popCallStack()) {
        setStatus(EXIT);
        return StatusStep::LEAVE;
      }
      return StatusStep::NEXT;
    }
    if (alreadyReadTracking && blocks->name(static_cast<size_t>(caret.index)) != "alreadyread") {
      auto& read = readBlocks[caret.file];
      if (read.count(caret.index) == 0) {
        if (!skipUnread && commandSkip) {
          // Command skip stops at unread text. Its switch-off event
          // may move the caret; the block then does not run now.
          const std::string file = caret.file;
          const int32_t index = caret.index;
          const size_t depth = callStack.size();
          setCommandSkip(false, false);
          if (caret.file != file || caret.index != index || callStack.size() != depth) return StatusStep::NEXT;
        }
        read.insert(caret.index);
        if (alreadyReadPublished) {
          variables->setInt("s.status.alreadyread", 0);
          alreadyReadPublished = false;
        }
      } else if (!alreadyReadPublished) {
        variables->setInt("s.status.alreadyread", 1);
        alreadyReadPublished = true;
      }
    }
    // The handler may load scripts; copy the block before it runs.
    const size_t index = static_cast<size_t>(caret.index);
    CScriptBlock block = blocks->block(index);
    ++caret.index;
    handlerInterruptedFrame = kNoFrame;
    dispatchTag(std::move(block), false, {blocks, index});
  }
  if (caret.getStatus() == EXIT) return StatusStep::LEAVE;
  if (caret.getStatus() != RUN) return StatusStep::END_PASS;
  return StatusStep::NEXT;
}

COrvenda::StatusStep COrvenda::stepWait(int32_t status, int32_t time) {
  if (runToIndex != 0) {
    if (caret.index >= runToIndex || status == STOP) {
      runToIndex = 0;
      rebuildAfterDebugSkip();
      (void)callLuaHandler(LUA_ON_DEBUG_SKIP_OUT, {});  // a failing handler logs and switches off
      return StatusStep::LEAVE;
    }
    if (status == WAIT) {
      setStatus(RUN);
      return StatusStep::NEXT;
    }
  }
  if (status != WAIT) {
    if (const std::optional<StatusStep> step = stepWaitKeys()) return *step;
    // The keys of the stop left its notches alone: they did nothing.
    if (status == STOP && input) input->dropWheelNotches();
  }

  if (status == CLICK_WAIT) {
    std::shared_ptr<CLinkableTextLayer> text = stageMessageLayer();
    if (isDecided(kActionDecide) || isSkipping()) {
      if (!text || text->areShowTweensDone()) {
        setStatus(RUN);
        return StatusStep::NEXT;
      }
      // The first click shows the rest of the page.
      text->finishShowTweens();
      variables->setInt("s.clickskip", 1);
    }
    if (!caret.isWaiting() && (!text || text->areShowTweensDone())) {
      showGlyph();
      // Any wait a variable holds, however long, counts on the clock's
      // unsigned turn.
      if (caret.waitUntil == 0 && autoMode)
        caret.waitUntil = static_cast<int32_t>(static_cast<uint32_t>(time) +
                                               static_cast<uint32_t>(variables->getInt("s.automodewait")));
    }
  }
  if (caret.waitUntil != 0 && static_cast<uint32_t>(caret.waitUntil) < static_cast<uint32_t>(time) &&
      !autoModeTimerHeld()) {
    if (status == CLICK_WAIT && !clickWaitSaveName.empty()) {
      saveClickWaitUnattended();
      // The game's Lua onSave handler may have parked the interpreter in a
      // status of its own; that status is the game's to end.
      if (caret.getStatus() != CLICK_WAIT) return StatusStep::LEAVE;
    }
    setStatus(RUN);
    return StatusStep::NEXT;
  }
  if (isWaitConditionMet()) {
    setStatus(RUN);
    return StatusStep::NEXT;
  }
  return StatusStep::END_PASS;
}

std::optional<COrvenda::StatusStep> COrvenda::stepWaitKeys() {
  for (const auto& [key, event] : pushHandlers) {
    if (input && input->isDecide(key) && !runEventHandler(event)) return StatusStep::LEAVE;
  }
  for (const auto& [key, event] : repeatPushHandlers) {
    if (input && input->isPush(key) && !runEventHandler(event)) return StatusStep::LEAVE;
  }

  if (screenDirection != previousScreenDirection) {
    variables->setInt("s.status.screendirection", screenDirection);
    variables->setInt("s.status.screendirectionprevious", previousScreenDirection);
    previousScreenDirection = screenDirection;
    if (!runEventHandler(eventBlocks[EVENT_DIRCHG])) return StatusStep::NEXT;
  }

  if (!inRclick) {
    if ((rclickEnabled && isDecided(kActionRclick)) || rclickRequest) {
      rclickRequest = false;
      if (caret.file != rclickFile && !call(rclickFile, "")) {
        inRclick = true;
        rclickDepth = 0;
        return StatusStep::NEXT;
      }
    }
  } else if (isDecided(kActionRclickLeave) || rclickRequest) {
    rclickRequest = false;
    while (rclickDepth != 0 && !popCallStack()) {
    }
    if (!jump(rclickFile, "leave")) return StatusStep::NEXT;
    // Without a "leave" label the key would find the same wait again
    // in this frame, for ever.
    logAt(filePlace(rclickFile), LOG_LEAVE_NOT_FOUND);
    return StatusStep::END_PASS;
  }

  if (!inRclick) {
    if ((hideEnabled && isDecided(kActionHide)) || hideRequest) {
      hideRequest = false;
      setStatus(HIDE);
      moveMessageWindows(true, hideLayers);
      hideGlyph();
      return StatusStep::END_PASS;
    }
    if ((backlogEnabled && isDecided(kActionBacklog)) || backlogRequest) {
      backlogRequest = false;
      openBacklog();
      return StatusStep::END_PASS;
    }
  }

  if (isDecided(kActionAutoModeOn)) {
    setAutoMode(true, false);
    return StatusStep::END_PASS;
  }
  if (isDecided(kActionCommandSkipOn)) {
    setCommandSkip(true, false);
    return StatusStep::END_PASS;
  }

  if (debugMode != 0 && input && input->isDecide(kKeyF5)) reloadScripts();
  return std::nullopt;
}

COrvenda::StatusStep COrvenda::stepTransition() {
  if (isDecided(kActionDecide) || isSkipping()) {
    finishRunningTransition();
    variables->setInt("s.clickskip", 1);
  }
  return StatusStep::END_PASS;
}

COrvenda::StatusStep COrvenda::stepWindowsAway(int32_t status) {
  if (status == HIDE) {
    if (isDecided(kActionHideLeave)) leaveHide();
    return StatusStep::END_PASS;
  }
  bool leave = isDecided(kActionBacklogLeave);
  if (!leave) {
    const bool older = isDecided(kActionBacklogOlder);
    const bool newer = isDecided(kActionBacklogNewer);
    leave = !backLog || backLog->scrollView(older, newer);
  }
  if (leave) leaveBacklog();
  return StatusStep::END_PASS;
}

COrvenda::StatusStep COrvenda::stepVideo() {
  std::shared_ptr<CVideo> video = stageVideo();
  if (!video || !video->isPlaying()) resume();
  if ((videoSkipMode == 1 && (isDecided(kActionDecide) || isSkipping())) ||
      (videoSkipMode == 2 && isDecided(kActionRclick))) {
    if (video) video->stop();
    // A video that ended by itself in this frame has resumed already.
    if (caret.getStatus() == VIDEO) resume();
    variables->setInt("s.clickskip", 1);
  }
  return StatusStep::END_PASS;
}

COrvenda::StatusStep COrvenda::stepHttp() {
  if (variables->getInt("s.http.cancel") == 0) {
    if (!httpRunner || httpRunner->poll()) resume();
  } else {
    if (httpRunner) httpRunner->cancelRequest();
    resume();
  }
  return StatusStep::END_PASS;
}

COrvenda::StatusStep COrvenda::stepDialog() {
  // Nothing in the frame step ends a dialog or a load: the dialog's answer
  // and the end of the load set the status themselves.
  return StatusStep::END_PASS;
}

void COrvenda::draw() {
  if (stage) stage->draw();
}

void COrvenda::leaveWaitingStatus(bool cancelRequest) {
  switch (caret.getStatus()) {
    case HIDE:
      leaveHide();
      break;
    case BACKLOG:
      leaveBacklog();
      break;
    case VIDEO:
      if (std::shared_ptr<CVideo> video = stageVideo()) video->stop();
      resume();
      break;
    case HTTP:
      if (cancelRequest && httpRunner) httpRunner->cancelRequest();
      resume();
      break;
    case DIALOG:
      if (dialog) dialog->destroy();
      resume();
      break;
    default:
      // Every other status, WAIT for a transition included.
      finishRunningTransition();
      break;
  }
}

bool COrvenda::onWindowButton(int32_t button) {
  if (eventBlocks[EVENT_WINDOW_BUTTON].name.empty()) return false;
  if (avoidMode) {
    if (avoidWindowButton == 0) return true;
    if (avoidWindowButton == 1) return false;
    if (avoidWindowButton == 2) setAvoid(false);
  }
  // The request of an HTTP wait goes on; its reply still arrives.
  leaveWaitingStatus(false);
  variables->setInt("s.status.windowbutton", button);
  return !runEventHandler(eventBlocks[EVENT_WINDOW_BUTTON]);
}

void COrvenda::onResize() {
  if (!stage) return;
  stage->onWindowResized();
  placeTypingInWindow();
}

void COrvenda::toggleFullscreen() {
  if (!stage) return;
  stage->toggleFullscreen();
  onResize();
}
