// The answer parser fed from scripted blocks: split points, body forms,
// limits and malformed headers.
#include <gtest/gtest.h>

#include "support/scripted_http_socket.h"

namespace {

// A complete 200 answer whose five-byte body follows an X-Long header folded onto a tab-started
// continuation line, so the split points below also fall inside the fold and inside its CR LF
// pairs.
const std::string kSimple =
    "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Long: a\r\n\tb\r\n\r\nhello";

// A fresh ScriptedHttpSocket per call keeps cases from sharing state; `clean` sets cleanClose,
// which decides whether the end of the script ends a body read to the close or counts as a cut.
ScriptedHttpSocket::Outcome parse(std::deque<std::string> blocks, bool clean = true) {
  ScriptedHttpSocket s;
  s.blocks = std::move(blocks);
  s.cleanClose = clean;
  return s.run();
}

}  // namespace

TEST(HttpResponse, EverySplitPointOfTheHeaderBlockAndBodyParsesAlike) {
  // i starts at 1 and stops before size() so both pieces are nonempty; the empty block between
  // them checks that a read yielding no bytes neither ends nor breaks parsing. For example, i = 17
  // splits right after "HTTP/1.1 200 OK\r\n".
  for (size_t i = 1; i < kSimple.size(); ++i) {
    SCOPED_TRACE(i);
    auto o = parse({kSimple.substr(0, i), "", kSimple.substr(i)});
    ASSERT_TRUE(o.complete);
    EXPECT_EQ(o.status, 200);
    EXPECT_EQ(o.body, "hello");
  }
  std::deque<std::string> bytes;
  // One block per byte is the finest split: every CR arrives apart from its LF, and the body
  // arrives one byte at a time.
  for (char c : kSimple) bytes.emplace_back(1, c);
  auto o = parse(bytes);
  ASSERT_TRUE(o.complete);
  EXPECT_EQ(o.body, "hello");
}

TEST(HttpResponse, BodyFormsAndFailures) {
  struct Case {
    const char* name;
    std::deque<std::string> blocks;
    bool clean;
    bool complete;
    // `site` is checked only for cases that fail, and `body` and `status` only for cases that
    // complete.
    int site;  // when failed
    std::string body;
    int status;
  };
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  // Worked limits: 15 bytes follow the header block but Content-Length 10 takes only "0123456789";
  // 67108865 and hex 4000001 are both 64 MiB plus one; hex 100000000 is 2^32; 70000 header bytes
  // exceed 64 KiB. The 304 case carries Content-Length 12 and still expects an empty body.
  const Case cases[] = {
      {"announced length shorter than the block", {ok + "Content-Length: 10\r\n\r\n0123456789abcde"}, true, true, 0, "0123456789", 200},
      {"chunk-size line alone in its block", {ok + "Transfer-Encoding: chunked\r\n\r\n", "5\r\n", "hello\r\n", "0\r\n\r\n"}, true, true, 0, "hello", 200},
      {"chunks with an extension and a trailer", {ok + "Transfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n2\r\nde\r\n0\r\nT: 1\r\n\r\n"}, true, true, 0, "abcde", 200},
      {"Chunked with a capital", {ok + "Transfer-Encoding: Chunked\r\n\r\n0\r\n\r\n"}, true, false, 322, "", 0},
      {"empty by length", {ok + "Content-Length: 0\r\n\r\n"}, true, true, 0, "", 200},
      {"empty by a lone last chunk", {ok + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n"}, true, true, 0, "", 200},
      {"204 is empty", {"HTTP/1.1 204 No Content\r\n\r\n"}, true, true, 0, "", 204},
      {"304 is empty", {"HTTP/1.1 304 Not Modified\r\nContent-Length: 12\r\n\r\n"}, true, true, 0, "", 304},
      {"interim answers are skipped", {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok"}, true, true, 0, "ok", 201},
      {"body to the close", {ok + "\r\nabc", "def"}, true, true, 0, "abcdef", 200},
      {"body to a close without close_notify", {ok + "\r\nabc"}, false, false, 164, "", 0},
      {"announced body cut short", {ok + "Content-Length: 10\r\n\r\n0123"}, true, false, 164, "", 0},
      {"chunked body cut short", {ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel"}, true, false, 164, "", 0},
      {"header block cut short", {ok + "Content-"}, true, false, 164, "", 0},
      {"nothing at all", {}, true, false, 164, "", 0},
      {"a body with a zero byte", {ok + "Content-Length: 3\r\n\r\na" + std::string(1, '\0') + "b"}, true, true, 0, std::string("a\0b", 3), 200},
      {"repeated equal lengths", {ok + "Content-Length: 2\r\nContent-Length: 2\r\n\r\nok"}, true, true, 0, "ok", 200},
      {"conflicting lengths", {ok + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nok"}, true, false, 604, "", 0},
      {"length not a number", {ok + "Content-Length: 2x\r\n\r\nok"}, true, false, 604, "", 0},
      {"negative length", {ok + "Content-Length: -1\r\n\r\n"}, true, false, 604, "", 0},
      {"length over the memory limit", {ok + "Content-Length: 67108865\r\n\r\n"}, true, false, 603, "", 0},
      {"chunk over the memory limit", {ok + "Transfer-Encoding: chunked\r\n\r\n4000001\r\n"}, true, false, 603, "", 0},
      {"chunk size not hexadecimal", {ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n"}, true, false, 604, "", 0},
      {"chunk size over 32 bits", {ok + "Transfer-Encoding: chunked\r\n\r\n100000000\r\n"}, true, false, 604, "", 0},
      {"chunk-size line over 1 KiB", {ok + "Transfer-Encoding: chunked\r\n\r\n1" + std::string(1100, ' ')}, true, false, 604, "", 0},
      {"header block over 64 KiB", {ok + "X: " + std::string(70000, 'a')}, true, false, 602, "", 0},
      {"no status line", {"garbage\r\n\r\n"}, true, false, 234, "", 0},
      {"a header with an empty name", {ok + ": x\r\n\r\n"}, true, false, 254, "", 0},
      {"a CR without LF", {ok + "X: 1\rY: 2\r\n\r\n"}, true, false, 268, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = parse(c.blocks, c.clean);
    EXPECT_EQ(o.complete, c.complete);
    // Completed cases compare body and status, and failed ones compare the failure flag and site,
    // because the other fields mean nothing for that outcome.
    if (c.complete) {
      EXPECT_EQ(o.body, c.body);
      EXPECT_EQ(o.status, c.status);
    } else {
      EXPECT_TRUE(o.failed);
      EXPECT_EQ(o.site, c.site);
    }
  }
}

TEST(HttpResponse, HeadersJoinContinueAndLowerTheirNames) {
  ScriptedHttpSocket s;
  // The continuation " 2" is joined to "1" with no separator, which gives "12". Set-Thing and
  // set-thing merge under the lowercase name, with their values joined by ", " in arrival order.
  s.blocks = {"HTTP/1.1 200 OK\r\nX-Value: 1\r\n 2\r\nSet-Thing: a\r\nset-thing: b\r\nContent-Length: 0\r\n\r\n"};
  auto o = s.run();
  ASSERT_TRUE(o.complete);
  const auto& h = s.getResponseHeaders();
  EXPECT_EQ(h.at("x-value"), "12");
  EXPECT_EQ(h.at("set-thing"), "a, b");
}

TEST(HttpResponse, TwoAnswersInOneBlockComeOneAfterTheOther) {
  ScriptedHttpSocket s;
  // Both answers arrive in one block, so the first run must stop after the single byte that
  // Content-Length announces and keep the rest for the next run.
  s.blocks = {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nAHTTP/1.1 404 Not Found\r\nContent-Length: 1\r\n\r\nB"};
  auto first = s.run();
  ASSERT_TRUE(first.complete);
  EXPECT_EQ(first.body, "A");
  // No new block is scripted: the second answer comes only from the bytes left over by the first
  // run.
  auto second = s.run();
  ASSERT_TRUE(second.complete);
  EXPECT_EQ(second.status, 404);
  EXPECT_EQ(second.body, "B");
}
