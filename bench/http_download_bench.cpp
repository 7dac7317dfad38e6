// Downloading a large body over loopback: CHttpSocket in memory mode beside
// a plain blocking recv loop that keeps the same bytes from the same server
// (plainDownload), timed round by round in the same run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "net/http_socket.h"
#include "paired.h"

namespace {

size_t bodyBytes() {
  const char* env = std::getenv("ORVENDA_HTTP_BENCH_BYTES");
  return env ? static_cast<size_t>(std::strtoull(env, nullptr, 10)) : size_t(50) * 1000 * 1000;
}

// Serves every connection one answer with a Content-Length, until stopped.
class BodyServer {
 public:
  explicit BodyServer(size_t bytes) : m_body(bytes, 'x') {
    for (size_t i = 0; i < bytes; i += 4096) m_body[i] = static_cast<char>('a' + (i / 4096) % 26);
    m_head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes) + "\r\n\r\n";
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(m_listen, 4);
    socklen_t length = sizeof a;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &length);
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { run(); });
  }
  ~BodyServer() {
    m_stop = true;
    m_thread.join();
    ::close(m_listen);
  }
  uint16_t port() const { return m_port; }
  size_t answerBytes() const { return m_head.size() + m_body.size(); }

 private:
  void run() {
    while (!m_stop) {
      pollfd p{m_listen, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd q{fd, POLLIN, 0};
        if (::poll(&q, 1, 10000) <= 0) break;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      sendAll(fd, m_head);
      sendAll(fd, m_body);
      ::shutdown(fd, SHUT_WR);
      // Let the client read to the end before the socket goes.
      pollfd q{fd, POLLIN, 0};
      ::poll(&q, 1, 10000);
      ::close(fd);
    }
  }
  static void sendAll(int fd, const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<size_t>(n);
    }
  }

  std::string m_body;
  std::string m_head;
  int m_listen = -1;
  uint16_t m_port = 0;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
};

// The floor: a plain blocking recv loop that keeps the answer, every read
// landing in new memory the size of the answer, the way any in-memory
// download must keep it (page faults included).
size_t plainDownload(uint16_t port, size_t want) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  const char request[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
  constexpr size_t kRead = 256 * 1024;
  std::unique_ptr<char[]> whole(new char[want]);
  size_t got = 0;
  while (got < want) {
    ssize_t n = ::recv(fd, whole.get() + got, std::min(want - got, kRead), 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  benchmark::DoNotOptimize(whole.get());
  ::close(fd);
  return got;
}

size_t httpDownload(uint16_t port) {
  CHttpSocket s("127.0.0.1", port);
  if (s.get("/")) return 0;
  while (true) {
    if (s.getQueuedBytes() != 0) {
      if (s.flush()) return 0;
      s.waitBriefly(1);
      continue;
    }
    char* body = nullptr;
    uint64_t length = 0;
    bool complete = false;
    if (s.receiveResponse(body, length, complete)) return 0;
    if (complete) {
      delete[] body;
      return length;
    }
    if (s.getErrorSite() == 445) s.waitBriefly(1);
  }
}

// Rounds of the client beside the floor on the same server, alternating
// which goes first, on this thread's CPU clock (the server's thread is
// not counted on either side). The target: x_recv_kept_median of 2 or less.
void BM_HttpDownload(benchmark::State& state) {
  const size_t bytes = bodyBytes();
  BodyServer server(bytes);
  size_t got = bytes;
  const auto result = paired::run(
      state,
      [&] {
        const size_t n = httpDownload(server.port());
        if (n != bytes) got = n;
      },
      "recv_kept", [&] { benchmark::DoNotOptimize(plainDownload(server.port(), server.answerBytes())); });
  if (got != bytes) state.SkipWithError("the download came out short");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.counters["MB"] = double(bytes) / 1e6;
  state.counters["http_MBps"] = double(bytes) / 1e6 / (result.caseMedian() / 1e9);
  state.counters["recv_kept_MBps"] = double(bytes) / 1e6 / (result.floorMedian() / 1e9);
}

BENCHMARK(BM_HttpDownload)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
