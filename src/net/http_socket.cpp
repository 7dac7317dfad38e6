/*
 * An HTTP/1.1 client on top of CClientSocket: request writes a GET or POST, and the caller then
 * calls receiveResponse until it reports completion or failure. Each call reads at most one block
 * and parses the pending bytes through one state machine: the header block, then a body sized by
 * Content-Length, sent in chunks, or running to the close. The body goes to a memory buffer or,
 * when downloadFile is set, to a file replacement that is committed only once the answer is whole.
 * A redirect is followed by reconnecting and sending a new GET. buildMultipartBody writes a
 * multipart body and picks a boundary that occurs in none of its parts.
 */
#include "net/http_socket.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>
#include <random>
#include <thread>

#include "foundation/binary_stream.h"
#include "foundation/url.h"

namespace {

// Lowercases ASCII letters only; every other byte stays as it is. It is used for header names and
// for comparing schemes.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// "12", or "12, 12" from a repeated header: every copy must agree.
bool parseContentLength(const std::string& value, uint64_t& out) {
  // Each comma-separated item is trimmed and parsed, and all of them must be equal. For example,
  // "12, 12" gives 12, while "12, 13", "" and "12," all fail. That is because the loop runs once
  // more after the last comma and finds an empty item.
  bool any = false;
  uint64_t first = 0;
  size_t i = 0;
  while (i <= value.size()) {
    size_t comma = value.find(',', i);
    if (comma == std::string::npos) comma = value.size();
    std::string item = value.substr(i, comma - i);
    size_t b = item.find_first_not_of(" \t");
    size_t e = item.find_last_not_of(" \t");
    if (b == std::string::npos) return false;
    item = item.substr(b, e - b + 1);
    uint64_t v = 0;
    for (char c : item) {
      if (c < '0' || c > '9') return false;
      // The overflow check runs before the multiply, so a digit string too long for 64 bits fails
      // instead of wrapping.
      if (v > (UINT64_MAX - 9) / 10) return false;
      v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (any && v != first) return false;
    first = v;
    any = true;
    i = comma + 1;
  }
  out = first;
  return any;
}

// Returns -1 for any byte that is not a hex digit. That byte ends a chunk size, so "1a;ext" reads
// as 26.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two random 32-bit values as 16 hex digits; the 24-byte buffer holds them and the terminating
// zero.
std::string randomSuffix() {
  std::random_device device;
  char text[24];
  std::snprintf(text, sizeof text, "%08x%08x", device(), device());
  return text;
}

// A host that contains ':' is taken as an IPv6 literal and bracketed ("::1" becomes "[::1]"), both
// for the Host header and for redirect authorities.
std::string hostHeader(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

// The std::string is built with an explicit length of 3 so that the zero byte is part of the
// search set; a plain C string would stop before it.
bool isSafeHeaderText(const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

// A port of 0 picks the scheme's default: 443 with TLS, 80 without.
CHttpSocket::CHttpSocket(const std::string& host_, uint16_t port_, bool tls)
    : CClientSocket(host_, port_ != 0 ? port_ : (tls ? 443 : 80)) {
  if (tls) enableTls();
}

// The scheme is compared together with its "://". A port that is zero or negative becomes 0, which
// makes the constructor choose the default.
std::unique_ptr<CHttpSocket> CHttpSocket::forUrl(const CUrl& url) {
  bool tls = lower(url.getScheme()) == "https://";
  int p = url.getPort();
  return std::make_unique<CHttpSocket>(url.getHost(), static_cast<uint16_t>(p > 0 ? p : 0), tls);
}

CHttpSocket::~CHttpSocket() { reset(false); }

// Every header, the path, the host and the user agent are checked before anything is sent. One CR,
// LF or zero byte in any of them, or a colon in a header name, fails the whole request with
// kSiteUnsafeHeader, returns true and sends nothing.
bool CHttpSocket::request(const std::string& target, const char* body, uint32_t length) {
  std::string path = (!target.empty() && target[0] == '/') ? target : "/" + target;
  bool safe = isSafeHeaderText(path) && isSafeHeaderText(host) && isSafeHeaderText(userAgent);
  std::string extra;
  for (const auto& [name, value] : headers) {
    if (!isSafeHeaderText(name) || !isSafeHeaderText(value) || name.find(':') != std::string::npos) safe = false;
    extra += name + ": " + value + "\r\n";
  }
  if (!safe) {
    errorSite = kSiteUnsafeHeader;
    errorCode = 0;
    return true;
  }
  // Kept so that a relative Location can be resolved against this request's directory.
  lastTarget = path;
  // A non-null body makes the request a POST, even when length is 0; in that case it still sends
  // "Content-Length: 0".
  std::string head = (body ? "POST " : "GET ") + path + " HTTP/1.1\r\nHost: " + hostHeader(host) +
                     "\r\nUser-Agent: " + userAgent + "\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\n";
  if (body) head += "Content-Length: " + std::to_string(length) + "\r\n";
  head += extra + "\r\n";
  // followRedirects is checked against isPost, so a POST is never redirected.
  isPost = body != nullptr;
  size_t total = head.size() + (body ? length : 0);
  char* chunk = new char[total];
  std::memcpy(chunk, head.data(), head.size());
  if (body && length) std::memcpy(chunk + head.size(), body, length);
  return send(chunk, static_cast<uint32_t>(total));
}

// reset(true) runs after a completed answer. The newest block, pending, pendingLength and needMore
// survive, because bytes of a following answer may sit there, and parsing resumes at kHeaders.
// reset(false) drops everything and returns to kIdle, which makes the next receiveResponse start
// over.
void CHttpSocket::reset(bool keepOne) {
  if (keepOne && !blocks.empty()) {
    Block newest = std::move(blocks.back());
    blocks.clear();
    blocks.push_back(std::move(newest));
  } else {
    blocks.clear();
  }
  // An unfinished download's temporary goes; the target is never touched.
  download.reset();
  parseState = keepOne ? kHeaders : kIdle;
  headerText.clear();
  responseHeaders.clear();
  contentLength = 0;
  received = 0;
  chunkSize = 0;
  chunkLine.clear();
  bodyBuffer.reset();
  bodyCapacity = 0;
  bodyTotal = 0;
  bodyMode = kLength;
  if (!keepOne) {
    needMore = true;
    pending = nullptr;
    pendingLength = 0;
  }
}

// Records the site, drops the answer and returns true, so callers can write `return fail(...)`.
bool CHttpSocket::fail(int site) {
  errorSite = site;
  errorCode = 0;
  reset(false);
  return true;
}

// In memory, the capacity is always at least bodyTotal + 1 so that finish can append a zero byte.
// Growth takes the larger of bodyTotal + 1 and double the capacity, and a Content-Length body asks
// for contentLength + 1 at once. For example, the first 100 bytes of a 1000-byte body allocate
// 1001. The size is capped at kMaxMemoryBody + 1.
bool CHttpSocket::storeBody(const char* data, uint32_t length) {
  bodyTotal += length;
  if (bodyTotal > bodyLimit()) return fail(kSiteBodyTooLarge);
  if (downloadFile.empty()) {
    if (bodyTotal + 1 > bodyCapacity) {
      uint64_t want = std::max<uint64_t>(bodyTotal + 1, bodyCapacity * 2);
      if (bodyMode == kLength) want = std::max(want, contentLength + 1);
      want = std::min(want, kMaxMemoryBody + 1);
      std::unique_ptr<char[]> grown(new (std::nothrow) char[want]);
      // A failed allocation returns true without a site; the caller records one through fail.
      if (!grown) return true;
      if (bodyBuffer) std::memcpy(grown.get(), bodyBuffer.get(), bodyTotal - length);
      bodyBuffer = std::move(grown);
      bodyCapacity = want;
    }
    if (length) std::memcpy(bodyBuffer.get() + (bodyTotal - length), data, length);
    // Once copied, older blocks are not needed. The newest one stays because pending may still
    // point into it.
    if (blocks.size() > 1) blocks.erase(blocks.begin(), blocks.end() - 1);
    return false;
  }
  // The file replacement opens lazily, on the first body bytes, or from finish for an empty body.
  if (!download) {
    // The old file stays whole until the answer is complete.
    download = std::make_unique<CFileReplacement>(downloadFile);
    if (download->open()) {
      download.reset();
      return true;
    }
  }
  if (download->write(data, length)) return true;
  // Written bytes need no block any more; the newest may hold unread bytes.
  if (blocks.size() > 1) blocks.erase(blocks.begin(), blocks.end() - 1);
  return false;
}

// length + 1 bytes are copied, so the byte after the data comes along too. For example, 100 bytes
// in a 16384-byte buffer are moved to a 101-byte block. pending then points into the kept block,
// and needMore is cleared.
void CHttpSocket::keepBlock(char* data, uint32_t length, int capacity) {
  // A block filled below a quarter is copied to its size, so a peer that
  // trickles bytes does not cost a whole read buffer per byte.
  if (static_cast<uint64_t>(length) * 4 < static_cast<uint64_t>(capacity)) {
    char* exact = new char[length + 1];
    std::memcpy(exact, data, length + 1);
    delete[] data;
    data = exact;
  }
  blocks.push_back(Block{std::unique_ptr<char[]>(data), length});
  pending = data;
  pendingLength = length;
  needMore = false;
}

bool CHttpSocket::parseHeaderBlock() {
  size_t space = headerText.find(' ');
  if (space == std::string::npos) return fail(kSiteNoStatusLine);
  statusCode = 0;
  // The status code is the run of digits after the first space ("HTTP/1.1 200 OK" gives 200). It
  // stops growing at 100000, so a long digit string cannot overflow and cannot look like a real
  // code.
  for (size_t i = space + 1; i < headerText.size() && headerText[i] >= '0' && headerText[i] <= '9'; ++i) {
    if (statusCode < 100000) statusCode = statusCode * 10 + (headerText[i] - '0');
  }
  size_t cr = headerText.find('\r', space);
  if (cr == std::string::npos || cr + 1 >= headerText.size() || headerText[cr + 1] != '\n') return fail(kSiteNoStatusLine);
  size_t pos = cr + 2;
  std::string lastName;
  while (pos < headerText.size()) {
    // A line that starts with a space or tab continues the previous header and is appended to its
    // value without a separator.
    if ((headerText[pos] == ' ' || headerText[pos] == '\t') && !lastName.empty()) {
      size_t start = headerText.find_first_not_of(" \t", pos);
      size_t end = headerText.find('\r', pos);
      if (end == std::string::npos || end + 1 >= headerText.size() || headerText[end + 1] != '\n') return fail(kSiteHeaderWithoutCrLf);
      if (start < end) responseHeaders[lastName] += headerText.substr(start, end - start);
      pos = end + 2;
      continue;
    }
    size_t colon = headerText.find(':', pos);
    // The final empty line has no colon left after it, so the loop ends here.
    if (colon == std::string::npos) break;
    std::string name = lower(headerText.substr(pos, colon - pos));
    if (name.empty()) return fail(kSiteEmptyHeaderName);
    size_t start = headerText.find_first_not_of(" \t", colon + 1);
    size_t end = headerText.find('\r', colon + 1);
    if (end == std::string::npos || end + 1 >= headerText.size() || headerText[end + 1] != '\n') return fail(kSiteHeaderWithoutCrLf);
    if (start == std::string::npos || start > end) start = end;
    std::string value = headerText.substr(start, end - start);
    auto found = responseHeaders.find(name);
    if (found == responseHeaders.end()) {
      responseHeaders.emplace(name, value);
    } else {
      // A repeated header is joined with ", ", which is why parseContentLength accepts "12, 12".
      found->second += ", " + value;
    }
    lastName = name;
    pos = end + 2;
  }
  return false;
}

// A Location is resolved in four ways. One with a scheme before its first '/' is used as it is.
// "//host/..." takes the current scheme. "/path" keeps the current host and port. Anything else is
// joined to the directory of lastTarget without its query, so "/a/b?x" plus "c" gives "/a/c".
bool CHttpSocket::followRedirect(const std::string& location) {
  if (++redirects > kMaxRedirects) return fail(kSiteTooManyRedirects);
  std::string scheme = usesTls() ? "https://" : "http://";
  std::string authority = hostHeader(host) + ":" + std::to_string(port);
  std::string absolute;
  size_t schemeEnd = location.find("://");
  size_t firstSlash = location.find('/');
  if (schemeEnd != std::string::npos && (firstSlash == std::string::npos || schemeEnd < firstSlash)) {
    absolute = location;
  } else if (location.rfind("//", 0) == 0) {
    absolute = scheme.substr(0, scheme.size() - 2) + location;
  } else if (!location.empty() && location[0] == '/') {
    absolute = scheme + authority + location;
  } else {
    std::string base = lastTarget.substr(0, lastTarget.find_first_of("?#"));
    base = base.substr(0, base.rfind('/') + 1);
    absolute = scheme + authority + base + location;
  }
  CUrl url(absolute);
  std::string newScheme = lower(url.getScheme());
  // A scheme other than http or https is reported with the same site as too many redirects.
  if (newScheme != "http://" && newScheme != "https://") return fail(kSiteTooManyRedirects);
  bool tls = newScheme == "https://";
  // Going from TLS to plain HTTP is refused with its own site.
  if (usesTls() && !tls) return fail(kSiteRedirectToPlain);
  int p = url.getPort();
  if (p < 0 || !url.isValid()) return fail(kSiteTooManyRedirects);
  uint16_t newPort = static_cast<uint16_t>(p > 0 ? p : (tls ? 443 : 80));
  // Custom headers may carry credentials: they follow only to the same
  // origin.
  if (tls != usesTls() || url.getHost() != host || newPort != port) headers.clear();
  // downloadFile is carried over to the new request so the redirected answer still goes to the
  // same file.
  std::string keepDownload = downloadFile;
  reset(false);
  // Set after reset(false), so that the next receiveResponse does not see kIdle and reset the
  // redirect count to 0.
  parseState = kHeaders;
  close();
  host = url.getHost();
  setConnectHost("");
  port = newPort;
  setTls(tls);
  downloadFile = keepDownload;
  if (get(url.getRequestUri())) return true;
  // The new request is flushed until it is fully queued out before returning. A flush failure ends
  // the redirect as a failure.
  while (getQueuedBytes() != 0) {
    waitBriefly(1);
    if (flush()) return true;
  }
  return false;
}

bool CHttpSocket::finishHeaders(bool& redirected) {
  redirected = false;
  if (parseHeaderBlock()) return true;
  // With a 1xx answer, headerText is cleared and the state stays at kHeaders. parseHeaderBytes
  // then restarts its CR LF count for the real answer that follows on the same connection.
  if (statusCode >= 100 && statusCode < 200) {
    // An interim answer: the real one follows on the same connection.
    headerText.clear();
    responseHeaders.clear();
    return false;
  }
  auto location = responseHeaders.find("location");
  // Only a GET with 301, 302, 303 or 307 and a Location header is redirected. Any other status is
  // returned to the caller as it is.
  if (followRedirects && !isPost && (statusCode == 301 || statusCode == 302 || statusCode == 303 || statusCode == 307) &&
      location != responseHeaders.end()) {
    redirected = true;
    return followRedirect(location->second);
  }
  auto length = responseHeaders.find("content-length");
  auto encoding = responseHeaders.find("transfer-encoding");
  // A 204 or 304 has no body, whatever its headers say. Content-Length wins over Transfer-Encoding
  // when both are sent.
  if (statusCode == 204 || statusCode == 304) {
    parseState = kComplete;
  } else if (length != responseHeaders.end()) {
    if (!parseContentLength(length->second, contentLength)) return fail(kSiteBadLength);
    if (contentLength > bodyLimit()) return fail(kSiteBodyTooLarge);
    bodyMode = kLength;
    parseState = contentLength == 0 ? kComplete : kBody;
  } else if (encoding != responseHeaders.end()) {
    // The value must be exactly "chunked"; a list of codings fails with kSiteUnknownEncoding.
    if (encoding->second != "chunked") return fail(kSiteUnknownEncoding);
    bodyMode = kChunked;
    // The chunk size line is read with followLineEnd, which starts from 2.
    crlfCount = 2;
    parseState = kChunkSizeLine;
  } else {
    bodyMode = kToClose;
    parseState = kBody;
  }
  return false;
}

bool CHttpSocket::finish(char*& body, uint64_t& length) {
  if (downloadFile.empty()) {
    if (!bodyBuffer && storeBody(nullptr, 0)) return fail(kSiteBodyStore);
    // storeBody always leaves room for this zero byte. The buffer is released to the caller, who
    // owns it from then on.
    bodyBuffer[bodyTotal] = 0;
    body = bodyBuffer.release();
    bodyCapacity = 0;
    length = bodyTotal;
  } else {
    if (!download && storeBody(nullptr, 0)) return fail(kSiteDownloadStore);
    // The file is finished, checked by downloadCheck against the temporary and the status, and
    // committed. Any failure discards the temporary and reports kSiteDownloadStore.
    const bool bad = download->finishWriting() || (downloadCheck && !downloadCheck(download->temporary(), statusCode)) ||
                     download->commit();
    download.reset();
    if (bad) return fail(kSiteDownloadStore);
    length = bodyTotal;
    downloadFile.clear();
  }
  // Copied before reset(true) clears responseHeaders.
  completedHeaders = responseHeaders;
  reset(true);
  return false;
}

bool CHttpSocket::receiveBlock(char*& data, uint32_t& length, bool& closed, bool& clean) {
  bool failed = receive(data, length);
  // closed is true when the read did not fail and getState() reports 0. closedCleanly() decides
  // whether a read-to-close body may end there.
  closed = !failed && getState() == 0;
  clean = closedCleanly();
  return failed;
}

bool CHttpSocket::receiveDirect(char* data, uint32_t capacity, uint32_t& length, bool& closed, bool& clean) {
  bool failed = receiveInto(data, capacity, length);
  closed = !failed && getState() == 0;
  clean = closedCleanly();
  return failed;
}

void CHttpSocket::dropAnswerKeepingError() {
  const int site = errorSite, code = errorCode;
  reset(false);
  errorSite = site;
  errorCode = code;
}

// Only for a Content-Length body held in memory, once storeBody has allocated a buffer larger than
// contentLength. The first body bytes therefore always arrive through blocks.
bool CHttpSocket::canReadIntoBody() const {
  return parseState == kBody && bodyMode == kLength && downloadFile.empty() && bodyBuffer &&
         bodyCapacity > contentLength && received < contentLength;
}

// The rest of an announced body goes straight into its place.
CHttpSocket::Step CHttpSocket::readIntoBody() {
  // These bytes bypass storeBody, so bodyTotal and received are both advanced here. No limit check
  // is needed because finishHeaders already held contentLength within bodyLimit.
  uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(contentLength - received, kMaxReceiveSize));
  uint32_t got = 0;
  bool closed = false, clean = true;
  if (receiveDirect(bodyBuffer.get() + bodyTotal, want, got, closed, clean)) {
    dropAnswerKeepingError();
    return Step::kFailed;
  }
  if (closed) {
    fail(kSitePeerClosed);
    return Step::kFailed;
  }
  // Nothing has arrived yet; the caller returns without completing and calls again later.
  if (got == 0) return Step::kReturn;
  bodyTotal += got;
  received += got;
  if (received >= contentLength) parseState = kComplete;
  return Step::kGoOn;
}

CHttpSocket::Step CHttpSocket::readBlock() {
  char* data = nullptr;
  uint32_t got = 0;
  // Taken before the read, for keepBlock's rule about nearly empty blocks.
  int capacity = getReceiveSize();
  bool closed = false, clean = true;
  if (receiveBlock(data, got, closed, clean)) {
    delete[] data;
    dropAnswerKeepingError();
    return Step::kFailed;
  }
  if (closed) {
    delete[] data;
    // Only a body that runs to the close may end there, and over TLS only
    // when the peer said goodbye; the site is left as a note.
    if (parseState != kBody || bodyMode != kToClose || !clean) {
      fail(kSitePeerClosed);
      return Step::kFailed;
    }
    parseState = kComplete;
    // The answer completes successfully, but kSitePeerClosed stays recorded as a note.
    errorSite = kSitePeerClosed;
    errorCode = 0;
    return Step::kGoOn;
  }
  if (!data) return Step::kReturn;
  keepBlock(data, got, capacity);
  return Step::kGoOn;
}

// Counts crlfCount down from 4 as CR LF CR LF arrives; other bytes start
// the count again.
CHttpSocket::Step CHttpSocket::parseHeaderBytes() {
  // Restarts at 4 for a new answer or after a 1xx. For example, "\r\n\r\n" counts 4, 3, 2, 1, 0,
  // while "\r\r" stays at 3.
  if (headerText.empty()) crlfCount = 4;
  while (pendingLength > 0 && crlfCount != 0) {
    char c = *pending++;
    --pendingLength;
    headerText += c;
    switch (crlfCount) {
      case 4: crlfCount = c == '\r' ? 3 : 4; break;
      case 3: crlfCount = c == '\n' ? 2 : (c == '\r' ? 3 : 4); break;
      case 2: crlfCount = c == '\r' ? 1 : 4; break;
      case 1: crlfCount = c == '\n' ? 0 : (c == '\r' ? 3 : 4); break;
    }
    if (headerText.size() > kMaxHeaderBytes) {
      fail(kSiteHeaderTooLong);
      return Step::kFailed;
    }
  }
  if (crlfCount != 0) return Step::kWait;
  bool redirected = false;
  if (finishHeaders(redirected)) return Step::kFailed;
  // After a redirect, reset(false) has already dropped the old connection's pending bytes, so the
  // call returns at once.
  return redirected ? Step::kReturn : Step::kGoOn;
}

// The pending bytes that belong to the body or the current chunk.
CHttpSocket::Step CHttpSocket::takeBodyBytes() {
  const bool inBody = parseState == kBody;
  uint64_t limit = inBody ? contentLength : chunkSize;
  uint32_t take = pendingLength;
  bool partial = false;
  // A read-to-close body takes every pending byte. Otherwise the take is capped at what the body
  // or chunk still lacks. For example, a 10-byte chunk with 4 bytes received and 20 pending takes
  // 6 and is marked partial.
  if (!(inBody && bodyMode == kToClose) && received + take > limit) {
    take = static_cast<uint32_t>(limit - received);
    partial = true;
  }
  if (bodyTotal + take > bodyLimit()) {
    fail(kSiteBodyTooLarge);
    return Step::kFailed;
  }
  const char* start = pending;
  pending += take;
  pendingLength -= take;
  received += take;
  if (storeBody(start, take)) {
    // storeBody has already recorded a body over its limit.
    if (errorSite == kSiteBodyTooLarge && parseState == kIdle) return Step::kFailed;
    fail(inBody ? (partial ? kSiteBodyPartStore : kSiteBodyStore) : (partial ? kSiteChunkPartStore : kSiteChunkStore));
    return Step::kFailed;
  }
  if (bodyMode != kToClose && received >= limit) {
    if (inBody) {
      parseState = kComplete;
    } else {
      // The CR LF that follows the chunk's data is consumed by skipChunkEnd.
      crlfCount = 2;
      parseState = kChunkEnd;
    }
  }
  return Step::kGoOn;
}

// crlfCount counts down from 2 as CR and then LF arrive.
void CHttpSocket::followLineEnd(char c) {
  // 2 waits for a CR and 1 follows a CR. A second CR stays at 1, and any other byte returns to 2,
  // so bytes before the CR LF are skipped.
  if (crlfCount == 2) {
    crlfCount = c == '\r' ? 1 : 2;
  } else {
    crlfCount = c == '\n' ? 0 : (c == '\r' ? 1 : 2);
  }
}

CHttpSocket::Step CHttpSocket::parseChunkSizeLine() {
  while (pendingLength > 0 && crlfCount != 0) {
    char c = *pending++;
    --pendingLength;
    chunkLine += c;
    followLineEnd(c);
    if (chunkLine.size() > kMaxChunkLine) {
      fail(kSiteBadLength);
      return Step::kFailed;
    }
  }
  if (crlfCount != 0) return Step::kWait;
  uint64_t size = 0;
  size_t i = 0;
  // Leading hex digits form the size, and anything after them, such as an extension, is ignored.
  // The loop stops once the size passes UINT32_MAX, so it cannot overflow.
  for (; i < chunkLine.size() && hexValue(chunkLine[i]) >= 0; ++i) {
    size = size * 16 + static_cast<uint64_t>(hexValue(chunkLine[i]));
    if (size > UINT32_MAX) break;
  }
  if (i == 0 || size > UINT32_MAX) {
    fail(kSiteBadLength);
    return Step::kFailed;
  }
  if (bodyTotal + size > bodyLimit()) {
    fail(kSiteBodyTooLarge);
    return Step::kFailed;
  }
  chunkSize = size;
  received = 0;
  chunkLine.clear();
  parseState = kChunkData;
  // The zero-size last chunk goes straight to kChunkEnd, which consumes the CR LF that ends the
  // body.
  if (chunkSize == 0) {
    crlfCount = 2;
    parseState = kChunkEnd;
  }
  return Step::kGoOn;
}

CHttpSocket::Step CHttpSocket::skipChunkEnd() {
  while (pendingLength > 0 && crlfCount != 0) {
    char c = *pending++;
    --pendingLength;
    followLineEnd(c);
  }
  if (crlfCount != 0) return Step::kWait;
  if (chunkSize == 0) {
    parseState = kComplete;
  } else {
    received = 0;
    chunkSize = 0;
    crlfCount = 2;
    parseState = kChunkSizeLine;
  }
  return Step::kGoOn;
}

CHttpSocket::Step CHttpSocket::parsePending() {
  // Any step other than kGoOn ends the loop: kWait needs more bytes, kReturn stops this call, and
  // kFailed has already recorded its site.
  while (pendingLength > 0 && parseState != kComplete) {
    Step step = Step::kWait;
    switch (parseState) {
      case kHeaders: step = parseHeaderBytes(); break;
      case kBody:
      case kChunkData: step = takeBodyBytes(); break;
      case kChunkSizeLine: step = parseChunkSizeLine(); break;
      case kChunkEnd: step = skipChunkEnd(); break;
      case kIdle:
      case kComplete: break;
    }
    if (step != Step::kGoOn) return step;
  }
  return Step::kWait;
}

bool CHttpSocket::receiveResponse(char*& body, uint64_t& length, bool& complete) {
  complete = false;
  body = nullptr;
  // A new answer starts here, and only here is the redirect count set back to 0.
  if (parseState == kIdle) {
    reset(false);
    redirects = 0;
    parseState = kHeaders;
  }
  if (needMore) {
    const Step read = canReadIntoBody() ? readIntoBody() : readBlock();
    if (read != Step::kGoOn) return read == Step::kFailed;
  }
  const Step parsed = parsePending();
  if (parsed == Step::kReturn || parsed == Step::kFailed) return parsed == Step::kFailed;
  // When bytes are left over after a completed answer, needMore stays false. reset(true) keeps it
  // that way, so the next call parses those bytes before reading.
  if (pendingLength == 0) needMore = true;
  if (parseState != kComplete) return false;
  if (finish(body, length)) return true;
  complete = true;
  return false;
}

std::string buildMultipartBody(CBinaryStream& stream, const std::vector<std::shared_ptr<CMimeMultiPart>>& parts,
                               int64_t now) {
  // A negative time means the current time is used. The boundary starts as the decimal seconds
  // and, while "--" plus the boundary occurs in any part's header, data or value, is replaced with
  // the time plus 16 random hex digits.
  if (now < 0) now = static_cast<int64_t>(std::time(nullptr));
  std::string boundary = std::to_string(now);
  // The delimiter must not occur inside any part, or the server would cut
  // the body there.
  auto occurs = [&](const std::string& delimiter) {
    for (const auto& part : parts) {
      if (part->header.find(delimiter) != std::string::npos) return true;
      if (part->data) {
        const char* b = reinterpret_cast<const char*>(part->data->getData());
        // A null data pointer is treated as an empty range.
        const char* e = b + (b ? part->data->getSize() : 0);
        if (std::search(b, e, delimiter.begin(), delimiter.end()) != e) return true;
      } else if (part->value.find(delimiter) != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  while (occurs("--" + boundary)) boundary = std::to_string(now) + "-" + randomSuffix();
  std::string delimiter = "--" + boundary;
  for (const auto& part : parts) {
    // Each part is written as the delimiter, CR LF, its header, a blank line, its content and CR
    // LF. The closing delimiter ends in "--", and the boundary is returned so the caller can name
    // it in Content-Type.
    std::string head = delimiter + "\r\n" + part->header + "\r\n\r\n";
    stream.write(head.data(), head.size());
    if (part->data) {
      if (part->data->getSize() > 0) stream.write(part->data->getData(), static_cast<size_t>(part->data->getSize()));
    } else {
      stream.write(part->value.data(), part->value.size());
    }
    stream.write("\r\n", 2);
  }
  std::string end = delimiter + "--\r\n";
  stream.write(end.data(), end.size());
  return boundary;
}
