// Save-data synchronisation against a fake sync server on loopback.
#include "net/save_sync.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "foundation/save_folder_gate.h"
#include "foundation/url.h"
#include "net_test_support.h"
#include "platform/native_path.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace {

// Builds a complete HTTP/1.1 reply whose Content-Length is the body's byte count. For example,
// body "OK,5" gives "Content-Length: 4". The status defaults to 200 OK.
std::string syncReply(const std::string& body, const std::string& status = "200 OK") {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Sets both the access and modification times to whole seconds, so the sync's time comparison is
// deterministic. For example, a local 1000 against "OK,2000" makes the server copy newer. The
// result of utimensat is not checked.
void setModifiedTime(const std::string& path, time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Returns the sorted names directly inside dir. Comparing this list shows whether a failed
// download left a partial or temporary file beside the save.
std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The request line's target, e.g. "/sync.cgi?mode=info&...".
std::string targetOf(const std::string& request) {
  // a is the space after the method and b the space before the version. For "GET /x?y HTTP/1.1"
  // the result is "/x?y".
  size_t a = request.find(' ');
  size_t b = request.find(' ', a + 1);
  return request.substr(a + 1, b - a - 1);
}

class SaveSyncTest : public ::testing::Test {
 protected:
  void SetUp() override { clearNativePathCache(); }
  // Each call builds a fresh CSaveSync on the temp folder, with the injected readability check and
  // a 5 s request limit. A test may lower the limit on its copy afterwards.
  CSaveSync sync() {
    CSaveSync s(saves.path());
    // Stands in for the save-file reader: "BOWgood" reads, other BOW does not.
    s.isReadableSave = [this](const std::string& name) {
      // rfind at position 0 is a prefix test. "BOWgood new" passes, while "BOWbroken" and "<html>"
      // fail.
      return readFileBytes(saves / name).rfind("BOWgood", 0) == 0;
    };
    s.requestLimitMs = 5000;
    return s;
  }
  // The save folder that every sync in these tests reads and writes.
  TempDir saves;
};

}  // namespace

// Each row resets slot.dat, serves one fixed info answer, and checks the result, the error flag,
// the number of requests and the file left behind.
TEST_F(SaveSyncTest, TheInfoAnswerDecidesWhatHappens) {
  struct Case {
    const char* name;
    const char* info;
    bool localFile;
    bool ok;
    std::string result;
    size_t requests;
    std::string after;  // the local file afterwards ("-" when missing)
  };
  // Worked rows: "OK,5" with no local file means the server is newer, so a second request
  // downloads "server copy". "OK,0" with no local file makes no second request. "OK,100x" is read
  // as 100, which is older than the local 1000, so the file goes up.
  const Case cases[] = {
      {"server refuses", "NG,no such user", true, false, "no such user", 1, "local"},
      {"no time field", "OK", true, false, CSaveSync::kBadInfoAnswer, 1, "local"},
      {"unknown answer", "MAYBE,5", true, false, CSaveSync::kBadInfoAnswer, 1, "local"},
      {"equal times, no local file", "OK,0", false, true, "", 1, "-"},
      {"newer on the server, no local file", "OK,5", false, true, "", 2, "server copy"},
      {"a time past int64 saturates", "OK,999999999999999999999999", true, true, "", 2, "server copy"},
      {"digits then other text", "OK,100x", true, true, "", 2, "local"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    // Clears the previous row's file. The error_code overload keeps an already missing file from
    // throwing.
    std::filesystem::remove(saves / "slot.dat", ignored);
    if (c.localFile) {
      saves.write("slot.dat", "local");
      // A local time of 1000 makes the saturated server time newer (download) and 100 older
      // (upload).
      setModifiedTime(saves / "slot.dat", 1000);
    }
    std::string info = c.info;
    // Info requests get the row's answer, downloads get "server copy", and anything else, which
    // means an upload, gets "OK". info is captured by value because the handler runs on the
    // server's side after this iteration's locals.
    auto server = std::make_unique<LoopbackServer>([info](LoopbackServer::Connection& conn) {
      std::string request;
      if (!conn.readRequest(&request)) return;
      std::string target = targetOf(request);
      conn.write(syncReply(target.find("mode=info") != std::string::npos   ? info
                       : target.find("mode=down") != std::string::npos ? "server copy"
                                                                       : "OK"));
    });
    CSaveSync::Result r = sync().run("slot.dat", server->url("/sync.cgi"), "app", "id", "pw");
    // Stopping first means requests() holds every request the exchange made.
    server->stop();
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.text, c.result);
    // Every failure is expected to carry an engine message, except the server's own NG text, which
    // is passed through unchanged.
    EXPECT_EQ(r.engineMessage, !c.ok && c.result != "no such user");
    EXPECT_EQ(server->requests().size(), c.requests);
    if (std::string(c.after) == "-") {
      EXPECT_FALSE(std::filesystem::exists(saves / "slot.dat"));
    } else if (std::string(c.name) != "digits then other text") {
      EXPECT_EQ(readFileBytes(saves / "slot.dat"), c.after);
    }
    if (std::string(c.name) == "digits then other text") {
      // 100 < 1000: the local file is newer and goes up.
      EXPECT_EQ(targetOf(server->requests().at(1)), "/sync.cgi");
    }
  }
}

TEST_F(SaveSyncTest, UploadsSendTheFieldsInOrderWithTheFullNameOnlyInTheFilePart) {
  // The save holds an embedded zero byte, so the body comparison shows the upload sends all 8
  // bytes.
  saves.write("sub/a b.dat", std::string("BOW\0data", 8));
  setModifiedTime(saves / "sub/a b.dat", 1234567);
  // Replies are served in order, one per request: info reports time 0, then the upload is
  // accepted.
  auto server = LoopbackServer::replying({syncReply("OK,0"), syncReply("OK")});
  CSaveSync::Result r = sync().run("sub\\a b.dat", server->url("/s/up.php"), "my app", "user", "p&w");
  server->stop();
  ASSERT_TRUE(r.ok) << r.text;
  auto requests = server->requests();
  ASSERT_EQ(requests.size(), 2u);
  // The query percent-encodes the space as %20 and '&' as %26. Its filename is only the base name
  // "a b.dat".
  EXPECT_EQ(targetOf(requests[0]), "/s/up.php?mode=info&appname=my%20app&id=user&pass=p%26w&filename=a%20b.dat");
  const std::string& up = requests[1];
  EXPECT_EQ(targetOf(up), "/s/up.php");
  size_t boundaryAt = up.find("multipart/form-data; boundary=");
  ASSERT_NE(boundaryAt, std::string::npos);
  // 30 is the length of "multipart/form-data; boundary=". The boundary runs to the end of that
  // header line.
  std::string boundary = up.substr(boundaryAt + 30, up.find("\r\n", boundaryAt) - boundaryAt - 30);
  std::string body = up.substr(up.find("\r\n\r\n") + 4);
  std::string d = "--" + boundary + "\r\n";
  auto field = [&](const std::string& name, const std::string& value) {
    return d + "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  };
  // Six plain fields in this fixed order, then the file part, whose filename keeps the backslash
  // path, then the closing delimiter ending in "--".
  EXPECT_EQ(body, field("mode", "up") + field("appname", "my app") + field("id", "user") + field("pass", "p&w") +
                      field("filename", "a b.dat") + field("filetime", "1234567") + d +
                      "Content-Disposition: form-data; name=\"file\"; filename=\"sub\\a b.dat\"\r\n"
                      "Content-Type: application/octet-stream\r\n\r\n" +
                      std::string("BOW\0data", 8) + "\r\n--" + boundary + "--\r\n");

  // An NG answer to the upload yields its text. An answer that is neither OK nor NG yields
  // kBadUploadAnswer.
  auto refusing = LoopbackServer::replying({syncReply("OK,0"), syncReply("NG,disk full")});
  r = sync().run("sub\\a b.dat", refusing->url("/s"), "a", "i", "p");
  EXPECT_EQ(r.text, "disk full");
  auto odd = LoopbackServer::replying({syncReply("OK,0"), syncReply("<html>")});
  r = sync().run("sub\\a b.dat", odd->url("/s"), "a", "i", "p");
  EXPECT_EQ(r.text, CSaveSync::kBadUploadAnswer);
}

// Each row is a download reply that must not replace the save: an error status, a body shorter
// than its Content-Length, or content the readability check rejects.
TEST_F(SaveSyncTest, ABadDownloadLeavesTheSaveByteIdentical) {
  const std::string save = std::string("BOWgood\0\x01\x02", 10);
  struct Case {
    const char* name;
    std::string answer;
  };
  const Case cases[] = {
      {"a 500 page", syncReply("BOWgood but an error page", "500 Internal Server Error")},
      {"a close after half", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nBOWgood half"},
      {"an HTML page over a save", syncReply("<html>maintenance</html>")},
      {"a damaged save", syncReply("BOWbroken")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    saves.write("slot.dat", save);
    setModifiedTime(saves / "slot.dat", 1000);
    // A server time of 2000 beats the local 1000, so every row reaches the download step.
    auto server = LoopbackServer::replying({syncReply("OK,2000"), c.answer});
    CSaveSync::Result r = sync().run("slot.dat", server->url("/s"), "a", "i", "p");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, CSaveSync::kExchangeFailed);
    EXPECT_EQ(readFileBytes(saves / "slot.dat"), save);
    // The unchanged listing shows nothing was left beside the save.
    EXPECT_EQ(listing(saves.path()), std::vector<std::string>{"slot.dat"});
  }
  // A readable download does replace the file, and still leaves no extra file.
  auto good = LoopbackServer::replying({syncReply("OK,2000"), syncReply("BOWgood new")});
  ASSERT_TRUE(sync().run("slot.dat", good->url("/s"), "a", "i", "p").ok);
  EXPECT_EQ(readFileBytes(saves / "slot.dat"), "BOWgood new");
  EXPECT_EQ(listing(saves.path()), std::vector<std::string>{"slot.dat"});
}

// Each name must be refused with kCannotOpen before any connection is made. The set covers parent
// steps, absolute and drive paths, links leading out of the folder, the empty name, and names
// containing a quote or a line break.
TEST_F(SaveSyncTest, NamesOutsideTheSaveFolderEndTheExchangeBeforeAnyRequest) {
  TempDir elsewhere;
  elsewhere.write("target.dat", "theirs");
  // A directory link and a file link both point into the other folder, so following either would
  // reach "theirs".
  std::filesystem::create_directory_symlink(elsewhere.path(), saves / "link");
  std::filesystem::create_symlink(elsewhere / "target.dat", saves / "file-link.dat");
  auto server = LoopbackServer::replying({syncReply("OK,0")});
  for (const char* file : {"..\\x.dat", "a\\..\\..\\x.dat", "\\etc\\passwd", "/etc/passwd", "C:\\x.dat",
                           "link\\target.dat", "file-link.dat", "", "a\"b.dat", "a\r\nb.dat"}) {
    SCOPED_TRACE(file);
    CSaveSync::Result r = sync().run(file, server->url("/s"), "a", "i", "p");
    EXPECT_EQ(r.text, CSaveSync::kCannotOpen);
  }
  server->stop();
  // Zero connections shows the name check runs before the info request.
  EXPECT_EQ(server->connections(), 0);
  EXPECT_EQ(readFileBytes(elsewhere / "target.dat"), "theirs");
}

TEST_F(SaveSyncTest, AServerThatNeverAnswersOrCannotBeFoundEndsTheExchange) {
  // Reads the request, then holds the connection open for 1.5 s without answering.
  LoopbackServer silent([](LoopbackServer::Connection& c) {
    c.readRequest();
    pollUntil([] { return false; }, 1500);
  });
  CSaveSync s = sync();
  // With a 300 ms limit the exchange must end well within the 2 s bound, instead of waiting out
  // the server.
  s.requestLimitMs = 300;
  auto start = std::chrono::steady_clock::now();
  CSaveSync::Result r = s.run("slot.dat", silent.url("/s"), "a", "i", "p");
  EXPECT_EQ(r.text, CSaveSync::kExchangeFailed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

  // With the fake resolver given no entries, the .invalid host is expected to give kConnectFailed,
  // which is distinct from the kExchangeFailed of a timeout.
  FakeResolver resolver({});
  r = s.run("slot.dat", "http://sync.invalid/s", "a", "i", "p");
  EXPECT_EQ(r.text, CSaveSync::kConnectFailed);
}

// The game started twice: while the other engine has the save folder a
// newer copy on the server does not replace its file; once that engine has
// gone, it does.
TEST_F(SaveSyncTest, ANewerServerCopyWaitsWhileAnotherEngineHasTheSaveFolder) {
  saves.write("slot.dat", "BOWgood local");
  setModifiedTime(saves / "slot.dat", 1000);
  // other holds the folder lock as a second engine would, so this process's gate claim reports
  // Busy.
  CFolderLock other;
  ASSERT_EQ(CFolderLock::Result::Held, other.acquire(saves.path(), 0));
  ASSERT_EQ(CFolderLock::Result::Busy, CSaveFolderGate::get().claim(saves.path()));
  auto kept = LoopbackServer::replying({syncReply("OK,2000"), syncReply("BOWgood new")});
  CSaveSync::Result r = sync().run("slot.dat", kept->url("/s"), "a", "i", "p");
  kept->stop();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, CSaveSync::kCannotOpen);
  // Only the info request is sent: the newer copy is not even fetched while the folder is held.
  EXPECT_EQ(1u, kept->requests().size()) << "no download asked for";
  EXPECT_EQ(readFileBytes(saves / "slot.dat"), "BOWgood local");

  // Once released, the same exchange downloads. The process-wide gate is released at the end so
  // later tests start unclaimed.
  other.release();
  auto taken = LoopbackServer::replying({syncReply("OK,2000"), syncReply("BOWgood new")});
  EXPECT_TRUE(sync().run("slot.dat", taken->url("/s"), "a", "i", "p").ok);
  EXPECT_EQ(readFileBytes(saves / "slot.dat"), "BOWgood new");
  CSaveFolderGate::get().release();
}
