// Keeps one save file in step with a copy on a save-data server: asks the
// server for its copy's time, then downloads it when newer, uploads the
// local file when that is newer, or does nothing when both agree. The whole
// exchange runs in place (each wait polls the socket for at most 1 ms);
// every request has a time limit.
//
// The server protocol: GET server?mode=info&appname=A&id=I&pass=P&filename=N
// answers "OK,<time>" or "NG,<message>"; mode=down answers the file; an
// upload is a multipart POST to the server URL (fields mode=up, appname, id,
// pass, filename, filetime, file) answered "OK..." or "NG,<message>".
//
// The local file never suffers from a bad exchange: a download lands in a
// temporary file beside it and replaces it only when the answer is a
// complete 2xx one that, where a save file is involved, reads as one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class CSaveSync {
 public:
  // The engine's messages, in UTF-8.
  static constexpr const char* kConnectFailed = "サーバへの接続に失敗しました";
  static constexpr const char* kExchangeFailed = "サーバとの通信中に問題が発生しました";
  static constexpr const char* kBadInfoAnswer = "情報取得中にサーバが不正な応答を返しました";
  static constexpr const char* kCannotOpen = "指定されたファイルが開けません";
  static constexpr const char* kBadUploadAnswer = "アップロード中にサーバが不正な応答を返しました";
  static constexpr int kDefaultRequestLimitMs = 30000;

  struct Result {
    bool ok = true;
    // True when `text` is one of the engine's messages above (UTF-8); false
    // when it is the server's own message, passed on unchanged.
    bool engineMessage = false;
    std::string text;
  };

  // `saveFolder` is the engine name of the save folder ("SaveDataPath").
  explicit CSaveSync(std::string saveFolder);

  // True when the file of that engine name (relative to the save folder)
  // reads as a save file. Unset: every "BOW" download is refused.
  std::function<bool(const std::string& name)> isReadableSave;
  int requestLimitMs = kDefaultRequestLimitMs;

  Result run(const std::string& file, const std::string& server, const std::string& appname,
             const std::string& id, const std::string& pass);

  // The info answer: true when it ends the exchange (`ended` says how),
  // else the server's time.
  static bool readInfoAnswer(const std::string& body, int64_t& serverTime, Result& ended);
  // The upload answer.
  static Result readUploadAnswer(const std::string& body);

  // True when `file` names something inside the save folder, not the folder
  // itself: relative, no "..", and (links resolved) not leading out of it.
  bool isInsideSaveFolder(const std::string& file) const;
  // The native path of a name in the save folder.
  std::string nativePathOf(const std::string& file) const;

 private:
  std::string saveFolder;
};

// The decimal number at the start of `text`, saturating at the int64 range
// (0 without digits).
int64_t parseLeadingTime(const std::string& text);
