// STAND-INS for services of subsystems that are not built yet. The
// interpreter holds these objects through the operations it needs of them;
// each subsystem's own code replaces its entry here (delete the stand-in,
// include the real header in orvenda.h).
//
// Objects held through shared pointers need no stand-in: an empty pointer of
// a declared class serves until the subsystem exists. Only value members and
// objects the interpreter itself must call are given a body here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "display/display_object.h"
#include "graphics/stage.h"
#include "text/font_property.h"

// STAND-IN (text and fonts): one step of a text animation.
class CTextTweenInfoStandIn {};
using TextTweenList = std::vector<CTextTweenInfoStandIn>;

class COrvendaLayer;

// STAND-IN (text and fonts): the text layer of a message layer, a display
// object that draws nothing.
class CTextLayer : public CDisplayObject {
 public:
  ~CTextLayer() override = default;
  std::shared_ptr<IDisplayObject> clone(bool copyState) const override {
    (void)copyState;
    return std::make_shared<CTextLayer>();
  }
  // The display object placed after the last shown character; empty removes it.
  virtual void setFollower(std::shared_ptr<COrvendaLayer> follower) { (void)follower; }
  // No character of the text is still fading in.
  virtual bool isTextShown() { return true; }
  // Every character-display tween jumps to its end.
  virtual void finishTextDisplay() {}
  // finishTextDisplay, and the page counts as laid out.
  virtual void completeDisplay() {}
  // No tween of the running text-tween list is still running.
  virtual bool areTextTweensDone() { return true; }
  virtual void runTextTweens(const TextTweenList& list, bool flag) {
    (void)list;
    (void)flag;
  }
  // Links back to their idle look when the windows go, and to their current
  // look when they come back (the linkable text layer's operations).
  virtual void resetLinks() {}
  virtual void refreshLinks() {}
  // What the input-method line writes: the page becomes empty, text is
  // appended with the current properties, a line ends; the current
  // properties (their style bits underline the composition).
  virtual void clearPage() {}
  virtual void appendText(const char* text) { (void)text; }
  virtual void newLine() {}
  virtual CTextLayerProperty& getProperty() { return property; }

 private:
  CTextLayerProperty property;
};

// STAND-IN (save data and backlog): the backlog and its view.
class CBackLog {
 public:
  virtual ~CBackLog() = default;
  // Shows the newest entry in the text layer; TRUE WHEN THERE IS NOTHING TO
  // SHOW (no layer or no entry), and then nothing changed.
  virtual bool openView(std::shared_ptr<CTextLayer> layer) {
    (void)layer;
    return true;
  }
  // One entry older or newer; true when there is no view layer or the view
  // would pass its newest entry (the backlog then closes).
  virtual bool scrollView(bool older, bool newer) {
    (void)older;
    (void)newer;
    return true;
  }
  virtual void hideView() {}
};
