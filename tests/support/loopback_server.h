// A TCP server for tests on 127.0.0.1 (or ::1) at an ephemeral port: a
// thread accepts connections one after another and hands each to the
// test's handler, which reads requests and writes scripted bytes. Every wait
// is bounded (kWaitMs), sends never raise SIGPIPE, and the raw requests are
// recorded. With a certificate and key it speaks TLS through the engine's
// own TLS session.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "platform/tls_session.h"

// Lets the engine's sockets connect to loopback addresses only: a test that
// would reach any other address fails at once (EACCES) instead.
inline void allowLoopbackConnectionsOnly() {
  setSocketConnectGuard([](const SocketAddress& a) {
    std::string text = a.text();
    return text.rfind("127.", 0) == 0 || text == "::1";
  });
}

struct LoopbackServerOptions {
  bool ipv6 = false;
  std::string certificatePem;  // TLS when both are set
  std::string keyPem;
};

class LoopbackServer {
 public:
  static constexpr int kWaitMs = 10000;
  using Options = LoopbackServerOptions;

  class Connection {
   public:
    // Reads one request: the header block and as many body bytes as its
    // Content-Length announces. False on close, time-out or TLS failure.
    bool readRequest(std::string* request = nullptr) {
      std::string& buffer = m_buffer;
      auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
      while (true) {
        size_t end = buffer.find("\r\n\r\n");
        if (end != std::string::npos) {
          size_t need = end + 4 + contentLength(buffer.substr(0, end + 4));
          if (buffer.size() >= need) {
            std::string one = buffer.substr(0, need);
            buffer.erase(0, need);
            m_server->record(one);
            if (request) *request = one;
            return true;
          }
        }
        if (std::chrono::steady_clock::now() > deadline || !readMore(deadline)) return false;
      }
    }
    // Whatever arrives within `ms` milliseconds ("" on close or silence).
    std::string readSome(int ms) {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      if (m_buffer.empty()) readMore(deadline);
      std::string out;
      out.swap(m_buffer);
      return out;
    }
    bool write(const std::string& bytes) {
      if (m_tls) {
        size_t at = 0;
        while (at < bytes.size()) {
          size_t done = 0;
          if (m_tls->write(bytes.data() + at, bytes.size() - at, &done) == CTlsSession::kFailed) return false;
          at += done;
          if (!sendRecords()) return false;
        }
        return true;
      }
      return sendRaw(bytes.data(), bytes.size());
    }
    // Ends the connection without TLS's close_notify (a cut connection).
    void abortWithoutNotify() { m_noNotify = true; }
    bool handshakeFailed() const { return m_handshakeFailed; }

   private:
    friend class LoopbackServer;
    static size_t contentLength(const std::string& head) {
      std::string lower = head;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      size_t at = lower.find("\r\ncontent-length:");
      if (at == std::string::npos) return 0;
      return static_cast<size_t>(std::strtoull(lower.c_str() + at + 17, nullptr, 10));
    }
    bool sendRaw(const char* data, size_t length) {
      size_t at = 0;
      while (at < length) {
        ssize_t n = ::send(m_fd, data + at, length - at, MSG_NOSIGNAL);
        if (n < 0) {
          if (errno == EINTR) continue;
          if (errno == EAGAIN) {
            pollfd p{m_fd, POLLOUT, 0};
            if (::poll(&p, 1, kWaitMs) <= 0) return false;
            continue;
          }
          return false;
        }
        at += static_cast<size_t>(n);
      }
      return true;
    }
    bool sendRecords() {
      char buffer[16384];
      while (m_tls->pendingOutput() > 0) {
        size_t n = m_tls->peekOutput(buffer, sizeof buffer);
        if (!sendRaw(buffer, n)) return false;
        m_tls->consumeOutput(n);
      }
      return true;
    }
    // Raw bytes from the socket, waiting until the deadline.
    long readRaw(char* buffer, size_t size, std::chrono::steady_clock::time_point deadline) {
      while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() < 0) return -1;
        pollfd p{m_fd, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return -1;
        ssize_t n = ::recv(m_fd, buffer, size, 0);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
      }
    }
    bool readMore(std::chrono::steady_clock::time_point deadline) {
      char buffer[16384];
      if (!m_tls) {
        long n = readRaw(buffer, sizeof buffer, deadline);
        if (n <= 0) return false;
        m_buffer.append(buffer, static_cast<size_t>(n));
        return true;
      }
      while (true) {
        size_t got = 0;
        CTlsSession::Result r = m_tls->read(buffer, sizeof buffer, &got);
        if (r == CTlsSession::kDone && got > 0) {
          m_buffer.append(buffer, got);
          return true;
        }
        if (r != CTlsSession::kWantIo) return false;
        if (!sendRecords()) return false;
        long n = readRaw(buffer, sizeof buffer, deadline);
        if (n <= 0) return false;
        m_tls->feed(buffer, static_cast<size_t>(n));
      }
    }
    bool handshake() {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
      char buffer[16384];
      while (true) {
        CTlsSession::Result r = m_tls->handshake();
        if (!sendRecords()) return false;
        if (r == CTlsSession::kDone) return true;
        if (r != CTlsSession::kWantIo) return false;
        long n = readRaw(buffer, sizeof buffer, deadline);
        if (n <= 0) return false;
        m_tls->feed(buffer, static_cast<size_t>(n));
      }
    }

    LoopbackServer* m_server = nullptr;
    int m_fd = -1;
    std::unique_ptr<CTlsSession> m_tls;
    std::string m_buffer;
    bool m_noNotify = false;
    bool m_handshakeFailed = false;
  };

  using Handler = std::function<void(Connection&)>;

  explicit LoopbackServer(Handler handler, Options options = Options()) : m_handler(std::move(handler)), m_options(options) {
    int family = options.ipv6 ? AF_INET6 : AF_INET;
    m_listen = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (options.ipv6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_loopback;
      ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ::listen(m_listen, 16);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&bound), &length);
    m_port = options.ipv6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                          : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    m_thread = std::thread([this] { run(); });
  }

  // A server that answers every request on every connection with the next
  // reply of the list (the last one repeats), then closes.
  static std::unique_ptr<LoopbackServer> replying(std::vector<std::string> replies, Options options = Options()) {
    auto shared = std::make_shared<std::vector<std::string>>(std::move(replies));
    auto next = std::make_shared<size_t>(0);
    return std::make_unique<LoopbackServer>(
        [shared, next](Connection& c) {
          if (!c.readRequest()) return;
          size_t i = std::min(*next, shared->size() - 1);
          ++*next;
          c.write((*shared)[i]);
        },
        options);
  }

  ~LoopbackServer() {
    stop();
    ::close(m_listen);
  }
  // Ends the serving thread after the connection in hand; what it recorded
  // stays readable.
  void stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }

  uint16_t port() const { return m_port; }
  std::string url(const std::string& path = "/") const {
    std::string scheme = m_options.certificatePem.empty() ? "http://" : "https://";
    return scheme + (m_options.ipv6 ? "[::1]" : "127.0.0.1") + ":" + std::to_string(m_port) + path;
  }
  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
  }
  int connections() const { return m_connections; }
  int failedHandshakes() const { return m_failedHandshakes; }

 private:
  void record(const std::string& request) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back(request);
  }
  void run() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!m_stop && std::chrono::steady_clock::now() < deadline) {
      pollfd p{m_listen, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++m_connections;
      Connection c;
      c.m_server = this;
      c.m_fd = fd;
      bool ok = true;
      if (!m_options.certificatePem.empty()) {
        std::string why;
        c.m_tls = CTlsSession::newServer(m_options.certificatePem, m_options.keyPem, &why);
        ok = c.m_tls && c.handshake();
        if (!ok) {
          c.m_handshakeFailed = true;
          ++m_failedHandshakes;
          // Whatever the client sent after the failed handshake would be
          // recorded as a request: read it for the tests that check none.
          char buffer[4096];
          long n = c.readRaw(buffer, sizeof buffer, std::chrono::steady_clock::now() + std::chrono::milliseconds(200));
          if (n > 0) record(std::string("!after-handshake:") + std::string(buffer, static_cast<size_t>(n)));
        }
      }
      if (ok) m_handler(c);
      if (c.m_tls && ok && !c.m_noNotify) {
        c.m_tls->shutdown();
        c.sendRecords();
      }
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    }
  }

  Handler m_handler;
  Options m_options;
  int m_listen = -1;
  uint16_t m_port = 0;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_connections{0};
  std::atomic<int> m_failedHandshakes{0};
  mutable std::mutex m_mutex;
  std::vector<std::string> m_requests;
};
