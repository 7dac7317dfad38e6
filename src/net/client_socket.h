// The engine's TCP client. Every call does what it can at once and returns;
// the owner calls again in a later frame until the work is done. Name
// look-ups run on a worker thread, connections are non-blocking, and an
// optional TLS layer encrypts what is queued and decrypts what is read.
//
// Each failure is recorded as a site (a fixed number naming the place that
// failed, shown to scripts) and a code (Linux's errno; the EAI_* value for a
// failed look-up; the certificate verdict for a refused TLS peer):
//   115 look-up failed          158 socket creation failed
//   209 connect failed at once  277 writability query failed
//   298 connection failed (or connecting took too long: ETIMEDOUT)
//   326 sending failed          367 receive while not connected (code 0)
//   445 nothing arrived yet (no failure)
//   456 reading failed (or nothing arrived for too long: ETIMEDOUT)
//   610 TLS handshake failed
// Refused or failed connections (209, 298) move on to the next resolved
// address before giving up.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/socket.h"

class CTlsSession;

class CClientSocket {
 public:
  static constexpr int kInitialReceiveSize = 4095;
  static constexpr int kMaxReceiveSize = 256 * 1024;
  static constexpr int kDefaultConnectLimitMs = 20000;
  static constexpr int kDefaultIdleLimitMs = 60000;

  CClientSocket(const std::string& host, uint16_t port);
  virtual ~CClientSocket();
  CClientSocket(const CClientSocket&) = delete;
  CClientSocket& operator=(const CClientSocket&) = delete;

  // Queues the chunk (the socket takes the array, made with new[]) and
  // flushes. True on failure.
  [[nodiscard]] bool send(char* data, uint32_t length);
  // Looks up, connects and sends as far as possible without waiting. False
  // when nothing failed: the queue is empty or the socket would block.
  [[nodiscard]] bool flush();
  // One read. Data arrives as a new[] array of `length` bytes plus a zero
  // byte, owned by the caller; null with site 445 when nothing is there yet,
  // null with state 0 after the peer closed. True on failure.
  [[nodiscard]] bool receive(char*& data, uint32_t& length);
  // The same read into the caller's buffer (`length` 0 when nothing came or
  // the peer closed; the state tells which). True on failure.
  [[nodiscard]] bool receiveInto(char* data, uint32_t capacity, uint32_t& length);
  // Bytes not yet on the wire: the queued chunks (whole) and any
  // encrypted records still waiting.
  uint64_t getQueuedBytes() const;
  // 0 idle, 1 connecting, 2 connected.
  int getState() const { return state; }
  // Drops the connection and the resolved addresses; the queue stays, and
  // the next flush starts over.
  void close();
  int getErrorSite() const { return errorSite; }
  int getErrorCode() const { return errorCode; }
  // Code 0 stores the thread's last errno.
  void setError(int site, int code);
  // OpenSSL's text for a TLS failure, "" otherwise.
  const std::string& getErrorText() const { return errorText; }

  // Encrypts the connection, verifying the peer against `host`. Before the
  // first flush.
  void enableTls() { useTls = true; }
  void setTls(bool on) { useTls = on; }
  bool usesTls() const { return useTls; }
  // After the peer has closed: false when a TLS peer closed without its
  // close_notify (so what came may be cut short). Always true for plain TCP.
  bool closedCleanly() const { return cleanClose; }

  // Time limits for connecting (the look-up included) and for waiting for
  // a byte once connected.
  void setTimeLimits(int connectMs, int idleMs) {
    connectLimitMs = connectMs;
    idleLimitMs = idleMs;
  }
  // Connects to `address` (a NAT64 form, say) while the host name stays what
  // TLS checks the peer against. "" connects to the host itself.
  void setConnectHost(const std::string& address) { connectHost = address; }
  int getReceiveSize() const { return receiveSize; }
  const std::string& getHost() const { return host; }
  uint16_t getPort() const { return port; }

  // Waits up to `milliseconds` for the connection to have something to do
  // (readable, or writable while bytes are queued); returns at once when
  // there is no connection. The two places that wait in place use it in
  // place of a sleep.
  void waitBriefly(int milliseconds) const;

 protected:
  std::string host;
  uint16_t port;
  int errorSite = 0;
  int errorCode = 0;

 private:
  struct Chunk {
    std::unique_ptr<char[]> data;
    uint32_t length;
  };
  using Clock = std::chrono::steady_clock;

  // Records the failure and moves on to the next address (true: try again
  // now) or closes (false).
  bool nextAddress(int site, int code);
  bool connectFailed(int site, int code);
  bool pumpTls(bool& progressed);
  bool sendTlsOutput();
  bool timedOut(Clock::time_point since, int limitMs) const;
  bool stalled();

  std::string connectHost;
  std::vector<SocketAddress> addresses;
  size_t addressIndex = 0;
  std::unique_ptr<CSocketLookup> lookup;
  SocketHandle socket = kInvalidSocket;
  int state = 0;
  std::deque<Chunk> queue;
  uint32_t sendOffset = 0;
  int receiveSize = kInitialReceiveSize;

  bool useTls = false;
  bool cleanClose = true;
  std::unique_ptr<CTlsSession> tls;
  std::string errorText;

  int connectLimitMs = kDefaultConnectLimitMs;
  int idleLimitMs = kDefaultIdleLimitMs;
  Clock::time_point connectStart;
  Clock::time_point lastActivity;
};

// The system's dotted-decimal parser; the all-ones result counts only for
// the text "255.255.255.255". The address goes out in network byte order.
bool parseIPv4Address(const std::string& text, uint32_t* address);
// "64:ff9b::0a0b:0c0d" for "10.11.12.13"; "" for anything else. Loopback
// addresses (127.x.y.z) stay local and give "" too.
std::string toNat64Address(const std::string& host);
// The local IPv4 address the system would use to reach the outside, or "".
std::string getLocalIPv4Address();
