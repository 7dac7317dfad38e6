#include "net/http_actor.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>
#include <string_view>

#include "foundation/text_helpers.h"
#include "platform/lead_bytes.h"
#include "platform/socket_server.h"

namespace {

// Header names and host names are ASCII; other bytes stay as they are.
std::string lowerCase(const std::string& text) { return toLowerAscii(text, kCharsetUtf8); }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(const std::string& text) {
  size_t begin = 0;
  while (begin < text.size() && isBlank(text[begin])) ++begin;
  size_t end = text.size();
  while (end > begin && isBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool allDigits(const std::string& text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A header name is a token (RFC 9110, section 5.6.2): no spaces, no
// separators, nothing outside ASCII.
bool isToken(const std::string& text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos)
      return false;
  }
  return true;
}

// "HTTP/" digit "." digit, the only form a version may take (RFC 9112,
// section 2.3).
bool isVersionSyntax(const std::string& text) {
  return text.size() == 8 && text.compare(0, 5, "HTTP/") == 0 && text[5] >= '0' && text[5] <= '9' &&
         text[6] == '.' && text[7] >= '0' && text[7] <= '9';
}

// A host as Host or an absolute target names it ("name" or "name:port",
// "[v6]" or "[v6]:port"): whether it is this machine's loopback interface.
bool isLoopbackAuthority(const std::string& authority) {
  const std::string h = lowerCase(authority);
  std::string name;
  std::string rest;
  if (!h.empty() && h[0] == '[') {
    size_t close = h.find(']');
    if (close == std::string::npos) return false;
    name = h.substr(0, close + 1);
    rest = h.substr(close + 1);
  } else {
    size_t colon = h.find(':');
    name = h.substr(0, colon);
    rest = colon == std::string::npos ? "" : h.substr(colon);
  }
  if (!rest.empty() && (rest[0] != ':' || !allDigits(rest.substr(1)))) return false;
  return name == "localhost" || name == "127.0.0.1" || name == "[::1]";
}

}  // namespace

CHttpActor::CHttpActor(SocketHandle socket, std::string address) : CActor(socket, std::move(address)) {
  if (socket != kInvalidSocket) localPort = socketLocalPort(socket);
}

CHttpActor::~CHttpActor() = default;

bool CHttpActor::onReceive(const char* data, size_t length) {
  // A refused request has been answered; the connection stays open.
  (void)parseRequest(data, length);
  return false;
}

bool CHttpActor::wantsInput() { return parseState != ENDED && !hasPendingOutput(); }

void CHttpActor::onSent() { drainInput(); }

void CHttpActor::drainInput() {
  size_t at = 0;
  while (at < pendingInput.size() && parseState != ENDED && !hasPendingOutput())
    at += parseSome(pendingInput.data() + at, pendingInput.size() - at);
  if (parseState == ENDED) {
    pendingInput.clear();
    pendingInput.shrink_to_fit();
  } else {
    pendingInput.erase(0, at);
  }
}

void CHttpActor::replyOk(const char* body, size_t length) { reply("200 OK", body, length, true); }

void CHttpActor::reply(const std::string& status, const char* body, size_t length, bool keepAlive) {
  writeReply(status, body, length, keepAlive, {});
}

std::string CHttpActor::formatDate(int64_t seconds) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int64_t days = seconds / 86400;
  int64_t inDay = seconds % 86400;
  if (inDay < 0) {
    inDay += 86400;
    --days;
  }
  // 1970-01-01 was a Thursday.
  int weekday = static_cast<int>(((days % 7) + 11) % 7);
  // The civil date of a day count (proleptic Gregorian calendar).
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s, %02d %s %lld %02d:%02d:%02d GMT", kDays[weekday], day, kMonths[month - 1],
                static_cast<long long>(year), static_cast<int>(inDay / 3600), static_cast<int>(inDay / 60 % 60),
                static_cast<int>(inDay % 60));
  return buffer;
}

std::string CHttpActor::formatHead(const std::string& status, size_t length, bool keepAlive,
                                   const std::map<std::string, std::string>& extraHeaders) const {
  std::map<std::string, std::string> extra = extraHeaders;
  extra["X-Content-Type-Options"] = "nosniff";
  std::string head = "HTTP/1.1 " + status + "\r\nDate: " +
                     formatDate(clock ? clock() : static_cast<int64_t>(std::time(nullptr))) +
                     "\r\nConnection: " + (keepAlive ? "Keep-Alive" : "close") + "\r\nContent-Type: " + contentType +
                     "\r\nContent-Length: " + std::to_string(length) + "\r\n";
  for (const auto& [name, value] : extra) head += name + ": " + value + "\r\n";
  head += "\r\n";
  return head;
}

void CHttpActor::writeReply(const std::string& status, const char* body, size_t length, bool keepAlive,
                            const std::map<std::string, std::string>& extraHeaders) {
  const std::string head = formatHead(status, length, keepAlive, extraHeaders);
  auto chunk = std::make_unique<char[]>(head.size() + length);
  std::copy(head.begin(), head.end(), chunk.get());
  if (length) std::copy(body, body + length, chunk.get() + head.size());
  queueSend(std::move(chunk), head.size() + length);
  if (!keepAlive) endAfterAnswer();
}

void CHttpActor::endAfterAnswer() {
  // An answer that says "Connection: close" is the last: the connection
  // ends once it is out, and nothing sent after its request is read
  // (RFC 9112, section 9.6).
  closeAfterSending();
  parseState = ENDED;
  body.clear();
  body.shrink_to_fit();
}

void CHttpActor::refuse(const std::string& status, const std::string& text) {
  std::string page = text + "\n";
  reply(status, page.data(), page.size(), false);
  endAfterAnswer();
}

void CHttpActor::reset() {
  methodName.clear();
  isPost = false;
  target.clear();
  version.clear();
  crSeen = false;
  line.clear();
  headerLines.clear();
  headers.clear();
  contentLength = 0;
  received = 0;
  body.clear();
  requestLineBytes = 0;
  headerBytes = 0;
}

bool CHttpActor::isRequestAllowed() const {
  auto host = headers.find("host");
  if (host == headers.end() || !isLoopbackAuthority(host->second)) return false;

  auto origin = headers.find("origin");
  if (origin != headers.end()) {
    const std::string port = ":" + std::to_string(localPort);
    const std::set<std::string> own = {"http://127.0.0.1" + port, "http://localhost" + port, "http://[::1]" + port};
    if (!own.count(lowerCase(origin->second))) return false;
  }
  auto site = headers.find("sec-fetch-site");
  if (site != headers.end()) {
    std::string s = lowerCase(site->second);
    if (s == "cross-site" || s == "same-site") return false;
  }
  return true;
}

bool CHttpActor::endOfHeaders() {
  // Headers that decide where a request comes from or where it ends: one
  // of each at most.
  static const std::set<std::string> kSingle = {"host", "content-length", "origin", "sec-fetch-site",
                                                "transfer-encoding"};
  for (const std::string& header : headerLines) {
    size_t colon = header.find(':');
    // "Name : value" would be ignored by one reader and taken by another.
    if (colon == std::string::npos || !isToken(header.substr(0, colon))) {
      refuse("400 Bad Request", "Bad request.");
      return true;
    }
    const std::string name = lowerCase(header.substr(0, colon));
    if (kSingle.count(name) != 0 && headers.count(name) != 0) {
      // Given twice: one reader would take the first, another the last.
      refuse("400 Bad Request", "Bad request.");
      return true;
    }
    headers[name] = trimmed(header.substr(colon + 1));
  }
  // Where a proxy in front would take one value and this parser another,
  // the request means two things: refused (RFC 9112, sections 3.2 and 6.3).
  // A GET here has no body, so one it announces would be read as the next
  // request by this parser and as the body by another.
  const bool chunked = headers.count("transfer-encoding") != 0;
  const auto announced = headers.find("content-length");
  const bool hasLength = announced != headers.end();
  if ((chunked && hasLength) || (!isPost && hasLength && announced->second != "0")) {
    refuse("400 Bad Request", "Bad request.");
    return true;
  }
  if (chunked) {
    refuse("501 Not Implemented", "Not implemented.");
    return true;
  }
  if (!isRequestAllowed()) {
    refuse("403 Forbidden", "Forbidden.");
    return true;
  }
  if (!isPost) {
    parseState = FRESH;
    noteActivity();
    onGet(target);
    return false;
  }
  auto length = headers.find("content-length");
  if (length == headers.end()) {
    refuse("411 Length Required", "Length required.");
    return true;
  }
  const std::string& digits = length->second;
  if (digits.empty() || !allDigits(digits)) {
    refuse("400 Bad Request", "Bad request.");
    return true;
  }
  uint64_t value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > kMaxBody) {
      refuse("413 Content Too Large", "Content too large.");
      return true;
    }
  }
  contentLength = static_cast<uint32_t>(value);
  if (contentLength == 0) {
    parseState = FRESH;
    noteActivity();
    onPost(target, "", 0);
    return false;
  }
  parseState = BODY;
  return false;
}

bool CHttpActor::endOfRequestLine() {
  // Only HTTP/1: another major version would mean another syntax.
  if (!isVersionSyntax(version)) {
    refuse("400 Bad Request", "Bad request.");
    return true;
  }
  if (version[5] != '1') {
    refuse("505 HTTP Version Not Supported", "HTTP version not supported.");
    return true;
  }
  for (unsigned char c : target) {
    if (c < 0x20 || c == 0x7F) {
      refuse("400 Bad Request", "Bad request.");
      return true;
    }
  }
  if (target.starts_with('/')) return false;
  // The absolute form names the host itself; it must be this machine, and
  // what the pages see is its path.
  const std::string scheme = "http://";
  if (lowerCase(target.substr(0, scheme.size())) == scheme) {
    const size_t path = target.find_first_of("/?", scheme.size());
    const std::string authority = target.substr(scheme.size(), path - scheme.size());
    if (authority.find('@') == std::string::npos && isLoopbackAuthority(authority)) {
      target = path == std::string::npos ? "/" : target[path] == '/' ? target.substr(path) : "/" + target.substr(path);
      return false;
    }
  }
  // Empty, "*", a host alone, another scheme, another host.
  refuse("400 Bad Request", "Bad request.");
  return true;
}

bool CHttpActor::parseRequest(const char* data, size_t length) {
  if (parseState == ENDED) return true;
  if (pendingInput.empty() && !hasPendingOutput()) {
    const size_t used = parseSome(data, length);
    if (parseState == ENDED) return true;
    data += used;
    length -= used;
  }
  pendingInput.append(data, length);
  drainInput();
  return parseState == ENDED;
}

size_t CHttpActor::parseSome(const char* data, size_t length) {
  size_t at = 0;
  while (at < length) {
    if (parseState == ENDED) return length;
    if (parseState == FRESH) {
      reset();
      parseState = METHOD;
    }
    if (parseState == BODY) {
      size_t take = std::min(length - at, static_cast<size_t>(contentLength - received));
      body.append(data + at, take);
      received += static_cast<uint32_t>(take);
      at += take;
      if (received == contentLength) {
        parseState = FRESH;
        std::string whole;
        whole.swap(body);
        noteActivity();
        onPost(target, whole.c_str(), contentLength);
        return at;
      }
      continue;
    }
    const char c = data[at++];
    if (c == 0) {
      refuse("400 Bad Request", "Bad request.");
      return length;
    }
    if (parseState == HEADERS) {
      if (++headerBytes > kMaxHeaderBlock) {
        refuse("431 Request Header Fields Too Large", "Request header fields too large.");
        return length;
      }
    } else if (++requestLineBytes > kMaxRequestLine) {
      refuse("414 URI Too Long", "Request line too long.");
      return length;
    }
    // A line ends with CR LF only; a CR followed by anything else, or a
    // line feed alone, makes the request malformed.
    if (crSeen) {
      if (c != '\n') {
        refuse("400 Bad Request", "Bad request.");
        return length;
      }
      crSeen = false;
    } else if (c == '\r') {
      if (parseState == METHOD || parseState == TARGET) {
        refuse("400 Bad Request", "Bad request.");
        return length;
      }
      crSeen = true;
      continue;
    } else if (c == '\n') {
      refuse("400 Bad Request", "Bad request.");
      return length;
    } else {
      switch (parseState) {
        case METHOD:
          if (c != ' ') {
            methodName += c;
            continue;
          }
          methodName = toUpperAscii(methodName, kCharsetUtf8);
          if (methodName == "GET") {
            isPost = false;
          } else if (methodName == "POST") {
            isPost = true;
          } else {
            refuse(methodName.empty() ? "400 Bad Request" : "501 Not Implemented",
                   methodName.empty() ? "Bad request." : "Not implemented.");
            return length;
          }
          parseState = TARGET;
          continue;
        case TARGET:
          if (c == ' ') {
            parseState = VERSION;
          } else {
            target += c;
          }
          continue;
        case VERSION:
          version += c;
          continue;
        default:
          line += c;
          continue;
      }
    }
    // Here a CR LF has ended a line.
    if (parseState == VERSION) {
      if (endOfRequestLine()) return length;
      parseState = HEADERS;
      continue;
    }
    if (line.empty()) {
      if (endOfHeaders()) return length;
      // A GET, or a POST without a body, was handed on.
      if (parseState == FRESH) return at;
      continue;
    }
    if (isBlank(line[0])) {
      // A folded line (obsolete) is joined by some readers and taken as a
      // header of its own or ignored by others.
      refuse("400 Bad Request", "Bad request.");
      return length;
    }
    headerLines.push_back(line);
    line.clear();
  }
  return at;
}
