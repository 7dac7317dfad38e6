// An actor that speaks HTTP/1.1: it parses requests as their bytes arrive,
// in blocks split anywhere, and hands each complete one to onGet or onPost.
// Several requests may follow one another on a connection (pipelining);
// they are answered in order, one at a time: the bytes after a request wait
// until its answer has been sent, and the connection is not read meanwhile,
// so that a peer that sends and never reads holds one answer at most. An
// answer that says "Connection: close" is the last one: the connection
// ends once it is sent, and what came after its request is dropped.
//
// The server behind it runs code for whoever may reach it, so a request is
// refused (and its connection closed after the refusal) before anything of
// it is acted on or its body read, unless it comes from a page of this very
// server or from a tool on this machine:
//   - Host must name the loopback interface (localhost, 127.0.0.1, [::1],
//     any port), so that a name rebound to 127.0.0.1 gets nothing (403);
//   - an Origin, when sent, must be this server's own (403 otherwise, "null"
//     included), and Sec-Fetch-Site must not say cross-site or same-site.
// Requests are bounded too: a request line of 8 KiB (414), a header block of
// 64 KiB (431), a body of 16 MiB (413, never read), and anything malformed
// gets 400 (an unknown method 501, a POST without Content-Length 411, a
// version other than HTTP/1.x 505). A request that two parsers could read
// two ways is refused with 400 (RFC 9112): Host, Origin, Sec-Fetch-Site,
// Content-Length or Transfer-Encoding given twice, Content-Length together
// with Transfer-Encoding, a GET that announces a body, a header name that
// is not a token (spaces before its colon included), a folded header line,
// a version that is not "HTTP/" digit "." digit, an empty target, one that
// is neither a path nor an absolute "http://" target naming this machine
// (whose path is then what the pages see); a Transfer-Encoding alone is
// not supported (501).
// Every answer says text/plain with nosniff: pages show script values,
// which must never run as markup in this origin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "net/actor.h"

class CHttpActor : public CActor {
 public:
  static constexpr size_t kMaxRequestLine = 8 * 1024;
  static constexpr size_t kMaxHeaderBlock = 64 * 1024;
  static constexpr uint32_t kMaxBody = 16 * 1024 * 1024;
  // Seconds since 1970-01-01 00:00 UTC.
  using Clock = std::function<int64_t()>;

  // ENDED: a request was refused or answered with "Connection: close";
  // nothing more is read.
  enum PARSE_STATE { FRESH = 0, METHOD, TARGET, VERSION, HEADERS, BODY, ENDED };

  // The socket may be kInvalidSocket (a parser without a connection).
  CHttpActor(SocketHandle socket, std::string address);
  ~CHttpActor() override;

  // Feeds the block to parseRequest; the connection stays open.
  bool onReceive(const char* data, size_t length) override;
  // Reads while no answer waits to be sent and the connection has not
  // ended.
  bool wantsInput() override;
  // The answer is out: the bytes that came after its request are parsed.
  void onSent() override;
  // reply("200 OK", body, length, keep-alive).
  virtual void replyOk(const char* body, size_t length);
  // Formats the head (extra headers in name order after the fixed ones),
  // appends the body and queues both as one chunk.
  virtual void writeReply(const std::string& status, const char* body, size_t length, bool keepAlive,
                          const std::map<std::string, std::string>& extraHeaders);
  virtual void reply(const std::string& status, const char* body, size_t length, bool keepAlive);
  virtual void onGet(const std::string& target) = 0;
  // `body` is followed by a zero byte.
  virtual void onPost(const std::string& target, const char* body, size_t length) = 0;

  // Consumes received bytes up to the end of the next request while no
  // answer waits; the rest is kept for onSent. True once the connection has
  // ended (the request in hand was refused, or answered with
  // "Connection: close").
  [[nodiscard]] bool parseRequest(const char* data, size_t length);
  // Bytes received after a request whose answer is not sent yet.
  size_t getPendingInputSize() const { return pendingInput.size(); }

  // The Date header's clock (the system's by default).
  void setClock(Clock clock) { this->clock = std::move(clock); }
  // "text/plain; charset=UTF-8" unless changed.
  void setContentType(const std::string& type) { contentType = type; }
  // The port this connection came in on; taken from the socket, given here
  // for a parser without one.
  void setLocalPort(uint16_t port) { localPort = port; }

  const std::map<std::string, std::string>& getHeaders() const { return headers; }

  // "Sun, 06 Nov 1994 08:49:37 GMT" for the seconds since 1970.
  static std::string formatDate(int64_t seconds);

 protected:
  // The head writeReply puts before a body of `length` bytes.
  std::string formatHead(const std::string& status, size_t length, bool keepAlive,
                         const std::map<std::string, std::string>& extraHeaders) const;
  // The checks above; true lets the request through.
  virtual bool isRequestAllowed() const;
  // Answers with the status and a short text, then ends the connection.
  void refuse(const std::string& status, const std::string& text);
  // The answer just queued is the last: the connection ends once it is
  // sent, and the bytes after its request are dropped. Every answer that
  // says "Connection: close" calls it (writeReply does).
  void endAfterAnswer();

 private:
  // The request line is complete: checks the version and the target (an
  // absolute one becomes its path). True when refused.
  bool endOfRequestLine();
  // The headers are complete: check, then answer or start the body.
  bool endOfHeaders();
  void reset();
  // Parses from the kept bytes while no answer waits.
  void drainInput();
  // Parses until a request has been handed on; the count of bytes used.
  size_t parseSome(const char* data, size_t length);

  int parseState = FRESH;
  std::string methodName;
  bool isPost = false;
  std::string target;
  std::string version;
  bool crSeen = false;
  std::string line;
  std::vector<std::string> headerLines;
  std::map<std::string, std::string> headers;
  uint32_t contentLength = 0;
  uint32_t received = 0;
  std::string body;
  size_t requestLineBytes = 0;
  size_t headerBytes = 0;
  Clock clock;
  std::string contentType = "text/plain; charset=UTF-8";
  uint16_t localPort = 0;
  std::string pendingInput;
};
