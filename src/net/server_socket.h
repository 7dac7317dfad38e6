// A small non-blocking TCP server stepped by its owner: each `poll` does
// whatever is ready (listen, accept, read, write) and returns at once. Each
// connection is served by an actor from the factory.
//
// The server listens on the loopback interface only: one socket on
// 127.0.0.1 and, where the system has IPv6, one on ::1 (IPv6 only) on the
// same port. Another machine cannot reach it; a port forward can.
//
// Failures are recorded as a site and the system's errno:
//   191 resolving the loopback addresses   201 creating a listening socket
//   238 bind (then closeAll)               244 listen (then closeAll)
//   282 poll (then closeAll)               299 accept broke the listener (then closeAll)
// After closeAll the next poll starts over, so a busy port is tried again
// on every poll.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/actor.h"
#include "platform/socket.h"

class CServerSocket {
 public:
  static constexpr int kBacklog = 128;
  // Connections served at once; more are closed as soon as they are taken.
  static constexpr size_t kMaxConnections = 16;
  // A connection that neither completes a request nor takes answer bytes
  // for this long is closed, so that silent ones do not hold the places of
  // later clients.
  static constexpr int64_t kIdleTimeoutMs = 30 * 1000;
  // Milliseconds of a monotonic clock.
  using Clock = std::function<int64_t()>;

  // Port 0 lets the system choose (see getPort). No network activity until
  // the first poll.
  CServerSocket(std::shared_ptr<CActorFactory> factory, uint16_t port);
  virtual ~CServerSocket();
  CServerSocket(const CServerSocket&) = delete;
  CServerSocket& operator=(const CServerSocket&) = delete;

  // What one poll did.
  enum POLL_RESULT {
    POLL_HANDLED,        // connections were taken, read or written
    POLL_NOTHING_READY,  // listening, and no connection had anything
    POLL_FAILED,         // see getErrorSite; the next poll starts over
  };
  // One step.
  POLL_RESULT poll();
  // Drops the addresses, closes the listeners and every connection.
  void closeAll();

  // The port listened on (the chosen one for port 0); 0 while not listening.
  uint16_t getPort() const { return boundPort; }
  // The listening sockets (127.0.0.1 first).
  const std::vector<SocketHandle>& getListeners() const { return listeners; }
  size_t getActorCount() const { return actors.size(); }
  // Answer bytes queued over every connection.
  size_t getQueuedOutputBytes() const;
  // The work of sending and making answers in the last poll (see
  // CActor::flush).
  size_t getWorkInLastPoll() const { return workInLastPoll; }
  // The bytes read from every connection in the last poll.
  size_t getBytesReadInLastPoll() const { return bytesReadInLastPoll; }
  void setIdleTimeout(int64_t milliseconds) { idleTimeout = milliseconds; }
  // The idle clock (the system's monotonic one by default).
  void setClock(Clock clock) { this->clock = std::move(clock); }
  int getErrorSite() const { return errorSite; }
  int getErrorCode() const { return errorCode; }

 protected:
  // Records the site and the system's last error.
  void setError(int site);
  void setError(int site, int code);
  // Takes one waiting connection (tests replace it to inject failures).
  virtual SocketHandle acceptConnection(SocketHandle listener, std::string* peer, int* error);

 private:
  // Opens, binds and listens; true on failure (recorded).
  [[nodiscard]] bool startListening();
  int64_t now() const;

  std::shared_ptr<CActorFactory> factory;
  uint16_t port;
  std::vector<SocketAddress> addresses;
  std::vector<SocketHandle> listeners;
  uint16_t boundPort = 0;
  int errorSite = 0;
  int errorCode = 0;
  std::map<SocketHandle, std::unique_ptr<CActor>> actors;
  int64_t idleTimeout = kIdleTimeoutMs;
  Clock clock;
  size_t workInLastPoll = 0;
  size_t bytesReadInLastPoll = 0;
};
