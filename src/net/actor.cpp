#include "net/actor.h"

#include <cstring>

CActor::CActor(SocketHandle socket, std::string address) : address(std::move(address)), socket(socket) {
  receiveBuffer[0] = 0;
}

CActor::~CActor() { close(); }

bool CActor::onReceive(const char* data, size_t length) {
  auto copy = std::make_unique<char[]>(length);
  std::memcpy(copy.get(), data, length);
  queueSend(std::move(copy), length);
  return false;
}

bool CActor::isFinished() { return closeWhenSent && sendQueue.empty(); }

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

bool CActor::flush() {
  while (!sendQueue.empty()) {
    if (socket == kInvalidSocket) return true;
    CChunk& head = sendQueue.front();
    if (sendOffset < head.length) {
      long n = socketSend(socket, head.data.get() + sendOffset, head.length - sendOffset);
      if (n < 0) {
        if (socketIsWouldBlock(socketLastError())) return false;
        setError(100);
        close();
        return true;
      }
      sendOffset += static_cast<size_t>(n);
      if (sendOffset < head.length) return false;
    }
    sendQueue.pop_front();
    sendOffset = 0;
  }
  return false;
}

void CActor::queueSend(std::unique_ptr<char[]> data, size_t length) {
  sendQueue.push_back(CChunk{std::move(data), length});
}

void CActor::queueSend(const std::string& bytes) {
  auto copy = std::make_unique<char[]>(bytes.size());
  std::memcpy(copy.get(), bytes.data(), bytes.size());
  queueSend(std::move(copy), bytes.size());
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
