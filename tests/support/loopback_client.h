// A non-blocking TCP client for tests of the engine's servers: it connects
// to 127.0.0.1 or ::1, writes, and reads while the test steps the server
// between tries. Every loop is bounded (kWaitMs) and nothing raises SIGPIPE.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

class LoopbackClient {
 public:
  static constexpr int kWaitMs = 5000;

  // Starts connecting; `step` runs between tries (a server poll or a frame).
  LoopbackClient(uint16_t port, bool ipv6 = false) {
    fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int r;
    if (ipv6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_loopback;
      a.sin6_port = htons(port);
      r = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(port);
      r = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    connectError_ = r == 0 ? 0 : errno;
  }
  ~LoopbackClient() { close(); }
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  // True once connected (refused: false at once).
  bool waitConnected(const std::function<void()>& step) {
    if (connectError_ != 0 && connectError_ != EINPROGRESS) return false;
    return until(step, [&] {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, 0) <= 0) return false;
      int error = 0;
      socklen_t length = sizeof error;
      ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
      connected_ = error == 0;
      return true;
    }) && connected_;
  }

  // Writes everything (stepping while the socket is full); false on failure.
  bool write(const std::string& bytes, const std::function<void()>& step = [] {}) {
    size_t at = 0;
    return until(step, [&] {
      while (at < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n < 0) {
          if (errno == EAGAIN || errno == EINTR) return false;
          at = bytes.size() + 1;
          return true;
        }
        at += static_cast<size_t>(n);
      }
      return true;
    }) && at == bytes.size();
  }

  // Reads what is there now; sets closed() when the peer has closed.
  std::string readAvailable() {
    std::string out;
    char buffer[16384];
    while (true) {
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n > 0) {
        out.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) closed_ = true;
      break;
    }
    received_ += out;
    return out;
  }
  // Steps and reads until `done(everything read so far)` or the peer closes.
  bool readUntil(const std::function<void()>& step, const std::function<bool(const std::string&)>& done) {
    return until(step, [&] {
      readAvailable();
      return done(received_) || closed_;
    }) && done(received_);
  }
  // Steps and reads until the peer has closed.
  bool waitClosed(const std::function<void()>& step) {
    return until(step, [&] {
      readAvailable();
      return closed_;
    });
  }
  // Reads one HTTP answer (head and Content-Length body) off what arrived;
  // "" when none came in time.
  std::string readHttpAnswer(const std::function<void()>& step) {
    auto complete = [](const std::string& s) { return answerLength(s) != 0; };
    if (!readUntil(step, complete)) return "";
    size_t n = answerLength(received_);
    std::string one = received_.substr(0, n);
    received_.erase(0, n);
    return one;
  }
  // The length of the first complete answer in `s`, 0 when not complete.
  static size_t answerLength(const std::string& s) {
    size_t end = s.find("\r\n\r\n");
    if (end == std::string::npos) return 0;
    std::string head = s.substr(0, end + 2);
    size_t at = head.find("Content-Length: ");
    size_t length = at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 16, nullptr, 10);
    return s.size() >= end + 4 + length ? end + 4 + length : 0;
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool closed() const { return closed_; }
  const std::string& received() const { return received_; }
  int fd() const { return fd_; }

 private:
  template <class Check>
  static bool until(const std::function<void()>& step, Check check) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (check()) return true;
      step();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return check();
  }

  int fd_ = -1;
  int connectError_ = 0;
  bool connected_ = false;
  bool closed_ = false;
  std::string received_;
};

// Whether this machine can listen on ::1.
inline bool hasLoopbackIPv6() {
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}
