/*
 * Drives a non-blocking TCP client that the owner calls again until the work is done. flush
 * resolves the host through a look-up object, opens and connects a socket to each resolved address
 * in turn, creates a TLS session once the socket first turns writable, then moves queued chunks
 * onto the wire, and receiveInto reads plain or decrypted bytes. The state goes from 0 to 1 while
 * connecting and to 2 once writable; close returns it to 0 and drops the addresses, so the next
 * flush starts over with a fresh look-up. Send, receive and handshake progress stamp lastActivity,
 * which the idle limit is measured against.
 */
#include "net/client_socket.h"

#include <cerrno>
#include <cstdio>
#include <thread>

#include "platform/tls_session.h"

namespace {

// Encrypted records waiting for the socket are kept small: plaintext is
// handed to TLS only when less than this is still waiting.
constexpr size_t kTlsOutputHighWater = 64 * 1024;
// The most plaintext handed to TLS per write, so pending records stay near the high water mark
// plus one step.
constexpr size_t kTlsWriteStep = 16 * 1024;
// Receives per call that only feed records to TLS before giving up for now.
constexpr int kTlsReadPasses = 8;

}  // namespace

CClientSocket::CClientSocket(const std::string& host_, uint16_t port_) : host(host_), port(port_) {}

// The queued arrays are held by unique_ptrs and freed with the deque.
CClientSocket::~CClientSocket() { close(); }

void CClientSocket::setError(int site, int code) {
  errorSite = site;
  // Code 0 reads the socket's last error, so this must run right after the failing call, before
  // another socket call changes it.
  errorCode = code != 0 ? code : socketLastError();
}

bool CClientSocket::timedOut(Clock::time_point since, int limitMs) const {
  // A negative limit never times out; with 20000 it times out once more than 20 s have passed
  // since `since`.
  return limitMs >= 0 && Clock::now() - since > std::chrono::milliseconds(limitMs);
}

void CClientSocket::close() {
  lookup.reset();
  addresses.clear();
  addressIndex = 0;
  if (socket != kInvalidSocket) socketClose(socket);
  socket = kInvalidSocket;
  tls.reset();
  state = 0;
}

bool CClientSocket::send(char* data, uint32_t length) {
  // From here the array belongs to the queue and is freed with delete[].
  queue.push_back(Chunk{std::unique_ptr<char[]>(data), length});
  return flush();
}

uint64_t CClientSocket::getQueuedBytes() const {
  uint64_t total = 0;
  for (const Chunk& c : queue) total += c.length;
  if (tls) total += tls->pendingOutput();
  return total;
}

bool CClientSocket::nextAddress(int site, int code) {
  setError(site, code);
  // With three addresses, failures at index 0 and 1 advance, and a failure at index 2 closes and
  // drops the list.
  if (addressIndex + 1 < addresses.size()) {
    if (socket != kInvalidSocket) socketClose(socket);
    socket = kInvalidSocket;
    tls.reset();
    state = 0;
    ++addressIndex;
    return true;
  }
  close();
  return false;
}

bool CClientSocket::connectFailed(int site, int code) {
  // Tries the next address at once by flushing again; that flush's result is the answer.
  if (nextAddress(site, code)) return flush();
  return true;
}

bool CClientSocket::sendTlsOutput() {
  char buffer[16 * 1024];
  // Only what the socket took is consumed, so a partial or would-block send leaves the rest
  // pending and is not a failure.
  while (tls && tls->pendingOutput() > 0) {
    size_t n = tls->peekOutput(buffer, sizeof buffer);
    long sent = socketSend(socket, buffer, n);
    if (sent < 0) {
      if (socketIsWouldBlock(socketLastError())) return false;
      setError(326, 0);
      close();
      return true;
    }
    tls->consumeOutput(static_cast<size_t>(sent));
    lastActivity = Clock::now();
  }
  return false;
}

// Drives the handshake: moves records both ways and reports whether
// anything moved. True on failure.
bool CClientSocket::pumpTls(bool& progressed) {
  progressed = false;
  // Comparing pending output before and after sending tells whether any record left.
  size_t before = tls->pendingOutput();
  if (sendTlsOutput()) return true;
  if (tls->pendingOutput() != before) progressed = true;
  char buffer[16 * 1024];
  long n = socketReceive(socket, buffer, sizeof buffer);
  if (n > 0) {
    tls->feed(buffer, static_cast<size_t>(n));
    lastActivity = Clock::now();
    progressed = true;
  } else if (n == 0 || !socketIsWouldBlock(socketLastError())) {
    errorText = "the peer closed the connection during the TLS handshake";
    setError(610, 0);
    // The peer closing carries no errno, so the code is cleared after setError stored one.
    errorCode = 0;
    close();
    return true;
  }
  CTlsSession::Result r = tls->handshake();
  if (r == CTlsSession::kFailed || r == CTlsSession::kClosed) {
    // For a refused peer the code is the certificate verdict rather than an errno.
    long verify = tls->verifyResult();
    errorText = tls->errorText();
    errorSite = 610;
    errorCode = static_cast<int>(verify);
    close();
    return true;
  }
  if (r == CTlsSession::kDone) progressed = true;
  // The handshake step may have made records to send, such as its reply to the peer.
  size_t waiting = tls->pendingOutput();
  if (sendTlsOutput()) return true;
  if (tls->pendingOutput() != waiting) progressed = true;
  return false;
}

// Once connected, a peer that takes nothing and says nothing (a stuck TLS
// handshake, a full send window) ends the connection after the idle limit.
bool CClientSocket::stalled() {
  // Only a connected socket stalls here; connecting is bounded by the connect limit instead.
  if (state != 2 || !timedOut(lastActivity, idleLimitMs)) return false;
  setError(456, ETIMEDOUT);
  close();
  return true;
}

bool CClientSocket::flush() {
  if (addresses.empty()) {
    if (!lookup) {
      lookup = std::make_unique<CSocketLookup>(connectHost.empty() ? host : connectHost, port);
      // Starting the clock with the look-up makes the connect limit cover it.
      connectStart = Clock::now();
    }
    if (!lookup->isDone()) {
      if (timedOut(connectStart, connectLimitMs)) {
        lookup.reset();
        // A look-up still running at the limit reports the look-up error code for trying again.
        setError(115, socketLookupAgainError());
        return true;
      }
      return false;
    }
    ResolveResult r = lookup->result();
    lookup.reset();
    if (r.error != 0) {
      setError(115, r.error);
      return true;
    }
    addresses = std::move(r.addresses);
    addressIndex = 0;
  }
  if (socket == kInvalidSocket) {
    socket = socketOpenStream(addresses[addressIndex]);
    if (socket == kInvalidSocket) {
      setError(158, 0);
      return true;
    }
  }
  if (state == 0) {
    // Each address gets the full connect limit from its own connect call.
    connectStart = Clock::now();
    int r = socketConnect(socket, addresses[addressIndex]);
    if (r != 0 && !socketIsWouldBlock(r)) return connectFailed(209, r);
    state = 1;
    cleanClose = true;
    // A connect in progress returns now; a later flush learns the outcome through writability.
    if (r != 0) return false;
  }
  // The third case lets a TLS connection with nothing queued still begin its handshake.
  while (!queue.empty() || (tls && tls->pendingOutput() > 0) || (useTls && state == 2 && !tls)) {
    int writable = socketPollWritable(socket);
    if (writable < 0) {
      setError(277, 0);
      close();
      return true;
    }
    // While connecting, 0 and 2 both lead to checking the pending error and the limit; once
    // connected, 2 fails with the pending error and 0 only checks for a stall.
    if (writable == 2 || writable == 0) {
      if (state == 1) {
        int pending = socketPendingError(socket);
        if (pending != 0 && !socketIsWouldBlock(pending)) return connectFailed(298, pending);
        if (timedOut(connectStart, connectLimitMs)) return connectFailed(298, ETIMEDOUT);
      } else if (writable == 2) {
        setError(326, socketPendingError(socket));
        close();
        return true;
      }
      return stalled();
    }
    // The first writable poll marks the connection established and is when TLS starts.
    if (state != 2) {
      state = 2;
      lastActivity = Clock::now();
      if (useTls) {
        std::string why;
        tls = CTlsSession::newClient(host, &why);
        if (!tls) {
          errorText = why;
          errorSite = 610;
          errorCode = 0;
          close();
          return true;
        }
      }
    }
    if (tls) {
      if (!tls->isHandshakeDone()) {
        bool progressed = false;
        if (pumpTls(progressed)) return true;
        if (!tls->isHandshakeDone()) {
          if (!progressed) return stalled();
          // Some records moved but the handshake is unfinished: poll and pump again.
          continue;
        }
      }
      // At 70 KiB pending, records are drained first; at 10 KiB with a chunk queued, up to 16 KiB
      // more plaintext is encrypted.
      if (tls->pendingOutput() >= kTlsOutputHighWater || queue.empty()) {
        size_t before = tls->pendingOutput();
        if (sendTlsOutput()) return true;
        // Records waited and none left, so only the idle limit decides.
        if (tls->pendingOutput() == before && before > 0) return stalled();
        continue;
      }
      Chunk& head = queue.front();
      // A 40 KiB head with 32 KiB already taken gives want = 8 KiB.
      size_t want = std::min<size_t>(head.length - sendOffset, kTlsWriteStep);
      size_t done = 0;
      if (want > 0) {
        CTlsSession::Result r = tls->write(head.data.get() + sendOffset, want, &done);
        if (r == CTlsSession::kFailed || r == CTlsSession::kClosed) {
          errorText = tls->errorText();
          setError(326, EPROTO);
          close();
          return true;
        }
      }
      // TLS may take less than asked; the rest of the chunk goes on a later pass.
      sendOffset += static_cast<uint32_t>(done);
      if (sendOffset >= head.length) {
        queue.pop_front();
        sendOffset = 0;
      }
      continue;
    }
    Chunk& head = queue.front();
    if (sendOffset < head.length) {
      long sent = socketSend(socket, head.data.get() + sendOffset, head.length - sendOffset);
      if (sent < 0) {
        if (socketIsWouldBlock(socketLastError())) return stalled();
        setError(326, 0);
        close();
        return true;
      }
      // A partial send advances the offset; the chunk leaves the queue only when fully sent.
      sendOffset += static_cast<uint32_t>(sent);
      lastActivity = Clock::now();
    }
    if (sendOffset >= head.length) {
      queue.pop_front();
      sendOffset = 0;
    }
  }
  return false;
}

bool CClientSocket::receive(char*& data, uint32_t& length) {
  data = nullptr;
  // One extra byte holds the zero terminator.
  std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(receiveSize) + 1]);
  uint32_t got = 0;
  if (receiveInto(buffer.get(), static_cast<uint32_t>(receiveSize), got)) return true;
  if (got == 0) {
    // The length is cleared only when the peer closed; with nothing yet it is left as it was.
    if (state == 0) length = 0;
    return false;
  }
  buffer[got] = 0;
  data = buffer.release();
  length = got;
  // A read that fills the buffer doubles the next one: 4095, 8190, and so on up to 262080, then
  // 262144 as the cap.
  if (got == static_cast<uint32_t>(receiveSize) && receiveSize < kMaxReceiveSize)
    receiveSize = std::min(receiveSize * 2, kMaxReceiveSize);
  return false;
}

bool CClientSocket::receiveInto(char* data, uint32_t capacity, uint32_t& length) {
  length = 0;
  if (state != 2) {
    errorSite = 367;
    errorCode = 0;
    return true;
  }
  // Within the idle limit, an empty read is reported as site 445 with the would-block code and is
  // not a failure.
  auto nothingYet = [&]() {
    if (timedOut(lastActivity, idleLimitMs)) {
      setError(456, ETIMEDOUT);
      close();
      return true;
    }
    errorSite = 445;
    errorCode = socketWouldBlockError();
    return false;
  };
  // Returns false with the state now 0, which is how callers tell a close from an empty read.
  auto peerClosed = [&](bool clean) {
    cleanClose = clean;
    close();
    return false;
  };
  if (tls) {
    // Records TLS already made, such as replies it owes the peer, go out before reading.
    if (sendTlsOutput()) return true;
    // Each pass feeds one socket read to TLS, so a record spread over several reads can complete
    // in one call while the pass count bounds the work.
    for (int pass = 0; pass <= kTlsReadPasses; ++pass) {
      size_t got = 0;
      CTlsSession::Result r = tls->read(data, capacity, &got);
      if (r == CTlsSession::kDone && got > 0) {
        length = static_cast<uint32_t>(got);
        lastActivity = Clock::now();
        return false;
      }
      // A TLS close means close_notify arrived, so it counts as clean; a bare socket end below
      // does not.
      if (r == CTlsSession::kClosed) return peerClosed(true);
      if (r == CTlsSession::kFailed) {
        errorText = tls->errorText();
        setError(456, EPROTO);
        close();
        return true;
      }
      // TLS wants records: move what the socket has.
      if (sendTlsOutput()) return true;
      char records[16 * 1024];
      long n = socketReceive(socket, records, sizeof records);
      if (n == 0) return peerClosed(false);
      if (n < 0) {
        if (socketIsWouldBlock(socketLastError())) return nothingYet();
        setError(456, 0);
        close();
        return true;
      }
      tls->feed(records, static_cast<size_t>(n));
      lastActivity = Clock::now();
    }
    return nothingYet();
  }
  long n = socketReceive(socket, data, capacity);
  // For plain TCP the peer's end of stream is a clean close.
  if (n == 0) return peerClosed(true);
  if (n < 0) {
    if (socketIsWouldBlock(socketLastError())) return nothingYet();
    setError(456, 0);
    close();
    return true;
  }
  length = static_cast<uint32_t>(n);
  lastActivity = Clock::now();
  return false;
}

void CClientSocket::waitBriefly(int milliseconds) const {
  if (socket == kInvalidSocket || state == 0) {
    // A look-up in flight has nothing to wait on yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return;
  }
  // Also waits for writability while bytes are queued or the connect is still in progress.
  socketWait(socket, milliseconds, getQueuedBytes() > 0 || state == 1);
}

bool parseIPv4Address(const std::string& text, uint32_t* address) { return socketParseIPv4(text, address); }

std::string toNat64Address(const std::string& host) {
  uint32_t a = 0;
  if (!parseIPv4Address(host, &a)) return "";
  // The bytes are read in memory order, which is network order, so b[0] is the first octet.
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&a);
  // Loopback never leaves the machine, so it never goes through the prefix.
  if (b[0] == 127) return "";
  char text[32];
  std::snprintf(text, sizeof text, "64:ff9b::%02x%02x:%02x%02x", b[0], b[1], b[2], b[3]);
  return text;
}

std::string getLocalIPv4Address() { return socketProbeLocalIPv4Address(); }
