#include "interpreter/orvenda_http.h"

#include <map>
#include <mutex>
#include <vector>

#include "foundation/binary_stream.h"
#include "foundation/dynamic_variables.h"
#include "foundation/file.h"
#include "foundation/url.h"
#include "foundation/log_texts.h"
#include "interpreter/orvenda.h"
#include "net/http_socket.h"
#include "net/save_sync.h"
#include "platform/charset_converter.h"
#include "platform/native_path.h"
#include "savedata/save_data.h"

namespace {

constexpr const char* kCannotStart = "ドメインが見つからないか、不正なURLです";
constexpr const char* kSendFailed = "サーバとの通信に失敗しました";
constexpr const char* kReceiveFailed = "サーバからの受信に失敗しました";

std::mutex g_probeMutex;
COrvendaHttp::Ipv4Probe g_probe;

// Sites at which a request never got going: the look-up, the socket, the
// first connect, unsafe request text.
bool isStartFailure(int site) { return site == 115 || site == 158 || site == 209 || site == 605; }

// A file named by a script, in the game folder, as the file layer takes it.
std::string gameFileName(const std::string& name) {
  return joinEngineName(CDynamicVariables::getInstance()->getString("GameDataPath"), name);
}

// The same file's native path.
std::string gameFilePath(const std::string& name) { return resolveNativePath(gameFileName(name)); }

}  // namespace

void COrvendaHttp::setIpv4Probe(Ipv4Probe probe) {
  std::lock_guard<std::mutex> lock(g_probeMutex);
  g_probe = std::move(probe);
}

COrvendaHttp::COrvendaHttp(COrvenda* engine_)
    : engine(engine_),
      connectLimitMs(CClientSocket::kDefaultConnectLimitMs),
      idleLimitMs(CClientSocket::kDefaultIdleLimitMs) {
  Ipv4Probe probe;
  {
    std::lock_guard<std::mutex> lock(g_probeMutex);
    probe = g_probe;
  }
  std::string local = probe ? probe() : getLocalIPv4Address();
  ipv6Only = local.empty() || local.rfind("169.254.", 0) == 0;
}

COrvendaHttp::~COrvendaHttp() = default;

void COrvendaHttp::cancelRequest() { socket.reset(); }

void COrvendaHttp::fail(int code, const char* message) {
  if (socket && socket->getErrorSite() == 610 && !socket->getErrorText().empty()) {
    engine->logAt(engine->tagPlace(pendingTag), LOG_TLS_FAILED, COrvenda::CEngineText(socket->getErrorText()));
  }
  setResult(code, message);
}

void COrvendaHttp::setResult(int code, const char* text) {
  const CAttributeMap& a = pendingTag.attributes;
  int site = socket ? socket->getErrorSite() : 0;
  int error = socket ? socket->getErrorCode() : 0;
  // The request is over before its event runs: the event may start the
  // next one.
  socket.reset();
  engine->variables->setInt(a.get("varname_code"), code);
  if (code < 0) {
    // Engine messages are UTF-8 literals; variables hold the game's code.
    std::string message = CCharsetConverter::fromUtf8(text ? text : "", engine->charset);
    message += "(" + std::to_string(site) + "," + std::to_string(error) + ")";
    engine->variables->setString(a.get("varname_data"), message);
  } else {
    engine->variables->setString(a.get("varname_data"), text ? text : "");
  }
  engine->fireEventHandler(pendingTag);
}

bool COrvendaHttp::sendRequest(const CScriptBlock& tag) {
  if (socket) return true;
  pendingTag = tag;
  const CAttributeMap& a = tag.attributes;
  CUrl url(a.get("url"));
  socket = CHttpSocket::forUrl(url);
  socket->setTimeLimits(connectLimitMs, idleLimitMs);
  if (ipv6Only) {
    std::string nat64 = toNat64Address(url.getHost());
    if (!nat64.empty()) socket->setConnectHost(nat64);
  }
  if (!url.isValid()) {
    socket->setError(115, socketLookupServiceError());
    fail(-1, kCannotStart);
    return false;
  }
  std::map<std::string, std::string> headers;
  for (int n = 0;; ++n) {
    const std::string key = "header_key" + std::to_string(n);
    const std::string value = "header_value" + std::to_string(n);
    if (!a.contains(key) || !a.contains(value)) break;
    headers[a.get(key)] = a.get(value);
  }
  if (a.contains("filename")) socket->setDownloadFile(gameFilePath(a.get("filename")));

  bool failed;
  if (tag.name != "httppost") {
    socket->setHeaders(headers);
    failed = socket->get(url.getRequestUri());
  } else {
    std::string form;
    std::vector<std::shared_ptr<CMimeMultiPart>> parts;
    bool anyFile = false;
    bool firstPair = true;
    for (int n = 0;; ++n) {
      const std::string keyName = "key" + std::to_string(n);
      if (!a.contains(keyName)) break;
      const std::string valueName = "value" + std::to_string(n);
      const std::string fileName = "file" + std::to_string(n);
      const std::string& key = a.get(keyName);
      if (a.contains(valueName)) {
        if (!firstPair) form += "&";
        firstPair = false;
        form += key + "=" + a.get(valueName);
        parts.push_back(std::make_shared<CMimeMultiPart>("Content-Disposition: form-data; name=\"" + key + "\"",
                                                         a.get(valueName)));
      } else if (a.contains(fileName)) {
        const std::string& path = a.get(fileName);
        CFile in;
        std::string bytes;
        if (in.open(gameFileName(path)) || readRemaining(in, bytes)) {
          engine->logAt(engine->tagPlace(pendingTag), LOG_UPLOAD_NOT_FOUND, fileName.c_str());
          continue;
        }
        size_t slash = path.rfind('\\');
        std::string shortName = slash == std::string::npos ? path : path.substr(slash + 1);
        parts.push_back(std::make_shared<CMimeMultiPart>(
            "Content-Disposition: form-data; name=\"" + key + "\"; filename=\"" + shortName + "\"",
            std::make_shared<CMemory>(bytes.data(), static_cast<int32_t>(bytes.size()))));
        anyFile = true;
      } else {
        engine->logAt(engine->tagPlace(pendingTag), LOG_UPLOAD_PAIR_MISSING,
                      keyName.c_str(), valueName.c_str(), fileName.c_str());
      }
    }
    if (!anyFile) {
      headers["Content-Type"] = "application/x-www-form-urlencoded";
      socket->setHeaders(headers);
      failed = socket->request(url.getRequestUri(), form.data(), static_cast<uint32_t>(form.size()));
    } else {
      CBinaryStream stream;
      std::string boundary = buildMultipartBody(stream, parts);
      headers["Content-Type"] = "multipart/form-data; boundary=" + boundary;
      socket->setHeaders(headers);
      auto memory = stream.getMemory();
      const char* bytes = memory && memory->getSize() > 0 ? reinterpret_cast<const char*>(memory->getData()) : "";
      uint32_t length = memory ? static_cast<uint32_t>(memory->getSize()) : 0;
      failed = socket->request(url.getRequestUri(), bytes, length);
    }
  }
  if (failed) fail(-1, kCannotStart);
  return false;
}

bool COrvendaHttp::poll() {
  if (!socket) return true;
  if (socket->getQueuedBytes() != 0) {
    if (socket->flush()) {
      // A look-up finishes after the tag (names resolve off the frame), but
      // its failure is still one of starting the request.
      bool start = isStartFailure(socket->getErrorSite());
      fail(start ? -1 : -2, start ? kCannotStart : kSendFailed);
    }
    return false;
  }
  char* body = nullptr;
  uint64_t length = 0;
  bool complete = false;
  if (socket->receiveResponse(body, length, complete)) {
    fail(-3, kReceiveFailed);
    return false;
  }
  if (!complete) return false;
  // The variable holds text: the body up to its first zero byte.
  std::string text = body ? std::string(body) : std::string();
  delete[] body;
  setResult(socket->getStatusCode(), text.c_str());
  return false;
}

void COrvenda::handleHttpgetTag(const CScriptBlock& block, bool replay) {
  // A debug skip runs through the script to a line without waiting: no
  // request is sent, no answer awaited, no result stored and no event run.
  if (runToIndex != 0) return;
  setStatus(HTTP);
  variables->setInt("s.http.cancel", 0);
  // A tag given while a request is pending is ignored: the pending one ends
  // the wait.
  (void)httpRunner->sendRequest(handlerTag(block, replay));
}

void COrvenda::handleUnisonTag(const CScriptBlock& block, bool) {
  const CAttributeMap& a = block.attributes;
  // The exchange belongs to the network code; what reads as a save file is
  // the save data's to say.
  CSaveSync sync(CDynamicVariables::getInstance()->getString("SaveDataPath"));
  sync.isReadableSave = [this](const std::string& name) {
    CSerializer reader;
    char type = 0;
    return !saveData->readFile(name, reader, type);
  };
  CSaveSync::Result outcome = sync.run(a.get("file"), a.get("server"), a.get("appname"), a.get("id"), a.get("pass"));
  if (outcome.ok) return;
  const std::string result = outcome.engineMessage ? CCharsetConverter::fromUtf8(outcome.text, charset) : outcome.text;
  logAt(tagPlace(block), LOG_EXCHANGE_FAILED, result.c_str());
  variables->setString("s.result", result);
}
