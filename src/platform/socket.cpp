/*
 * Wraps POSIX sockets for the engine: name look-up, non-blocking stream sockets, polling, sending,
 * receiving, error codes and IPv4 helpers. Numeric hosts resolve at once; any other name resolves
 * on a detached worker thread that writes into state shared with its CSocketLookup, which the
 * caller polls with isDone and then reads with result. A test may replace the resolver and install
 * a connect guard; both hooks sit behind one mutex. Connects never block: socketConnect answers
 * EAGAIN while one is in progress, and socketPollWritable followed by socketPendingError tell how
 * it ended.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// Function-local, so that a test may install its hooks from a static
// initializer of its own.
std::mutex& hookMutex() {
  static std::mutex mutex;
  return mutex;
}
SocketResolver& resolverHook() {
  static SocketResolver resolver;
  return resolver;
}
SocketConnectGuard& connectGuard() {
  static SocketConnectGuard guard;
  return guard;
}

// Keeps each getaddrinfo entry's raw sockaddr bytes with its family, type and protocol, in the
// order returned. A getaddrinfo error is kept in error with no addresses, and an empty list counts
// as EAI_NONAME. With numericOnly, AI_NUMERICHOST keeps the call from asking any name server.
ResolveResult systemResolve(const std::string& host, uint16_t port, bool numericOnly) {
  ResolveResult out;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = numericOnly ? AI_NUMERICHOST : 0;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  int error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (error != 0) {
    out.error = error;
    return out;
  }
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    SocketAddress a;
    a.family = ai->ai_family;
    a.type = ai->ai_socktype;
    a.protocol = ai->ai_protocol;
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(ai->ai_addr);
    a.bytes.assign(raw, raw + ai->ai_addrlen);
    out.addresses.push_back(std::move(a));
  }
  ::freeaddrinfo(list);
  if (out.addresses.empty()) out.error = EAI_NONAME;
  return out;
}

// IPv6 text may come in brackets ("[::1]" is tested as "::1"); "[]" is tested as it stands, since
// only text longer than two characters is stripped.
bool isNumericHost(const std::string& host) {
  in6_addr six;
  in_addr four;
  std::string bare = host;
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  return ::inet_pton(AF_INET, bare.c_str(), &four) == 1 || ::inet_pton(AF_INET6, bare.c_str(), &six) == 1;
}

}  // namespace

// The address without its port; "" for another family or for bytes shorter than that family's
// sockaddr. The memcpy reads the sockaddr out of the vector's bytes, which need not be aligned for
// it.
std::string SocketAddress::text() const {
  char buffer[INET6_ADDRSTRLEN] = {};
  if (family == AF_INET && bytes.size() >= sizeof(sockaddr_in)) {
    sockaddr_in in;
    std::memcpy(&in, bytes.data(), sizeof in);
    if (::inet_ntop(AF_INET, &in.sin_addr, buffer, sizeof buffer)) return buffer;
  } else if (family == AF_INET6 && bytes.size() >= sizeof(sockaddr_in6)) {
    sockaddr_in6 in;
    std::memcpy(&in, bytes.data(), sizeof in);
    if (::inet_ntop(AF_INET6, &in.sin6_addr, buffer, sizeof buffer)) return buffer;
  }
  return "";
}

// Converted from network byte order; 0 for an unknown family or short bytes.
uint16_t SocketAddress::port() const {
  if (family == AF_INET && bytes.size() >= sizeof(sockaddr_in)) {
    sockaddr_in in;
    std::memcpy(&in, bytes.data(), sizeof in);
    return ntohs(in.sin_port);
  }
  if (family == AF_INET6 && bytes.size() >= sizeof(sockaddr_in6)) {
    sockaddr_in6 in;
    std::memcpy(&in, bytes.data(), sizeof in);
    return ntohs(in.sin6_port);
  }
  return 0;
}

// A name or malformed text gives a SocketAddress with no bytes, which socketConnect refuses with
// EAFNOSUPPORT.
SocketAddress SocketAddress::fromText(const std::string& numericHost, uint16_t port) {
  ResolveResult r = systemResolve(numericHost, port, true);
  return r.addresses.empty() ? SocketAddress{} : r.addresses.front();
}

void setSocketConnectGuard(SocketConnectGuard guard) {
  std::lock_guard<std::mutex> lock(hookMutex());
  connectGuard() = std::move(guard);
}

void setSocketResolver(SocketResolver resolver) {
  std::lock_guard<std::mutex> lock(hookMutex());
  resolverHook() = std::move(resolver);
}

struct CSocketLookup::Shared {
  std::mutex mutex;
  bool done = false;
  ResolveResult result;
};

// An empty host fails at once with EAI_NONAME, and a numeric one is resolved here, so isDone is
// already true for both.
CSocketLookup::CSocketLookup(const std::string& host, uint16_t port) : m_shared(std::make_shared<Shared>()) {
  std::string bare = host;
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  if (bare.empty()) {
    m_shared->done = true;
    m_shared->result.error = EAI_NONAME;
    return;
  }
  if (isNumericHost(bare)) {
    m_shared->result = systemResolve(bare, port, true);
    m_shared->done = true;
    return;
  }
  SocketResolver resolver;
  {
    std::lock_guard<std::mutex> lock(hookMutex());
    // Copied under the lock: a setSocketResolver made later does not change a look-up already
    // under way.
    resolver = resolverHook();
  }
  // The worker owns a reference to the shared state, so the look-up object
  // may go while the resolver is still busy.
  std::thread([shared = m_shared, resolver = std::move(resolver), bare, port]() {
    ResolveResult r = resolver ? resolver(bare, port) : systemResolve(bare, port, false);
    // A hook that reports no error but gives no addresses is treated as not found, as
    // systemResolve treats an empty list.
    if (r.error == 0 && r.addresses.empty()) r.error = EAI_NONAME;
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->result = std::move(r);
    shared->done = true;
  }).detach();
}

CSocketLookup::~CSocketLookup() = default;

bool CSocketLookup::isDone() const {
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  return m_shared->done;
}

// A copy; before isDone it is a default ResolveResult.
ResolveResult CSocketLookup::result() const {
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  return m_shared->result;
}

int socketLookupAgainError() { return EAI_AGAIN; }
int socketLookupServiceError() { return EAI_SERVICE; }
int socketLastError() { return errno; }
int socketWouldBlockError() { return EAGAIN; }
// EINPROGRESS counts too, since a non-blocking connect reports it.
bool socketIsWouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS; }

// A zeroed linger turns lingering off, so close returns at once; TCP_NODELAY sends small writes
// without waiting to batch them. A failing option is ignored.
SocketHandle socketOpenStream(const SocketAddress& address) {
  int s = ::socket(address.family, address.type | SOCK_NONBLOCK | SOCK_CLOEXEC, address.protocol);
  if (s < 0) return kInvalidSocket;
  linger off{};
  ::setsockopt(s, SOL_SOCKET, SO_LINGER, &off, sizeof off);
  int one = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return s;
}

int socketConnect(SocketHandle socket, const SocketAddress& address) {
  if (address.bytes.empty()) return EAFNOSUPPORT;
  {
    std::lock_guard<std::mutex> lock(hookMutex());
    // The guard runs under the hook mutex; a refusal returns EACCES before the socket is touched.
    if (connectGuard() && !connectGuard()(address)) return EACCES;
  }
  int r;
  do {
    r = ::connect(socket, reinterpret_cast<const sockaddr*>(address.bytes.data()),
                  static_cast<socklen_t>(address.bytes.size()));
  } while (r != 0 && errno == EINTR);
  // 0 when connected at once, EAGAIN while the connect is still in progress, otherwise the errno
  // of the failure.
  if (r == 0) return 0;
  if (errno == EINPROGRESS || errno == EAGAIN) return EAGAIN;
  return errno;
}

// 1 when writable, 0 when not yet, 2 when an error is pending, -1 when poll failed (errno is EBADF
// for an invalid descriptor). The zero timeout means it never waits.
int socketPollWritable(SocketHandle socket) {
  pollfd p{socket, POLLOUT, 0};
  int r;
  do {
    r = ::poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return -1;
  if (r == 0) return 0;
  if (p.revents & POLLNVAL) {
    errno = EBADF;
    return -1;
  }
  // A failed connection reports POLLERR (often with POLLOUT): the caller
  // reads SO_ERROR then.
  if (p.revents & POLLERR) return 2;
  return (p.revents & POLLOUT) ? 1 : 0;
}

// Waits at most `milliseconds` for the socket to become readable (or writable); the outcome is not
// reported, so the caller checks the socket afterwards.
void socketWait(SocketHandle socket, int milliseconds, bool alsoWritable) {
  pollfd p{socket, static_cast<short>(POLLIN | (alsoWritable ? POLLOUT : 0)), 0};
  ::poll(&p, 1, milliseconds);
}

// 0 when no error is pending; reading SO_ERROR also clears it.
int socketPendingError(SocketHandle socket) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

// MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE. The byte
// count sent, or -1 with errno set.
long socketSend(SocketHandle socket, const void* data, size_t length) {
  ssize_t r;
  do {
    r = ::send(socket, data, length, MSG_NOSIGNAL);
  } while (r < 0 && errno == EINTR);
  return static_cast<long>(r);
}

// 0 when the peer has closed in order, -1 with errno set (EAGAIN when nothing has arrived yet).
long socketReceive(SocketHandle socket, void* data, size_t length) {
  ssize_t r;
  do {
    r = ::recv(socket, data, length, 0);
  } while (r < 0 && errno == EINTR);
  return static_cast<long>(r);
}

// The shutdown ends the connection in both directions before the descriptor is released.
void socketClose(SocketHandle socket) {
  if (socket == kInvalidSocket) return;
  ::shutdown(socket, SHUT_RDWR);
  ::close(socket);
}

bool socketParseIPv4(const std::string& text, uint32_t* address) {
  in_addr_t a = ::inet_addr(text.c_str());
  // inet_addr answers INADDR_NONE both on failure and for the all-ones broadcast, so that one text
  // is let through. The address is kept in network byte order.
  if (a == INADDR_NONE && text != "255.255.255.255") return false;
  if (address) *address = a;
  return true;
}

std::string socketProbeLocalIPv4Address() {
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return "";
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(192);
  ::inet_pton(AF_INET, "192.0.2.1", &to.sin_addr);
  // Connecting a datagram socket sends nothing: it only picks the route and the local address,
  // which getsockname then reads. "" when there is no route.
  if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(s);
    return "";
  }
  sockaddr_in local{};
  socklen_t length = sizeof local;
  int r = ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &length);
  ::close(s);
  if (r != 0) return "";
  char buffer[INET_ADDRSTRLEN] = {};
  if (!::inet_ntop(AF_INET, &local.sin_addr, buffer, sizeof buffer)) return "";
  return buffer;
}
