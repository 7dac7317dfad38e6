/*
 * Runs one exchange between a file in the save folder and a save-data server. run first refuses
 * names that leave the folder or cannot sit in a quoted part header, then sends an info GET. It
 * compares the server's time with the file's: a newer server copy is downloaded over the file, a
 * newer local file is uploaded as a multipart POST, and equal times end at once. Every request
 * goes through exchange, which queues it and polls the socket until a whole answer arrives or the
 * time limit passes. splitFields cuts the comma-separated answers, and engine and server build the
 * failing Results.
 */
#include "net/save_sync.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>
#include <map>
#include <vector>

#include "foundation/binary_stream.h"
#include "foundation/file.h"
#include "foundation/save_folder_gate.h"
#include "foundation/text_helpers.h"
#include "foundation/url.h"
#include "net/http_socket.h"
#include "platform/native_path.h"

namespace {

// ok is set only when a whole response arrived, and status is read only then; notStarted picks
// kConnectFailed over kExchangeFailed for the caller.
struct Answer {
  bool ok = false;
  bool notStarted = false;  // the request could not be started at all
  int status = 0;
  std::string body;
};

// Sites that mean the request never got going: the look-up, the socket,
// the first connect, unsafe request text.
bool isStartFailure(int site) { return site == 115 || site == 158 || site == 209 || site == 605; }

// The limit is given both to the socket and to this loop's own deadline; if the deadline passes
// first, ok stays false and notStarted false. A true return from request or get is treated as
// failure, and so is a true return from flush or receiveResponse.
Answer exchange(const CUrl& url, const std::string& target, const std::string* postBody,
                const std::map<std::string, std::string>& headers, const std::string& downloadNative, int limitMs,
                CHttpSocket::DownloadCheck check = {}) {
  Answer a;
  auto socket = CHttpSocket::forUrl(url);
  socket->setHeaders(headers);
  socket->setDownloadFile(downloadNative, std::move(check));
  socket->setTimeLimits(limitMs, limitMs);
  bool failed = postBody ? socket->request(target, postBody->data(), static_cast<uint32_t>(postBody->size()))
                         : socket->get(target);
  if (failed) {
    a.notStarted = true;
    return a;
  }
  // The deadline counts from after the request is queued, so the start itself is not charged
  // against it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (socket->getQueuedBytes() != 0) {
      if (socket->flush()) {
        // A flush failure counts as not started only at the sites isStartFailure lists; any other
        // site is a failure mid-exchange.
        a.notStarted = isStartFailure(socket->getErrorSite());
        return a;
      }
    } else {
      char* body = nullptr;
      uint64_t length = 0;
      bool complete = false;
      if (socket->receiveResponse(body, length, complete)) return a;
      if (complete) {
        // The buffer from receiveResponse is freed here with delete[] after copying, so every
        // complete answer must reach this line to free it; it may be null for an empty body.
        if (body) a.body.assign(body, static_cast<size_t>(length));
        delete[] body;
        a.ok = true;
        a.status = socket->getStatusCode();
        return a;
      }
    }
    socket->waitBriefly(1);
  }
  return a;
}

// Cuts at every comma and keeps empty fields, so at least one field always comes back: "" gives
// {""}, and "OK,42,x" gives {"OK","42","x"}.
std::vector<std::string> splitFields(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    fields.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return fields;
}

CSaveSync::Result engine(const char* message) {
  CSaveSync::Result r;
  r.ok = false;
  r.engineMessage = true;
  r.text = message;
  return r;
}

CSaveSync::Result server(const std::string& message) {
  CSaveSync::Result r;
  r.ok = false;
  r.text = message;
  return r;
}

bool startsWithBow(const std::string& nativePath) {
  std::ifstream in(nativePath, std::ios::binary);
  char head[3] = {};
  return in.read(head, 3) && head[0] == 'B' && head[1] == 'O' && head[2] == 'W';
}

}  // namespace

// Checks before multiplying: value must not exceed (INT64_MAX - digit) / 10, or value * 10 + digit
// would pass INT64_MAX. "12a" gives 12, and "x1" gives 0.
int64_t parseLeadingTime(const std::string& text) {
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    int digit = c - '0';
    if (value > (INT64_MAX - digit) / 10) return INT64_MAX;
    value = value * 10 + digit;
  }
  return value;
}

// "NG,busy" ends the exchange with the server's text "busy", and "OK,42" sets serverTime to 42 and
// lets it go on. A bare "OK" or "NG", or any other answer, ends it with kBadInfoAnswer.
bool CSaveSync::readInfoAnswer(const std::string& body, int64_t& serverTime, Result& ended) {
  std::vector<std::string> fields = splitFields(body);
  if (fields.size() >= 2 && fields[0] == "NG") {
    ended = server(fields[1]);
    return true;
  }
  if (fields.size() >= 2 && fields[0] == "OK") {
    serverTime = parseLeadingTime(fields[1]);
    return false;
  }
  ended = engine(kBadInfoAnswer);
  return true;
}

// Unlike the info answer, a bare "OK" counts as success here, while a bare "NG" falls through to
// kBadUploadAnswer. fields[0] always exists because splitFields returns at least one field.
CSaveSync::Result CSaveSync::readUploadAnswer(const std::string& body) {
  std::vector<std::string> fields = splitFields(body);
  if (fields.size() >= 2 && fields[0] == "NG") return server(fields[1]);
  if (fields[0] != "OK") return engine(kBadUploadAnswer);
  return Result{};
}

CSaveSync::CSaveSync(std::string folder) : saveFolder(std::move(folder)) {
  // Looked at on its own too, not only with a name joined to it.
  rememberNativeFolder(saveFolder);
}

std::string CSaveSync::nativePathOf(const std::string& file) const {
  return resolveNativePath(joinEngineName(saveFolder, file));
}

// An empty name, or one whose engine name leaves the folder, is refused before any path is
// resolved.
bool CSaveSync::isInsideSaveFolder(const std::string& file) const {
  if (file.empty() || engineNameLeavesFolder(file)) return false;
  const std::string folder = resolveNativePath(saveFolder);
  const std::string target = nativePathOf(file);
  // The folder itself is no file to exchange.
  return nativePathLiesIn(target, folder) && !nativePathLiesIn(folder, target);
}

CSaveSync::Result CSaveSync::run(const std::string& file, const std::string& serverUrl, const std::string& appname,
                                 const std::string& id, const std::string& pass) {
  // Checked before any request: nothing is sent for a file the exchange
  // could not touch anyway.
  if (!isInsideSaveFolder(file) || file.find_first_of(std::string("\r\n\0\"", 4)) != std::string::npos)
    return engine(kCannotOpen);
  // Only the part after the last backslash goes to the server as filename: "a\b.sav" is sent as
  // "b.sav".
  size_t slash = file.rfind('\\');
  const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  const std::string query = "&appname=" + urlEncode(appname) + "&id=" + urlEncode(id) + "&pass=" + urlEncode(pass) +
                            "&filename=" + urlEncode(name);

  CUrl info(serverUrl + "?mode=info" + query);
  Answer answer = exchange(info, info.getRequestUri(), nullptr, {}, "", requestLimitMs);
  if (!answer.ok) return engine(answer.notStarted ? kConnectFailed : kExchangeFailed);
  int64_t serverTime = 0;
  Result ended;
  if (readInfoAnswer(answer.body, serverTime, ended)) return ended;

  const std::string native = nativePathOf(file);
  // Both times are compared as plain integers, so the server's time must use the same scale as
  // getFileModifiedTime.
  const int64_t localTime = static_cast<int64_t>(getFileModifiedTime(joinEngineName(saveFolder, file), nullptr));

  // Only a strictly newer server copy is downloaded; when the times are equal, run falls through
  // both branches and returns success.
  if (serverTime > localTime) {
    // The server's copy would replace the file of another engine of the
    // game that has the save folder: the file cannot be opened for it.
    if (!CSaveFolderGate::get().admitsQuietly()) return engine(kCannotOpen);
    CUrl down(serverUrl + "?mode=down" + query);
    // The download replaces the local file only once it is whole and, where
    // either side is a save file, reads as one.
    auto check = [&](const std::string& temporaryNative, int status) {
      // A status outside 200 to 299 keeps the local file untouched.
      if (status < 200 || status >= 300) return false;
      // When neither the old file nor the download starts with "BOW", any 2xx answer may replace
      // the file.
      if (!startsWithBow(native) && !startsWithBow(temporaryNative)) return true;
      // The temporary is the target's name with a suffix of plain letters,
      // so the same suffix on the game's name finds it, in any case the
      // game writes the name in: the writer told the cache of it.
      return isReadableSave && temporaryNative.size() > native.size() &&
             isReadableSave(file + temporaryNative.substr(native.size()));
    };
    answer = exchange(down, down.getRequestUri(), nullptr, {}, native, requestLimitMs, check);
    if (!answer.ok) return engine(answer.notStarted ? kConnectFailed : kExchangeFailed);
    return Result{};
  }

  if (localTime > serverTime) {
    CFile in;
    std::string bytes;
    // Each of open and readRemaining returns true on failure here. The size cap keeps the length
    // within the int32_t that CMemory is given.
    if (in.open(joinEngineName(saveFolder, file)) || readRemaining(in, bytes) ||
        bytes.size() > static_cast<size_t>(INT32_MAX))
      return engine(kCannotOpen);
    auto text = [](const std::string& field, const std::string& value) {
      return std::make_shared<CMimeMultiPart>("Content-Disposition: form-data; name=\"" + field + "\"", value);
    };
    std::vector<std::shared_ptr<CMimeMultiPart>> parts = {
        text("mode", "up"),
        text("appname", appname),
        text("id", id),
        text("pass", pass),
        text("filename", name),
        text("filetime", std::to_string(localTime)),
        std::make_shared<CMimeMultiPart>(
            "Content-Disposition: form-data; name=\"file\"; filename=\"" + file + "\"\r\nContent-Type: application/octet-stream",
            std::make_shared<CMemory>(bytes.data(), static_cast<int32_t>(bytes.size()))),
    };
    CBinaryStream stream;
    // The boundary that buildMultipartBody returns must go into the Content-Type header below, or
    // the server cannot split the parts.
    std::string boundary = buildMultipartBody(stream, parts);
    auto memory = stream.getMemory();
    std::string body;
    if (memory && memory->getSize() > 0)
      body.assign(reinterpret_cast<const char*>(memory->getData()), static_cast<size_t>(memory->getSize()));
    CUrl up(serverUrl);
    answer = exchange(up, up.getRequestUri(), &body, {{"Content-Type", "multipart/form-data; boundary=" + boundary}},
                      "", requestLimitMs);
    if (!answer.ok) return engine(answer.notStarted ? kConnectFailed : kExchangeFailed);
    return readUploadAnswer(answer.body);
  }
  // Equal times mean both copies already agree: success with no transfer.
  return Result{};
}
