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

bool CActor::receive() {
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
  receiveBuffer[n] = 0;
  if (onReceive(receiveBuffer, static_cast<size_t>(n))) {
    close();
    return true;
  }
  return false;
}

bool CActor::flush(size_t budget) {
  size_t& produced = producedInLastFlush;
  produced = 0;
  while (hasPendingOutput()) {
    if (socket == kInvalidSocket) return true;
    if (sendQueue.empty() || (producer && queuedBytes < kRefillBelow)) {
      if (produced >= budget) {
        // The rest is made in later steps.
        if (sendQueue.empty()) return false;
      } else if (producer) {
        std::string slice;
        const size_t before = produced;
        const bool done = producer(slice, std::min(produced + kRefillBelow, budget), produced);
        if (done) producer = nullptr;
        if (!slice.empty()) queueSend(slice);
        if (socket == kInvalidSocket) return true;
        // A producer that did nothing is asked again in the next step;
        // what is queued goes out meanwhile.
        const bool stalled = !done && slice.empty() && produced == before;
        if (!stalled) continue;
        if (sendQueue.empty()) return false;
      }
    }
    CChunk& head = sendQueue.front();
    if (sendOffset < head.length) {
      long n = socketSend(socket, head.data.get() + sendOffset, head.length - sendOffset);
      if (n < 0) {
        if (socketIsWouldBlock(socketLastError())) return false;
        setError(100);
        close();
        return true;
      }
      if (n > 0) noteActivity();
      sendOffset += static_cast<size_t>(n);
      if (sendOffset < head.length) return false;
    }
    queuedBytes -= head.length;
    sendQueue.pop_front();
    sendOffset = 0;
    if (!hasPendingOutput()) {
      // The next request is taken up in the next step at the earliest, so
      // that one step answers at most one request per connection.
      onSent();
      return socket == kInvalidSocket;
    }
  }
  return false;
}

void CActor::queueSend(std::unique_ptr<char[]> data, size_t length) {
  if (overflowed) return;
  if (length > maxQueuedBytes - std::min(queuedBytes, maxQueuedBytes)) {
    // A peer that does not take its answers: it gets no more.
    overflowed = true;
    sendQueue.clear();
    queuedBytes = 0;
    sendOffset = 0;
    producer = nullptr;
    close();
    return;
  }
  queuedBytes += length;
  sendQueue.push_back(CChunk{std::move(data), length});
}

void CActor::queueSend(const std::string& bytes) {
  auto copy = std::make_unique<char[]>(bytes.size());
  std::memcpy(copy.get(), bytes.data(), bytes.size());
  queueSend(std::move(copy), bytes.size());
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
