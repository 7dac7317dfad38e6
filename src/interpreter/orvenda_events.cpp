// Event handlers: the blocks stored by the [seton...] tags, HTTP requests and
// key-push handlers name a place to jump to or call and a tag to run there.
#include "foundation/log_texts.h"
#include "interpreter/orvenda.h"

bool COrvenda::runEventHandler(CScriptBlock event) {
  if (event.name.empty()) return true;
  const CAttributeMap& attributes = event.attributes;
  const bool hasHandler = attributes.contains("handler");
  // Where the handler tag runs: the caret, or the interrupted position an
  // earlier handler of this batch left under its frames (see below).
  CCaret* runsIn = &caret;
  if (attributes.contains("file") || attributes.contains("label")) {
    const bool calls = attributes.contains("call") && attributes.get("call") != "0";
    const std::string& file = attributes.get("file");
    const std::string& label = attributes.get("label");
    bool failed = false;
    if (calls) {
      failed = call(file, label);
    } else if (handlerInterruptedFrame < callStack.size()) {
      // An earlier handler of the same batch called a routine that has not
      // run a block yet. Jumping inside it would leave its frame behind,
      // and its [return] would go back to the interrupted position (a
      // [stop] already passed, say) instead of to where this jump leads.
      // The jump moves the interrupted position; the routine runs first and
      // returns there.
      CCaret& interrupted = callStack[handlerInterruptedFrame];
      std::optional<CCaret> place = findPlace(file.empty() ? interrupted.file : file, label);
      failed = !place;
      if (place) {
        interrupted = std::move(*place);
        runsIn = &interrupted;
        hideGlyph();
      }
    } else {
      failed = jump(file, label);
    }
    if (failed) {
      // The same line as [call] and [jump]: a handler naming a place that
      // is not there (a typo in its label, a file left out) would otherwise
      // do nothing without a word. A call refused for its depth has said so.
      if (!calls || callStack.size() < kMaxCallDepth) {
        logAt(tagPlace(handlerFileOf(event), event, {{"file", file}, {"label", label}}), LOG_PLACE_NOT_FOUND);
      }
      return true;
    }
    if (calls && handlerInterruptedFrame >= callStack.size()) handlerInterruptedFrame = callStack.size() - 1;
  } else if (hasHandler) {
    // The handler tag runs in a frame of its own; when it is done the end of
    // the empty file pops the frame and the interrupted position goes on in
    // its status. That pop also removes the innermost local scope, so the
    // frame brings one: a copy, so that a handler firing inside a macro sees
    // the macro's locals and leaves them as they were.
    callStack.push_back(caret);
    caret = CCaret();
    if (inRclick) ++rclickDepth;
    variables->pushLocalScopeCopy();
    if (handlerInterruptedFrame >= callStack.size()) handlerInterruptedFrame = callStack.size() - 1;
  }
  if (hasHandler) {
    // Its own messages name the tag that named it, at that tag's line.
    CScriptBlock tag(attributes.get("handler"), event.line);
    tag.sourceFile = handlerFileOf(event);
    tag.attributes = attributes;
    runsIn->injected.push_back(std::move(tag));
  }
  return false;
}

CScriptBlock COrvenda::handlerTag(const CScriptBlock& block, bool replay) const {
  CScriptBlock tag = block;
  if (!replay) tag.sourceFile = caret.file;
  return tag;
}

const std::string& COrvenda::handlerFileOf(const CScriptBlock& event) const {
  // The file the handler's tag stood in: kept with the tag while it runs;
  // a handler brought back by a load knows only the file its label is
  // looked for in, which is the tag's own file unless the tag named another.
  if (!event.sourceFile.empty()) return event.sourceFile;
  auto file = event.attributes.find("file");
  if (file != event.attributes.end() && !file->second.empty()) return file->second;
  return caret.file;
}

void COrvenda::onLayerEvent(int kind, bool penetration, const CScriptBlock& event) {
  if (avoidMode) return;
  if (!penetration && (kind == 0 || kind == 1)) {
    // Without penetration only the first click and the first rollover of a
    // frame count; the frame step clears the guards.
    bool& guard = layerEventGuards[static_cast<size_t>(kind)];
    if (guard) return;
    guard = true;
  }
  switch (caret.getStatus()) {
    case RUN:
    case CLICK_WAIT:
    case STOP:
    case WAIT:
      fireEventHandler(event);
      break;
    default:
      // A transition, hidden windows, the backlog and the like: the event
      // runs when the interpreter resumes.
      pendingEvents.push_back(event);
      break;
  }
}
