// Helpers shared by the network tests: bounded polling and a resolver that
// never reaches the system's.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"

// Calls `step` until it returns true or `ms` pass; true when it did.
template <class Step>
bool pollUntil(Step step, int ms = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (step()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Installs a resolver that knows only the names it is given: each maps to
// a list of "address:port" pairs (port 0 takes the asked port); every other
// name fails with EAI_NONAME. Restores the system resolver when it goes.
class FakeResolver {
 public:
  using Table = std::map<std::string, std::vector<std::pair<std::string, uint16_t>>>;
  explicit FakeResolver(Table table) {
    setSocketResolver([table](const std::string& host, uint16_t port) {
      ResolveResult r;
      auto found = table.find(host);
      if (found == table.end()) {
        r.error = EAI_NONAME;
        return r;
      }
      for (const auto& [address, p] : found->second) r.addresses.push_back(SocketAddress::fromText(address, p ? p : port));
      return r;
    });
  }
  ~FakeResolver() { setSocketResolver(nullptr); }
};

// A loopback port where nobody listens.
inline uint16_t closedLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t length = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  ::close(fd);
  return ntohs(a.sin_port);
}
