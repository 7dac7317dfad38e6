#include "net/process_communication.h"

#include <algorithm>
#include <cstring>
#include <thread>

CProcessCommunication::CProcessCommunication(const std::string& name, int size, uint32_t expectedOwner)
    : name(name), size(size) {
  if (size < 0) return;
  if (size != 0) {
    if (static_cast<size_t>(size) < kMinimumSize) return;
    valid = !mapping.create(name + "_map", static_cast<size_t>(size)) && !requestEvent.create(name + "_server") &&
            !replyEvent.create(name + "_client");
  } else {
    valid = !mapping.open(name + "_map", expectedOwner, kMinimumSize) &&
            !requestEvent.open(name + "_server", expectedOwner) && !replyEvent.open(name + "_client", expectedOwner);
    // A reply counted before this opener sent anything is stale.
    if (valid) replyEvent.drain();
  }
  if (!valid) invalidate();
}

CProcessCommunication::~CProcessCommunication() {
  mapping.close();
  requestEvent.close();
  replyEvent.close();
  // Only the owner removes the names; an opener leaves them to it.
  if (size > 0 && valid) {
    CSharedMemory::unlink(name + "_map");
    CSharedEvent::unlink(name + "_server");
    CSharedEvent::unlink(name + "_client");
  }
}

bool CProcessCommunication::drop() {
  dropped = true;
  invalidate();
  return true;
}

void CProcessCommunication::invalidate() {
  const bool ownerMadeSome = size > 0;
  valid = false;
  mapping.close();
  requestEvent.close();
  replyEvent.close();
  queue.clear();
  queuedBytes = 0;
  awaitingReply = false;
  // An owner that could not make all three leaves none of its own behind.
  if (ownerMadeSome) {
    CSharedMemory::unlink(name + "_map");
    CSharedEvent::unlink(name + "_server");
    CSharedEvent::unlink(name + "_client");
    size = -1;
  }
}

void CProcessCommunication::onRequest(unsigned char*, uint32_t&) {}

void CProcessCommunication::onReply(const unsigned char*, uint32_t) {}

uint32_t CProcessCommunication::getCapacity() const {
  if (mapping.size() < 4) return 0;
  return static_cast<uint32_t>(std::min<size_t>(mapping.size() - 4, UINT32_MAX));
}

bool CProcessCommunication::readMessage(std::vector<unsigned char>& buffer, uint32_t& length) {
  unsigned char p[4];
  if (mapping.readAt(0, p, 4)) return true;
  length = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
  // The other process wrote it: never trust it past the memory.
  length = std::min(length, getCapacity());
  // The owner may write a reply of up to the capacity in place; a reply the
  // opener reads needs only its length.
  buffer.resize(std::max<size_t>(size != 0 ? getCapacity() : length, 1));
  return mapping.readAt(4, buffer.data(), length);
}

bool CProcessCommunication::writeLength(uint32_t length) {
  const unsigned char p[4] = {static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
                              static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
  return mapping.writeAt(0, p, 4);
}

void CProcessCommunication::write(const std::string& message) {
  // Any reply signal before this message is stale and must not count as
  // its answer.
  replyEvent.drain();
  const uint32_t length = static_cast<uint32_t>(std::min<size_t>(message.size(), getCapacity()));
  if (writeLength(length) || mapping.writeAt(4, message.data(), length) || requestEvent.set()) {
    (void)drop();
    return;
  }
  awaitingReply = true;
}

void CProcessCommunication::enqueue(std::string message) {
  queuedBytes += message.size();
  queue.push_back(std::move(message));
  // A debugger that stops answering must not make the engine grow for ever.
  while (queuedBytes > kQueueLimit && queue.size() > 1) {
    queuedBytes -= queue.front().size();
    queue.pop_front();
  }
}

bool CProcessCommunication::send(const void* data, size_t length) {
  if (!valid || size != 0) return true;
  const char* bytes = static_cast<const char*>(data);
  const size_t capacity = getCapacity();
  std::deque<std::string> pieces;
  if (length <= capacity) {
    pieces.emplace_back(bytes, length);
  } else {
    // Too long for the memory: pieces cut after a line feed where one
    // lies within reach, each ending in a zero byte when the text did.
    const bool terminated = length > 0 && bytes[length - 1] == 0;
    const size_t textLength = terminated ? length - 1 : length;
    const size_t room = terminated ? capacity - 1 : capacity;
    size_t at = 0;
    while (at < textLength) {
      size_t take = std::min(room, textLength - at);
      if (at + take < textLength) {
        const char* window = bytes + at;
        for (size_t i = take; i > 0; --i) {
          if (window[i - 1] == '\n') {
            take = i;
            break;
          }
        }
      }
      std::string piece(bytes + at, take);
      if (terminated) piece += '\0';
      pieces.push_back(std::move(piece));
      at += take;
    }
  }
  if (!awaitingReply && queue.empty()) {
    write(pieces.front());
    pieces.pop_front();
    if (!valid) return true;
  }
  for (auto& piece : pieces) enqueue(std::move(piece));
  return false;
}

bool CProcessCommunication::poll() {
  if (!valid) return true;
  std::vector<unsigned char> buffer;
  if (size != 0) {
    CSharedEvent::TAKE got = requestEvent.take();
    if (got == CSharedEvent::FAILED) {
      return drop();
    }
    if (got == CSharedEvent::NOT_YET) return false;
    uint32_t length = 0;
    if (readMessage(buffer, length)) {
      return drop();
    }
    onRequest(buffer.data(), length);
    length = std::min(length, getCapacity());
    if (writeLength(length) || mapping.writeAt(4, buffer.data(), length) || replyEvent.set()) {
      (void)drop();
    }
    return !valid;
  }
  if (!awaitingReply && !queue.empty()) {
    std::string head = std::move(queue.front());
    queue.pop_front();
    queuedBytes -= head.size();
    write(head);
    if (!valid) return true;
  }
  if (awaitingReply) {
    CSharedEvent::TAKE got = replyEvent.take();
    if (got == CSharedEvent::FAILED) {
      return drop();
    }
    if (got == CSharedEvent::TAKEN) {
      awaitingReply = false;
      uint32_t length = 0;
      if (readMessage(buffer, length)) {
        return drop();
      }
      onReply(buffer.data(), length);
    }
  }
  return false;
}

bool CProcessCommunication::flush(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (valid && size == 0 && (awaitingReply || !queue.empty())) {
    if (poll()) break;
    if (!awaitingReply && queue.empty()) break;
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return !valid || size != 0 || awaitingReply || !queue.empty();
}
