// The frame step: everything that moves by itself advances, then the status
// machine runs the script until it has to wait.
#include <SDL.h>

#include <utility>

#include "interpreter/orvenda.h"
#include "interpreter/orvenda_frame.h"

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

}  // namespace

void COrvenda::update(int32_t time) {
  frameTime = time;
  // Tweens, input and touch, the stage and the sound managers advance here
  // as their subsystems join the build.
  layerEventGuards = {};
  if (debugMode == 2 && debugChannel) {
    if (!debugChannelText.empty()) {
      debugChannel->send(debugChannelText.c_str(), debugChannelText.size() + 1);
      debugChannelText.clear();
    }
    debugChannel->poll();
  }
  // A deferred call may queue another; that one waits for the next frame
  // instead of growing the vector being walked.
  std::vector<std::function<void()>> calls;
  calls.swap(deferredCalls);
  for (auto& deferred : calls) {
    if (deferred) deferred();
  }
  callLuaHandler(LUA_ON_ENTER_FRAME, {});
  if (mouseHideDelay != 0 && lastMouseMove != 0 &&
      static_cast<uint32_t>(time - lastMouseMove) >= static_cast<uint32_t>(mouseHideDelay)) {
    SDL_ShowCursor(SDL_DISABLE);
    lastMouseMove = 0;
  }
  runStatusMachine(time);
}

void COrvenda::updateWithoutScript(int32_t time) {
  frameTime = time;
  // Tweens, stage and sound managers only, once they exist.
}

void COrvenda::runStatusMachine(int32_t time) {
  bool passEnded = false;
  // Only a debug skip needs the mark; the common run keeps its loop free
  // of copies.
  CPassMark mark(*this);
  for (;;) {
    if (passEnded) {
      if (runToIndex == 0) return;
      // A debug skip goes on in the same frame, but only while the last
      // pass moved something.
      if (CPassMark(*this) == mark) return;
      passEnded = false;
    }
    if (runToIndex != 0) mark = CPassMark(*this);
    const int32_t status = caret.getStatus();
    switch (status) {
      case RUN: {
        if (!caret.injected.empty()) {
          CScriptBlock block = std::move(caret.injected.front());
          caret.injected.pop_front();
          dispatchTag(std::move(block), false);
        } else {
          const ScriptBlocks* blocks = caret.file.empty() ? nullptr : findScript(caret.file);
          const int32_t count = blocks ? static_cast<int32_t>(blocks->size()) : 0;
          if (caret.index < 0 || caret.index >= count) {
            // A negative index (a damaged save, Lua, a compiled file) reads
            // as the end of the file rather than before its start.
            if (caret.index < 0) {
              logMessage(1, "%s: 実行位置 %d は範囲外です。ファイルの終わりとして扱います。", caret.file.c_str(),
                         caret.index);
            }
            if (popCallStack()) {
              changeStatus(*this, EXIT);
              return;
            }
            continue;
          }
          const CScriptBlock& next = *(*blocks)[static_cast<size_t>(caret.index)];
          if (alreadyReadTracking && next.name != "alreadyread") {
            auto& read = readBlocks[caret.file];
            if (read.count(caret.index) == 0) {
              if (!skipUnread && commandSkip) {
                // Command skip stops at unread text. Its switch-off event
                // may move the caret; the block then does not run.
                const std::string file = caret.file;
                const int32_t index = caret.index;
                const size_t depth = callStack.size();
                commandSkip = false;
                variables->setInt("s.status.commandskip", 0);
                if (caret.file != file || caret.index != index || callStack.size() != depth) continue;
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
          CScriptBlock block = next;
          ++caret.index;
          dispatchTag(std::move(block), false);
        }
        if (caret.getStatus() == EXIT) return;
        if (caret.getStatus() != RUN) passEnded = true;
        continue;
      }
      case CLICK_WAIT:
      case STOP:
      case WAIT: {
        if (runToIndex != 0) {
          if (caret.index >= runToIndex || status == STOP) {
            runToIndex = 0;
            // The save-and-restore through the save format joins here with
            // save data.
            callLuaHandler(LUA_ON_DEBUG_SKIP_OUT, {});
            return;
          }
          if (status == WAIT) {
            changeStatus(*this, RUN);
            continue;
          }
        }
        if (status != WAIT) {
          if (rclickRequest) {
            if (!inRclick) {
              rclickRequest = false;
              if (caret.file != rclickFile && !call(rclickFile, "")) {
                inRclick = true;
                rclickDepth = 0;
                continue;
              }
            } else {
              rclickRequest = false;
              while (rclickDepth != 0 && !popCallStack()) {
              }
              jump(rclickFile, "leave");
              continue;
            }
          }
          if (status == CLICK_WAIT) {
            if (interpreterSkipping(*this)) {
              // No message layer in this build: all its text counts as shown.
              changeStatus(*this, RUN);
              continue;
            }
            if (!caret.isWaiting() && caret.waitUntil == 0 && autoMode) {
              caret.waitUntil = time + variables->getInt("s.automodewait");
            }
          }
        }
        if (caret.waitUntil != 0 && static_cast<uint32_t>(caret.waitUntil) < static_cast<uint32_t>(time)) {
          changeStatus(*this, RUN);
          continue;
        }
        passEnded = true;
        continue;
      }
      case TRANSITION:
        if (interpreterSkipping(*this)) {
          // The transition's tween finishes here once transitions exist.
          resumeStatus(*this);
          variables->setInt("s.clickskip", 1);
        }
        passEnded = true;
        continue;
      case HIDE:
      case BACKLOG:
      case VIDEO:
      case HTTP:
      case DIALOG:
      case LOADING:
        passEnded = true;
        continue;
      default:
        // EXIT, the unnamed statuses only Lua sets, and anything above EXIT:
        // nothing in this frame could change them.
        return;
    }
  }
}

void COrvenda::draw() {
  // The stage draws once it is in the build.
}

bool COrvenda::onWindowButton(int32_t button) {
  const CScriptBlock& handler = eventBlocks[10];
  if (handler.name.empty()) return false;
  if (avoidMode) {
    if (avoidWindowButton == 0) return true;
    if (avoidWindowButton == 1) return false;
    if (avoidWindowButton == 2) avoidMode = false;
  }
  variables->setInt("s.status.windowbutton", button);
  // Running the handler joins with the event handlers.
  return false;
}

void COrvenda::onResize() {
  // Nothing to lay out without a stage; the software picture keeps its size.
}

void COrvenda::toggleFullscreen() {
  // The game window switches through the stage, which owns it.
}
