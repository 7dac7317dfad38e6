// The flow tags: jumps, calls and returns, the waits, the branches that the
// preprocessor turns into jumps by block index, [tag] and [file].
#include <cstdio>
#include <vector>

#include "foundation/file.h"
#include "foundation/int32.h"
#include "foundation/pack_file.h"
#include "foundation/text_helpers.h"
#include "foundation/timer.h"
#include "foundation/log_texts.h"
#include "interpreter/orvenda.h"
#include "platform/native_file.h"
#include "platform/native_path.h"

namespace {

constexpr size_t kCopyPiece = 1048576;

}  // namespace

void COrvenda::handleJumpTag(const CScriptBlock& block, bool) {
  const std::string& file = block.attributes.get("file");
  const std::string& label = block.attributes.get("label");
  if (!jump(file, label)) return;
  logAt(tagPlace(block, {"file", "label"}), LOG_PLACE_NOT_FOUND);
}

void COrvenda::handleCallTag(const CScriptBlock& block, bool) {
  const std::string& file = block.attributes.get("file");
  const std::string& label = block.attributes.get("label");
  if (!call(file, label) || callStack.size() >= kMaxCallDepth) return;
  logAt(tagPlace(block, {"file", "label"}), LOG_PLACE_NOT_FOUND);
}

void COrvenda::handleReturnTag(const CScriptBlock& block, bool) {
  if (!popCallStack()) return;
  // Nothing to return to ends the game, as a [return] always has; a window
  // that just closes says nothing of why.
  logAt(tagPlace(block), LOG_RETURN_WITHOUT_CALL);
  setStatus(EXIT);
}

void COrvenda::handleExitTag(const CScriptBlock&, bool) { setStatus(EXIT); }

void COrvenda::runPageTextTweens(bool evenWhileSkipping) {
  std::shared_ptr<CLinkableTextLayer> text = stageMessageLayer();
  if (!text) return;
  // While skipping, the page gets the list that is never filled: no tween.
  text->startTextTweens(isSkipping() && !evenWhileSkipping ? pageTweenList : textTweensOf(0), true);
}

void COrvenda::handleAtTag(const CScriptBlock&, bool) {
  runPageTextTweens(false);
  setStatus(CLICK_WAIT);
}

void COrvenda::handleStopTag(const CScriptBlock&, bool) {
  runPageTextTweens(false);
  setStatus(STOP);
  if (autoModeStopByStop) setAutoMode(false, false);
}

void COrvenda::handleWaitTag(const CScriptBlock& block, bool) {
  const CAttributeMap& a = block.attributes;
  const int32_t input = a.contains("input") ? atoi32(a.get("input")) : 0;
  if (input == 2 && isSkipping()) return;
  if (a.contains("se")) {
    auto channel = seChannels.find(a.get("se"));
    if (channel == seChannels.end()) return;
    if (!a.contains("time")) {
      caret.waitSound = true;
      caret.waitSoundId = channel->second;
    } else {
      // A channel that has not started gives nothing to wait for.
      const int32_t started = se ? se->getStartTime(channel->second) : 0;
      if (started == 0) return;
      caret.waitTimed = true;
      caret.waitUntil = static_cast<int32_t>(static_cast<uint32_t>(started) + static_cast<uint32_t>(atoi32(a.get("time"))));
    }
  } else if (a.contains("video")) {
    caret.waitVideo = true;
    caret.waitVideoLayer = a.get("video");
  } else {
    switch (atoi32(a.get("scenario"))) {
      case 1:
        caret.waitTextShown = true;
        runPageTextTweens(true);
        break;
      case 2:
        caret.waitPageTweens = true;
        break;
      default:
        caret.waitTimed = true;
        caret.waitUntil = static_cast<int32_t>(CTimer::getInstance()->getTime() +
                                               static_cast<uint32_t>(atoi32(a.get("time"))));
        runPageTextTweens(false);
        break;
    }
  }
  setStatus(input == 1 ? CLICK_WAIT : WAIT);
}

void COrvenda::handleIfTag(const CScriptBlock& block, bool) {
  if (atoi32(block.attributes.get("estimate")) == 0) caret.index = atoi32(block.attributes.get("\vindex"));
}

void COrvenda::handleGotoTag(const CScriptBlock& block, bool) { caret.index = atoi32(block.attributes.get("\vindex")); }

void COrvenda::handleTagTag(const CScriptBlock& block, bool replay) {
  std::vector<std::string> items;
  splitWithEscapes(block.attributes.get("data").c_str(), items, ",", "\\", charset);
  // Only a name left without its value is malformed. An empty name (data=""
  // or a list that begins with a comma) makes a nameless block, which the
  // dispatcher passes over without a word, as it does every nameless tag.
  if (items.empty() || items.size() % 2 == 0) {
    const std::string& tag = items.empty() ? std::string() : items[0];
    logAt(tagPlace(block, {"data"}), LOG_TAG_DATA_UNPAIRED, tag.c_str(), tag.c_str());
    return;
  }
  CScriptBlock made(items[0], 0);
  for (size_t i = 1; i + 1 < items.size(); i += 2) made.attributes.set(items[i], items[i + 1]);
  dispatchTag(std::move(made), replay);
}

void COrvenda::handleFileTag(const CScriptBlock& block, bool) {
  const std::string& command = block.attributes.get("command");
  if (command == "copy") {
    COrvendaPackFile source;
    if (source.open(block.attributes.get("src"))) {
      logAt(tagPlace(block, {"command", "src"}), LOG_NO_SUCH_FILE);
      return;
    }
    // The bytes go to a file beside the target that takes its name only once
    // it is whole: a full disk leaves neither a short copy nor an empty one.
    CEngineFileReplacement target(block.attributes.get("dst"));
    bool failed = target.open();
    std::vector<char> piece(failed ? 0 : kCopyPiece);
    while (!failed) {
      const size_t got = source.read(piece.data(), piece.size());
      if (got == 0) break;
      failed = target.write(piece.data(), got);
    }
    if (failed || target.commit()) {
      logAt(tagPlace(block, {"command", "dst"}), LOG_CANNOT_CREATE);
    }
  } else if (command == "delete") {
    // The result is of no interest: a file that is not there is deleted too.
    (void)removeNativeFile(resolveNativePath(block.attributes.get("target")));
  } else if (command == "clear_cache") {
    clearPackCache();
  }
}
