// A message channel between two processes of one user on this machine: a
// named shared-memory block and two named events (semaphores). The owner
// creates the objects and answers; the opener opens them and sends. The
// engine is an opener: an outside debugger owns the channel and receives
// the engine's log through it.
//
// For a channel named N the objects are the shared memory "/N_map" and the
// semaphores "/N_server" (a message is waiting) and "/N_client" (it was
// answered). A message is a 32-bit little-endian length at the start of the
// memory, then that many bytes; a reply uses the same place. One message is
// in flight at a time; later ones wait in a queue, in order.
//
// /dev/shm is shared by every user: the owner creates the objects with mode
// 0600, and an opener accepts them only when they belong to the expected
// user and grant nothing to anyone else. A channel that cannot be created or
// opened stays invalid for good.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/shared_channel.h"

class CProcessCommunication {
 public:
  // The smallest memory an opener accepts: the length and 5 bytes.
  static constexpr size_t kMinimumSize = 9;
  // Bytes the queue may hold while the owner does not answer; the oldest
  // whole messages go first.
  static constexpr size_t kQueueLimit = 1 << 20;

  // size != 0: the owner, creating memory of that size. size 0: an opener
  // of the existing objects, which must belong to `expectedOwner`.
  CProcessCommunication(const std::string& name, int size, uint32_t expectedOwner = processEffectiveUser());
  virtual ~CProcessCommunication();
  CProcessCommunication(const CProcessCommunication&) = delete;
  CProcessCommunication& operator=(const CProcessCommunication&) = delete;

  // Owner: a message arrived. The handler may rewrite the bytes (up to
  // getCapacity()) and the length in place to form the reply.
  virtual void onRequest(unsigned char* data, uint32_t& length);
  // Opener: the reply to the last message.
  virtual void onReply(const unsigned char* data, uint32_t length);

  // Opener: sends the message now when the channel is idle, else queues a
  // copy. A message longer than the memory holds is sent as several, cut at
  // line ends (a text ending in a zero byte gives pieces that each end in
  // one). True when invalid or on the owner's side.
  [[nodiscard]] virtual bool send(const void* data, size_t length);
  // One step without waiting: the opener sends the next queued message or
  // takes a reply, the owner answers a message. True when invalid.
  [[nodiscard]] virtual bool poll();
  // Opener: polls until every message has been sent and answered, or until
  // `limit` has passed (the last messages of a closing game). True when
  // something was left unanswered or the channel is invalid.
  [[nodiscard]] bool flush(std::chrono::milliseconds limit);

  bool isValid() const { return valid; }
  // The channel was valid and broke: the other side removed or shrank the
  // memory or the events failed. True once; the channel stays invalid.
  bool takeDropped() {
    const bool was = dropped;
    dropped = false;
    return was;
  }
  bool isAwaitingReply() const { return awaitingReply; }
  size_t getQueuedMessages() const { return queue.size(); }
  size_t getQueuedBytes() const { return queuedBytes; }
  // The largest message: the memory's size less the length field.
  uint32_t getCapacity() const;

 private:
  void write(const std::string& message);
  // Reads the length (never past the memory) and that many bytes after it
  // into `buffer`. True on failure.
  [[nodiscard]] bool readMessage(std::vector<unsigned char>& buffer, uint32_t& length);
  // Stores the length field. True on failure.
  [[nodiscard]] bool writeLength(uint32_t length);
  void enqueue(std::string message);
  void invalidate();
  // The channel failed under a message: it is closed and counted as
  // dropped. Always true, for the callers that report failure.
  bool drop();

  std::string name;
  int size;
  CSharedMemory mapping;
  CSharedEvent requestEvent;
  CSharedEvent replyEvent;
  bool valid = false;
  bool awaitingReply = false;
  bool dropped = false;
  std::deque<std::string> queue;
  size_t queuedBytes = 0;
};
