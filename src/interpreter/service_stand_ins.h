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
};
