// The listening half of the engine's socket layer: loopback listeners,
// accepting, and one zero-timeout poll over many sockets. Like the rest of
// platform/socket.h every call returns at once and reports Linux's errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/socket.h"

// A new non-blocking listening socket for `address` (its family, type and
// protocol): close-on-exec, address reuse on, lingering and Nagle's
// algorithm off, and for IPv6 `IPV6_V6ONLY` on so that it never takes IPv4
// connections. kInvalidSocket on failure (socketLastError tells why).
SocketHandle socketOpenListener(const SocketAddress& address);
// Binds to `address` with `port` in place of the address's own port (0: the
// system chooses). 0 or the errno of the failure.
int socketBind(SocketHandle socket, const SocketAddress& address, uint16_t port);
// 0 or the errno of the failure.
int socketListen(SocketHandle socket, int backlog);
// True when a bind failed because the machine lacks the address family or
// the address (no IPv6, or no ::1 on the loopback interface).
bool socketBindFailureMeansNoFamily(int error);
// The local port and numeric address of a bound or connected socket (0 and
// "" when the system cannot say).
uint16_t socketLocalPort(SocketHandle socket);
std::string socketLocalAddressText(SocketHandle socket);
// One waiting connection as a non-blocking, close-on-exec socket with Nagle's
// algorithm off, its peer's numeric address in `peer`. kInvalidSocket with
// the errno in `error` when none was accepted.
SocketHandle socketAccept(SocketHandle listener, std::string* peer, int* error);
// True for accept failures that leave the listener sound: nothing was
// waiting, the call was interrupted, the peer left before it was taken, the
// process or system is out of descriptors or memory for the moment, or a
// network error the new connection carried.
bool socketAcceptFailureIsTransient(int error);
// The errno values tests inject.
int socketConnectionAbortedError();
int socketInterruptedError();

// One entry of socketPollMany: what to watch and, after the call, what
// happened (`failed` covers hang-up and errors: reading then tells which).
struct SocketPollEntry {
  SocketHandle socket = kInvalidSocket;
  bool watchRead = false;
  bool watchWrite = false;
  bool readable = false;
  bool writable = false;
  bool failed = false;
};
// A poll without waiting: the number of entries with something to report, 0
// for none, -1 on failure (socketLastError tells why; EINTR is reported as
// 0: nothing was ready).
int socketPollMany(std::vector<SocketPollEntry>& entries);
