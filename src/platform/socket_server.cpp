/*
 * Implements the listening side over POSIX calls: a listener is opened with its options, bound
 * with a chosen port, then put into listen. socketAccept then takes each waiting connection when
 * socketPollMany reports the listener readable. Bind, listen and accept report failures as errno
 * values instead of -1. socketPollMany copies its entries into a pollfd array, polls once without
 * waiting, and writes each result back to the same index.
 */
#include "platform/socket_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Failures of setsockopt are ignored; the option is passed as an int by address.
void setOption(int s, int level, int name, int value) { ::setsockopt(s, level, name, &value, sizeof value); }

std::string numericHost(const sockaddr* address, socklen_t length) {
  char host[NI_MAXHOST] = {};
  // NI_NUMERICHOST keeps this from asking any resolver; a failure yields "".
  if (::getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return "";
  return host;
}

}  // namespace

SocketHandle socketOpenListener(const SocketAddress& address) {
  // Passing the flags to socket() sets them at creation, with no separate fcntl call.
  int s = ::socket(address.family, address.type | SOCK_NONBLOCK | SOCK_CLOEXEC, address.protocol);
  if (s < 0) return kInvalidSocket;
  // With V6ONLY on, an IPv4 listener may bind the same port alongside this one.
  if (address.family == AF_INET6) setOption(s, IPPROTO_IPV6, IPV6_V6ONLY, 1);
  // A zeroed linger has l_onoff 0, so close does not wait for unsent data.
  linger off{};
  ::setsockopt(s, SOL_SOCKET, SO_LINGER, &off, sizeof off);
  setOption(s, SOL_SOCKET, SO_REUSEADDR, 1);
  setOption(s, IPPROTO_TCP, TCP_NODELAY, 1);
  return s;
}

int socketBind(SocketHandle socket, const SocketAddress& address, uint16_t port) {
  // The size check keeps memcpy within the vector; a shorter buffer falls through to EAFNOSUPPORT.
  if (address.family == AF_INET && address.bytes.size() >= sizeof(sockaddr_in)) {
    sockaddr_in in;
    std::memcpy(&in, address.bytes.data(), sizeof in);
    // The copied port is overwritten, so 8080 is stored as htons(8080) whatever the address held.
    in.sin_port = htons(port);
    return ::bind(socket, reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0 ? 0 : errno;
  }
  if (address.family == AF_INET6 && address.bytes.size() >= sizeof(sockaddr_in6)) {
    sockaddr_in6 in;
    std::memcpy(&in, address.bytes.data(), sizeof in);
    in.sin6_port = htons(port);
    return ::bind(socket, reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0 ? 0 : errno;
  }
  return EAFNOSUPPORT;
}

bool socketBindFailureMeansNoFamily(int error) { return error == EADDRNOTAVAIL || error == EAFNOSUPPORT; }

int socketListen(SocketHandle socket, int backlog) { return ::listen(socket, backlog) == 0 ? 0 : errno; }

uint16_t socketLocalPort(SocketHandle socket) {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  if (local.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
  if (local.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
  return 0;
}

std::string socketLocalAddressText(SocketHandle socket) {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) return "";
  return numericHost(reinterpret_cast<sockaddr*>(&local), length);
}

SocketHandle socketAccept(SocketHandle listener, std::string* peer, int* error) {
  sockaddr_storage from{};
  socklen_t length = sizeof from;
  // accept4 gives the new socket both flags in the same call that creates it.
  int s = ::accept4(listener, reinterpret_cast<sockaddr*>(&from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (s < 0) {
    if (error) *error = errno;
    return kInvalidSocket;
  }
  // Only Nagle's algorithm is set here.
  setOption(s, IPPROTO_TCP, TCP_NODELAY, 1);
  if (peer) *peer = numericHost(reinterpret_cast<sockaddr*>(&from), length);
  if (error) *error = 0;
  return s;
}

bool socketAcceptFailureIsTransient(int error) {
  switch (error) {
    case EAGAIN:
    case EINTR:
    case ECONNABORTED:
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    // Linux hands network errors pending on the new connection to accept.
    case ENETDOWN:
    case EPROTO:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

int socketConnectionAbortedError() { return ECONNABORTED; }
int socketInterruptedError() { return EINTR; }

int socketPollMany(std::vector<SocketPollEntry>& entries) {
  std::vector<pollfd> fds(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    fds[i].fd = entries[i].socket;
    fds[i].events = static_cast<short>((entries[i].watchRead ? POLLIN : 0) | (entries[i].watchWrite ? POLLOUT : 0));
    fds[i].revents = 0;
  }
  // poll skips negative descriptors, so an entry holding kInvalidSocket reports nothing and is not
  // counted in r.
  int r = ::poll(fds.data(), fds.size(), 0);
  if (r < 0) return errno == EINTR ? 0 : -1;
  for (size_t i = 0; i < entries.size(); ++i) {
    short got = fds[i].revents;
    entries[i].readable = (got & POLLIN) != 0;
    entries[i].writable = (got & POLLOUT) != 0;
    // `failed` may be set alongside `readable`, for example on a hang-up with data still unread.
    entries[i].failed = (got & (POLLERR | POLLHUP | POLLNVAL)) != 0;
  }
  return r;
}
