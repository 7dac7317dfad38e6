/*
 * Tests CClientSocket against in-process loopback servers and a fake resolver. The tests cover
 * IPv4 text parsing and NAT64 forms, send and flush, non-blocking receive, falling back across
 * resolved addresses, receive buffer growth, writes to a closed peer and time limits. Each test
 * drives the socket by polling: send queues bytes and may fail at once, flush pushes the queue
 * out, and receive hands back a new[] buffer the caller deletes. A true return from these calls
 * means failure, whose cause is then read from getErrorSite and getErrorCode.
 */
#include "net/client_socket.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>
#include <cstring>

#include "net_test_support.h"
#include "support/loopback_server.h"

namespace {

// Every test program of this folder connects to loopback only.
const bool kLoopbackOnly = [] {
  // As a namespace-scope initializer this runs before main, so the restriction is in place before
  // any test builds a socket.
  allowLoopbackConnectionsOnly();
  return true;
}();

char* bytes(const std::string& text) {
  // The copy has no trailing zero; the tests pass it straight to send and never delete it
  // themselves.
  char* out = new char[text.size()];
  std::memcpy(out, text.data(), text.size());
  return out;
}

// Flushes until everything is on the wire; false on failure or time-out.
bool flushAll(CClientSocket& socket) {
  bool failed = false;
  // flush returns true on failure, so the loop stops on failure or on an empty queue; a false from
  // pollUntil means it timed out.
  bool done = pollUntil([&] {
    failed = socket.flush();
    return failed || socket.getQueuedBytes() == 0;
  });
  return done && !failed;
}

// Reads until `want` bytes came or the peer closed.
std::string readAll(CClientSocket& socket, size_t want) {
  std::string got;
  pollUntil([&] {
    char* data = nullptr;
    uint32_t length = 0;
    // A true return ends the loop as a failure, and a null data means nothing arrived this round.
    // State 0 counts as the peer having closed, so a short answer does not wait for `want` bytes.
    if (socket.receive(data, length)) return true;
    if (data) got.append(data, length);
    delete[] data;
    return got.size() >= want || socket.getState() == 0;
  });
  return got;
}

}  // namespace

TEST(ClientSocket, ParsesIPv4TextAndFormsNat64Addresses) {
  struct Case {
    const char* text;
    bool ok;
    const char* nat64;
  };
  const Case cases[] = {
      {"10.11.12.13", true, "64:ff9b::0a0b:0c0d"},
      {"192.168.10.20", true, "64:ff9b::c0a8:0a14"},
      {"255.255.255.255", true, "64:ff9b::ffff:ffff"},
      {"0.0.0.0", true, "64:ff9b::0000:0000"},
      // Loopback stays on the machine even without IPv4 routes.
      {"127.0.0.1", true, ""},
      {"127.45.6.7", true, ""},
      {"256.1.1.1", false, ""},
      {"example.test", false, ""},
      {"", false, ""},
      {"::1", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t address = 0;
    EXPECT_EQ(parseIPv4Address(c.text, &address), c.ok);
    EXPECT_EQ(toNat64Address(c.text), c.nat64);
  }
  uint32_t address = 0;
  ASSERT_TRUE(parseIPv4Address("1.2.3.4", &address));
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&address);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[3], 4);
  // A null output pointer is accepted and only the text is checked.
  EXPECT_TRUE(parseIPv4Address("9.9.9.9", nullptr));
}

TEST(ClientSocket, ReportsNothingYetUntilTheAnswerThenIdleAfterThePeerCloses) {
  std::atomic<bool> answer{false};
  LoopbackServer server([&](LoopbackServer::Connection& c) {
    ASSERT_TRUE(c.readRequest());
    pollUntil([&] { return answer.load(); });
    c.write("hello");
  });
  CClientSocket socket("127.0.0.1", server.port());
  EXPECT_EQ(socket.getState(), 0);
  ASSERT_FALSE(socket.send(bytes("GET / HTTP/1.1\r\n\r\n"), 18));
  ASSERT_TRUE(flushAll(socket));
  EXPECT_EQ(socket.getState(), 2);

  // Sentinels show that a receive with nothing ready clears data but leaves length untouched.
  char* data = reinterpret_cast<char*>(1);
  uint32_t length = 77;
  EXPECT_FALSE(socket.receive(data, length));
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(length, 77u);
  EXPECT_EQ(socket.getErrorSite(), 445);
  EXPECT_EQ(socket.getErrorCode(), EAGAIN);

  answer = true;
  EXPECT_EQ(readAll(socket, 100), "hello");
  EXPECT_EQ(socket.getState(), 0);
  ASSERT_EQ(server.requests().size(), 1u);
  // Reading after the close is a failure of its own.
  EXPECT_TRUE(socket.receive(data, length));
  EXPECT_EQ(socket.getErrorSite(), 367);
  EXPECT_EQ(socket.getErrorCode(), 0);
}

TEST(ClientSocket, AFailedLookUpKeepsTheQueueAndReportsTheResolverError) {
  FakeResolver resolver({});
  CClientSocket socket("nowhere.test", 80);
  bool failed = socket.send(bytes("abc"), 3);
  // If send did not fail at once, flush is retried until the lookup failure surfaces; the 3 queued
  // bytes stay in the queue.
  if (!failed) pollUntil([&] { return (failed = socket.flush()); });
  ASSERT_TRUE(failed);
  EXPECT_EQ(socket.getErrorSite(), 115);
  EXPECT_EQ(socket.getErrorCode(), EAI_NONAME);
  EXPECT_EQ(socket.getQueuedBytes(), 3u);
  EXPECT_EQ(socket.getState(), 0);
}

TEST(ClientSocket, ARefusedAddressMovesOnToTheNextOne) {
  LoopbackServer server([](LoopbackServer::Connection& c) {
    if (c.readRequest()) c.write("ok");
  });
  uint16_t closed = closedLoopbackPort();
  // The first resolved address is a closed port, so the data can only arrive by trying the second;
  // the server sees one connection.
  FakeResolver resolver({{"two.test", {{"127.0.0.1", closed}, {"127.0.0.1", server.port()}}}});
  CClientSocket socket("two.test", 80);
  (void)socket.send(bytes("x\r\n\r\n"), 5);
  ASSERT_TRUE(flushAll(socket));
  EXPECT_EQ(readAll(socket, 2), "ok");
  EXPECT_EQ(server.connections(), 1);
}

TEST(ClientSocket, ARefusedConnectionFailsWithTheRefusal) {
  CClientSocket socket("127.0.0.1", closedLoopbackPort());
  bool failed = socket.send(bytes("x"), 1);
  if (!failed) {
    EXPECT_EQ(socket.getState(), 1);
    pollUntil([&] { return (failed = socket.flush()); });
  }
  ASSERT_TRUE(failed);
  // The refusal may surface at either site, depending on whether it is seen by send or by a later
  // flush.
  EXPECT_TRUE(socket.getErrorSite() == 298 || socket.getErrorSite() == 209) << socket.getErrorSite();
  EXPECT_EQ(socket.getErrorCode(), ECONNREFUSED);
  EXPECT_EQ(socket.getState(), 0);
  EXPECT_EQ(socket.getQueuedBytes(), 1u);
}

TEST(ClientSocket, AFullReadDoublesTheNextReadUpToItsCap) {
  LoopbackServer server([](LoopbackServer::Connection& c) {
    if (!c.readRequest()) return;
    c.write(std::string(4095, 'a'));
    c.readSome(2000);
  });
  CClientSocket socket("127.0.0.1", server.port());
  (void)socket.send(bytes("\r\n\r\n"), 4);
  ASSERT_TRUE(flushAll(socket));
  // Before any read the receive size is 4095.
  EXPECT_EQ(socket.getReceiveSize(), 4095);
  std::string got;
  pollUntil([&] {
    char* data = nullptr;
    uint32_t length = 0;
    socket.waitBriefly(1);
    if (socket.receive(data, length)) return true;
    if (data) got.append(data, length);
    delete[] data;
    return got.size() >= 4095;
  });
  ASSERT_EQ(got.size(), 4095u);
  // All 4095 bytes arrive in one read on loopback when they were written at
  // once; the read that filled its buffer doubles the next one.
  EXPECT_EQ(socket.getReceiveSize(), 8190);
  (void)socket.send(bytes("bye"), 3);
}

TEST(ClientSocket, SendingToAClosedPeerFailsWithoutKillingTheProcess) {
  LoopbackServer server([](LoopbackServer::Connection&) {});
  CClientSocket socket("127.0.0.1", server.port());
  (void)socket.send(bytes("x"), 1);
  ASSERT_TRUE(flushAll(socket));
  // The condition never holds, so this only waits out the time-out and gives the server time to
  // close its end.
  pollUntil([] { return false; }, 100);  // the server has closed by now
  bool failed = false;
  pollUntil([&] {
    // Large writes keep going until the closed peer makes one fail; reaching the asserts shows the
    // broken pipe did not end the process.
    failed = socket.send(new char[65536](), 65536);
    return failed;
  });
  ASSERT_TRUE(failed);
  EXPECT_EQ(socket.getErrorSite(), 326);
  EXPECT_TRUE(socket.getErrorCode() == EPIPE || socket.getErrorCode() == ECONNRESET) << socket.getErrorCode();
}

TEST(ClientSocket, ConnectingAndWaitingHaveTimeLimits) {
  // A listener that never accepts, with its backlog full, leaves further
  // connections hanging.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // With sin_port zeroed, bind picks a free port, and getsockname reads it back below.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listener, 0);
  socklen_t length = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
  uint16_t port = ntohs(a.sin_port);
  std::vector<std::unique_ptr<CClientSocket>> fillers;
  // The listener never accepts and has a backlog of 0, so these four connections fill its queue
  // and the next one hangs.
  for (int i = 0; i < 4; ++i) {
    fillers.push_back(std::make_unique<CClientSocket>("127.0.0.1", port));
    (void)fillers.back()->send(bytes("x"), 1);
  }
  pollUntil([&] {
    for (auto& f : fillers) (void)f->flush();
    return false;
  }, 100);

  CClientSocket socket("127.0.0.1", port);
  // The limits are short enough that the hanging connect fails well inside the 3 second bound
  // checked below.
  socket.setTimeLimits(200, 200);
  bool failed = socket.send(bytes("x"), 1);
  auto start = std::chrono::steady_clock::now();
  if (!failed) pollUntil([&] { return (failed = socket.flush()); }, 5000);
  ::close(listener);
  ASSERT_TRUE(failed);
  EXPECT_EQ(socket.getErrorSite(), 298);
  EXPECT_EQ(socket.getErrorCode(), ETIMEDOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));

  LoopbackServer silent([](LoopbackServer::Connection& c) {
    c.readSome(1500);
    pollUntil([] { return false; }, 1500);
  });
  CClientSocket waiting("127.0.0.1", silent.port());
  // The server reads and then stays silent for 1500 ms, so receive gives up with ETIMEDOUT before
  // any answer could come.
  waiting.setTimeLimits(1000, 200);
  (void)waiting.send(bytes("x"), 1);
  ASSERT_TRUE(flushAll(waiting));
  failed = false;
  pollUntil([&] {
    char* data = nullptr;
    uint32_t n = 0;
    failed = waiting.receive(data, n);
    delete[] data;
    return failed;
  }, 5000);
  ASSERT_TRUE(failed);
  EXPECT_EQ(waiting.getErrorSite(), 456);
  EXPECT_EQ(waiting.getErrorCode(), ETIMEDOUT);
}

TEST(ClientSocket, ConnectionsOutsideLoopbackAreRefusedInTests) {
  (void)kLoopbackOnly;
  CClientSocket socket("192.0.2.7", 80);
  ASSERT_TRUE(socket.send(bytes("x"), 1));
  EXPECT_EQ(socket.getErrorSite(), 209);
  EXPECT_EQ(socket.getErrorCode(), EACCES);
}
