// A CHttpSocket whose answer comes from scripted blocks instead of a
// socket, for parser tests and fuzzing: no network, no files.
#pragma once

#include <cstring>
#include <deque>
#include <string>

#include "net/http_socket.h"

class ScriptedHttpSocket : public CHttpSocket {
 public:
  ScriptedHttpSocket() : CHttpSocket("scripted.test", 80) { followRedirects = false; }

  // Blocks handed out one per read; after the last, the peer closes (with
  // `cleanClose` telling whether a TLS peer said so first).
  std::deque<std::string> blocks;
  bool cleanClose = true;

  struct Outcome {
    bool failed = false;
    bool complete = false;
    int site = 0;
    int status = 0;
    std::string body;
    int steps = 0;
  };

  // Polls until the answer is complete, fails, or no block is left after
  // the close.
  Outcome run(int maxSteps = 100000) {
    Outcome o;
    while (o.steps++ < maxSteps) {
      char* body = nullptr;
      uint64_t length = 0;
      bool complete = false;
      if (receiveResponse(body, length, complete)) {
        o.failed = true;
        o.site = getErrorSite();
        return o;
      }
      if (complete) {
        o.complete = true;
        o.status = getStatusCode();
        if (body) o.body.assign(body, length);
        delete[] body;
        return o;
      }
      if (closedSeen) break;
    }
    return o;
  }

 protected:
  bool receiveBlock(char*& data, uint32_t& length, bool& closed, bool& clean) override {
    data = nullptr;
    if (blocks.empty()) {
      closed = true;
      clean = cleanClose;
      closedSeen = true;
      return false;
    }
    std::string b = std::move(blocks.front());
    blocks.pop_front();
    if (b.empty()) return false;  // nothing arrived this time
    data = new char[b.size() + 1];
    std::memcpy(data, b.data(), b.size());
    data[b.size()] = 0;
    length = static_cast<uint32_t>(b.size());
    closed = false;
    return false;
  }

  bool receiveDirect(char* data, uint32_t capacity, uint32_t& length, bool& closed, bool& clean) override {
    length = 0;
    if (!blocks.empty() && blocks.front().size() > capacity) {
      std::memcpy(data, blocks.front().data(), capacity);
      blocks.front().erase(0, capacity);
      length = capacity;
      closed = false;
      return false;
    }
    char* block = nullptr;
    if (receiveBlock(block, length, closed, clean)) return true;
    if (block) std::memcpy(data, block, length);
    delete[] block;
    return false;
  }

 private:
  bool closedSeen = false;
};
