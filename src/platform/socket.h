// The engine's thin layer over POSIX stream sockets: every call returns at
// once (non-blocking sockets, zero-timeout polls), sends never raise
// SIGPIPE, and host names are looked up on a worker thread so that no
// frame waits for a resolver. Error numbers are Linux's errno values; a
// failed look-up reports its EAI_* value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using SocketHandle = int;
constexpr SocketHandle kInvalidSocket = -1;

// One resolved address: what socket() and connect() need.
struct SocketAddress {
  int family = 0;
  int type = 0;
  int protocol = 0;
  std::vector<unsigned char> bytes;  // a sockaddr_in or sockaddr_in6

  // "127.0.0.1" or "::1"; "" for anything else.
  std::string text() const;
  uint16_t port() const;
  static SocketAddress fromText(const std::string& numericHost, uint16_t port);
};

// The answer of a name look-up: error 0 and at least one address, or an
// EAI_* value.
struct ResolveResult {
  int error = 0;
  std::vector<SocketAddress> addresses;
};

// Looks a host name up for TCP. Replaceable, so that tests never reach the
// system resolver: an empty function restores getaddrinfo. The function runs
// on a worker thread.
using SocketResolver = std::function<ResolveResult(const std::string& host, uint16_t port)>;
void setSocketResolver(SocketResolver resolver);

// Decides which addresses connections may go to; a refused address fails
// the connect at once with EACCES. Tests install one that allows loopback
// only. Empty (the default): every address.
using SocketConnectGuard = std::function<bool(const SocketAddress& address)>;
void setSocketConnectGuard(SocketConnectGuard guard);

// A look-up in flight. Numeric hosts are answered at once; names go to a
// worker thread whose result lands in state shared with it, so dropping the
// look-up before it ends is safe.
class CSocketLookup {
 public:
  CSocketLookup(const std::string& host, uint16_t port);
  ~CSocketLookup();
  CSocketLookup(const CSocketLookup&) = delete;
  CSocketLookup& operator=(const CSocketLookup&) = delete;

  // True once the answer is there; then result() may be read.
  bool isDone() const;
  ResolveResult result() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> m_shared;
};

// EAI_AGAIN (a look-up that took too long) and EAI_SERVICE (no usable
// port), for callers that report look-up failures of their own.
int socketLookupAgainError();
int socketLookupServiceError();

// The errno of the last failed call of this thread.
int socketLastError();
// EAGAIN: what a non-blocking call reports when it would have to wait.
int socketWouldBlockError();
bool socketIsWouldBlock(int error);

// A new non-blocking TCP socket with lingering and Nagle's algorithm off;
// kInvalidSocket on failure (socketLastError tells why).
SocketHandle socketOpenStream(const SocketAddress& address);
// 0 when connected at once, socketWouldBlockError() while in progress,
// else the errno of the failure.
int socketConnect(SocketHandle socket, const SocketAddress& address);
// Zero-timeout poll for writability: 1 writable, 0 not yet, 2 the socket
// has an error to read with socketPendingError, -1 the poll failed.
int socketPollWritable(SocketHandle socket);
// Waits up to `milliseconds` for the socket to become readable (or
// writable, when `alsoWritable`); returns at once when it is.
void socketWait(SocketHandle socket, int milliseconds, bool alsoWritable);
// The socket's pending error (SO_ERROR), or the errno of the query.
int socketPendingError(SocketHandle socket);
// Bytes sent, or -1 (socketLastError tells why). Never raises SIGPIPE.
long socketSend(SocketHandle socket, const void* data, size_t length);
// Bytes read, 0 when the peer has closed, -1 on failure or would-block.
long socketReceive(SocketHandle socket, void* data, size_t length);
// Shuts both directions down and closes the handle.
void socketClose(SocketHandle socket);

// The system's dotted-decimal parser (inet_addr): true with the address in
// network byte order when `text` is an address.
bool socketParseIPv4(const std::string& text, uint32_t* address);
// The local IPv4 address the system would use to reach the outside (a UDP
// socket "connected" to a documentation address sends nothing), "" when
// there is none.
std::string socketProbeLocalIPv4Address();
