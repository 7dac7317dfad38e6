// An X server of the test's own (Xvfb, 1280 x 1024), for a test whose
// windows must not meet another test's on the shared display: a full-screen
// window would cover the windows other tests read back, and theirs would
// cover its. The server picks a free display number itself (-displayfd)
// and ends with the object, as does a window manager started on it (full
// screen is the window manager's to give).
//
//   CPrivateXServer server;
//   if (!server.isUp()) GTEST_SKIP() << server.skipReason();
//   ScopedEnv display("DISPLAY", server.display());
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class CPrivateXServer {
 public:
  explicit CPrivateXServer(const std::string& screen = "1280x1024x24") {
    int fds[2];
    if (pipe(fds) != 0) {
      reason_ = "no pipe";
      return;
    }
    const std::string fd = std::to_string(fds[1]);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // The server goes with the test, however the test ends (a failed
      // request of Xlib ends it through exit, without destructors).
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);
      close(fds[0]);
      // Its complaints about missing fonts and keymaps are no test's
      // business, and it must hold none of the test's output open.
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      reason_ = "no process for Xvfb";
      return;
    }
    // The server writes its display number once it takes connections.
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    while (poll(&wait, 1, 10000) > 0) {
      char c = 0;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (number.empty()) {
      reason_ = "Xvfb did not start (run scripts/setup)";
      return;
    }
    display_ = ":" + number;
  }
  ~CPrivateXServer() {
    for (pid_t pid : {clientPid_, pid_}) {
      if (pid <= 0) continue;
      kill(pid, SIGTERM);
      int status = 0;
      waitpid(pid, &status, 0);
    }
    if (!clientHome_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(clientHome_, ignored);
    }
  }

  // Starts a program on the server (a window manager), to end with it.
  // False when it cannot be started.
  bool startClient(const char* program) {
    if (!isUp() || clientPid_ > 0) return false;
    // Its logs and settings go to a folder of its own, not the user's.
    char home[] = "/tmp/orvenda-x-client-XXXXXX";
    if (mkdtemp(home) == nullptr) return false;
    clientHome_ = home;
    const pid_t parent = getpid();
    clientPid_ = fork();
    if (clientPid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      setenv("DISPLAY", display_.c_str(), 1);
      setenv("XDG_CACHE_HOME", clientHome_.c_str(), 1);
      setenv("XDG_CONFIG_HOME", clientHome_.c_str(), 1);
      execlp(program, program, static_cast<char*>(nullptr));
      _exit(127);
    }
    return clientPid_ > 0;
  }
  CPrivateXServer(const CPrivateXServer&) = delete;
  CPrivateXServer& operator=(const CPrivateXServer&) = delete;

  bool isUp() const { return !display_.empty(); }
  const std::string& display() const { return display_; }
  std::string skipReason() const { return "no X server of the test's own: " + reason_; }

 private:
  pid_t pid_ = -1;
  pid_t clientPid_ = -1;
  std::string clientHome_;
  std::string display_;
  std::string reason_;
};
