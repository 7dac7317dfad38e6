// The caret and its stored form, the status machine's transitions, and the
// click-wait glyph with the fades of the layers that leave with the message
// windows.
#include "foundation/save_folder_gate.h"
#include "foundation/log_texts.h"
#include "foundation/timer.h"
#include "interpreter/orvenda.h"
#include "platform/program_line.h"
#include "shell/orvenda_touch.h"

namespace {

constexpr int32_t kFadeMilliseconds = 1000;

bool isPlainStatus(COrvenda::STATUS s) { return s >= COrvenda::RUN && s <= COrvenda::WAIT; }

}  // namespace

// ---- Stored forms ----

void COrvenda::CCaret::restartAt(std::string atFile, int32_t atIndex) {
  // Copied from a new caret, not moved from one: the copy of an empty queue
  // into this one empties it and keeps its block of memory.
  static const CCaret fresh{};
  *this = fresh;
  file = std::move(atFile);
  index = atIndex;
}

void COrvenda::CCaret::serialize(CSerializer& serializer) const {
  STATUS stored;
  STATUS storedPrevious;
  if (isWaiting()) {
    // The wait itself is not stored: the game goes on where the wait would
    // have ended.
    stored = RUN;
    storedPrevious = status;
  } else {
    // The statuses from HIDE on belong to a screen that a loaded game does
    // not show; it comes back in the status they interrupted.
    stored = isPlainStatus(status) ? status : previousStatus;
    storedPrevious = previousStatus;
  }
  if (stored == WAIT) {
    // A WAIT without a wait flag ([ime], [exec] requests, [trans],
    // [lytween sync=1]) waits for an object the loaded game does not have;
    // stored as WAIT it would never end. It is stored the way a finished
    // wait is, so the file format does not change.
    stored = RUN;
    storedPrevious = WAIT;
  }
  serializer.writeInt(stored, 1);
  serializer.writeInt(storedPrevious, 2);
  serializer.writeString(file, 3);
  serializer.writeInt(index, 4);
  serializer.writeContainer(injected, 6);
  serializer.writeObject(block, 8);
  // Readers that know no field 7 pass it by; the untagged form is read
  // only by the build that wrote it, which checks nothing there.
  if (blockRecorded && !serializer.isUntagged()) serializer.writeByte(true, 7);
  // The tag in front of a branch's closing jump goes as plain values, never
  // as a nested object: a reader that does not know a nested value enters
  // its context for the next one it reads and falls out of step, so an
  // earlier build would refuse the slot. Plain values it simply passes by.
  // (Field 9 held it as an object for a while; those slots are still read.)
  if (tagBeforeJump && !tagBeforeJump->name.empty() && !serializer.isUntagged()) {
    serializer.writeInt(tagBeforeJump->line, 10);
    serializer.writeString(tagBeforeJump->name, 11);
    serializer.writeContainer(tagBeforeJump->attributes, 12);
  }
}

void COrvenda::CCaret::deserialize(CSerializer& serializer) {
  serializer.readInt(status, 1);
  serializer.readInt(previousStatus, 2);
  serializer.readString(file, 3);
  serializer.readInt(index, 4);
  serializer.readContainer(injected, 6);
  serializer.readObject(block, 8);
  // Only a tagged stream can name a field that no writer emits.
  if (!serializer.isUntagged()) serializer.readInt(waitUntil, 5);
  if (!serializer.isUntagged()) serializer.readByte(blockRecorded, 7);
  tagBeforeJump.reset();
  if (!serializer.isUntagged()) {
    CScriptBlock read;
    // A stream holds one form or the other; each is absent in the other.
    serializer.readObject(read, 9);
    serializer.readInt(read.line, 10);
    serializer.readString(read.name, 11);
    serializer.readContainer(read.attributes, 12);
    if (!read.name.empty()) tagBeforeJump = std::move(read);
  }
}

void COrvenda::CIconInfo::serialize(CSerializer& serializer) const {
  serializer.writeByte(enabled, 1);
  serializer.writeString(layer, 2);
}

void COrvenda::CIconInfo::deserialize(CSerializer& serializer) {
  serializer.readByte(enabled, 1);
  serializer.readString(layer, 2);
}

void COrvenda::CGlyphInfo::serialize(CSerializer& serializer) const {
  serializer.writeByte(homing, 1);
  serializer.writeByte(hasLayer, 2);
  serializer.writeByte(hasRpLayer, 3);
  serializer.writeString(layer, 4);
  serializer.writeString(rpLayer, 5);
  serializer.writeInt(static_cast<int32_t>(position.getX()), 6);
  serializer.writeInt(static_cast<int32_t>(position.getY()), 7);
  serializer.writeInt(static_cast<int32_t>(rpPosition.getX()), 8);
  serializer.writeInt(static_cast<int32_t>(rpPosition.getY()), 9);
}

void COrvenda::CGlyphInfo::deserialize(CSerializer& serializer) {
  serializer.readByte(homing, 1);
  serializer.readByte(hasLayer, 2);
  serializer.readByte(hasRpLayer, 3);
  serializer.readString(layer, 4);
  serializer.readString(rpLayer, 5);
  int32_t x = position.getX();
  int32_t y = position.getY();
  serializer.readInt(x, 6);
  serializer.readInt(y, 7);
  position.setX(x);
  position.setY(y);
  x = rpPosition.getX();
  y = rpPosition.getY();
  serializer.readInt(x, 8);
  serializer.readInt(y, 9);
  rpPosition.setX(x);
  rpPosition.setY(y);
}

// ---- Status ----

void COrvenda::saveGame(const std::string& name, bool force) {
  if (saveData) (void)saveData->save(name, false, force);
  // The save of [exit] is the last of the game: a refusal waits for no
  // next frame.
  tellSaveFolderRefusal(caret.getStatus() == EXIT);
}

void COrvenda::saveOnClose() {
  // The backlog goes with it: the player comes back to the page they left.
  if (saveData) (void)saveData->save(autosaveMode != 0 ? "autosave.dat" : "", true, true);
  // The last save of all may be the first one refused: the player is told
  // even as the game closes, since what they leave is not kept.
  tellSaveFolderRefusal(true);
}

void COrvenda::tellSaveFolderRefusal(bool closing) {
  const std::string foreignLock = CSaveFolderGate::get().takeUntoldForeignLock();
  if (!foreignLock.empty()) logAt("", LOG_LOCK_FILE_FOREIGN, foreignLock.c_str());
  const CSaveFolderGate::Refusal refusal = CSaveFolderGate::get().takeRefusal();
  if (refusal == CSaveFolderGate::Refusal::None) return;
  // A sign shown as the window goes away would not be seen: the box says
  // it again.
  const bool boxAgain = closing && !unattended && showMessageBox;
  if (refusal == CSaveFolderGate::Refusal::Again && !boxAgain) {
    showSaveRefusalSign();
    return;
  }
  const std::string text = LOG_TEXT_OF(LOG_SAVE_FOLDER_IN_USE) "\n" + CSaveFolderGate::get().folder();
  // Nobody could press the box's button in an unattended run, which must
  // end by itself: standard error tells it there.
  if (unattended || !showMessageBox) {
    writeProgramLine(text);
    return;
  }
  showMessageBox(LOG_TEXT_OF(LOG_SAVE_CAPTION), text.c_str());
}

void COrvenda::showSaveRefusalSign() {
  // Each save the player asks for that is kept out is told: after the box
  // of the first, a sign that asks for no click.
  if (unattended || !gameWindow || !refusalSign) {
    writeProgramLine(LOG_TEXT_OF(LOG_SAVE_KEPT_OUT_SIGN));
    return;
  }
  // Drawn over the game's picture, where the player looks: the caption,
  // which games rewrite as they like, is theirs.
  refusalSign->show(gameWindow, LOG_TEXT_OF(LOG_SAVE_KEPT_OUT_SIGN),
                    CTimer::getInstance()->getTime() + kSaveRefusalSignMilliseconds);
}

void COrvenda::setLongPressDetection(bool on) {
  // Long presses are recognised only while the interpreter asks for them: at
  // a click wait where auto mode is allowed.
  if (touch) touch->setLongPressEnabled(on);
}

void COrvenda::setStatus(STATUS s) {
  // The loader replaces the caret as a whole; nothing may change it before.
  if (caret.getStatus() == LOADING) return;
  const STATUS old = caret.getStatus();
  caret.setStatus(s);
  if (s != RUN) {
    // Any wait ends a run without one, and gives the player a [link] to
    // click.
    runWithoutWaitMicroseconds = -1;
    if (s != EXIT) linkAwaitingStop.clear();
  }
  if (s == EXIT) tellLinkWithoutStop();
  if ((s == CLICK_WAIT || s == STOP || s == TRANSITION || s == VIDEO) && input) {
    // A wait that a click ends takes only the wheel notches turned while it
    // waits. One left over from before (turned during a text field or a
    // timed [wait], where nothing took it) would end this wait in the
    // player's place.
    input->dropWheelNotches();
  }
  switch (s) {
    case RUN:
      caret.waitUntil = 0;
      caret.waitTimed = caret.waitTextShown = caret.waitPageTweens = caret.waitSound = caret.waitVideo = false;
      caret.waitTween = caret.waitTweenDone = false;
      hideGlyph();
      break;
    case CLICK_WAIT:
    case STOP:
      // An empty name writes only changed global data.
      if (!isSkipping()) saveGame(autosaveMode == 2 ? "autosave.dat" : "", false);
      break;
    case EXIT:
      saveGame("", true);
      break;
    default:
      break;
  }
  setLongPressDetection(autoModeAllowed && s == CLICK_WAIT);
  if (s == HIDE) {
    fireEventHandler(eventBlocks[EVENT_HIDE_IN]);
  } else if (s == BACKLOG) {
    fireEventHandler(eventBlocks[EVENT_BACKLOG_IN]);
  } else if (s == CLICK_WAIT) {
    // A failing handler has logged itself and is switched off.
    (void)callLuaHandler(LUA_ON_CLICK_WAIT_IN, {});
  } else if (old == CLICK_WAIT && s == RUN) {
    (void)callLuaHandler(LUA_ON_CLICK_WAIT_OUT, {});
  }
}

void COrvenda::resume() {
  const STATUS left = caret.getStatus();
  caret.restoreStatus();
  setLongPressDetection(autoModeAllowed && caret.getStatus() == CLICK_WAIT);
  // A handler may hold back new events while these run; they wait for the
  // next resume instead of being dropped unrun.
  std::deque<CScriptBlock> events;
  events.swap(pendingEvents);
  for (CScriptBlock& event : events) fireEventHandler(std::move(event));
  if (left == HIDE) {
    fireEventHandler(eventBlocks[EVENT_HIDE_OUT]);
  } else if (left == BACKLOG) {
    fireEventHandler(eventBlocks[EVENT_BACKLOG_OUT]);
  }
}

// ---- Click-wait glyph ----

void COrvenda::showGlyph() {
  if (!glyphLayerName.empty()) return;
  const CGlyphInfo& info = glyphs[messageLayer];
  bool useRp = false;
  if (const ScriptBlocks* blocks = findScript(caret.file)) {
    useRp = caret.index >= 0 && static_cast<size_t>(caret.index) < blocks->size() &&
            blocks->name(static_cast<size_t>(caret.index)) == "rp";
  }
  const bool has = useRp ? info.hasRpLayer : info.hasLayer;
  const std::string& name = useRp ? info.rpLayer : info.layer;
  const CPoint& position = useRp ? info.rpPosition : info.position;
  if (!has || name.empty()) return;
  glyphLayerName = name;

  std::shared_ptr<COrvendaLayer> root = stageRoot();
  std::shared_ptr<COrvendaLayer> layer = root ? root->findLayer(name) : nullptr;
  if (!layer) return;
  if (!info.homing) {
    layer->setVisible(true);
    return;
  }
  // A homing glyph moves into the glyph layer, which the text layer places
  // after its last character; the position becomes relative to that.
  layer->setX(position.getX());
  layer->setY(position.getY());
  layer->setVisible(true);
  if (glyphLayer) {
    glyphLayer->setLayer("", layer);
    glyphLayer->commit();
  }
  if (std::shared_ptr<CLinkableTextLayer> text = stageMessageLayer()) text->setGlyph(glyphLayer);
  root->setLayer(name, nullptr);
  root->commit();
}

void COrvenda::hideGlyph() {
  if (glyphLayerName.empty()) return;
  auto info = glyphs.find(messageLayer);
  if (info != glyphs.end() && info->second.homing) {
    std::shared_ptr<COrvendaLayer> layer = glyphLayer ? glyphLayer->findLayer("") : nullptr;
    if (!layer) return;
    layer->setVisible(false);
    glyphLayer->setLayer("", nullptr);
    glyphLayer->commit();
    if (stage) {
      if (std::shared_ptr<CLinkableTextLayer> text = stageMessageLayer()) text->setGlyph(nullptr);
      // Back under its own name; the root's next commit shows it there.
      if (std::shared_ptr<COrvendaLayer> root = stageRoot()) root->setLayer(glyphLayerName, layer);
    }
  } else if (stage) {
    std::shared_ptr<COrvendaLayer> root = stageRoot();
    if (std::shared_ptr<COrvendaLayer> layer = root ? root->findLayer(glyphLayerName) : nullptr) {
      layer->setVisible(false);
    }
  }
  glyphLayerName.clear();
}

// ---- Fades of the layers hidden with the message windows ----

namespace {

std::shared_ptr<COrvendaLayer> findStageLayer(CStage* stage, const std::string& name) {
  if (!stage) return nullptr;
  std::shared_ptr<COrvendaLayer> root = std::dynamic_pointer_cast<COrvendaLayer>(stage->getRootTree());
  return root ? root->findLayer(name) : nullptr;
}

void fadeLayer(const std::shared_ptr<COrvendaLayer>& layer, int32_t from, int32_t to) {
  // The tween holds the layer weakly: a layer deleted during the fade is
  // not kept alive by it.
  std::weak_ptr<COrvendaLayer> target = layer;
  auto setter = [target](int32_t alpha) {
    if (std::shared_ptr<COrvendaLayer> l = target.lock()) l->setAlpha(alpha);
  };
  layer->addTween(registerTween(std::make_unique<TTween<int32_t>>(setter, from, to, kFadeMilliseconds, 0)));
}

}  // namespace

void COrvenda::fadeInLayer(const std::string& name) {
  std::shared_ptr<COrvendaLayer> layer = findStageLayer(stage.get(), name);
  if (!layer) return;
  layer->finishTweens();
  layer->setAlpha(0);
  layer->setVisible(true);
  fadeLayer(layer, 0, layer->getBaseAlpha());
}

void COrvenda::fadeOutLayer(const std::string& name) {
  std::shared_ptr<COrvendaLayer> layer = findStageLayer(stage.get(), name);
  if (!layer) return;
  layer->finishTweens();
  // The layer stays visible at alpha 0.
  fadeLayer(layer, layer->getAlpha(), 0);
}
