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

// STAND-IN (network and remote debugging): the shared-memory channel to an
// outside debugger. The interpreter only sends on it.
class CProcessCommunication {
 public:
  virtual ~CProcessCommunication() = default;
  // Sends one message (or queues it while a reply is outstanding).
  virtual void send(const void* bytes, size_t length) {
    (void)bytes;
    (void)length;
  }
  virtual void poll() {}
};

// STAND-IN (application shell): the input-method window and text field of
// [ime], owned by the interpreter while they exist.
class CIme {
 public:
  virtual ~CIme() = default;
};
class CTextField {
 public:
  virtual ~CTextField() = default;
  // Shows the field the first time, moves and resizes it afterwards (window
  // pixels); true on failure.
  virtual bool update(int x, int y, int width, int height, const std::string& text) {
    (void)x;
    (void)y;
    (void)width;
    (void)height;
    (void)text;
    return false;
  }
};

class COrvendaLayer;

// STAND-IN (audio and video): the stage's video player.
class CVideo : public IStageVideo {
 public:
  ~CVideo() override = default;
  bool isPlaying() override { return false; }
  void update() override {}
  void fitToWindow() override {}
  virtual void stop() {}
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

// STAND-IN (network): the debug server.
class CServerSocket {
 public:
  virtual ~CServerSocket() = default;
  virtual void poll() {}
};

// STAND-IN (application shell): the [dialog] window.
class CDialog {
 public:
  virtual ~CDialog() = default;
  virtual bool isOpen() { return false; }
  virtual void destroy() {}
};
