// The debug server as a game author meets it: [debug server=] in a game
// whose "system.ini" asks for debugging, pages read over 127.0.0.1 while
// the game runs frame by frame, and the debugger channel of [debug mode=2].
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <thread>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "graphics/png.h"
#include "graphics/stage.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"
#include "net/debug_actor.h"
#include "net/process_communication.h"
#include "support/loopback_client.h"
#include "support/scenario_harness.h"
#include "text/font_renderer.h"

namespace {

// A port the tag accepts (1024..49151) where nobody listens right now.
uint16_t freeDebugPort() {
  std::mt19937 random(static_cast<uint32_t>(::getpid()) * 7919u + static_cast<uint32_t>(time(nullptr)));
  for (int i = 0; i < 200; ++i) {
    uint16_t port = static_cast<uint16_t>(20000 + random() % 29000);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (ok) return port;
  }
  return 0;
}

std::string bodyOf(const std::string& answer) {
  size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? "" : answer.substr(end + 4);
}

std::string statusOf(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

class DebugServerScenario : public ScenarioHarness {
 protected:
  void SetUp() override {
    CDynamicVariables::getInstance()->setInt("ini.SurfaceCacheSize", 64 * 1024 * 1024);
    ScenarioHarness::SetUp();
    orvenda->debugServerClock = [] { return int64_t{1614589503}; };  // Mon, 01 Mar 2021 09:05:03 GMT
    port = freeDebugPort();
    ASSERT_NE(port, 0);
  }

  // Boots a game whose first line starts the server, then the given lines.
  void bootServing(const std::string& lines) {
    ASSERT_FALSE(boot(script("main.iet", "[debug server=" + std::to_string(port) + "]\n" + lines)));
    frame();
    ASSERT_TRUE(orvenda->debugServer);
    frame();  // the server listens from its first poll on
    ASSERT_EQ(orvenda->debugServer->getPort(), port);
  }

  std::function<void()> step() {
    return [this] { frame(1); };
  }

  // One request on a new connection; the whole answer.
  std::string ask(const std::string& request, bool ipv6 = false) {
    LoopbackClient c(port, ipv6);
    if (!c.waitConnected(step()) || !c.write(request, step())) return "";
    return c.readHttpAnswer(step());
  }
  std::string get(const std::string& target) {
    return bodyOf(ask("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n"));
  }
  std::string post(const std::string& target, const std::string& body, const std::string& headers = "") {
    return ask("POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + headers +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  }

  uint16_t port = 0;
};

TEST_F(DebugServerScenario, VariablePagesAnswerTheTextOrUndefined) {
  bootServing("[var name=t.greeting data=hello]\n[wait time=100000]\n");
  EXPECT_EQ(get("/var/t.greeting"), "hello");
  EXPECT_EQ(get("/var/t.nosuchname"), "undefined");
  EXPECT_EQ(get("/var"), "undefined");
  EXPECT_EQ(get("/var/s.engineversion"), orvenda->variables->getString("s.engineversion"));
}

TEST_F(DebugServerScenario, TheDumpListsEveryVariableSortedWithLineFeedsAndBackslashesEscaped) {
  EXPECT_EQ(CDebugActor::variableDump({}), "{\n}\n");
  EXPECT_EQ(CDebugActor::variableDump({{"b", "x\\y\nz\"q"}, {"a", "1"}}),
            "{\n\t\"a\": \"1\",\n\t\"b\": \"x\\\\y\\nz\"q\"\n}\n");
  bootServing("[wait time=100000]\n");
  orvenda->variables->setString("t.two", "a\\b\nc");
  std::string dump = get("/");
  EXPECT_EQ(dump.substr(0, 3), "{\n\t");
  EXPECT_NE(dump.find("\n\t\"t.two\": \"a\\\\b\\nc\"\n}\n"), std::string::npos) << dump;
  // Every variable, in name order.
  std::map<std::string, std::string> all;
  orvenda->variables->copyAllTo(all);
  EXPECT_EQ(dump, CDebugActor::variableDump(all));
}

TEST_F(DebugServerScenario, TraceShowsThePositionThenTheCallStack) {
  const std::string sub = script("sub.iet", "[var name=t.in data=1]\n\n[wait time=100000]\n[return]\n");
  bootServing("[var name=t.a data=1]\n[call file=\"" + sub + "\"]\n[exit]\n");
  frame();
  ASSERT_EQ(orvenda->callStack.size(), 1u);
  // The position is the block the script goes on with: [return] on line 4
  // of sub.iet, and [exit] on line 4 of main.iet after the call.
  EXPECT_EQ(get("/trace"), sub + "(4): \n" + game / "main.iet" + "(4): \n");
  orvenda->caret.index = 999;
  EXPECT_EQ(get("/trace").substr(0, sub.size() + 6), sub + "(?): \n") << "an index past the file's end";
}

TEST_F(DebugServerScenario, MemoryLayerListsSurfacesInUseParkedAndTheGlyphAtlas) {
  bootServing("[wait time=100000]\n");
  auto writePicture = [this](const std::string& name, int width, int height) {
    auto picture = std::make_shared<CSurface>();
    EXPECT_FALSE(picture->create(width, height, ISurface::PIXEL_BITS_24, 0));
    PngOutputBuffer png(PngOutputBuffer::kInitialCapacity);
    EXPECT_FALSE(CPng().save(picture, png, 6));
    game.write(name, std::string(reinterpret_cast<const char*>(png.bytes), static_cast<size_t>(png.position)));
    return game / name;
  };
  const std::string a = writePicture("a.png", 10, 2);
  const std::string b = writePicture("b.png", 3, 3);
  const std::string c = writePicture("c.png", 5, 1);
  CSurfaceManager& cache = *orvenda->stage->getSurfaceManager();
  auto sa = cache.get(a);
  auto sb = cache.get(b);
  auto sc = cache.get(c);
  ASSERT_TRUE(sa && sb && sc);
  cache.release(sc.get());
  sc.reset();
  const int atlas = getGlyphAtlasMemory();
  EXPECT_EQ(get("/memory_layer"), a + ",80," + b + ",36,116\n" + c + ",20,20\n" + std::to_string(atlas) + "\n");
  cache.release(sa.get());
  cache.release(sb.get());
}

TEST_F(DebugServerScenario, LuaRunsInTheGamesStateAndAnswersItsErrors) {
  bootServing("[wait time=100000]\n");
  EXPECT_EQ(bodyOf(post("/lua/f", "function f(e) e:tag({\"var\", name = \"t.fromlua\", data = \"7\"}) end")), "");
  EXPECT_EQ(orvenda->variables->getString("t.fromlua"), "7");
  std::string error = bodyOf(post("/lua/f", "function f( end"));
  EXPECT_NE(error.find("function f( end"), std::string::npos) << error;
  EXPECT_NE(error.find("near 'end'"), std::string::npos) << error;
  // An empty body runs an empty chunk, then the function.
  orvenda->variables->setString("t.fromlua", "0");
  EXPECT_EQ(bodyOf(post("/lua/f", "")), "");
  EXPECT_EQ(orvenda->variables->getString("t.fromlua"), "7");
  EXPECT_EQ(bodyOf(post("/lua", "x = 1")), "") << "no function to call";
  EXPECT_NE(bodyOf(post("/lua/missing", "")).size(), 0u);
  EXPECT_EQ(bodyOf(post("/other", "x")), "");
  // Only a path names a page: a target that is none is refused, its first
  // character never skipped whatever it is.
  orvenda->variables->setString("t.fromlua", "0");
  for (const char* target : {"xlua/f", "(lua/f", "lua/f"}) {
    EXPECT_EQ(statusOf(post(target, "t_ran = true")), "HTTP/1.1 400 Bad Request") << target;
    EXPECT_EQ(orvenda->variables->getString("t.fromlua"), "0") << target;
  }
  EXPECT_EQ(bodyOf(post("/lua", "if t_ran ~= nil then error('ran') end")), "") << "no chunk ran";
}

// Every page says "Connection: close" and is the last answer on its
// connection: a request sent behind it is not served, and the server ends
// the connection once the answer is out.
TEST_F(DebugServerScenario, AnswersArePlainTextInTheGamesCodeAndEndTheirConnection) {
  bootServing("[var name=t.a data=first]\n[var name=t.b data=second]\n[wait time=100000]\n");
  const std::string host = "Host: localhost:" + std::to_string(port) + "\r\n";
  LoopbackClient c(port);
  ASSERT_TRUE(c.waitConnected(step()));
  ASSERT_TRUE(c.write("GET /var/t.a HTTP/1.1\r\n" + host + "\r\nGET /var/t.b HTTP/1.1\r\n" + host + "\r\n", step()));
  EXPECT_TRUE(c.waitClosed(step()));
  EXPECT_EQ(c.received(),
            "HTTP/1.1 200\r\nDate: Mon, 01 Mar 2021 09:05:03 GMT\r\nConnection: close\r\n"
            "Content-Type: text/plain; charset=UTF-8\r\nContent-Length: 5\r\n"
            "X-Content-Type-Options: nosniff\r\n\r\nfirst");
  EXPECT_EQ(orvenda->debugServer->getActorCount(), 0u);
  if (hasLoopbackIPv6()) {
    EXPECT_EQ(bodyOf(ask("GET /var/t.a HTTP/1.1\r\nHost: [::1]\r\n\r\n", true)), "first");
  }
}

// The largest body the server takes, sent as fast as the peer can while
// the game runs at 60 frames a second: it is in within two seconds (by the
// frame that runs the page), and no frame reads more than a step's share.
TEST_F(DebugServerScenario, ASixteenMebibytePostIsAnsweredWhileFramesKeepTheirPace) {
  bootServing("[wait time=100000]\n");
  std::string body = "function f(e) e:tag({\"var\", name = \"t.got\", data = \"yes\"}) end\n--";
  body.resize(CHttpActor::kMaxBody, 'x');
  const std::string request = "POST /lua/f HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto next = start;
  Clock::duration took{};
  size_t mostRead = 0;
  int frames = 0;
  const std::function<void()> paced = [&] {
    next += std::chrono::microseconds(16667);
    std::this_thread::sleep_until(next);
    const auto frameStart = Clock::now();
    frame(16);
    ++frames;
    mostRead = std::max(mostRead, orvenda->debugServer->getBytesReadInLastPoll());
    if (took == Clock::duration{} && orvenda->variables->getString("t.got") == "yes") took = frameStart - start;
  };
  LoopbackClient c(port);
  ASSERT_TRUE(c.waitConnected(paced));
  ASSERT_TRUE(c.write(request, paced));
  const std::string answer = c.readHttpAnswer(paced);
  EXPECT_EQ(statusOf(answer), "HTTP/1.1 200");
  ASSERT_EQ(orvenda->variables->getString("t.got"), "yes");
  EXPECT_LT(took, std::chrono::seconds(2)) << frames << " frames";
  EXPECT_LE(mostRead, CActor::kReadPerStep + CActor::kReceiveBufferSize);
  EXPECT_GT(mostRead, 0u);
}

TEST_F(DebugServerScenario, RequestsFromOtherSitesRunNoLua) {
  bootServing("[var name=t.side data=untouched]\n[wait time=100000]\n");
  const std::string chunk = "function g(e) e:tag({\"var\", name = \"t.side\", data = \"changed\"}) end";
  const std::string own = "http://127.0.0.1:" + std::to_string(port);
  struct Case {
    std::string request;
    std::string status;
  } cases[] = {
      {"POST /lua/g HTTP/1.1\r\nHost: evil.example\r\nContent-Length: " + std::to_string(chunk.size()) + "\r\n\r\n" +
           chunk,
       "HTTP/1.1 403 Forbidden"},
      {"POST /lua/g HTTP/1.1\r\nContent-Length: " + std::to_string(chunk.size()) + "\r\n\r\n" + chunk,
       "HTTP/1.1 403 Forbidden"},
  };
  for (const Case& c : cases) {
    LoopbackClient client(port);
    ASSERT_TRUE(client.waitConnected(step()));
    ASSERT_TRUE(client.write(c.request, step()));
    EXPECT_TRUE(client.waitClosed(step())) << "the refusal ends the connection";
    EXPECT_EQ(statusOf(client.received()), c.status);
    EXPECT_EQ(orvenda->variables->getString("t.side"), "untouched");
  }
  for (const std::string& headers : {std::string("Origin: http://evil.example\r\n"), std::string("Origin: null\r\n"),
                                     std::string("Sec-Fetch-Site: cross-site\r\n")}) {
    EXPECT_EQ(statusOf(post("/lua/g", chunk, headers)), "HTTP/1.1 403 Forbidden") << headers;
    EXPECT_EQ(orvenda->variables->getString("t.side"), "untouched") << headers;
  }
  EXPECT_EQ(statusOf(post("/lua/g", chunk, "Origin: " + own + "\r\n")), "HTTP/1.1 200");
  EXPECT_EQ(orvenda->variables->getString("t.side"), "changed");
}

TEST_F(DebugServerScenario, OversizedRequestsAreRefusedAndClosed) {
  bootServing("[wait time=100000]\n");
  const std::string host = "Host: 127.0.0.1\r\n";
  {
    LoopbackClient c(port);
    ASSERT_TRUE(c.waitConnected(step()));
    ASSERT_TRUE(c.write("POST /lua/f HTTP/1.1\r\n" + host + "Content-Length: 4294967295\r\n\r\n", step()));
    EXPECT_TRUE(c.waitClosed(step()));
    EXPECT_EQ(statusOf(c.received()), "HTTP/1.1 413 Content Too Large");
  }
  {
    LoopbackClient c(port);
    ASSERT_TRUE(c.waitConnected(step()));
    ASSERT_TRUE(c.write("GET / HTTP/1.1\r\n" + host + "X-Big: " + std::string(70000, 'b') + "\r\n\r\n", step()));
    EXPECT_TRUE(c.waitClosed(step()));
    EXPECT_EQ(statusOf(c.received()), "HTTP/1.1 431 Request Header Fields Too Large");
  }
}

TEST_F(DebugServerScenario, AGameWithoutDebugModeListensNowhere) {
  CDynamicVariables::getInstance()->setInt("ini.DebugMode", 0);
  ASSERT_FALSE(boot(script("main.iet", "[debug mode=1 server=" + std::to_string(port) + "]\n[wait time=100000]\n")));
  frame();
  frame();
  EXPECT_FALSE(orvenda->debugServer);
  LoopbackClient c(port);
  EXPECT_FALSE(c.waitConnected(step()));
}

// A port another program listens on cannot be the debug server's: the log
// says so, with the port and the reason, instead of announcing a server
// nobody can reach. Once the port is free, a later frame's poll listens.
TEST_F(DebugServerScenario, APortAlreadyTakenIsReportedWithItsReasonInsteadOfAnnounced) {
  const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  ASSERT_EQ(0, ::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a));
  ASSERT_EQ(0, ::listen(holder, 4));
  ASSERT_FALSE(boot(script("main.iet", "[debug server=" + std::to_string(port) + "]\n[wait time=100000]\n")));
  frame();
  std::string log;
  for (const std::string& line : takeLog()) log += line + "\n";
  const std::string p = std::to_string(port);
  EXPECT_NE(std::string::npos,
            log.find("[debug server=\"" + p + "\"] デバッグサーバーは 127.0.0.1:" + p +
                     " での待ち受けに失敗しました。 (The debug server cannot listen on this port: another program may hold "
                     "it.) " + std::strerror(EADDRINUSE) + "\n"))
      << log;
  EXPECT_EQ(std::string::npos, log.find("http://127.0.0.1")) << log;

  ::close(holder);
  frame();
  ASSERT_TRUE(orvenda->debugServer);
  EXPECT_EQ(port, orvenda->debugServer->getPort()) << "a later poll takes the port once it is free";
}

TEST_F(DebugServerScenario, PortsOutsideTheRangeStartNothingAndANewServerReplacesTheOld) {
  uint16_t second = freeDebugPort();
  while (second == port) second = freeDebugPort();
  ASSERT_FALSE(boot(script("main.iet", "[debug server=1023]\n[debug server=49152]\n[debug server=abc]\n"
                                       "[wait time=10]\n"
                                       "[debug server=" + std::to_string(port) + "]\n[wait time=1000]\n"
                                       "[debug server=" + std::to_string(second) + "]\n[wait time=100000]\n")));
  frame();
  EXPECT_FALSE(orvenda->debugServer);
  frame(20);
  frame();
  ASSERT_TRUE(orvenda->debugServer);
  EXPECT_EQ(orvenda->debugServer->getPort(), port);
  frame(1000);
  frame();
  EXPECT_EQ(orvenda->debugServer->getPort(), second);
  LoopbackClient old(port);
  EXPECT_FALSE(old.waitConnected(step())) << "the first server is gone";
}

// The debugger's side of the channel, owned here as the outside debugger
// would own it.
class DebuggerOwner : public CProcessCommunication {
 public:
  explicit DebuggerOwner(const std::string& name) : CProcessCommunication(name, 64 * 1024) {}
  void onRequest(unsigned char* data, uint32_t& length) override {
    messages.emplace_back(reinterpret_cast<const char*>(data), length);
  }
  std::vector<std::string> messages;
};

TEST_F(DebugServerScenario, DebugModeTwoSendsEachFramesLogAndExitAtTheEnd) {
  const std::string name = "OrvendaTestDebugger_" + std::to_string(::getpid());
  DebuggerOwner debugger(name);
  ASSERT_TRUE(debugger.isValid());
  orvenda->debugChannelName = name;
  ASSERT_FALSE(boot(script("main.iet", "[debug mode=2 level=0]\n[debugprint data=hello]\n[wait time=100000]\n")));
  frame();  // runs the tags; the log waits for the next frame
  frame();  // sends it
  ASSERT_TRUE(orvenda->debugChannel);
  ASSERT_TRUE(orvenda->debugChannel->isValid());
  (void)debugger.poll();
  ASSERT_EQ(debugger.messages.size(), 1u);
  EXPECT_NE(debugger.messages[0].find("hello"), std::string::npos) << debugger.messages[0];
  EXPECT_EQ(debugger.messages[0].back(), '\0');
  frame();  // takes the reply; no new log, nothing sent
  (void)debugger.poll();
  EXPECT_EQ(debugger.messages.size(), 1u);
  orvenda.reset();
  (void)debugger.poll();
  ASSERT_EQ(debugger.messages.size(), 2u);
  EXPECT_EQ(debugger.messages[1], std::string("EXIT\0", 5));
}

// "EXIT" waits behind a message the debugger has not answered yet; the
// closing game gives the debugger a moment to answer and then takes it.
TEST_F(DebugServerScenario, ExitReachesADebuggerThatIsStillAnsweringTheLastLog) {
  const std::string name = "OrvendaTestDebuggerLate_" + std::to_string(::getpid());
  DebuggerOwner debugger(name);
  ASSERT_TRUE(debugger.isValid());
  orvenda->debugChannelName = name;
  ASSERT_FALSE(boot(script("main.iet", "[debug mode=2 level=0]\n[debugprint data=hello]\n[wait time=100000]\n")));
  frame();
  frame();  // the log goes out; its answer is still awaited
  ASSERT_TRUE(orvenda->debugChannel->isAwaitingReply());
  std::atomic<bool> stop{false};
  std::thread answering([&] {
    while (!stop) {
      // A poll with nothing to answer is no fault: it polls until told to stop.
      (void)debugger.poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const auto start = std::chrono::steady_clock::now();
  orvenda.reset();
  const auto took = std::chrono::steady_clock::now() - start;
  stop = true;
  answering.join();
  (void)debugger.poll();
  ASSERT_EQ(debugger.messages.size(), 2u);
  EXPECT_EQ(debugger.messages[1], std::string("EXIT\0", 5));
  EXPECT_LT(took, std::chrono::seconds(2));
}

// A debugger that never answers holds the closing game half a second at
// most.
TEST_F(DebugServerScenario, ASilentDebuggerDelaysTheEndBoundedly) {
  const std::string name = "OrvendaTestDebuggerSilent_" + std::to_string(::getpid());
  DebuggerOwner debugger(name);
  orvenda->debugChannelName = name;
  ASSERT_FALSE(boot(script("main.iet", "[debug mode=2 level=0]\n[debugprint data=hello]\n[wait time=100000]\n")));
  frame();
  frame();
  const auto start = std::chrono::steady_clock::now();
  orvenda.reset();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(450));
  EXPECT_LT(took, std::chrono::seconds(3));
}

// The debugger shrinks or removes the shared memory or a semaphore under
// the running game: the game loses the channel with one line on standard
// error (its log went into the channel) and goes on.
TEST_F(DebugServerScenario, ABrokenChannelCostsTheChannelNotTheGame) {
  struct Case {
    const char* file;  // in /dev/shm, after the channel's name
    bool remove;       // else truncated to nothing
  } cases[] = {
      {"_map", false},      {"_map", true},      {"sem.%_server", false},
      {"sem.%_client", false}, {"sem.%_client", true},
  };
  int round = 0;
  for (const Case& c : cases) {
    const std::string name = "OrvendaTestDebuggerBroken" + std::to_string(round++) + "_" + std::to_string(::getpid());
    std::string file = c.file;
    file = "/dev/shm/" + (file[0] == '_' ? name + file : "sem." + name + file.substr(5));
    SCOPED_TRACE(file + (c.remove ? " removed" : " truncated"));
    TearDown();
    SetUp();
    DebuggerOwner debugger(name);
    ASSERT_TRUE(debugger.isValid());
    orvenda->debugChannelName = name;
    ASSERT_FALSE(boot(script("main.iet", "[debug mode=2 level=1]\n[debugprint data=hello]\n[wait time=100000]\n")));
    frame();
    frame();
    (void)debugger.poll();
    ASSERT_EQ(debugger.messages.size(), 1u);
    if (c.remove) {
      ASSERT_EQ(::unlink(file.c_str()), 0);
    } else {
      ASSERT_EQ(::truncate(file.c_str(), 0), 0);
    }
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 4; ++i) {
      orvenda->variables->setString("t.step", std::to_string(i));
      orvenda->logMessage(0, "step %d", i);
      frame();
      (void)debugger.poll();
    }
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(orvenda->debugChannel->isValid());
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("debugger channel " + name + " broke"), std::string::npos) << errors;
    EXPECT_EQ(orvenda->variables->getString("t.step"), "3");
    orvenda.reset();  // "EXIT" goes nowhere
  }
}

// A client that sends many requests for a big variable dump and never
// reads: frames stay short, and what the server holds for it stays small.
TEST_F(DebugServerScenario, APipeliningClientThatNeverReadsCannotStallFramesOrGrowTheQueue) {
  bootServing("[wait time=100000]\n");
  // About 8 MB of variables.
  const std::string value(4096, 'v');
  for (int i = 0; i < 2048; ++i) orvenda->variables->setString("t.big" + std::to_string(i), value);
  const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += request;
  LoopbackClient c(port);
  ASSERT_TRUE(c.waitConnected(step()));
  ASSERT_TRUE(c.write(thirty, step()));
  size_t mostWork = 0;
  size_t mostQueued = 0;
  for (int i = 0; i < 60; ++i) {
    orvenda->debugServer->poll();
    // The work of a step, not its time: on a loaded machine any step can
    // take long, whatever the server does.
    mostWork = std::max(mostWork, orvenda->debugServer->getWorkInLastPoll());
    mostQueued = std::max(mostQueued, orvenda->debugServer->getQueuedOutputBytes());
  }
  // A whole dump is 8 MB; what waits is a few slices of one, and no step
  // does more than one step's budget of it.
  EXPECT_LE(mostQueued, CActor::kRefillBelow + CActor::kWorkPerFlush + 4096);
  EXPECT_LE(mostWork, CActor::kWorkPerFlush + 2 * (CVariableReading::kRunLength * CVariableReading::kSortCost + 1024));
}

// A big dump goes out over several steps, byte for byte the page.
TEST_F(DebugServerScenario, ABigDumpIsSentWholeOverSeveralSteps) {
  bootServing("[wait time=100000]\n");
  for (int i = 0; i < 600; ++i) orvenda->variables->setString("t.big" + std::to_string(i), std::string(4000, i % 2 ? '\\' : '\n'));
  orvenda->variables->setString("t.huge", std::string(3 * 1024 * 1024, 'h'));
  std::map<std::string, std::string> all;
  orvenda->variables->copyAllTo(all);
  const std::string expected = CDebugActor::variableDump(all);
  ASSERT_GT(expected.size(), 2 * CActor::kWorkPerFlush);
  const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  LoopbackClient c(port);
  ASSERT_TRUE(c.waitConnected(step()));
  ASSERT_TRUE(c.write(request, step()));
  const std::string one = c.readHttpAnswer(step());
  EXPECT_EQ(bodyOf(one).size(), expected.size());
  EXPECT_TRUE(bodyOf(one) == expected);
  EXPECT_TRUE(c.waitClosed(step())) << "the dump says Connection: close";
}

// Dumps of many variables go out over many frames while the game changes,
// removes and adds variables and empties its store: each page is still the
// variables of the frame that asked for it, byte for byte (two clients ask
// in different frames), and the two together put no more work into a frame
// than one step's budget.
TEST_F(DebugServerScenario, BigDumpsShowTheMomentTheyWereAskedForWhileTheGameGoesOn) {
  bootServing("[wait time=100000]\n");
  auto& vars = *orvenda->variables;
  for (int i = 0; i < 20000; ++i) vars.setString("t.small" + std::to_string(i), std::to_string(i * 7));
  for (int i = 0; i < 300; ++i) {
    vars.setString("t.big" + std::to_string(i), std::string(4000, "a\\\n"[i % 3]));
  }
  const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  LoopbackClient first(port);
  LoopbackClient second(port);
  ASSERT_TRUE(first.waitConnected(step()));
  ASSERT_TRUE(second.waitConnected(step()));
  ASSERT_TRUE(first.write(request));
  // The variables as each frame found them, until both answers begin; a
  // counter tells which frame a dump shows.
  std::vector<std::map<std::string, std::string>> before;
  size_t mostWork = 0;
  size_t totalWork = 0;
  int frames = 0;
  auto complete = [](const LoopbackClient& c) { return LoopbackClient::answerLength(c.received()) != 0; };
  for (; frames < 20000 && !(complete(first) && complete(second)); ++frames) {
    vars.setString("t.frame", std::to_string(frames));
    if (first.received().empty() || second.received().empty()) {
      before.emplace_back();
      vars.copyAllTo(before.back());
    }
    if (frames == 5) {
      ASSERT_TRUE(second.write(request));
    }
    frame(1);
    mostWork = std::max(mostWork, orvenda->debugServer->getWorkInLastPoll());
    totalWork += orvenda->debugServer->getWorkInLastPoll();
    const int n = frames;
    vars.setString("t.small" + std::to_string(n * 37 % 20000), "changed " + std::to_string(n));
    vars.erase("t.small" + std::to_string(n * 101 % 20000));
    vars.setString("t.big" + std::to_string(n % 300), std::string(static_cast<size_t>(n) * 100 % 9000, 'c'));
    vars.setInt("t.added" + std::to_string(n), n);
    if (n == 30) vars.erase("t.big");
    if (n == 60) vars.erase("");
    first.readAvailable();
    second.readAvailable();
  }
  size_t pages = 0;
  std::set<size_t> moments;
  for (const LoopbackClient* c : {&first, &second}) {
    const std::string body = bodyOf(c->received());
    const size_t at = body.find("\"t.frame\": \"");
    ASSERT_NE(at, std::string::npos);
    const size_t shown = std::stoul(body.substr(at + 12));
    ASSERT_LT(shown, before.size());
    EXPECT_TRUE(body == CDebugActor::variableDump(before[shown])) << "the dump of frame " << shown;
    pages += body.size();
    moments.insert(shown);
  }
  EXPECT_EQ(moments.size(), 2u) << "the second client asked five frames later";
  // Learning, sorting and counting 20,000 names and 1.2 MB take many
  // frames; a frame's work (making the pages and sending bytes) is one
  // step's budget, over by one sorted run per answer at most. All of it
  // was counted: every page was written and sent, every name learnt.
  EXPECT_GT(frames, 20);
  const size_t overshoot = CVariableReading::kRunLength * CVariableReading::kSortCost + 1024;
  EXPECT_LE(mostWork, CActor::kWorkPerFlush + 2 * overshoot);
  EXPECT_GE(totalWork, 2 * pages + 2 * 20000 * CVariableReading::kGatherCost);
}

TEST_F(DebugServerScenario, WithoutADebuggerModeTwoKeepsNoLog) {
  orvenda->debugChannelName = "OrvendaTestNoDebugger_" + std::to_string(::getpid());
  ASSERT_FALSE(boot(script("main.iet", "[debug mode=2 level=0]\n[debugprint data=hello]\n[wait time=100000]\n")));
  frame();
  frame();
  ASSERT_TRUE(orvenda->debugChannel);
  EXPECT_FALSE(orvenda->debugChannel->isValid());
  EXPECT_TRUE(orvenda->debugChannelText.empty()) << "the frame's log went to the channel, which drops it";
}

}  // namespace
