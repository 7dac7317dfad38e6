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

// STAND-IN (text and fonts): the font state a message layer starts from.
class CFontProperty {
 public:
  virtual ~CFontProperty() = default;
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
};

// A linear tween that feeds `setter` from `from` to `to` in `duration` ms
// after `delay` ms.
template <class T>
class TTween : public ITween {
 public:
  TTween(std::function<void(T)> setter, T from, T to, int32_t duration, int32_t delay)
      : setter(std::move(setter)), from(from), to(to), duration(duration), delay(delay) {}
  std::function<void(T)> setter;
  T from;
  T to;
  int32_t duration;
  int32_t delay;
};

int32_t registerTween(std::unique_ptr<ITween> tween);
ITween* findTween(int32_t id);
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
};

// STAND-IN (text and fonts): the text layer of a message layer.
class CTextLayer {
 public:
  virtual ~CTextLayer() = default;
  // The display object placed after the last shown character; empty removes it.
  virtual void setFollower(std::shared_ptr<COrvendaLayer> follower) { (void)follower; }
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
};

// STAND-IN (audio): a set of sound channels.
class CSoundManager {
 public:
  virtual ~CSoundManager() = default;
  virtual void setMuted(bool muted) { (void)muted; }
};
