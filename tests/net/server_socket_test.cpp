/*
 * Drives CServerSocket through real loopback clients on the test thread alone. The server makes
 * progress only when poll is called, so every wait is handed a step callback that polls. The
 * fixture opens the server on port 0 with a factory whose echoing actors record each peer address
 * and received block size in a shared Blocks, and FaultyServer injects accept errors through an
 * overridden acceptConnection. The tests cover listening on both loopback families, bind failure
 * and retry, block splitting, peer close, accept faults, the connection cap, the idle timeout
 * through an injected clock, and the per-poll send budget shared by several actors.
 */
#include "net/server_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/socket_server.h"
#include "support/loopback_client.h"

namespace {

// Records the size of every block its actors receive, and echoes.
struct Blocks {
  // Length of each block passed to onReceive, in arrival order.
  std::vector<size_t> sizes;
  // Peer address text for each actor the factory made. Its growth is how connect sees that the
  // server accepted a connection.
  std::vector<std::string> addresses;
};

class RecordingActor : public CActor {
 public:
  RecordingActor(SocketHandle s, std::string address, Blocks* blocks) : CActor(s, std::move(address)), blocks(blocks) {}
  // Records the length, checks the trailing zero, and defers to CActor::onReceive, which produces
  // the echo the tests read back.
  bool onReceive(const char* data, size_t length) override {
    blocks->sizes.push_back(length);
    EXPECT_EQ(data[length], 0) << "every block is followed by a zero byte";
    return CActor::onReceive(data, length);
  }

 private:
  // Not owned. In the fixture, blocks is declared before server, so it is destroyed after the
  // server and its actors.
  Blocks* blocks;
};

class RecordingFactory : public CActorFactory {
 public:
  explicit RecordingFactory(Blocks* blocks) : blocks(blocks) {}
  std::unique_ptr<CActor> create(SocketHandle s, const std::string& address) override {
    blocks->addresses.push_back(address);
    return std::make_unique<RecordingActor>(s, address, blocks);
  }

 private:
  Blocks* blocks;
};

// A server whose accept fails with a chosen errno while `fault` is set.
class FaultyServer : public CServerSocket {
 public:
  using CServerSocket::CServerSocket;
  // Zero lets accepts through. Any other value is reported as that error with no socket, while the
  // client's connection stays queued in the kernel.
  int fault = 0;

 protected:
  SocketHandle acceptConnection(SocketHandle listener, std::string* peer, int* error) override {
    if (fault != 0) {
      *error = fault;
      return kInvalidSocket;
    }
    return CServerSocket::acceptConnection(listener, peer, error);
  }
};

class ServerSocketTest : public testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system pick a free port. The first poll opens the listeners, after which
    // getPort reports the chosen port.
    server = std::make_unique<FaultyServer>(std::make_shared<RecordingFactory>(&blocks), 0);
    server->poll();
    ASSERT_NE(server->getPort(), 0);
  }
  // Handed to client waits: without a poll on this thread the server never accepts, reads or
  // sends.
  std::function<void()> step() {
    return [this] { server->poll(); };
  }
  // A connected client whose actor the server has made.
  std::unique_ptr<LoopbackClient> connect(bool ipv6 = false) {
    auto c = std::make_unique<LoopbackClient>(server->getPort(), ipv6);
    size_t before = blocks.addresses.size();
    EXPECT_TRUE(c->waitConnected(step()));
    // Polls up to 5000 times with 200 µs pauses until the factory has recorded one more peer
    // address.
    for (int i = 0; i < 5000 && blocks.addresses.size() == before; ++i) {
      server->poll();
      usleep(200);
    }
    return c;
  }

  Blocks blocks;
  std::unique_ptr<FaultyServer> server;
};

TEST_F(ServerSocketTest, TheFirstPollListensOnLoopbackOnlyAndTheSecondFindsNothing) {
  // SetUp made the first poll.
  auto listeners = server->getListeners();
  ASSERT_GE(listeners.size(), 1u);
  EXPECT_EQ(socketLocalAddressText(listeners[0]), "127.0.0.1");
  if (hasLoopbackIPv6()) {
    ASSERT_EQ(listeners.size(), 2u);
    EXPECT_EQ(socketLocalAddressText(listeners[1]), "::1");
    EXPECT_EQ(socketLocalPort(listeners[1]), server->getPort()) << "both on the same port";
    // IPV6_V6ONLY on the ::1 listener keeps it from also claiming IPv4 on the shared port.
    int v6only = 0;
    socklen_t length = sizeof v6only;
    ::getsockopt(listeners[1], IPPROTO_IPV6, IPV6_V6ONLY, &v6only, &length);
    EXPECT_EQ(v6only, 1);
  } else {
    EXPECT_EQ(listeners.size(), 1u);
  }
  EXPECT_EQ(server->poll(), CServerSocket::POLL_NOTHING_READY);
  EXPECT_EQ(server->getErrorSite(), 0);
}

TEST_F(ServerSocketTest, APortInUseFailsAtBindOnEveryPoll) {
  // A listener of someone else's holds the port.
  int blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(blocker, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(blocker, 1), 0);
  socklen_t length = sizeof a;
  ::getsockname(blocker, reinterpret_cast<sockaddr*>(&a), &length);
  CServerSocket busy(std::make_shared<CActorFactory>(), ntohs(a.sin_port));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(busy.poll(), CServerSocket::POLL_FAILED);
    // The same error site on each poll shows the server tries to listen again on every poll rather
    // than giving up.
    EXPECT_EQ(busy.getErrorSite(), 238) << "poll " << i;
    EXPECT_TRUE(busy.getListeners().empty());
  }
  ::close(blocker);
  // Once the port is free the next poll listens.
  busy.poll();
  EXPECT_EQ(busy.getListeners().size(), hasLoopbackIPv6() ? 2u : 1u);
}

TEST_F(ServerSocketTest, ActorsEchoOverBothFamiliesAndKnowTheirPeer) {
  std::vector<bool> families = {false};
  if (hasLoopbackIPv6()) families.push_back(true);
  for (bool ipv6 : families) {
    auto c = connect(ipv6);
    ASSERT_TRUE(c->write("hello " + std::to_string(ipv6)));
    EXPECT_TRUE(c->readUntil(step(), [&](const std::string& s) { return s == "hello " + std::to_string(ipv6); }))
        << c->received();
    EXPECT_EQ(blocks.addresses.back(), ipv6 ? "::1" : "127.0.0.1");
  }
}

TEST_F(ServerSocketTest, A5000ByteRequestArrivesInAtLeastTwoBlocks) {
  auto c = connect();
  // Letters cycle a to z, so a lost or reordered block would not compare equal.
  std::string big(5000, 'x');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  ASSERT_TRUE(c->write(big));
  ASSERT_TRUE(c->readUntil(step(), [&](const std::string& s) { return s.size() >= big.size(); }));
  EXPECT_EQ(c->received(), big);
  size_t total = 0;
  for (size_t n : blocks.sizes) {
    // Each block leaves one byte of the receive buffer for the trailing zero. The total must still
    // equal 5000.
    EXPECT_LE(n, CActor::kReceiveBufferSize - 1);
    total += n;
  }
  EXPECT_EQ(total, big.size());
  EXPECT_GE(blocks.sizes.size(), 2u);
}

TEST_F(ServerSocketTest, APeerThatClosesLosesItsActorAtTheNextPoll) {
  auto stays = connect();
  auto leaves = connect();
  ASSERT_EQ(server->getActorCount(), 2u);
  leaves->close();
  // The close reaches the server at once on loopback; allow a few polls
  // for the kernel all the same.
  CServerSocket::POLL_RESULT result = CServerSocket::POLL_NOTHING_READY;
  // The loop stops at the first poll after which the count has dropped, so result is that poll's
  // value.
  for (int i = 0; i < 1000 && server->getActorCount() == 2; ++i) {
    result = server->poll();
    usleep(500);
  }
  EXPECT_EQ(server->getActorCount(), 1u);
  EXPECT_EQ(result, CServerSocket::POLL_HANDLED) << "the poll that read the close";
  ASSERT_TRUE(stays->write("still here"));
  EXPECT_TRUE(stays->readUntil(step(), [](const std::string& s) { return s == "still here"; }));
}

TEST_F(ServerSocketTest, AcceptFailuresThatLeaveTheListenerSoundKeepEveryConnection) {
  auto first = connect();
  auto second = connect();
  ASSERT_EQ(server->getActorCount(), 2u);
  // Aborted and interrupted accepts are expected to leave both existing actors and the listeners
  // in place.
  for (int fault : {socketConnectionAbortedError(), socketInterruptedError()}) {
    server->fault = fault;
    LoopbackClient third(server->getPort());
    // The kernel completes the handshake although the server's accept fails, so no poll is needed
    // to connect.
    ASSERT_TRUE(third.waitConnected([] {}));
    for (int i = 0; i < 20; ++i) server->poll();
    EXPECT_EQ(server->getActorCount(), 2u);
    EXPECT_FALSE(server->getListeners().empty());
    // The waiting connection is taken once accepting works again.
    server->fault = 0;
    for (int i = 0; i < 5000 && server->getActorCount() == 2; ++i) {
      server->poll();
      usleep(200);
    }
    EXPECT_EQ(server->getActorCount(), 3u);
    third.close();
    // Waits for the third actor to go, so the next round starts again from two.
    for (int i = 0; i < 5000 && server->getActorCount() == 3; ++i) {
      server->poll();
      usleep(200);
    }
  }
  ASSERT_TRUE(first->write("a"));
  EXPECT_TRUE(first->readUntil(step(), [](const std::string& s) { return s == "a"; }));

  // A failure that means the listener itself is broken starts over.
  server->fault = EBADF;
  LoopbackClient fourth(server->getPort());
  ASSERT_TRUE(fourth.waitConnected([] {}));
  for (int i = 0; i < 5000 && server->getErrorSite() != 299; ++i) {
    server->poll();
    usleep(200);
  }
  EXPECT_EQ(server->getErrorSite(), 299);
  EXPECT_EQ(server->getActorCount(), 0u);
}

TEST_F(ServerSocketTest, ConnectionsBeyondTheCapAreClosedAtOnce) {
  std::vector<std::unique_ptr<LoopbackClient>> clients;
  // Fills the cap exactly. Each connect waits until its actor exists.
  for (size_t i = 0; i < CServerSocket::kMaxConnections; ++i) clients.push_back(connect());
  ASSERT_EQ(server->getActorCount(), CServerSocket::kMaxConnections);
  LoopbackClient extra(server->getPort());
  // The kernel accepts the extra connection, then the server closes it without making an actor, so
  // the count stays at the cap.
  ASSERT_TRUE(extra.waitConnected(step()));
  EXPECT_TRUE(extra.waitClosed(step())) << "connection 17 is closed";
  EXPECT_EQ(server->getActorCount(), CServerSocket::kMaxConnections);
  // The others are still served.
  ASSERT_TRUE(clients.back()->write("ok"));
  EXPECT_TRUE(clients.back()->readUntil(step(), [](const std::string& s) { return s == "ok"; }));
}

// Silent connections hold a place each: the idle timeout frees them, a
// connection that keeps talking keeps its place, and a new client is served.
TEST_F(ServerSocketTest, IdleConnectionsAreClosedAfterTheTimeoutAndNewClientsAreServed) {
  // The clock captures now by reference, so assigning it moves server time without any real
  // waiting.
  int64_t now = 0;
  server->setClock([&now] { return now; });
  server->setIdleTimeout(1000);
  std::vector<std::unique_ptr<LoopbackClient>> clients;
  for (size_t i = 0; i < CServerSocket::kMaxConnections; ++i) clients.push_back(connect());
  ASSERT_EQ(server->getActorCount(), CServerSocket::kMaxConnections);
  // One talks just before the time runs out; the rest stay silent.
  now = 900;
  ASSERT_TRUE(clients.back()->write("hi"));
  EXPECT_TRUE(clients.back()->readUntil(step(), [](const std::string& s) { return s == "hi"; }));
  now = 999;
  server->poll();
  EXPECT_EQ(server->getActorCount(), CServerSocket::kMaxConnections) << "not idle yet";
  // At 1000 the silent clients have been idle for exactly the timeout and are closed, so the limit
  // is inclusive. The talker has been idle for only 100.
  now = 1000;
  server->poll();
  EXPECT_EQ(server->getActorCount(), 1u) << "only the one that talked is left";
  EXPECT_TRUE(clients.front()->waitClosed(step()));

  // The freed places let a new client in, and it is served.
  auto late = connect();
  EXPECT_EQ(server->getActorCount(), 2u);
  ASSERT_TRUE(late->write("late"));
  EXPECT_TRUE(late->readUntil(step(), [](const std::string& s) { return s == "late"; }));
}

// Answers whatever it receives with 3 MiB of its own letter.
class BigAnswerActor : public CActor {
 public:
  BigAnswerActor(SocketHandle s, std::string address, char letter)
      : CActor(s, std::move(address)), letter(letter) {}
  bool onReceive(const char*, size_t) override {
    // Each receive queues 3 MiB of this actor's letter, so the two answers stay distinguishable.
    queueSend(std::string(3 * 1024 * 1024, letter));
    return false;
  }

 private:
  char letter;
};

// Big answers to several connections at once leave a step's budget of
// bytes per poll between them, and arrive whole.
TEST(ServerSocket, BigAnswersShareOneStepsBudget) {
  // Letters are handed out in creation order: the first connection gets 'a', the second 'b'.
  struct Factory : CActorFactory {
    char next = 'a';
    std::unique_ptr<CActor> create(SocketHandle s, const std::string& address) override {
      return std::make_unique<BigAnswerActor>(s, address, next++);
    }
  };
  CServerSocket server(std::make_shared<Factory>(), 0);
  server.poll();
  ASSERT_NE(server.getPort(), 0);
  auto step = [&] { server.poll(); };
  LoopbackClient first(server.getPort());
  ASSERT_TRUE(first.waitConnected(step));
  // The predicate ignores the data and just polls until the server has made the first actor.
  ASSERT_TRUE(first.readUntil(step, [&](const std::string&) { return server.getActorCount() == 1; }));
  LoopbackClient second(server.getPort());
  ASSERT_TRUE(second.waitConnected(step));
  ASSERT_TRUE(second.readUntil(step, [&](const std::string&) { return server.getActorCount() == 2; }));
  ASSERT_TRUE(first.write("?"));
  ASSERT_TRUE(second.write("?"));
  const size_t whole = 3 * 1024 * 1024;
  size_t most = 0;
  int polls = 0;
  // Polls and drains both clients until each has 3 MiB, tracking the largest amount of work done
  // in any single poll.
  for (; polls < 100000 && (first.received().size() < whole || second.received().size() < whole); ++polls) {
    server.poll();
    most = std::max(most, server.getWorkInLastPoll());
    first.readAvailable();
    second.readAvailable();
  }
  EXPECT_EQ(first.received(), std::string(whole, 'a'));
  EXPECT_EQ(second.received(), std::string(whole, 'b'));
  EXPECT_LE(most, CActor::kWorkPerFlush);
  // No poll exceeds kWorkPerFlush, so moving 2 × 3145728 = 6291456 bytes needs at least 6291456 /
  // kWorkPerFlush polls.
  EXPECT_GE(static_cast<size_t>(polls), 2 * whole / CActor::kWorkPerFlush);
}

}  // namespace
