#include "net/http_actor.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

constexpr uint16_t kPort = 18080;

// Answers every request with what it saw; the other end of a socket pair
// stands for the peer.
class PageActor : public CHttpActor {
 public:
  explicit PageActor(SocketHandle s) : CHttpActor(s, "127.0.0.1") {
    setLocalPort(kPort);
    setClock([] { return int64_t{1000000000}; });
  }
  void onGet(const std::string& target) override {
    seen.push_back("GET " + target);
    std::string text = "get " + target;
    reply("200", text.data(), text.size(), keepAlive);
  }
  void onPost(const std::string& target, const char* body, size_t length) override {
    seen.push_back("POST " + target + " " + std::string(body, length));
    EXPECT_EQ(body[length], 0) << "the body is followed by a zero byte";
    reply("200", "", 0, keepAlive);
  }
  std::vector<std::string> seen;
  // Answers say "Connection: close" when false.
  bool keepAlive = true;
};

class HttpActorTest : public testing::Test {
 protected:
  void SetUp() override {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
    actor = std::make_unique<PageActor>(pair[0]);
    peer = pair[1];
  }
  void TearDown() override { ::close(peer); }

  // Feeds the bytes in blocks of `step` (0: all at once), sending the
  // answers as the server would between blocks, and returns what the actor
  // sent.
  std::string feed(const std::string& bytes, size_t step = 0) {
    for (size_t at = 0; at < bytes.size();) {
      size_t n = step == 0 ? bytes.size() : std::min(step, bytes.size() - at);
      actor->onReceive(bytes.data() + at, n);
      at += n;
      sendAll();
    }
    std::string out;
    char buffer[65536];
    ssize_t n;
    while ((n = ::recv(peer, buffer, sizeof buffer, 0)) > 0) out.append(buffer, static_cast<size_t>(n));
    return out;
  }
  void sendAll() {
    for (int i = 0; i < 1000 && actor->hasPendingOutput(); ++i) EXPECT_FALSE(actor->flush());
  }
  static std::string statusOf(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

  std::unique_ptr<PageActor> actor;
  int peer = -1;
};

TEST_F(HttpActorTest, RequestsSplitAnywhereAreAnsweredInOrder) {
  const std::string two =
      "get /var/a HTTP/1.1\r\nHost: 127.0.0.1:18080\r\nX-Long: one\r\n\r\n"
      "POST /lua/f HTTP/1.1\r\nHost: localhost\r\nContent-Length: 5\r\n\r\nx=1\n\n"
      "GET /var/b HTTP/1.1\r\nHost: [::1]:18080\r\n\r\n";
  for (size_t step : {0, 1, 2, 7}) {
    actor->seen.clear();
    feed(two, step);
    EXPECT_EQ(actor->seen, (std::vector<std::string>{"GET /var/a", "POST /lua/f x=1\n\n", "GET /var/b"}))
        << "blocks of " << step;
  }
  EXPECT_EQ(actor->getHeaders().at("host"), "[::1]:18080");
}

// A peer that sends many requests and reads nothing holds one answer: the
// next request is taken up only once the answer before it is out, and the
// actor asks not to be read meanwhile.
TEST_F(HttpActorTest, PipelinedRequestsWaitForTheAnswerBeforeThem) {
  std::string three;
  for (const char* page : {"/a", "/b", "/c"}) three += std::string("GET ") + page + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  actor->onReceive(three.data(), three.size());
  EXPECT_EQ(actor->seen, (std::vector<std::string>{"GET /a"}));
  EXPECT_FALSE(actor->wantsInput());
  EXPECT_GT(actor->getPendingInputSize(), 0u);
  EXPECT_GT(actor->getQueuedBytes(), 0u) << "the first answer waits to be sent";
  sendAll();
  EXPECT_EQ(actor->seen, (std::vector<std::string>{"GET /a", "GET /b", "GET /c"}));
  EXPECT_TRUE(actor->wantsInput());
  EXPECT_EQ(actor->getPendingInputSize(), 0u);
}

// Answers a peer does not take are held up to the cap; one more closes the
// connection and ends the actor.
TEST_F(HttpActorTest, AnswersOverTheQueueCapCloseTheConnection) {
  actor->setMaxQueuedBytes(300);
  const std::string shortTarget = "GET /short HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  actor->onReceive(shortTarget.data(), shortTarget.size());
  EXPECT_FALSE(actor->isFinished());
  EXPECT_LE(actor->getQueuedBytes(), 300u);
  sendAll();
  const std::string longTarget = "GET /" + std::string(400, 'x') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  actor->onReceive(longTarget.data(), longTarget.size());
  EXPECT_TRUE(actor->isFinished());
  EXPECT_EQ(actor->getQueuedBytes(), 0u);
  EXPECT_FALSE(actor->hasPendingOutput());
}

// An answer that says "Connection: close" is the last on its connection:
// the requests behind it are never served, and the actor ends once the
// answer is out.
TEST_F(HttpActorTest, AnAnswerThatSaysCloseEndsTheConnection) {
  actor->keepAlive = false;
  const std::string two = "GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET /b HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  actor->onReceive(two.data(), two.size());
  EXPECT_FALSE(actor->wantsInput());
  EXPECT_FALSE(actor->isFinished()) << "the answer is still to be sent";
  sendAll();
  EXPECT_EQ(actor->seen, (std::vector<std::string>{"GET /a"}));
  EXPECT_TRUE(actor->isFinished());
  EXPECT_EQ(actor->getPendingInputSize(), 0u);
}

// A target may name this machine in absolute form: the pages see its path.
TEST_F(HttpActorTest, AbsoluteTargetsNamingThisMachineReachTheirPath) {
  struct Case {
    const char* requestLine;
    const char* seen;
  } cases[] = {
      {"GET http://127.0.0.1:18080/var/a HTTP/1.1", "GET /var/a"},
      {"GET HTTP://LOCALHOST HTTP/1.1", "GET /"},
      {"GET http://[::1]?x HTTP/1.1", "GET /?x"},
      {"GET /var/b HTTP/1.0", "GET /var/b"},
  };
  for (const Case& c : cases) {
    actor->seen.clear();
    const std::string answer = feed(std::string(c.requestLine) + "\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(statusOf(answer), "HTTP/1.1 200") << c.requestLine;
    EXPECT_EQ(actor->seen, std::vector<std::string>{c.seen}) << c.requestLine;
  }
}

TEST_F(HttpActorTest, ContentLengthZeroCallsThePostPageAtOnce) {
  feed("POST /lua/f HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(actor->seen, (std::vector<std::string>{"POST /lua/f "}));
}

TEST_F(HttpActorTest, TheAnswerHeadCarriesDateLengthAndPlainTextWithNosniff) {
  actor->setClock([] { return int64_t{1614589503}; });  // 2021-03-01 09:05:03 UTC, a Monday
  actor->keepAlive = false;
  std::string answer = feed("GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(answer,
            "HTTP/1.1 200\r\nDate: Mon, 01 Mar 2021 09:05:03 GMT\r\nConnection: close\r\n"
            "Content-Type: text/plain; charset=UTF-8\r\nContent-Length: 6\r\n"
            "X-Content-Type-Options: nosniff\r\n\r\nget /x");
}

TEST_F(HttpActorTest, DatesFollowTheCalendar) {
  struct Case {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
      {4102444799, "Thu, 31 Dec 2099 23:59:59 GMT"},
  };
  for (const Case& c : cases) EXPECT_EQ(CHttpActor::formatDate(c.seconds), c.text);
}

// Requests a page of the server may not act on: each is refused with its
// status before anything runs or its body is read, and the connection ends
// after the answer.
TEST_F(HttpActorTest, RefusedRequestsRunNothingAndCloseAfterTheAnswer) {
  const std::string post = "POST /lua/f HTTP/1.1\r\n";
  struct Case {
    std::string request;
    std::string status;
  } cases[] = {
      {post + "Host: evil.example\r\nContent-Length: 1\r\n\r\nx", "403 Forbidden"},
      {post + "Host: 127.0.0.1.evil.example:18080\r\nContent-Length: 1\r\n\r\nx", "403 Forbidden"},
      {post + "Content-Length: 1\r\n\r\nx", "403 Forbidden"},
      {post + "Host: 127.0.0.1:18080\r\nOrigin: http://evil.example\r\nContent-Length: 1\r\n\r\nx", "403 Forbidden"},
      {post + "Host: 127.0.0.1:18080\r\nOrigin: null\r\nContent-Length: 1\r\n\r\nx", "403 Forbidden"},
      {post + "Host: 127.0.0.1:18080\r\nOrigin: http://127.0.0.1:9999\r\nContent-Length: 1\r\n\r\nx", "403 Forbidden"},
      {post + "Host: 127.0.0.1:18080\r\nSec-Fetch-Site: cross-site\r\nContent-Length: 1\r\n\r\nx", "403 Forbidden"},
      {post + "Host: 127.0.0.1:18080\r\nSec-Fetch-Site: same-site\r\nContent-Length: 1\r\n\r\nx", "403 Forbidden"},
      {"GET /var/a HTTP/1.1\r\nHost: rebound.example:18080\r\n\r\n", "403 Forbidden"},
      {post + "Host: 127.0.0.1\r\nContent-Length: 16777217\r\n\r\n", "413 Content Too Large"},
      {post + "Host: 127.0.0.1\r\nContent-Length: 99999999999999999999\r\n\r\n", "413 Content Too Large"},
      {post + "Host: 127.0.0.1\r\nContent-Length: 12abc\r\n\r\nx", "400 Bad Request"},
      {post + "Host: 127.0.0.1\r\nContent-Length: -1\r\n\r\nx", "400 Bad Request"},
      {post + "Host: 127.0.0.1\r\n\r\n", "411 Length Required"},
      {"GET /" + std::string(CHttpActor::kMaxRequestLine, 'a') + " HTTP/1.1\r\n\r\n", "414 URI Too Long"},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX: " + std::string(CHttpActor::kMaxHeaderBlock, 'a') + "\r\n\r\n",
       "431 Request Header Fields Too Large"},
      {"DELETE / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "501 Not Implemented"},
      {"GET / HTTP/1.1\rHost: 127.0.0.1\r\n\r\n", "400 Bad Request"},
      {"GET / HTTP/1.1\nHost: 127.0.0.1\r\n\r\n", "400 Bad Request"},
      {"GET /\r\n\r\n", "400 Bad Request"},
      {std::string("GET /a\0b HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 37), "400 Bad Request"},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nNoColon\r\n\r\n", "400 Bad Request"},
      // Read two ways by two parsers: refused whichever value would win.
      {"GET / HTTP/1.1\r\nHost: evil.example\r\nHost: 127.0.0.1\r\n\r\n", "400 Bad Request"},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nhost: 127.0.0.1\r\n\r\n", "400 Bad Request"},
      {post + "Host: 127.0.0.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nxy", "400 Bad Request"},
      {post + "Host: 127.0.0.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nx", "400 Bad Request"},
      {post + "Host: 127.0.0.1\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n",
       "400 Bad Request"},
      {post + "Host: 127.0.0.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 1\r\n\r\nx", "400 Bad Request"},
      {post + "Host: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n", "501 Not Implemented"},
      {post + "Host: 127.0.0.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", "400 Bad Request"},
      // A header one reader ignores and another takes: a space before the
      // colon, or any name that is not a token.
      {post + "Host: 127.0.0.1\r\nTransfer-Encoding : chunked\r\nContent-Length: 1\r\n\r\nx", "400 Bad Request"},
      {post + "Host: 127.0.0.1\r\nContent-Length\t: 1\r\n\r\nx", "400 Bad Request"},
      {"GET / HTTP/1.1\r\nHost : evil.example\r\nHost: 127.0.0.1\r\n\r\n", "400 Bad Request"},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX(y): 1\r\n\r\n", "400 Bad Request"},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\xC3\xA9t\xC3\xA9: 1\r\n\r\n", "400 Bad Request"},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n: 1\r\n\r\n", "400 Bad Request"},
      // A GET with a body: its bytes are the next request to one reader.
      {"GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 38\r\n\r\n"
       "GET /b HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
       "400 Bad Request"},
      // Folded lines: joined by one reader, a header of their own to another.
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: one\r\n \t two\r\n\r\n", "400 Bad Request"},
      {"GET / HTTP/1.1\r\n Host: 127.0.0.1\r\n\r\n", "400 Bad Request"},
      {post + "Host: 127.0.0.1\r\nContent-Length: 1\r\nX: a\r\n\tContent-Length: 2\r\n\r\nxy", "400 Bad Request"},
      // Targets naming another host, another scheme or nothing.
      {"GET http://evil.example/var/a HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "400 Bad Request"},
      {"GET http://127.0.0.1@evil.example/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "400 Bad Request"},
      {"GET http://127.0.0.1.evil.example/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "400 Bad Request"},
      {"GET https://127.0.0.1/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "400 Bad Request"},
      {"GET 127.0.0.1:18080 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "400 Bad Request"},
      {"GET * HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "400 Bad Request"},
      {"GET  HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "400 Bad Request"},
      {"GET /a\tb HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "400 Bad Request"},
      // Origin given twice: one reader takes the first, another the last.
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://evil.example\r\nOrigin: http://127.0.0.1:18080\r\n\r\n",
       "400 Bad Request"},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://127.0.0.1:18080\r\nOrigin: http://evil.example\r\n\r\n",
       "400 Bad Request"},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-Fetch-Site: none\r\nSec-Fetch-Site: cross-site\r\n\r\n",
       "400 Bad Request"},
      // Versions that are not "HTTP/" digit "." digit.
      {"GET / http/1.1\r\nHost: 127.0.0.1\r\n\r\n", "400 Bad Request"},
      {"GET / HTTP/1.1x\r\nHost: 127.0.0.1\r\n\r\n", "400 Bad Request"},
      {"GET / HTTP/1\r\nHost: 127.0.0.1\r\n\r\n", "400 Bad Request"},
      {"GET / HTTP/1.1 \r\nHost: 127.0.0.1\r\n\r\n", "400 Bad Request"},
      {"GET /  HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "400 Bad Request"},
      {"GET / HTTP/2.0\r\nHost: 127.0.0.1\r\n\r\n", "505 HTTP Version Not Supported"},
  };
  for (const Case& c : cases) {
    SetUp();
    // A good request after the refused one on the same connection is
    // never served.
    std::string answer = feed(c.request + "GET /after HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 3);
    EXPECT_EQ(statusOf(answer), "HTTP/1.1 " + c.status) << c.request.substr(0, 120);
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos);
    EXPECT_TRUE(actor->seen.empty()) << c.request.substr(0, 120);
    EXPECT_TRUE(actor->isFinished()) << "the connection ends after the refusal";
    TearDown();
  }
  SetUp();
}

TEST_F(HttpActorTest, LoopbackHostsAndTheServersOwnOriginPass) {
  const char* const allowed[] = {
      "Host: 127.0.0.1\r\n",
      "Host: localhost:18080\r\n",
      "Host: LOCALHOST\r\n",
      "Host: [::1]:18080\r\n",
      "Host: 127.0.0.1:18080\r\nOrigin: http://127.0.0.1:18080\r\n",
      "Host: localhost:18080\r\nOrigin: http://localhost:18080\r\nSec-Fetch-Site: same-origin\r\n",
      "Host: [::1]:18080\r\nOrigin: http://[::1]:18080\r\n",
      "Host: 127.0.0.1\r\nSec-Fetch-Site: none\r\n",
  };
  for (const char* headers : allowed) {
    actor->seen.clear();
    std::string answer = feed(std::string("POST /lua/f HTTP/1.1\r\n") + headers + "Content-Length: 2\r\n\r\nok");
    EXPECT_EQ(statusOf(answer), "HTTP/1.1 200") << headers;
    EXPECT_EQ(actor->seen, (std::vector<std::string>{"POST /lua/f ok"})) << headers;
  }
  EXPECT_FALSE(actor->isFinished());
}

}  // namespace
