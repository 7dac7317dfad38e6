// STAND-INS for services of subsystems that are not built yet. The
// interpreter holds these objects through the operations it needs of them;
// each subsystem's own code replaces its entry here (delete the stand-in,
// include the real header in orvenda.h).
//
// Objects held through shared pointers need no stand-in: an empty pointer of
// a declared class serves until the subsystem exists. Only value members and
// objects the interpreter itself must call are given a body here.
#pragma once

#include <array>
#include <boost/any.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "display/display_object.h"
#include "foundation/script_block.h"
#include "graphics/stage.h"
#include "text/font_property.h"
#include "text/text_layer.h"

class COrvendaLayer;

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
  // A page's text tags become an entry; pages without text are not kept.
  virtual void addPage(std::shared_ptr<CTextLayer> layer, const std::deque<CFontProperty>& fonts,
                       const std::vector<CScriptBlock>& history, bool includeFont, const std::string& annotation) {
    (void)layer;
    (void)fonts;
    (void)includeFont;
    (void)annotation;
    for (const CScriptBlock& tag : history) {
      if (tag.name != "print") continue;
      entries_.push_back(history);
      return;
    }
  }
  const std::deque<std::vector<CScriptBlock>>& getEntries() const { return entries_; }
  // The backlog's text tweens: down/in, down/out, up/in, up/out.
  std::vector<boost::any>& getTweenList(bool up, bool out) {
    return tweenLists_[(up ? 2u : 0u) + (out ? 1u : 0u)];
  }

 private:
  std::deque<std::vector<CScriptBlock>> entries_;
  std::array<std::vector<boost::any>, 4> tweenLists_;
};
