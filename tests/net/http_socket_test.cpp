// The HTTP client against a loopback server: request bytes, redirects,
// TLS verification, downloads into files and multipart bodies.
#include "net/http_socket.h"

#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <filesystem>
#include <fstream>

#include "foundation/binary_stream.h"
#include "foundation/url.h"
#include "net_test_support.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

namespace {

// The outcome of one request. site, code and status are read after polling stops, whatever the
// outcome.
struct Result {
  bool failed = false;
  bool complete = false;
  int site = 0;
  int code = 0;
  int status = 0;
  std::string body;
  uint64_t length = 0;
};

// Polls a request to its end the way the engine does: flush while bytes
// are queued, then read.
Result finish(CHttpSocket& s) {
  Result r;
  // pollUntil gives up after its default 10 s, so a request that hangs returns with neither
  // `failed` nor `complete` set instead of blocking the test.
  pollUntil([&] {
    if (s.getQueuedBytes() != 0) {
      s.waitBriefly(1);
      // Nothing is read while request bytes are still queued. A true result from flush is an
      // error, and assigning `r.failed` inside the return both records it and stops the polling.
      if (s.flush()) return (r.failed = true);
      return false;
    }
    char* body = nullptr;
    uint64_t length = 0;
    bool complete = false;
    s.waitBriefly(1);
    // A true result is an error; an incomplete answer returns false and lets pollUntil call again.
    if (s.receiveResponse(body, length, complete)) return (r.failed = true);
    if (!complete) return false;
    r.complete = true;
    r.length = length;
    // body may be null, for instance for an empty answer, so it is copied only when present; the
    // test then releases the buffer with delete[].
    if (body) r.body.assign(body, length);
    delete[] body;
    return true;
  });
  r.site = s.getErrorSite();
  r.code = s.getErrorCode();
  r.status = s.getStatusCode();
  return r;
}

Result fetch(const std::string& url, const std::map<std::string, std::string>& headers = {},
             const std::string& download = "") {
  CUrl u(url);
  // forUrl builds the socket from the parsed URL, which is how the redirect and HTTPS tests reach
  // other hosts and schemes. If get fails at once, only the error site is reported and no polling
  // happens.
  auto s = CHttpSocket::forUrl(u);
  s->setHeaders(headers);
  s->setDownloadFile(download);
  Result r;
  if (s->get(u.getRequestUri())) {
    r.failed = true;
    r.site = s->getErrorSite();
    return r;
  }
  return finish(*s);
}

std::string reply(const std::string& body, const std::string& status = "200 OK", const std::string& extra = "") {
  // For example, reply("A") gives "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nA". `extra` must
  // end with its own CR LF.
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

size_t fileCount(const std::string& dir) {
  size_t n = 0;
  // Every entry counts, files and directories alike; `(void)e` only marks the loop variable as
  // used.
  for (auto& e : std::filesystem::directory_iterator(dir)) (void)e, ++n;
  return n;
}

}  // namespace

TEST(HttpSocket, WritesGetAndPostRequestsWithHeadersInNameOrder) {
  auto server = LoopbackServer::replying({reply("A"), reply("B")});
  CHttpSocket s("127.0.0.1", server->port());
  // The headers are given as X-Zed then Accept, but the expected request lists Accept first, after
  // the fixed Host, User-Agent, Connection and Cache-Control lines.
  s.setHeaders({{"X-Zed", "z"}, {"Accept", "text/plain"}});
  // The target has no leading slash, yet the expected request line reads "GET /path?q=1".
  ASSERT_FALSE(s.get("path?q=1"));
  EXPECT_EQ(finish(s).body, "A");
  CHttpSocket post("127.0.0.1", server->port());
  // The 7-byte form body brings a Content-Length: 7 line and is sent right after the blank line.
  ASSERT_FALSE(post.request("/form", "a=1&b=2", 7));
  EXPECT_EQ(finish(post).body, "B");
  auto requests = server->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0],
            "GET /path?q=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: CHttpSocket/1.0 (Windows) Orvenda Framework\r\n"
            "Connection: Keep-Alive\r\nCache-Control: no-cache\r\nAccept: text/plain\r\nX-Zed: z\r\n\r\n");
  EXPECT_EQ(requests[1],
            "POST /form HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: CHttpSocket/1.0 (Windows) Orvenda Framework\r\n"
            "Connection: Keep-Alive\r\nCache-Control: no-cache\r\nContent-Length: 7\r\n\r\na=1&b=2");
}

TEST(HttpSocket, RefusesLineBreaksAndZeroBytesInTheTargetOrHeadersBeforeSendingAnything) {
  const std::pair<std::string, std::map<std::string, std::string>> cases[] = {
      {"/a\r\nX: 1", {}},
      {"/a\nb", {}},
      {std::string("/a\0b", 4), {}},
      {"/ok", {{"X-Name", "v\r\nInjected: 1"}}},
      {"/ok", {{"X-Bad\r\nName", "v"}}},
  };
  for (const auto& [target, headers] : cases) {
    // A port with no listener means any connect attempt would fail. The test expects get itself to
    // fail with site 605 and nothing queued, so the bad input is refused before any request bytes
    // are built.
    CHttpSocket s("127.0.0.1", closedLoopbackPort());
    s.setHeaders(headers);
    EXPECT_TRUE(s.get(target));
    EXPECT_EQ(s.getErrorSite(), 605);
    EXPECT_EQ(s.getQueuedBytes(), 0u);
  }
}

TEST(HttpSocket, RedirectsKeepHeadersOnlyForTheSameOriginAndResolveRelativeLocations) {
  LoopbackServer other([](LoopbackServer::Connection& c) {
    if (c.readRequest()) c.write(reply("other"));
  });
  // The three scripted replies are served in order. The relative "next?x=1" resolves against
  // /dir/page to /dir/next?x=1, and the 301 points to `other`, a different port and so a different
  // origin. The third reply is never fetched, as the count of two requests shows.
  auto server = LoopbackServer::replying({
      reply("", "302 Found", "Location: next?x=1\r\n"),
      reply("", "301 Moved", "Location: " + other.url("/far") + "\r\n"),
      reply("here"),
  });
  Result r = fetch(server->url("/dir/page"), {{"X-Token", "secret"}});
  ASSERT_TRUE(r.complete);
  EXPECT_EQ(r.body, "other");
  auto requests = server->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].substr(0, 22), "GET /dir/next?x=1 HTTP");
  // X-Token survives the same-origin hop but is absent from the request sent to the other server.
  EXPECT_NE(requests[1].find("X-Token: secret"), std::string::npos);
  auto far = other.requests();
  ASSERT_EQ(far.size(), 1u);
  EXPECT_EQ(far[0].substr(0, 13), "GET /far HTTP");
  EXPECT_EQ(far[0].find("X-Token"), std::string::npos);
}

TEST(HttpSocket, APostIsNotRedirectedAndARedirectLoopEnds) {
  auto server = LoopbackServer::replying({reply("moved", "302 Found", "Location: /loop\r\n")});
  CHttpSocket post("127.0.0.1", server->port());
  (void)post.request("/p", "", 0);
  Result r = finish(post);
  ASSERT_TRUE(r.complete);
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.body, "moved");

  r = fetch(server->url("/loop"));
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.site, 600);
  // Every reply here is the same 302 back to /loop. The count is one connection for the POST, one
  // for the first GET and kMaxRedirects follow-ups, after which the fetch fails with site 600.
  EXPECT_EQ(server->connections(), 1 + 1 + CHttpSocket::kMaxRedirects);
}

class HttpsTest : public ::testing::Test {
 protected:
  // One CA serves the whole suite. Its certificate is written to a temporary file and registered
  // with addTlsTrustFile, so leaves from `ca` are trusted and leaves from any other CA are not.
  static void SetUpTestSuite() {
    ca = new TestCertificates;
    dir = new TempDir;
    dir->write("ca.pem", ca->caPem());
    ASSERT_FALSE(addTlsTrustFile((*dir) / "ca.pem"));
  }
  static void TearDownTestSuite() {
    delete ca;
    delete dir;
  }
  // Server options that present the given leaf's certificate and key.
  static LoopbackServer::Options tls(const TestKeyPair& pair) {
    LoopbackServer::Options o;
    o.certificatePem = pair.certificatePem;
    o.keyPem = pair.keyPem;
    return o;
  }
  static TestCertificates* ca;
  static TempDir* dir;
};
TestCertificates* HttpsTest::ca = nullptr;
TempDir* HttpsTest::dir = nullptr;

TEST_F(HttpsTest, VerifiesThePeerAndSendsNothingToARefusedOne) {
  // A second CA that is never added to the trust file.
  TestCertificates stranger("Stranger CA");
  struct Case {
    const char* name;
    TestKeyPair pair;
    long verify;  // -1: success
  };
  // The target is an IP address, so a DNS-only name fails as an IP address mismatch. The expired
  // case passes two negative offsets to leaf and expects CERT_HAS_EXPIRED.
  const Case cases[] = {
      {"good for 127.0.0.1", ca->leaf("IP:127.0.0.1"), -1},
      {"wrong name", ca->leaf("DNS:other.test"), X509_V_ERR_IP_ADDRESS_MISMATCH},
      {"unknown CA", stranger.leaf("IP:127.0.0.1"), X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
      {"expired", ca->leaf("IP:127.0.0.1", -7200, -3600), X509_V_ERR_CERT_HAS_EXPIRED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = LoopbackServer::replying({reply("secure")}, tls(c.pair));
    Result r = fetch(server->url("/s"));
    if (c.verify < 0) {
      ASSERT_TRUE(r.complete);
      EXPECT_EQ(r.body, "secure");
    } else {
      EXPECT_TRUE(r.failed);
      EXPECT_EQ(r.site, 610);
      EXPECT_EQ(r.code, c.verify);
    }
    // The server is stopped before its counters are read. Refused peers must show one failed
    // handshake and zero requests, meaning nothing was sent before verification failed.
    server->stop();
    EXPECT_EQ(server->requests().size(), c.verify < 0 ? 1u : 0u);
    EXPECT_EQ(server->failedHandshakes(), c.verify < 0 ? 0 : 1);
  }
}

TEST_F(HttpsTest, NamesAreCheckedWithSniAndHttpsNeverFallsBackToHttp) {
  auto server = LoopbackServer::replying({reply("named"), reply("", "302 Found", "Location: http://127.0.0.1/plain\r\n")},
                                         tls(ca->leaf("DNS:secure.test")));
  // The fake resolver sends secure.test to the loopback server, so the leaf's DNS name matches
  // only if the client checks the host name it was given rather than the address it reached.
  FakeResolver resolver({{"secure.test", {{"127.0.0.1", server->port()}}}});
  Result r = fetch("https://secure.test/x");
  ASSERT_TRUE(r.complete);
  EXPECT_EQ(r.body, "named");
  r = fetch("https://secure.test/x");
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.site, 601);
}

TEST_F(HttpsTest, ABodyToTheCloseNeedsTheCloseNotify) {
  for (bool notify : {true, false}) {
    SCOPED_TRACE(notify);
    LoopbackServer server(
        [notify](LoopbackServer::Connection& c) {
          if (!c.readRequest()) return;
          c.write("HTTP/1.1 200 OK\r\n\r\nuntil the end");
          // With no Content-Length the body runs to the close; a TLS close without close_notify is
          // then reported as truncation, with the same site 164 the scripted parser gives for an
          // unclean close.
          if (!notify) c.abortWithoutNotify();
        },
        tls(ca->leaf("IP:127.0.0.1")));
    Result r = fetch(server.url("/"));
    if (notify) {
      ASSERT_TRUE(r.complete);
      EXPECT_EQ(r.body, "until the end");
    } else {
      EXPECT_TRUE(r.failed);
      EXPECT_EQ(r.site, 164);
    }
  }
}

TEST(HttpSocket, DownloadsReplaceTheTargetOnlyWhenComplete) {
  TempDir dir;
  std::string target = dir / "save.dat";
  // The target starts with "old contents", so each failed case can show that it left the file
  // untouched.
  dir.write("save.dat", "old contents");
  struct Case {
    const char* name;
    std::string answer;
    bool complete;
    std::string contents;
  };
  const Case cases[] = {
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial", false, "old contents"},
      {"bad chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nzz\r\n", false, "old contents"},
      {"complete", reply("new contents"), true, "new contents"},
      {"empty", reply(""), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = LoopbackServer::replying({c.answer});
    Result r = fetch(server->url("/f"), {}, target);
    EXPECT_EQ(r.complete, c.complete);
    EXPECT_EQ(readFileBytes(target), c.contents);
    // Exactly one directory entry after every case means no partial or temporary file remains
    // beside the target.
    EXPECT_EQ(fileCount(dir.path()), 1u);  // no temporary left behind
  }
}

TEST(HttpSocket, MultipartBodiesUseTheClockAsBoundaryUnlessAPartHoldsIt) {
  std::vector<std::shared_ptr<CMimeMultiPart>> parts = {
      std::make_shared<CMimeMultiPart>("Content-Disposition: form-data; name=\"k\"", "v")};
  CBinaryStream stream;
  // With clock value 77 and no part containing it, the boundary is just "77".
  EXPECT_EQ(buildMultipartBody(stream, parts, 77), "77");
  auto memory = stream.getMemory();
  std::string body(reinterpret_cast<const char*>(memory->getData()), static_cast<size_t>(memory->getSize()));
  EXPECT_EQ(body, "--77\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\nv\r\n--77--\r\n");

  const char data[] = "x\r\n--77\r\ny";
  parts.push_back(std::make_shared<CMimeMultiPart>("Content-Disposition: form-data; name=\"f\"; filename=\"f\"",
                                                   std::make_shared<CMemory>(data, 10)));
  CBinaryStream second;
  std::string boundary = buildMultipartBody(second, parts, 77);
  // Because a part holds the clock-only boundary, the boundary returned must start with "77-" and
  // be longer than three characters, and the body must open with that new boundary line.
  EXPECT_EQ(boundary.rfind("77-", 0), 0u);
  EXPECT_GT(boundary.size(), 3u);
  auto m = second.getMemory();
  std::string text(reinterpret_cast<const char*>(m->getData()), static_cast<size_t>(m->getSize()));
  EXPECT_EQ(text.rfind("--" + boundary + "\r\n", 0), 0u);
  EXPECT_NE(text.find(std::string(data, 10)), std::string::npos);
}

TEST_F(HttpsTest, AServerThatNeverAnswersTheHandshakeEndsAtTheIdleLimit) {
  // A plain server that reads the client's hello and says nothing.
  LoopbackServer mute([](LoopbackServer::Connection& c) {
    // The server reads the client hello and then stays silent for 1500 ms without answering.
    c.readSome(1500);
    pollUntil([] { return false; }, 1500);
  });
  CHttpSocket s("127.0.0.1", mute.port(), true);
  // Both limits passed here are below the server's 1500 ms silence, so the client is expected to
  // fail with ETIMEDOUT at site 456 before the server gives up.
  s.setTimeLimits(1000, 200);
  ASSERT_FALSE(s.get("/"));
  Result r = finish(s);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.site, 456);
  EXPECT_EQ(r.code, ETIMEDOUT);
}
