// [httpget], [httppost] and [unison] run from scripts, frame by frame,
// against servers on loopback.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netdb.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "foundation/save_folder_gate.h"
#include "interpreter/orvenda.h"
#include "platform/folder_lock.h"
#include "platform/openssl_library.h"
#include "support/file_bytes.h"
#include "support/loopback_server.h"
#include "support/scenario_harness.h"

namespace {

// Runs once as the file's statics are set up and limits every connection to loopback before any
// test here; SetUp names it so the variable counts as used.
const bool kLoopbackOnly = [] {
  allowLoopbackConnectionsOnly();
  return true;
}();

// Builds a minimal HTTP/1.1 answer whose Content-Length tells the client where the body ends:
// reply("OK") gives "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK".
std::string reply(const std::string& body, const std::string& status = "200 OK") {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Four bytes, least significant first: le32(1001) gives E9 03 00 00.
std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// Names the resolver knows nothing of fail at once, off the frame.
class NoNamesResolver {
 public:
  // Every lookup reports EAI_NONAME; the destructor passes nullptr to put back the usual resolver
  // once the object goes out of scope.
  NoNamesResolver() {
    setSocketResolver([](const std::string&, uint16_t) {
      ResolveResult r;
      r.error = EAI_NONAME;
      return r;
    });
  }
  ~NoNamesResolver() { setSocketResolver(nullptr); }
};

// Runs scripts against live loopback servers, so time is real and every wait is bounded by a
// deadline.
class HttpTagsTest : public ScenarioHarness {
 protected:
  void SetUp() override {
    (void)kLoopbackOnly;
    ScenarioHarness::SetUp();
  }
  // Boots the tags followed by [stop] and runs frames (in real time, the
  // server being a thread) until the script stops; false on time-out.
  bool runToStop(const std::string& tags, int ms = 10000) {
    // A new script name for each call (case0.iet, case1.iet, ...) because one test may run several
    // scripts; boot reports failure as true.
    std::string main = script("case" + std::to_string(cases++) + ".iet", tags + "\n[stop]\n");
    if (boot(main)) return false;
    return framesUntil([&] { return status() == COrvenda::STOP; }, ms);
  }
  template <class Done>
  bool framesUntil(Done done, int ms = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      frame();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  int32_t intVar(const std::string& name) { return orvenda->variables->getInt(name); }
  std::string stringVar(const std::string& name) { return orvenda->variables->getString(name); }
  // True if any log line contains text anywhere in it.
  bool logHas(const std::vector<std::string>& log, const std::string& text) {
    for (const auto& line : log)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  int cases = 0;
};

}  // namespace

// One GET carries the path and query; the status lands in varname_code, the body in varname_data,
// and handler="var" sets f.ev once the answer is in.
TEST_F(HttpTagsTest, AnAnswerLandsInTheVariablesThenTheEventRuns) {
  auto server = LoopbackServer::replying({reply("OK")});
  ASSERT_TRUE(runToStop("[httpget url=\"" + server->url("/a?b=1") +
                        "\" varname_code=\"f.c\" varname_data=\"f.d\" handler=\"var\" name=\"f.ev\" data=\"ran\"]"));
  EXPECT_EQ(intVar("f.c"), 200);
  EXPECT_EQ(stringVar("f.d"), "OK");
  EXPECT_EQ(stringVar("f.ev"), "ran");
  ASSERT_EQ(server->requests().size(), 1u);
  // A position of 0 from rfind means the request starts with this exact line.
  EXPECT_EQ(server->requests()[0].rfind("GET /a?b=1 HTTP/1.1\r\n", 0), 0u);
}

TEST_F(HttpTagsTest, TheStatusWaitsFrameByFrameAndResumesTheFrameAfterTheResult) {
  std::atomic<bool> answer{false};
  // The server holds its answer until the test sets answer, or 10 s pass, then sends a 3-byte body
  // with a zero byte in the middle.
  LoopbackServer server([&](LoopbackServer::Connection& c) {
    if (!c.readRequest()) return;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!answer && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    c.write(reply(std::string("a\0b", 3)));
  });
  std::string main = script("wait.iet", "[httpget url=\"" + server.url("/") +
                                            "\" varname_code=\"f.c\" varname_data=\"f.d\" handler=\"var\" "
                                            "name=\"f.ev\" data=\"ran\"]\n[var name=\"f.after\" data=\"1\"]\n[stop]\n");
  ASSERT_FALSE(boot(main));
  // While the request is open, the status stays HTTP frame after frame and the event has not run.
  for (int i = 0; i < 5; ++i) {
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(status(), COrvenda::HTTP);
  }
  EXPECT_EQ(stringVar("f.ev"), "");
  answer = true;
  // Steps until the code is stored, which is the frame that takes in the result.
  ASSERT_TRUE(framesUntil([&] { return intVar("f.c") != 0; }));
  // The result comes first; the event's handler runs in the next frame,
  // before the script goes on.
  EXPECT_EQ(stringVar("f.ev"), "");
  EXPECT_EQ(intVar("f.after"), 0);
  // The variable holds the text before the zero byte.
  EXPECT_EQ(stringVar("f.d"), "a");
  frame();
  EXPECT_EQ(stringVar("f.ev"), "ran");
  // At most five more frames for [var] and [stop].
  for (int i = 0; i < 5 && status() != COrvenda::STOP; ++i) frame();
  EXPECT_EQ(intVar("f.after"), 1);
  EXPECT_EQ(status(), COrvenda::STOP);
}

// Failures store a negative code and a message with two numbers in parentheses, the second being
// the system error code: a name the resolver refuses gives -1 with EAI_NONAME.
TEST_F(HttpTagsTest, FailuresGiveNegativeCodesWithSiteAndErrorCode) {
  NoNamesResolver resolver;
  ASSERT_TRUE(runToStop("[httpget url=\"http://nowhere.test/\" varname_code=\"f.c\" varname_data=\"f.d\"]"));
  EXPECT_EQ(intVar("f.c"), -1);
  EXPECT_EQ(stringVar("f.d"), "ドメインが見つからないか、不正なURLです(115," + std::to_string(EAI_NONAME) + ")");

  // A server that reads the request and then says nothing for 1.5 s.
  LoopbackServer silent([](LoopbackServer::Connection& c) {
    c.readRequest();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  });
  // With these limits the silent server ends in a receive failure: -3 with ETIMEDOUT.
  orvenda->httpRunner->setTimeLimits(2000, 200);
  ASSERT_TRUE(runToStop("[httpget url=\"" + silent.url("/") + "\" varname_code=\"f.c\" varname_data=\"f.d\"]"));
  EXPECT_EQ(intVar("f.c"), -3);
  EXPECT_EQ(stringVar("f.d"), "サーバからの受信に失敗しました(456," + std::to_string(ETIMEDOUT) + ")");
}

// Replacing the second library name keeps OpenSSL from loading; Restore passes an empty list when
// the test's scope ends.
TEST_F(HttpTagsTest, WithoutOpenSslAnHttpsRequestFailsWithTheReasonAndTheScriptGoesOn) {
  // A machine without libssl: its name points nowhere.
  std::vector<std::string> names = getOpensslLibraryNames();
  ASSERT_EQ(2u, names.size());
  names[1] = "libssl-not-installed.so.3";
  setOpensslLibraryNames(names);
  struct Restore {
    ~Restore() { setOpensslLibraryNames({}); }
  } restore;
  auto server = LoopbackServer::replying({reply("never sent in the clear")});
  std::string url = server->url("/");
  ASSERT_EQ(0u, url.rfind("http://", 0));
  url.insert(4, "s");
  ASSERT_TRUE(runToStop("[httpget url=\"" + url + "\" varname_code=\"f.c\" varname_data=\"f.d\"]\n"
                        "[var name=\"f.after\" data=\"1\"]"));
  // The failure is stored as a negative code with a non-empty message, and the script goes on to
  // its [var].
  EXPECT_LT(intVar("f.c"), 0);
  EXPECT_NE("", stringVar("f.d"));
  EXPECT_EQ(1, intVar("f.after"));
  const std::vector<std::string> log = takeLog();
  EXPECT_TRUE(logHas(log, "[httpget] TLS: OpenSSL cannot be loaded (libssl-not-installed.so.3"));
  EXPECT_TRUE(logHas(log, "): https requests cannot be made"));
  // With the server stopped its request list is final; it must be empty, so nothing was sent in
  // the clear.
  server->stop();
  EXPECT_TRUE(server->requests().empty());
}

// Header pairs are read from index 0 up; key1 is missing, so the pair at index 2 is never sent,
// and the header value shows as *** in the log.
TEST_F(HttpTagsTest, HeadersStopAtTheFirstMissingPairAndStayOutOfTheTrace) {
  auto server = LoopbackServer::replying({reply("")});
  ASSERT_TRUE(runToStop("[httpget url=\"" + server->url("/") +
                        "\" header_key0=\"X-A\" header_value0=\"token-one\" header_key2=\"X-C\" header_value2=\"3\" "
                        "varname_code=\"f.c\" varname_data=\"f.d\"]"));
  EXPECT_EQ(intVar("f.c"), 200);
  ASSERT_EQ(server->requests().size(), 1u);
  const std::string request = server->requests()[0];
  EXPECT_NE(request.find("\r\nX-A: token-one\r\n"), std::string::npos);
  EXPECT_EQ(request.find("X-C"), std::string::npos);
  std::vector<std::string> log = takeLog();
  EXPECT_FALSE(logHas(log, "token-one"));
  EXPECT_TRUE(logHas(log, "header_value0=\"***\""));
}

// Fields and files go as multipart/form-data in key order, and the file's bytes, zero byte
// included, go unchanged between the boundaries.
TEST_F(HttpTagsTest, PostsSendFieldsAndFilesAsMultipartInOrder) {
  game.write("up.bin", std::string("\x01\x02\x00\x03", 4));
  auto server = LoopbackServer::replying({reply("done")});
  ASSERT_TRUE(runToStop("[httppost url=\"" + server->url("/p") +
                        "\" key0=\"name\" value0=\"v\" key1=\"upload\" file1=\"up.bin\" varname_code=\"f.c\" "
                        "varname_data=\"f.d\"]"));
  EXPECT_EQ(stringVar("f.d"), "done");
  ASSERT_EQ(server->requests().size(), 1u);
  const std::string request = server->requests()[0];
  size_t at = request.find("multipart/form-data; boundary=");
  ASSERT_NE(at, std::string::npos);
  // 30 is the length of "multipart/form-data; boundary=", so this takes the boundary up to the end
  // of that line.
  std::string boundary = request.substr(at + 30, request.find("\r\n", at) - at - 30);
  std::string body = request.substr(request.find("\r\n\r\n") + 4);
  EXPECT_EQ(body, "--" + boundary + "\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nv\r\n--" + boundary +
                      "\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"up.bin\"\r\n\r\n" +
                      std::string("\x01\x02\x00\x03", 4) + "\r\n--" + boundary + "--\r\n");
}

// A Shift_JIS game names its uploads in Shift_JIS; unpacked on Linux, such a
// name lies on disk in UTF-8 or as the raw bytes. Both are found and sent
// under the name the script gave.
TEST_F(HttpTagsTest, AShiftJisGameUploadsFilesNamedInShiftJisWhicheverWayTheNamesLieOnDisk) {
  // The names as the script gives them.
  const std::string storedInUtf8 = "\x83\x41\x83\x62\x83\x76.bin";      // アップ.bin
  const std::string storedAsRawBytes = "\x83\x51\x81\x5B\x83\x80.bin";  // ゲーム.bin
  game.write("アップ.bin", "utf8");
  game.write(storedAsRawBytes, "raw");
  // Sets the game's character set on the shared variables instance, which the script run reads.
  CDynamicVariables::getInstance()->setString("ini.Charset", "Shift_JIS");
  auto server = LoopbackServer::replying({reply("done")});
  ASSERT_TRUE(runToStop("[httppost url=\"" + server->url("/p") + "\" key0=\"a\" file0=\"" + storedInUtf8 +
                        "\" key1=\"b\" file1=\"" + storedAsRawBytes +
                        "\" varname_code=\"f.c\" varname_data=\"f.d\"]"));
  ASSERT_EQ(server->requests().size(), 1u);
  const std::string request = server->requests()[0];
  // Each part names its file as the script gave it, in Shift_JIS bytes, whichever name it was
  // found under on disk.
  EXPECT_NE(request.find("name=\"a\"; filename=\"" + storedInUtf8 + "\"\r\n\r\nutf8\r\n"), std::string::npos);
  EXPECT_NE(request.find("name=\"b\"; filename=\"" + storedAsRawBytes + "\"\r\n\r\nraw\r\n"),
            std::string::npos);
}

// A missing upload file is logged and its field dropped; with nothing left the request goes
// form-encoded with an empty body.
TEST_F(HttpTagsTest, AMissingUploadFileIsLoggedAndTheRestIsSentFormEncoded) {
  auto server = LoopbackServer::replying({reply("x")});
  ASSERT_TRUE(runToStop("[httppost url=\"" + server->url("/p") +
                        "\" key0=\"f\" file0=\"missing.bin\" varname_code=\"f.c\" varname_data=\"f.d\"]"));
  EXPECT_TRUE(logHas(takeLog(), "httppostタグ file0パラメータで指定されたファイルが見つかりません。 (The file to upload is not there.)"));
  ASSERT_EQ(server->requests().size(), 1u);
  const std::string request = server->requests()[0];
  EXPECT_NE(request.find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
  EXPECT_NE(request.find("Content-Length: 0\r\n"), std::string::npos);
}

// f.c is set to 7 first, so any stored result would show as a change.
TEST_F(HttpTagsTest, CancellingResumesAtOnceWithoutAResult) {
  LoopbackServer silent([](LoopbackServer::Connection& c) {
    c.readRequest();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  });
  std::string main = script("cancel.iet", "[var name=\"f.c\" data=\"7\"]\n[httpget url=\"" + silent.url("/") +
                                              "\" varname_code=\"f.c\" varname_data=\"f.d\"]\n[stop]\n");
  ASSERT_FALSE(boot(main));
  frame();
  frame();
  EXPECT_EQ(status(), COrvenda::HTTP);
  // Setting s.http.cancel ends the wait in the next frame, and the script goes on without writing
  // the code.
  orvenda->variables->setInt("s.http.cancel", 1);
  frame();
  EXPECT_NE(status(), COrvenda::HTTP);
  // One frame leaves HTTP, the next reaches [stop].
  frame();
  EXPECT_EQ(status(), COrvenda::STOP);
  EXPECT_EQ(intVar("f.c"), 7);
  EXPECT_TRUE(orvenda->httpRunner->poll());  // nothing pending any more
}

// A debug skip to index 4 runs past both HTTP tags: no request is made and no code, body or event
// is set, yet the [var] after them runs.
TEST_F(HttpTagsTest, ADebugSkipPassesBothTagsWithoutARequestAResultOrAnEvent) {
  auto server = LoopbackServer::replying({reply("OK")});
  const std::string results = "varname_code=\"f.c\" varname_data=\"f.d\" handler=\"var\" name=\"f.ev\" data=\"ran\"";
  std::string main = script("skip.iet", "[httpget url=\"" + server->url("/skipped") + "\" " + results + "]\n" +
                                            "[httppost url=\"" + server->url("/posted") + "\" key0=k value0=v " +
                                            results + "]\n[var name=\"f.after\" data=\"1\"]\n[stop]\n*after\n" +
                                            "[httpget url=\"" + server->url("/after") + "\" " + results + "]\n[stop]\n");
  ASSERT_FALSE(boot(main));
  orvenda->runToIndex = 4;
  frame();
  // The skip ran through to its target in one frame, as past any wait.
  EXPECT_EQ(status(), COrvenda::STOP);
  EXPECT_EQ(orvenda->runToIndex, 0);
  EXPECT_EQ(intVar("f.after"), 1);
  EXPECT_EQ(intVar("f.c"), 0);
  EXPECT_EQ(stringVar("f.ev"), "");
  EXPECT_TRUE(orvenda->httpRunner->poll()) << "nothing pending";

  // Outside a skip the same server gets the next request, and it is the
  // first one it sees.
  ASSERT_FALSE(orvenda->jump(main, "after"));
  ASSERT_TRUE(framesUntil([&] { return status() == COrvenda::STOP && stringVar("f.ev") == "ran"; }));
  EXPECT_EQ(intVar("f.c"), 200);
  const std::vector<std::string> requests = server->requests();
  ASSERT_EQ(requests.size(), 1u);
  // The only request the server saw is for /after.
  EXPECT_EQ(requests[0].rfind("GET /after HTTP/1.1\r\n", 0), 0u) << requests[0];
}

// With filename the body goes to that file in the game folder, and varname_data stays empty.
TEST_F(HttpTagsTest, DownloadsGoToAFileInTheGameFolder) {
  auto server = LoopbackServer::replying({reply("file body")});
  ASSERT_TRUE(runToStop("[httpget url=\"" + server->url("/") +
                        "\" filename=\"dl.txt\" varname_code=\"f.c\" varname_data=\"f.d\"]"));
  EXPECT_EQ(intVar("f.c"), 200);
  EXPECT_EQ(stringVar("f.d"), "");
  EXPECT_EQ(readFileBytes(game / "dl.txt"), "file body");
}

// The game started twice: while the first copy holds the save folder (here
// the game folder too), the second's script changes nothing there, whichever
// tag writes: [file] copies and deletes, [httpget] downloads. Once the folder
// is free they go ahead.
TEST_F(HttpTagsTest, FileAndDownloadWritesKeepOutOfASaveFolderAnotherCopyHolds) {
  game.write("slot1.dat", "the first copy's slot");
  game.write("source.txt", "copied");
  // Released hands the gate back when the test ends, however it ends.
  struct Released {
    ~Released() { CSaveFolderGate::get().release(); }
  } released;
  CFolderLock first;
  // The first copy holds the folder lock, so the gate's claim on the same folder reports Busy.
  ASSERT_EQ(CFolderLock::Result::Held, first.acquire(game.path(), 0));
  ASSERT_EQ(CFolderLock::Result::Busy, CSaveFolderGate::get().claim(game.path()));
  // Two answers, one for each run of the tags.
  auto server = LoopbackServer::replying({reply("file body"), reply("file body")});
  const std::string tags = "[file command=delete target=\"" + (game / "slot1.dat") +
                           "\"]\n"
                           "[file command=copy src=\"" + (game / "source.txt") + "\" dst=\"" + (game / "copy.txt") + "\"]\n"
                           "[httpget url=\"" +
                           server->url("/") + "\" filename=\"dl.txt\" varname_code=\"f.c\"]";
  // While the folder is held, the delete, the copy and the download all leave it as it was, and
  // the download does not report 200.
  ASSERT_TRUE(runToStop(tags));
  EXPECT_EQ("the first copy's slot", readFileBytes(game / "slot1.dat"));
  EXPECT_FALSE(std::filesystem::exists(game / "copy.txt"));
  EXPECT_FALSE(std::filesystem::exists(game / "dl.txt"));
  EXPECT_NE(200, intVar("f.c"));
  // No file with .partial in its name is left behind either.
  for (const auto& entry : std::filesystem::directory_iterator(game.path()))
    EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".partial")) << entry.path();

  // Once the lock is released, the same tags delete, copy and download.
  first.release();
  ASSERT_TRUE(runToStop(tags));
  EXPECT_FALSE(std::filesystem::exists(game / "slot1.dat"));
  EXPECT_EQ("copied", readFileBytes(game / "copy.txt"));
  EXPECT_EQ("file body", readFileBytes(game / "dl.txt"));
}

// A game written for Windows may look for what it downloaded in another
// case than it named it (here in the save folder, which is the game
// folder); the file is there as soon as the answer is.
TEST_F(HttpTagsTest, ADownloadIsFoundAtOnceByANameInAnotherCase) {
  auto server = LoopbackServer::replying({reply("news")});
  // file_exist with save=1 looks in the save folder; the upper-case name finds news.txt in the
  // same run, right after the download.
  ASSERT_TRUE(runToStop("[var name=f.before system=file_exist file=NEWS.TXT save=1]\n[httpget url=\"" + server->url("/") +
                        "\" filename=\"news.txt\" varname_code=\"f.c\"]\n"
                        "[var name=f.after system=file_exist file=NEWS.TXT save=1]"));
  EXPECT_EQ(intVar("f.c"), 200);
  EXPECT_EQ(intVar("f.before"), 0);
  EXPECT_EQ(intVar("f.after"), 1);
  EXPECT_TRUE(std::filesystem::exists(game / "news.txt"));
}

TEST_F(HttpTagsTest, WithoutUsableIPv4AddressesGoThroughNat64ButLoopbackStays) {
  std::vector<std::string> attempts;
  std::mutex mutex;
  // The connect guard records each address tried and lets only 127.x through.
  setSocketConnectGuard([&](const SocketAddress& a) {
    std::lock_guard<std::mutex> lock(mutex);
    attempts.push_back(a.text());
    return a.text().rfind("127.", 0) == 0;
  });
  // The probe reports a link-local address while the new runner is made, so it counts as
  // IPv6-only; the probe is reset right after.
  COrvendaHttp::setIpv4Probe([] { return std::string("169.254.7.8"); });
  orvenda->httpRunner = std::make_shared<COrvendaHttp>(orvenda.get());
  COrvendaHttp::setIpv4Probe(nullptr);
  EXPECT_TRUE(orvenda->httpRunner->isIpv6Only());

  ASSERT_TRUE(runToStop("[httpget url=\"http://10.20.30.40:8080/\" varname_code=\"f.c\" varname_data=\"f.d\"]"));
  EXPECT_EQ(intVar("f.c"), -1);
  auto server = LoopbackServer::replying({reply("local")});
  ASSERT_TRUE(runToStop("[httpget url=\"" + server->url("/") + "\" varname_code=\"f.c\" varname_data=\"f.d\"]"));
  EXPECT_EQ(stringVar("f.d"), "local");
  // Puts back the loopback-only guard, which ends the recording.
  allowLoopbackConnectionsOnly();
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_EQ(attempts[0], "64:ff9b::a14:1e28");
  EXPECT_EQ(attempts[1], "127.0.0.1");
}

// A server that answers NG: the text after the comma goes to s.result and the log, the password is
// masked, and the reported line leaves out the server URL.
TEST_F(HttpTagsTest, UnisonReportsTheServersRefusalAndKeepsTheSaveOnABadDownload) {
  // A save file the engine reads (version 1001 keeps its payload plain).
  const std::string save = "BOWS" + le32(1001) + std::string("\x00\x01\x02", 3);
  game.write("slot.dat", save);
  // Sets the save's access and modification times to 1000 s after the epoch.
  struct timespec old[2] = {{1000, 0}, {1000, 0}};
  ::utimensat(AT_FDCWD, (game / "slot.dat").c_str(), old, 0);

  auto refusing = LoopbackServer::replying({reply("NG,no such user")});
  ASSERT_TRUE(runToStop("[unison file=\"slot.dat\" server=\"" + refusing->url("/s") +
                        "\" appname=\"a\" id=\"i\" pass=\"hunter2\"]"));
  EXPECT_EQ(stringVar("s.result"), "no such user");
  std::vector<std::string> log = takeLog();
  EXPECT_FALSE(logHas(log, "hunter2"));
  EXPECT_TRUE(logHas(log, "pass=\"***\""));
  bool reported = false;
  for (const auto& line : log) {
    if (line.find("[unison] no such user") == std::string::npos) continue;
    reported = true;
    EXPECT_EQ(line.find(refusing->url("/s")), std::string::npos);
  }
  EXPECT_TRUE(reported);

  // A damaged save body is refused: the old save stays.
  const std::string damaged = "BOWS" + le32(1002) + le32(100) + "not zlib";
  // The first answer is accepted and the second is the damaged body, so s.result gets the general
  // communication error text.
  auto bad = LoopbackServer::replying({reply("OK,2000"), reply(damaged)});
  ASSERT_TRUE(runToStop("[unison file=\"slot.dat\" server=\"" + bad->url("/s") + "\" appname=\"a\" id=\"i\" pass=\"p\"]"));
  EXPECT_EQ(stringVar("s.result"), "サーバとの通信中に問題が発生しました");
  EXPECT_EQ(readFileBytes(game / "slot.dat"), save);

  // A good one replaces it and leaves "s.result" as it was.
  const std::string newer = "BOWS" + le32(1001) + "new";
  auto good = LoopbackServer::replying({reply("OK,2000"), reply(newer)});
  orvenda->variables->setString("s.result", "before");
  ASSERT_TRUE(runToStop("[unison file=\"slot.dat\" server=\"" + good->url("/s") + "\" appname=\"a\" id=\"i\" pass=\"p\"]"));
  // A readable body replaces the save, and s.result keeps the value set before.
  EXPECT_EQ(stringVar("s.result"), "before");
  EXPECT_EQ(readFileBytes(game / "slot.dat"), newer);
}

// Games written for Windows name their saves in any case; the download that
// replaces "slot.dat" through the name "Slot.dat" is still checked and kept.
TEST_F(HttpTagsTest, UnisonReplacesASaveTheGameNamesInAnotherCase) {
  const std::string save = "BOWS" + le32(1001) + std::string("\x00\x01\x02", 3);
  game.write("slot.dat", save);
  struct timespec old[2] = {{1000, 0}, {1000, 0}};
  ::utimensat(AT_FDCWD, (game / "slot.dat").c_str(), old, 0);
  const std::string newer = "BOWS" + le32(1001) + "new";
  auto good = LoopbackServer::replying({reply("OK,2000"), reply(newer)});
  orvenda->variables->setString("s.result", "before");
  ASSERT_TRUE(runToStop("[unison file=\"Slot.dat\" server=\"" + good->url("/s") +
                        "\" appname=\"a\" id=\"i\" pass=\"p\"]"));
  EXPECT_EQ(stringVar("s.result"), "before");
  // The download replaces the existing file under its own name, and no second file appears under
  // the name the script gave.
  EXPECT_EQ(readFileBytes(game / "slot.dat"), newer);
  EXPECT_FALSE(std::filesystem::exists(game / "Slot.dat"));
}
