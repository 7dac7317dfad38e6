// One accepted connection of a `CServerSocket` and the factory that makes
// them. The server reads into the actor (`receive`) and sends what the
// actor queued (`flush`) whenever the socket is ready; the actor decides
// what to answer. The base actor echoes what it receives.
//
// Failures are recorded as a site and the system's errno:
//   72 reading failed    100 sending failed
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/socket.h"

class CActor {
 public:
  // Reads take at most one byte less, leaving room for a zero byte.
  static constexpr size_t kReceiveBufferSize = 4096;
  // Answers waiting for a peer that does not read are held up to this many
  // bytes; beyond it the connection is closed.
  static constexpr size_t kMaxQueuedBytes = 32 * 1024 * 1024;
  // A flush does at most kWorkPerFlush of work (unless given less): bytes
  // sent, and the work of making a produced answer, which is made in slices
  // while less than kRefillBelow is queued. So a big answer costs no step
  // more than a few milliseconds.
  static constexpr size_t kRefillBelow = 256 * 1024;
  static constexpr size_t kWorkPerFlush = 512 * 1024;
  // Bytes a step reads over all connections, so that a big body arrives at
  // the pace the peer sends it while a step stays short.
  static constexpr size_t kReadPerStep = 1024 * 1024;
  // Appends the next slice of an answer to `out` and adds the work it took
  // to `work`, counted like bytes copied (every byte appended counts, and
  // so does work that appends nothing, such as preparing); stops once
  // `work` reaches `budget`, going over it by one small step at most. True
  // once the answer is complete.
  using Producer = std::function<bool(std::string& out, size_t budget, size_t& work)>;

  CActor(SocketHandle socket, std::string address);
  virtual ~CActor();
  CActor(const CActor&) = delete;
  CActor& operator=(const CActor&) = delete;

  // One block as it arrived, followed by a zero byte. True closes the
  // connection. The base queues a copy of the block (an echo).
  virtual bool onReceive(const char* data, size_t length);
  // Asked before every poll; true makes the server close and delete the
  // actor. The base says true once an actor that asked to close after its
  // answers has sent them all.
  virtual bool isFinished();
  // Whether the server should read from the connection now. The base
  // always reads.
  virtual bool wantsInput() { return true; }
  // Everything queued has been sent.
  virtual void onSent() {}

  // Reads while the socket has bytes, the actor wantsInput and fewer than
  // `budget` bytes were read in this call (at least one read), handing
  // each block to onReceive. True when the actor is done (peer closed,
  // read failed, or onReceive asked to close).
  [[nodiscard]] bool receive(size_t budget = kReadPerStep);
  // Sends queued chunks (and makes a produced answer) while the socket
  // takes them, doing at most about `budget` of work. True when sending
  // failed and the connection is closed.
  [[nodiscard]] bool flush(size_t budget = kWorkPerFlush);
  // Appends a chunk; the actor owns it from now on. A chunk that would take
  // the queue over its cap closes the connection instead.
  void queueSend(std::unique_ptr<char[]> data, size_t length);
  void queueSend(std::string bytes);
  // Queues an answer made a slice at a time as the peer takes it.
  void queueProduced(Producer producer);
  bool hasPendingOutput() const { return !sendQueue.empty() || static_cast<bool>(producer); }
  // Bytes read in the last receive.
  size_t getBytesInLastReceive() const { return bytesInLastReceive; }
  // The work done in the last flush: bytes sent, and the producer's work.
  size_t getWorkInLastFlush() const { return workInLastFlush; }
  size_t getQueuedBytes() const { return queuedBytes; }
  void setMaxQueuedBytes(size_t bytes) { maxQueuedBytes = bytes; }
  // True once since the last call when the connection made progress
  // (bytes came in or answer bytes went out); the server's idle clock
  // starts again then.
  bool takeActivity() {
    const bool was = active;
    active = false;
    return was;
  }
  int64_t getActiveAt() const { return activeAt; }
  void setActiveAt(int64_t at) { activeAt = at; }
  // Shuts the connection down both ways and closes it (once).
  void close();
  // The connection ends once everything queued so far has been sent.
  void closeAfterSending() { closeWhenSent = true; }

  const std::string& getAddress() const { return address; }
  SocketHandle getSocket() const { return socket; }
  int getErrorSite() const { return errorSite; }
  int getErrorCode() const { return errorCode; }

 protected:
  void setError(int site);
  void noteActivity() { active = true; }

 private:
  // The queue went over its cap: everything queued goes and the connection
  // closes.
  void overflow();
  // An empty buffer for the next produced slice of at most `slice` bytes.
  std::string takeBuffer(size_t slice);
  // Bytes in an array, or in a string (a produced slice, whose buffer is
  // used again once it is sent).
  struct CChunk {
    std::unique_ptr<char[]> data;
    std::string text;
    size_t length = 0;
    const char* bytes() const { return data ? data.get() : text.data(); }
  };
  // Buffers of sent slices kept for the next ones while an answer is being
  // produced: fresh memory for every slice would cost page faults each
  // step.
  static constexpr size_t kSpareBuffers = 4;

  std::string address;
  int errorSite = 0;
  int errorCode = 0;
  SocketHandle socket;
  char receiveBuffer[kReceiveBufferSize];
  size_t sendOffset = 0;
  std::deque<CChunk> sendQueue;
  size_t queuedBytes = 0;
  size_t maxQueuedBytes = kMaxQueuedBytes;
  Producer producer;
  std::vector<std::string> spareBuffers;
  size_t workInLastFlush = 0;
  size_t bytesInLastReceive = 0;
  bool closeWhenSent = false;
  // The queue went over its cap: the connection is closed and done.
  bool overflowed = false;
  bool active = false;
  int64_t activeAt = 0;
};

class CActorFactory {
 public:
  CActorFactory() = default;
  virtual ~CActorFactory() = default;
  CActorFactory(const CActorFactory&) = delete;
  CActorFactory& operator=(const CActorFactory&) = delete;

  // The actor of a new connection; the server owns it from then on. The
  // base makes echoing actors.
  virtual std::unique_ptr<CActor> create(SocketHandle socket, const std::string& address);
};
