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

#include "text/font_property.h"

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

// STAND-IN (text and fonts): one step of a text animation.
class CTextTweenInfoStandIn {};
using TextTweenList = std::vector<CTextTweenInfoStandIn>;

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

// STAND-IN (display tree): the tween queue that [tweenset] builds.
class CTweenQueue {
 public:
  virtual ~CTweenQueue() = default;
};

// STAND-IN (display tree): a time-driven value and the process-wide tween
// registry. The registry here only keeps what it is given, under ids counted
// from 1; nothing advances the tweens until the display tree exists.
class ITween {
 public:
  virtual ~ITween() = default;
  // Jumps to the end value and runs the on-finish action.
  virtual void finish() {}
};

// A linear tween that feeds `setter` from `from` to `to` in `duration` ms
// after `delay` ms.
template <class T>
class TTween : public ITween {
 public:
  TTween(std::function<void(T)> setter, T from, T to, int32_t duration, int32_t delay)
      : setter(std::move(setter)), from(from), to(to), duration(duration), delay(delay) {}
  void setOnFinish(std::function<void()> action) { onFinish = std::move(action); }
  void finish() override {
    if (setter) setter(to);
    if (onFinish) onFinish();
  }
  std::function<void(T)> setter;
  std::function<void()> onFinish;
  T from;
  T to;
  int32_t duration;
  int32_t delay;
};

int32_t registerTween(std::unique_ptr<ITween> tween);
ITween* findTween(int32_t id);
// Advances every tween to `now` (nothing moves in the stand-in).
void updateTweens(int32_t now);
// Finishes the tween of that id at once: its setter gets the end value and
// it is forgotten. Nothing for an id that is not registered (0 included).
void finishTween(int32_t id);
// Deletes every tween and starts the ids at 1 again (shutdown, test isolation).
void deleteAllTweens();

// STAND-IN (display tree): a node of the stage's layer trees, with the
// display-object, layer-set and script-layer operations the interpreter uses.
// The base does nothing and finds nothing.
class COrvendaLayer {
 public:
  virtual ~COrvendaLayer() = default;
  virtual void setX(int x) { (void)x; }
  virtual void setY(int y) { (void)y; }
  virtual int getAlpha() const { return 255; }
  virtual void setAlpha(int alpha) { (void)alpha; }
  virtual void setVisible(bool visible) { (void)visible; }
  // Layer name or dotted path; empty when there is none.
  virtual std::shared_ptr<COrvendaLayer> findLayer(const std::string& path) {
    (void)path;
    return nullptr;
  }
  // An empty pointer removes the entry; visible after commit.
  virtual void setLayer(const std::string& path, std::shared_ptr<COrvendaLayer> layer) {
    (void)path;
    (void)layer;
  }
  virtual void commit() {}
  // The alpha set by the layer property tag; 255 for a new layer.
  virtual int32_t getBaseAlpha() const { return 255; }
  // Each running tween of the layer jumps to its end value.
  virtual void finishTweens() {}
  virtual void addTween(int32_t id) { (void)id; }
  // True switches the running attached objects (videos, animations) of the
  // node and everything below it off; false switches them on again.
  virtual void pauseAnimations(bool pause) { (void)pause; }
  // True while an attached video or animation of the layer runs.
  virtual bool isAttachedPlaying() { return false; }
};

// STAND-IN (text and fonts): the text layer of a message layer.
class CTextLayer {
 public:
  virtual ~CTextLayer() = default;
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
};

// STAND-IN (audio and video): the stage's video player.
class CVideo {
 public:
  virtual ~CVideo() = default;
  virtual bool isPlaying() { return false; }
  virtual void stop() {}
};

// STAND-IN (graphics): the stage, through the operations the interpreter's
// status machine and mode switches need of it.
class CStage {
 public:
  virtual ~CStage() = default;
  // The root layer tree that every script layer hangs below.
  virtual std::shared_ptr<COrvendaLayer> getRootTree() { return nullptr; }
  // The text layer of the current message layer.
  virtual std::shared_ptr<CTextLayer> getMessageLayer() { return nullptr; }
  virtual void finishTransition() {}
  // Avoid mode: a renderer layer showing the surface cached for `file`
  // drawn above everything; dropped again when avoid mode ends.
  virtual void setAvoidOverlay(const std::string& file) { (void)file; }
  virtual void dropAvoidOverlay() {}
  // The text layer of the message layer of that name; empty when none.
  virtual std::shared_ptr<CTextLayer> findMessageLayer(const std::string& name) {
    (void)name;
    return nullptr;
  }
  virtual std::shared_ptr<CVideo> getVideo() { return nullptr; }
  // Layer trees, layer events and message layers advance one frame.
  virtual void update() {}
  virtual void draw() {}
  // True while the software renderer draws (its picture keeps its size).
  virtual bool isSoftware() const { return true; }
  virtual void onWindowResized() {}
  // Switches the game window between full screen and window.
  virtual void toggleFullscreen() {}
  // Game-to-window scale and the letterbox margins, in window pixels.
  virtual float getScale() const { return 1.0f; }
  virtual float getOffsetX() const { return 0.0f; }
  virtual float getOffsetY() const { return 0.0f; }
};

// STAND-IN (audio): a set of sound channels.
class CSoundManager {
 public:
  virtual ~CSoundManager() = default;
  virtual void setMuted(bool muted) { (void)muted; }
  // Refills the players' buffers.
  virtual void updateAll() {}
  // 0 stopped (or no such sound), 1 playing once, 2 looping.
  virtual int32_t getPlayState(int32_t id) {
    (void)id;
    return 0;
  }
  // The master volume, 0 to 1000.
  virtual void setVolume(int32_t volume) { (void)volume; }
  // Timer time at which the channel's sound started; 0 when none did.
  virtual int32_t getStartTime(int32_t id) {
    (void)id;
    return 0;
  }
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
