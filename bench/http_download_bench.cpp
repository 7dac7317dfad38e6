// Downloading a large body over loopback: CHttpSocket in memory mode next
// to a plain blocking recv loop into one 256 KiB buffer reading the same
// bytes from the same server, measured in the same run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "net/http_socket.h"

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

// With `fresh`, every read lands in new memory the size of the answer, the
// way any in-memory download must keep it (page faults included).
size_t plainDownload(uint16_t port, size_t want, bool fresh = false) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  const char request[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
  static char buffer[256 * 1024];
  std::unique_ptr<char[]> whole(fresh ? new char[want] : nullptr);
  size_t got = 0;
  while (got < want) {
    char* into = fresh ? whole.get() + got : buffer;
    size_t room = fresh ? std::min(want - got, sizeof buffer) : sizeof buffer;
    ssize_t n = ::recv(fd, into, room, 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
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

void BM_HttpDownload(benchmark::State& state) {
  const size_t bytes = bodyBytes();
  BodyServer server(bytes);
  // The reference first, a few rounds, on the same server.
  const int rounds = 3;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) benchmark::DoNotOptimize(plainDownload(server.port(), server.answerBytes()));
  const double plain = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) benchmark::DoNotOptimize(plainDownload(server.port(), server.answerBytes(), true));
  const double fresh = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
  size_t got = 0;
  start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    got = httpDownload(server.port());
    benchmark::DoNotOptimize(got);
  }
  const double http =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
  if (got != bytes) state.SkipWithError("the download came out short");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.counters["MB"] = double(bytes) / 1e6;
  state.counters["http_MBps"] = double(bytes) / 1e6 / http;
  state.counters["recv_MBps"] = double(bytes) / 1e6 / plain;
  state.counters["http_vs_recv"] = http / plain;  // target: at most 2
  // Against the same loop keeping the bytes in new memory: what remains is
  // the client's own cost.
  state.counters["http_vs_recv_kept"] = http / fresh;
}

BENCHMARK(BM_HttpDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
