// The engine's HTTP/1.1 client: one GET or POST at a time on a CClientSocket,
// the answer parsed step by step as its owner polls it, the body delivered
// into memory or into a file. "https" URLs go over TLS with the peer
// verified; nothing ever falls back to plain HTTP.
//
// The sites recorded here are CHttpSocket::Site (code 0); the socket's own
// sites (610 TLS among them, see CClientSocket) come through as they are.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/memory.h"
#include "net/client_socket.h"
#include "platform/native_file.h"

class CBinaryStream;
class CUrl;

class CHttpSocket : public CClientSocket {
 public:
  // Where an answer failed, as the error record's site.
  enum Site : int {
    kSitePeerClosed = 164,         // the peer closed before the answer was complete
    kSiteNoStatusLine = 234,
    kSiteEmptyHeaderName = 254,
    kSiteHeaderWithoutCrLf = 268,
    kSiteUnknownEncoding = 322,    // "transfer-encoding" other than "chunked"
    kSiteBodyPartStore = 352,      // storing part of a body of announced length
    kSiteBodyStore = 367,          // storing the rest of a body of announced length
    kSiteChunkPartStore = 425,     // storing part of a chunk
    kSiteChunkStore = 440,         // storing the rest of a chunk
    kSiteDownloadStore = 521,      // the download file could not be made or put in place
    kSiteTooManyRedirects = 600,   // more than kMaxRedirects, or a redirect to no HTTP URL
    kSiteRedirectToPlain = 601,    // a redirect from https to http
    kSiteHeaderTooLong = 602,      // a header block over kMaxHeaderBytes
    kSiteBodyTooLarge = 603,       // a body over its limit (kMaxMemoryBody, kMaxFileBody)
    // A bad or conflicting "content-length", or a chunk-size line that is
    // not hexadecimal, longer than kMaxChunkLine or over 32 bits.
    kSiteBadLength = 604,
    kSiteUnsafeHeader = 605,  // CR, LF or NUL in the target or a header (nothing is sent)
  };

  static constexpr size_t kMaxHeaderBytes = 64 * 1024;
  static constexpr uint64_t kMaxMemoryBody = 64ull * 1024 * 1024;
  static constexpr uint64_t kMaxFileBody = 2ull * 1024 * 1024 * 1024;
  static constexpr int kMaxRedirects = 10;
  static constexpr size_t kMaxChunkLine = 1024;

  // Port 0 becomes 80 (443 with TLS).
  CHttpSocket(const std::string& host, uint16_t port, bool tls = false);
  // Host, port and TLS from a URL: "https://" means TLS on port 443 unless
  // the URL names another.
  static std::unique_ptr<CHttpSocket> forUrl(const CUrl& url);
  ~CHttpSocket() override;

  // Queues a request for `target` (a "/" is put in front when missing); a
  // null body means GET. True on failure (the error record tells why).
  [[nodiscard]] bool request(const std::string& target, const char* body, uint32_t length);
  [[nodiscard]] bool get(const std::string& target) { return request(target, nullptr, 0); }

  // One step of reading and parsing. While the answer is incomplete it
  // returns false with `complete` false. Once complete: `complete` true,
  // `length` the body's size and, in memory mode, `body` a new[] array of
  // length + 1 bytes ending in a zero byte (owned by the caller); in file
  // mode the file is in place and `body` stays null. True on failure.
  [[nodiscard]] bool receiveResponse(char*& body, uint64_t& length, bool& complete);

  void setHeaders(const std::map<std::string, std::string>& h) { headers = h; }
  // A native path: the body goes to a temporary file beside it that
  // replaces it only when the answer is complete (CFileReplacement) and,
  // with a check, only when the check accepts the temporary's bytes (it is
  // given the temporary's native path and the answer's status; a refusal
  // fails the answer). "" keeps the body in memory.
  using DownloadCheck = std::function<bool(const std::string& temporary, int status)>;
  void setDownloadFile(const std::string& path, DownloadCheck check = {}) {
    downloadFile = path;
    downloadCheck = std::move(check);
  }
  int getStatusCode() const { return statusCode; }
  // The last complete answer's headers, names in lower case.
  const std::map<std::string, std::string>& getResponseHeaders() const { return completedHeaders; }
  void setUserAgent(const std::string& agent) { userAgent = agent; }

  // Forgets the answer being parsed; an unfinished download's temporary
  // file is removed (the target is never touched). With keepOne the newest
  // received block and its unread bytes stay for the next answer.
  void reset(bool keepOne);

 protected:
  // Where received blocks come from: the socket, or scripted bytes in
  // tests and fuzzing. `closed` when the peer has closed (then `clean`
  // tells whether a TLS peer said so first). True on failure.
  [[nodiscard]] virtual bool receiveBlock(char*& data, uint32_t& length, bool& closed, bool& clean);
  // The same for a read straight into the body's place (`length` 0 when
  // nothing came).
  [[nodiscard]] virtual bool receiveDirect(char* data, uint32_t capacity, uint32_t& length, bool& closed, bool& clean);
  // Off: redirect answers are delivered like any other (no new request).
  bool followRedirects = true;

 private:
  struct Block {
    std::unique_ptr<char[]> data;
    uint32_t length;
  };
  enum BodyMode { kLength, kChunked, kToClose };
  // Where the answer being read stands.
  enum ParseState {
    kIdle,           // no answer begun: the next step starts one
    kHeaders,        // the status line and header block, up to the empty line
    kBody,           // a body of announced length, or one that ends at close
    kChunkSizeLine,  // the size line in front of a chunk
    kChunkData,      // a chunk's bytes
    kChunkEnd,       // the CR LF after a chunk (after the last, the answer's end)
    kComplete,       // the whole answer is in: it is handed over
  };
  // What one step of receiveResponse leads to.
  enum class Step {
    kGoOn,    // parse on
    kWait,    // wait for more bytes (or hand over a complete answer)
    kReturn,  // return without failure now (nothing came, or a redirect)
    kFailed,  // return failure; the error record is set
  };

  // Records the site, forgets the answer and returns true.
  bool fail(int site);
  // Forgets the answer, keeping the socket's error record.
  void dropAnswerKeepingError();
  uint64_t bodyLimit() const { return downloadFile.empty() ? kMaxMemoryBody : kMaxFileBody; }
  bool canReadIntoBody() const;
  Step readIntoBody();
  Step readBlock();
  Step parsePending();
  Step parseHeaderBytes();
  Step takeBodyBytes();
  Step parseChunkSizeLine();
  Step skipChunkEnd();
  void followLineEnd(char c);
  [[nodiscard]] bool storeBody(const char* data, uint32_t length);
  [[nodiscard]] bool finishHeaders(bool& redirected);
  [[nodiscard]] bool parseHeaderBlock();
  [[nodiscard]] bool followRedirect(const std::string& location);
  [[nodiscard]] bool finish(char*& body, uint64_t& length);
  void keepBlock(char* data, uint32_t length, int capacity);

  std::map<std::string, std::string> headers;
  std::string userAgent = "CHttpSocket/1.0 (Windows) Orvenda Framework";
  bool isPost = false;
  ParseState parseState = kIdle;
  bool needMore = true;
  const char* pending = nullptr;
  uint32_t pendingLength = 0;
  std::vector<Block> blocks;
  std::string headerText;
  int crlfCount = 0;
  int statusCode = 0;
  std::map<std::string, std::string> responseHeaders;
  std::map<std::string, std::string> completedHeaders;
  uint64_t contentLength = 0;
  uint64_t received = 0;
  uint64_t chunkSize = 0;
  std::string chunkLine;
  std::string downloadFile;
  // Memory mode: the body so far, copied out of the received blocks so
  // that they can go at once (sized from "content-length" when known).
  std::unique_ptr<char[]> bodyBuffer;
  uint64_t bodyCapacity = 0;
  // File mode: the replacement the body is written into.
  std::unique_ptr<CFileReplacement> download;
  DownloadCheck downloadCheck;

  BodyMode bodyMode = kLength;
  uint64_t bodyTotal = 0;
  int redirects = 0;
  std::string lastTarget;
};

// One part of a multipart/form-data body: its header lines (without the
// final line end) and either a text value or bytes.
class CMimeMultiPart {
 public:
  CMimeMultiPart(const std::string& header, const std::string& value) : header(header), value(value) {}
  CMimeMultiPart(const std::string& header, std::shared_ptr<CMemory> data) : header(header), data(std::move(data)) {}
  virtual ~CMimeMultiPart() = default;

  std::string header;
  std::string value;
  std::shared_ptr<CMemory> data;
};

// Writes a multipart/form-data body of `parts` into `stream` and returns its
// boundary: the calendar time in seconds (`now`; -1 reads the clock), with a
// random suffix when that text occurs inside a part.
std::string buildMultipartBody(CBinaryStream& stream, const std::vector<std::shared_ptr<CMimeMultiPart>>& parts,
                               int64_t now = -1);

// Answers whether text may go into a request line or header: no CR, LF or
// NUL.
bool isSafeHeaderText(const std::string& text);
