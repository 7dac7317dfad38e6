// The built orvenda program runs a small game to its end without a display
// and prints the trace of every tag.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/temp_dir.h"

namespace {

TEST(OrvendaProgramTest, RunsAGameToItsEndAndTracesEveryTag) {
  TempDir game;
  game.write("system.ini",
             "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\nDEBUG_MODE=1\nDEBUG_LEVEL=3\nBOOT=start.iet\n");
  game.write("start.iet",
             "[call file=sub.iet label=entry]\n[if estimate=$0]\n[exit]\n[/if]\n[wait time=40]\n"
             "[tag data=\"jump,file,last\"]\n");
  game.write("sub.iet", "[exit]\n*entry\n[wait time=30]\n[return]\n");
  game.write("last.iet", "[wait]\n");
  // In sanitizer builds the program's own leak check must ignore what
  // libdbus keeps for the life of the process (SDL talks to D-Bus even
  // under its dummy driver), as the test programs themselves do.
  game.write("leaks.supp", "leak:libdbus-1.so\n");
  const std::string command = std::string("cd / && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy LSAN_OPTIONS='suppressions=") +
                              game.path() + "/leaks.supp' '" + ORVENDA_PROGRAM + "' '" + game.path() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, got);
  const int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  const std::string expected =
      "start.iet(1): call file=\"sub.iet\" label=\"entry\"\n"
      "  sub.iet(3): wait time=\"30\"\n"
      "  sub.iet(4): return\n"
      "start.iet(2): if estimate=\"$0\"(0)\n"
      "start.iet(5): wait time=\"40\"\n"
      "start.iet(6): tag data=\"jump,file,last\"\n"
      "jump file=\"last\"\n"
      "last.iet(1): wait\n";
  EXPECT_NE(output.find(expected), std::string::npos) << output;
}

}  // namespace
