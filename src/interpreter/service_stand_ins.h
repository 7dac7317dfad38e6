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
#include <string>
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
