#include "net/actor.h"

#include <algorithm>
#include <cstring>

CActor::CActor(SocketHandle socket, std::string address) : address(std::move(address)), socket(socket) {
  receiveBuffer[0] = 0;
}

CActor::~CActor() { close(); }

bool CActor::onReceive(const char* data, size_t length) {
  noteActivity();
  auto copy = std::make_unique<char[]>(length);
  std::memcpy(copy.get(), data, length);
  queueSend(std::move(copy), length);
  return false;
}

bool CActor::isFinished() { return overflowed || (closeWhenSent && !hasPendingOutput()); }

bool CActor::receive(size_t budget) {
  size_t& taken = bytesInLastReceive;
  taken = 0;
  // Reads until the socket has nothing more, the step's share is used, or
  // the actor wants no more input (an answer waits to be sent).
  do {
    if (socket == kInvalidSocket) return true;
    long n = socketReceive(socket, receiveBuffer, kReceiveBufferSize - 1);
    if (n == 0) {
      close();
      return true;
    }
    if (n < 0) {
      if (socketIsWouldBlock(socketLastError())) return false;
      setError(72);
      close();
      return true;
    }
    // A peer still sending (a big body) is not idle.
    noteActivity();
    taken += static_cast<size_t>(n);
    receiveBuffer[n] = 0;
    if (onReceive(receiveBuffer, static_cast<size_t>(n))) {
      close();
      return true;
    }
  } while (taken < budget && wantsInput());
  return false;
}

bool CActor::flush(size_t budget) {
  size_t& work = workInLastFlush;
  work = 0;
  while (hasPendingOutput()) {
    if (socket == kInvalidSocket) return true;
    // The rest goes in later steps.
    if (work >= budget) return false;
    if (producer && (sendQueue.empty() || queuedBytes < kRefillBelow)) {
      std::string slice = takeBuffer(std::min(kRefillBelow, budget - work));
      const size_t before = work;
      const bool done = producer(slice, std::min(work + kRefillBelow, budget), work);
      if (done) producer = nullptr;
      const bool made = !slice.empty();
      if (made) {
        queueSend(std::move(slice));
      } else if (producer) {
        spareBuffers.push_back(std::move(slice));
      }
      if (socket == kInvalidSocket) return true;
      // A producer that did nothing is asked again in the next step; what
      // is queued goes out meanwhile.
      if (done || made || work != before) continue;
      if (sendQueue.empty()) return false;
    }
    CChunk& head = sendQueue.front();
    if (sendOffset < head.length) {
      const size_t size = std::min(head.length - sendOffset, budget - work);
      long n = socketSend(socket, head.bytes() + sendOffset, size);
      if (n < 0) {
        if (socketIsWouldBlock(socketLastError())) return false;
        setError(100);
        close();
        return true;
      }
      if (n > 0) noteActivity();
      sendOffset += static_cast<size_t>(n);
      work += static_cast<size_t>(n);
      if (sendOffset < head.length) return false;
    }
    queuedBytes -= head.length;
    if (producer && head.text.capacity() != 0 && spareBuffers.size() < kSpareBuffers) {
      spareBuffers.push_back(std::move(head.text));
    }
    sendQueue.pop_front();
    sendOffset = 0;
    if (!hasPendingOutput()) {
      spareBuffers.clear();
      // The next request is taken up in the next step at the earliest, so
      // that one step answers at most one request per connection.
      onSent();
      return socket == kInvalidSocket;
    }
  }
  return false;
}

std::string CActor::takeBuffer(size_t slice) {
  std::string buffer;
  if (spareBuffers.empty()) {
    // Room for a whole slice at once: growing it step by step would copy
    // it several times over. A slice is no larger than the step's share
    // (with many connections, a small part of kRefillBelow): room beyond
    // it would only wait in the queue unused.
    buffer.reserve(slice + 4096);
  } else {
    buffer = std::move(spareBuffers.back());
    spareBuffers.pop_back();
    buffer.clear();
  }
  return buffer;
}

void CActor::queueSend(std::unique_ptr<char[]> data, size_t length) {
  if (overflowed) return;
  if (length > maxQueuedBytes - std::min(queuedBytes, maxQueuedBytes)) {
    overflow();
    return;
  }
  queuedBytes += length;
  sendQueue.push_back(CChunk{std::move(data), {}, length});
}

void CActor::overflow() {
  // A peer that does not take its answers: it gets no more.
  overflowed = true;
  sendQueue.clear();
  queuedBytes = 0;
  sendOffset = 0;
  producer = nullptr;
  spareBuffers.clear();
  close();
}

void CActor::queueSend(std::string bytes) {
  if (overflowed) return;
  if (bytes.size() > maxQueuedBytes - std::min(queuedBytes, maxQueuedBytes)) {
    overflow();
    return;
  }
  queuedBytes += bytes.size();
  const size_t length = bytes.size();
  sendQueue.push_back(CChunk{nullptr, std::move(bytes), length});
}

void CActor::queueProduced(Producer next) {
  if (!overflowed) producer = std::move(next);
}

void CActor::close() {
  if (socket == kInvalidSocket) return;
  socketClose(socket);
  socket = kInvalidSocket;
}

void CActor::setError(int site) {
  errorSite = site;
  errorCode = socketLastError();
}

std::unique_ptr<CActor> CActorFactory::create(SocketHandle socket, const std::string& address) {
  return std::make_unique<CActor>(socket, address);
}
