// Playing a game with nobody at the keys (the "unattended" switch, which
// scripts/run gives when there is no display): every wait the player would
// end is ended for them, after as long as auto mode waits, any other wait
// after ten seconds at most, and the log says how each was answered.
// Without the switch nothing here runs.
#include <algorithm>
#include <memory>
#include <string>

#include "foundation/int32.h"
#include "graphics/png.h"
#include "graphics/renderer.h"
#include "graphics/stage.h"
#include "graphics/surface.h"
#include "foundation/log_texts.h"
#include "interpreter/orvenda.h"
#include "shell/windows_helpers.h"
#include "shell/dialog.h"
#include "shell/text_field.h"
#include "text/linkable_text_layer.h"

namespace {

// What the player is being waited for; a change restarts the delay.
enum WaitKind : int32_t { kNothing = -1, kDialog = 100, kTyping = 101 };

// No wait of an unattended run lasts longer than this, whatever the game or
// its saved settings ask ("s.automodewait" persists in system.dat): a run
// nobody watches must end.
constexpr uint32_t kLongestWait = 10000;

}  // namespace

void COrvenda::tellHeadlessWait() {
  const int32_t status = caret.getStatus();
  if (status != CLICK_WAIT && status != STOP && status != DIALOG) return;
  headlessWaitUntold = false;
  logAt(filePlace(caret.file), LOG_HEADLESS_WAIT);
}

void COrvenda::stepUnattended(int32_t time) {
  // "-load": the game goes on from the slot, as a [load] in its first frame
  // would take it there (the boot script has not run a block yet).
  if (!slotToLoadAtStart.empty()) {
    // The slot may be named as "-savewaits" names it, without its ".dat".
    if (findFileInsideSaveFolder(slotToLoadAtStart).empty() &&
        !findFileInsideSaveFolder(slotToLoadAtStart + ".dat").empty())
      slotToLoadAtStart += ".dat";
    CScriptBlock load;
    load.name = "load";
    load.attributes.set("file", slotToLoadAtStart);
    logAt(filePlace(caret.file), LOG_UNATTENDED_LOADING, slotToLoadAtStart.c_str());
    // A check that meant to start from a slot must not pass for one that
    // started from the beginning without a word.
    if (loadSlot(load, false))
      logAt(filePlace(caret.file), LOG_UNATTENDED_LOAD_FAILED, slotToLoadAtStart.c_str());
    slotToLoadAtStart.clear();
  }
  // Auto mode ends click waits; [stop] and the mode keys may switch it off,
  // so it is put back every frame.
  if (!autoMode) setAutoMode(true, true);

  const int32_t status = caret.getStatus();
  int32_t kind = kNothing;
  if (status == DIALOG) {
    kind = kDialog;
  } else if (status == WAIT && (ime || textField)) {
    kind = kTyping;
  } else if (status == CLICK_WAIT || status == TRANSITION || status == STOP || status == WAIT ||
             status == HIDE || status == BACKLOG || status == VIDEO || status == HTTP) {
    kind = status;
  }
  // A new wait (another status, or the same at another block) starts its
  // delay afresh.
  if (kind != unattendedStatus || caret.index != unattendedIndex) {
    unattendedStatus = kind;
    unattendedIndex = caret.index;
    unattendedSince = time;
    return;
  }
  if (kind == kNothing) return;
  const uint32_t waited = static_cast<uint32_t>(time) - static_cast<uint32_t>(unattendedSince);
  const bool answered = kind == kDialog || kind == kTyping || kind == STOP;
  // What the player would answer waits as long as auto mode does; what
  // ends by itself (a click wait in auto mode, a timed wait, a transition,
  // a film) is left to end so, up to the longest wait.
  const int32_t autoModeWait = std::max<int32_t>(variables->getInt("s.automodewait"), 0);
  const uint32_t delay =
      answered ? std::clamp<uint32_t>(static_cast<uint32_t>(autoModeWait), 100, kLongestWait) : kLongestWait;
  if (waited < delay) return;
  // One answer per wait: the next one starts its delay afresh.
  unattendedStatus = kNothing;

  const std::string where = caret.file;
  if (!answered) {
    logAt(filePlace(where), LOG_UNATTENDED_LONG_WAIT, kLongestWait / 1000);
    endWaitUnattended();
    return;
  }
  if (kind == kDialog) {
    const std::string text = dialogTextVariable.empty() ? std::string() : variables->getString(dialogTextVariable);
    logAt(filePlace(where), LOG_UNATTENDED_DIALOG, text.c_str());
    if (dialog) dialog->destroy();
    onDialogResult(1, text);
    return;
  }
  if (kind == kTyping) {
    const std::string text = ime ? ime->getText() : textField->getText();
    logAt(filePlace(where), LOG_UNATTENDED_TYPING, text.c_str());
    // As Enter would: the variable takes the text, then the script goes on.
    if (!imeVariable.empty()) setStringVariable(imeVariable, text);
    onInputFinished();
    return;
  }
  // A stop with links on the page waits for a choice: the first link that
  // still answers is clicked.
  if (std::shared_ptr<CLinkableTextLayer> text = stageMessageLayer()) {
    for (const auto& link : text->getLinks()) {
      if (link->chars.empty() || !link->chars.front()->isActive()) continue;
      logAt(filePlace(where), LOG_UNATTENDED_LINK);
      link->chars.front()->setClicked();
      return;
    }
  }
  // A stop with nothing to choose waits for the window to close: the game
  // has shown everything it shows without a player, and ends.
  logAt(filePlace(where), LOG_UNATTENDED_STOP);
  setStatus(EXIT);
}

void COrvenda::endWaitUnattended() {
  // As the window button leaves a wait, with the request of an HTTP wait
  // given up; a click wait or a wait that is left ends.
  leaveWaitingStatus(true);
  if (caret.getStatus() == WAIT || caret.getStatus() == CLICK_WAIT) setStatus(RUN);
}

void COrvenda::saveClickWaitUnattended() {
  // What a player who saves at this wait and loads it again must get back:
  // the slot as [save] writes it, and the picture they were looking at.
  // That picture is the wait's page drawn now, not the frame last shown:
  // a machine that falls behind skips drawing its late frames, and after a
  // stall as long as auto mode's wait the frame last shown can be one from
  // before the page, so the picture would follow the machine's speed. The
  // game's own [takess] snapshot is left alone.
  const std::string name = clickWaitSaveName + std::to_string(++clickWaitsSaved);
  if (saveData) saveData->save(name + ".dat", true, true);
  std::string reason = "the stage has no renderer";
  if (std::shared_ptr<IGraphicsRenderer> renderer = stage ? stage->getRenderer() : nullptr) {
    draw();
    auto frame = std::make_shared<CSurface>();
    renderer->captureScreen(frame);
    PngOutputBuffer png(PngOutputBuffer::kInitialCapacity);
    if (frame->getWidth() <= 0 || CPng().save(frame, png, -1)) {
      reason = "the frame could not be encoded";
    } else {
      reason.clear();
      if (writeFileInsideSaveFolder(name + ".png", png.bytes, static_cast<size_t>(png.position), &reason) &&
          reason.empty())
        reason = "the file could not be written";
    }
  }
  logAt(filePlace(caret.file), LOG_UNATTENDED_SAVED, clickWaitsSaved, name.c_str());
  if (!reason.empty()) logAt(filePlace(caret.file), LOG_UNATTENDED_PICTURE_FAILED, name.c_str(), reason.c_str());
}
