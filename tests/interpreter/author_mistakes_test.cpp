// A new author's mistakes, each in a game of its own, run by the program as
// an author runs it: with the log off (the default) standard error holds
// one line that names the file, the line and the fix, in Japanese and in
// English, and standard output holds nothing; with the log on the same
// line is on standard error once more, and in the log.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <random>
#include <string>
#include <vector>

#include "../graphics/image_fixtures.h"
#include "interpreter/orvenda.h"
#include "support/temp_dir.h"

namespace author_mistakes {

// In sanitizer builds the program's own leak check must ignore what libdbus
// keeps for the life of the process (SDL talks to D-Bus whenever a display
// is set), as the test programs themselves do.
std::string leakSettings(const TempDir& game) {
  game.write("leaks.supp", "leak:libdbus-1.so\n");
  return "LSAN_OPTIONS='print_suppressions=0:suppressions=" + game.path() + "/leaks.supp' ";
}

size_t countOf(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++count;
  return count;
}

// Standard error without the note on how the machine draws ("INFO: Drawing
// in software: ..."), which depends on the machine's graphics, not the game.
std::string withoutDrawingNote(const std::string& err) {
  std::string kept;
  for (size_t start = 0; start < err.size();) {
    size_t end = err.find('\n', start);
    end = end == std::string::npos ? err.size() : end + 1;
    if (err.compare(start, 16, "INFO: Drawing in") != 0) kept.append(err, start, end - start);
    start = end;
  }
  return kept;
}

struct GameRun {
  int exitStatus = -1;
  std::string out;
  std::string err;
};

// The program on the game, headless and unattended, as the README says;
// or in a window of the display the tests have (`driver` "x11"), still
// unattended. A run that has not ended after a minute is ended.
GameRun runGame(const TempDir& game, const std::string& driver = "dummy") {
  const std::string command = "cd / && SDL_VIDEODRIVER=" + driver + " SDL_AUDIODRIVER=dummy " + leakSettings(game) +
                              "timeout -s KILL 60 '" + ORVENDA_PROGRAM + "' '" + game.path() + "' -unattended >'" +
                              game.path() + "/out.txt' 2>'" + game.path() + "/err.txt'";
  GameRun run;
  const int status = std::system(command.c_str());
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = readFileBytes(game / "out.txt");
  run.err = readFileBytes(game / "err.txt");
  return run;
}

// Standard error of the program on the game, started with `switches`, read
// until it holds `phrase` (or the program ends); the program is then killed.
std::string standardErrorUntil(const TempDir& game, const std::string& switches, const std::string& phrase) {
  const std::string command = "cd / && echo $$ && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + leakSettings(game) +
                              "exec '" + ORVENDA_PROGRAM + "' '" + game.path() + "' " + switches + " 2>&1 >'" +
                              game.path() + "/out.txt'";
  FILE* pipe = ::popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (pipe == nullptr) return {};
  char buffer[4096];
  std::string err;
  if (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    const pid_t pid = static_cast<pid_t>(std::atol(buffer));
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
      err += buffer;
      if (err.find(phrase) != std::string::npos) break;
    }
    ::kill(pid, SIGKILL);
  } else {
    ADD_FAILURE() << "the program did not start";
  }
  ::pclose(pipe);
  return err;
}

// A picture wider than any picture may be: 17000 x 64.
std::string widePicture() {
  fixtures::PngPicture wide;
  wide.width = 17000;
  wide.height = 64;
  wide.samples.assign(static_cast<size_t>(wide.width) * wide.height * 3, 90);
  const fixtures::Bytes png = fixtures::encodePng(wide);
  return std::string(png.begin(), png.end());
}

struct Mistake {
  const char* label;
  std::string settings;  // system.ini lines after WIDTH and HEIGHT
  std::vector<std::pair<std::string, std::string>> files;
  // Pieces of the one line on standard error, in order: the place, the
  // Japanese, the English fix.
  std::vector<std::string> line;
  // The log's settings of the run with the log off, when the mistake needs
  // more than none (a debug server listens only where the log is open).
  std::string logOff = "";
  // "PORT" in the files and the line stands for a loopback port that
  // another program holds while the game runs.
  bool portTaken = false;
  // A text standard error must not hold (what the mistake must not do).
  std::string absent = {};
};

// A loopback port in the debug server's range that this process listens
// on, and the socket that holds it (closed by the caller); 0 when none
// could be had.
std::pair<int, uint16_t> holdDebugPort() {
  std::mt19937 random(static_cast<uint32_t>(::getpid()) * 7919u);
  for (int i = 0; i < 200; ++i) {
    const uint16_t port = static_cast<uint16_t>(20000 + random() % 29000);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 1) == 0) return {fd, port};
    ::close(fd);
  }
  return {-1, 0};
}

void replacePort(std::string& text, uint16_t port) {
  for (size_t at = text.find("PORT"); at != std::string::npos; at = text.find("PORT", at)) {
    text.replace(at, 4, std::to_string(port));
  }
}

// How many lines of `err` hold every piece, in order.
size_t linesHolding(const std::string& err, const std::vector<std::string>& pieces) {
  size_t found = 0;
  for (size_t start = 0; start < err.size();) {
    size_t end = err.find('\n', start);
    if (end == std::string::npos) end = err.size();
    const std::string line = err.substr(start, end - start);
    size_t at = 0;
    bool all = true;
    for (const std::string& piece : pieces) {
      at = line.find(piece, at);
      if (at == std::string::npos) {
        all = false;
        break;
      }
      at += piece.size();
    }
    if (all) ++found;
    start = end + 1;
  }
  return found;
}

TEST(AuthorMistakesTest, EachMistakeIsOneLineOnStandardErrorWithPlaceAndFixWhetherTheLogIsOnOrOff) {
  // "はじめまして" in UTF-8 and in Shift_JIS ("ソ" ends in the escape byte).
  const std::string utf8Japanese = "\xE3\x81\xAF\xE3\x81\x98\xE3\x82\x81\xE3\x81\xBE\xE3\x81\x97\xE3\x81\xA6";
  const std::string shiftJis = "\x82\xCD\x82\xB6\x82\xDF\x82\xDC\x82\xB5\x82\xC4\x83\x5C";
  const std::vector<Mistake> mistakes = {
      {"a missing picture", "", {{"main.iet", "[lyc id=bg file=images/room.png]\n[exit]\n"}},
       {"main.iet(1): [lyc file=\"images/room.png\"] ", "指定されたファイルは見つからないか、非対応形式です。",
        "(The file is not there, or is of a kind the engine cannot read: check its name and folder.)"}},
      {"an unknown tag", "", {{"main.iet", "[wait time=1]\n[flpi]\n[exit]\n"}},
       {"main.iet(2): [flpi] ", "未知のタグ、または未定義のマクロです。", "(Unknown tag or undefined macro: check its"}},
      {"a missing label", "", {{"main.iet", "[jump label=nowhere]\n[exit]\n"}},
       {"main.iet(1): [jump file=\"\" label=\"nowhere\"] ", "指定された場所は見つかりません。",
        "(No such place: check the file name and that the label is written as *name in that file.)"}},
      {"a call of a missing file", "", {{"main.iet", "\n[call file=other.iet]\n[exit]\n"}},
       {"main.iet(2): [call file=\"other.iet\" label=\"\"] ", "指定された場所は見つかりません。", "(No such place"}},
      {"a UTF-8 script without CHARSET", "", {{"main.iet", "[wait time=1]\n" + utf8Japanese + "[@]\n[exit]\n"}},
       {"main.iet(2): ", "system.ini に CHARSET=utf-8 がないため", "add CHARSET=utf-8 to its [WINDOWS] section.)"}},
      {"a Shift_JIS script in a UTF-8 game", "CHARSET=utf-8\n", {{"main.iet", "[wait time=1]\n" + shiftJis + "[@]\n[exit]\n"}},
       {"main.iet(2): ", "このスクリプトは UTF-8 ではありません",
        "(This script is not UTF-8 (it looks like Shift_JIS), but CHARSET=utf-8 in system.ini reads it as UTF-8: save "
        "the script as UTF-8, or remove CHARSET=utf-8.)"}},
      {"a line of English without its space", "", {{"main.iet", "[wait time=1]\nHello, world.[@]\n[exit]\n"}},
       {"main.iet(2): ", "英字で始まる行はラインタグです。",
        "to show it as text, begin it with a space or \\, or write [print data=\"...\"].)"}},
      {"an unclosed [if]", "", {{"main.iet", "[var name=f.a data=1]\n[if estimate=\"$f.a == 1\"]\n[exit]\n"}},
       {"main.iet(2): ", "if に対応する /if が見つかりません。", "(This [if] is never closed: add its [/if]"}},
      {"an unclosed [lua]", "", {{"main.iet", "[exit]\n[lua]\nfunction f(\n"}},
       {"main.iet(2): ", "lua に対応する [/lua] が見つかりません。", "(This [lua] is never closed"}},
      {"an unclosed [lua] whose tail is valid Lua", "",
       {{"main.iet", "[wait time=1]\n[exit]\n[lua]\nerror('the tail ran')\n"}},
       {"main.iet(3): ", "lua に対応する [/lua] が見つかりません。この Lua は実行しません。",
        "(This [lua] is never closed, so none of it runs: add its [/lua].)"},
       "", false, "the tail ran"},
      {"a Lua error, told at its own line of the file", "",
       {{"main.iet", "[wait time=1]\n[lua]\na = 1\nb = 2\n\nx = = 1\nc = 3\n[/lua]\n[exit]\n"}},
       {"main.iet(6): [Lua] ", "unexpected symbol near '='"}},
      {"a Lua error in a function a [calllua] runs", "",
       {{"main.iet", "[lua]\nfunction f()\n  local t = nil\n  return t.x\nend\n[/lua]\n[calllua function=f]\n[exit]\n"}},
       {"main.iet(7): [calllua function=\"f\"] [Lua] ", "main.iet:4: attempt to index local 't'"}},
      {"a Lua event handler that fails", "",
       {{"main.iet", "[lua]\nfunction frame()\n  error('no frame')\nend\nfunction start(e)\n"
                     "  e:setEventHandler({onEnterFrame = 'frame'})\nend\n[/lua]\n[calllua function=start]\n"
                     "[wait time=50]\n[exit]\n"}},
       {"main.iet(6): [Lua] onEnterFrame frame: ", "main.iet:3: no frame"}},
      {"a font file that is not there", "", {{"main.iet", "[font face=fonts/ipag.ttf size=22]\n[exit]\n"}},
       {"main.iet(1): [font face=\"fonts/ipag.ttf\"] ", "指定されたフォントファイルは見つかりません。",
        "(The font file is not there, so the text is drawn in another face: check its name and folder.)"}},
      {"a macro written with a [macro] tag", "",
       {{"main.iet", "[macro name=greet]\n Hello.[@]\n[endmacro]\n[greet]\n[exit]\n"}},
       {"main.iet(1): [macro] ", "未知のタグ、または未定義のマクロです。",
        "or write the macro as a label *name in macro.iet (or in a file added by [macroadd file=...]) followed by "
        "its lines and a [return].)"}},
      {"a size that is a word", "", {{"main.iet", "[wait time=1]\n[font size=big]\n[exit]\n"}},
       {"main.iet(2): [font size=\"big\"] ", "この値は先頭の数字だけがピクセル数として読まれます",
        "(This value is read as the size in pixels it begins with, else 0: write a size in pixels, such as 24.)"}},
      {"a colour that is a word", "", {{"main.iet", "[font color=white]\n[exit]\n"}},
       {"main.iet(1): [font color=\"white\"] ", "この値は先頭の 16 進数だけが色として読まれます",
        "write a colour in hexadecimal, such as ffffff for white.)"}},
      {"a time that is a word", "", {{"main.iet", "[trans type=1 time=fast]\n[exit]\n"}},
       {"main.iet(1): [trans time=\"fast\"] ", "(This value is read as the milliseconds it begins with, else 0"}},
      {"a letter O for a zero", "",
       {{"main.iet", "[lyc id=bg width=8 height=8 color=000000]\n[lyprop id=bg top=1O]\n[exit]\n"}},
       {"main.iet(2): [lyprop top=\"1O\"] ", "(This value is read as the whole number it begins with, else 0: write a "
                                              "whole number, such as 10.)"}},
      {"a flag written as a word", "", {{"main.iet", "[splay file=none.ogg loop=false]\n[exit]\n"}},
       {"main.iet(1): [splay loop=\"false\"] ",
        "(Any value but 0 switches this on, so this value reads as on: write 0 to switch it off.)"}},
      {"a misspelt attribute", "", {{"main.iet", "[font sise=40]\n[font sise=40]\n[exit]\n"}},
       {"main.iet(1): [font sise=\"40\"] ", "このタグにこのパラメータはないため、無視されます。size のことですか?",
        "(This tag has no such attribute, so it is ignored: did you mean size?)"},
       "", false, "main.iet(2)"},
      {"a tag without its \"]\" before the next line's tag", "",
       {{"main.iet", "[wait time=1]\n[lyc id=bg file=images/room.png\n[trans type=1 time=100]\n[exit]\n"}},
       {"main.iet(2): ", "このタグは ] で閉じられていないため",
        "(This tag is not closed with \"]\" on its line, so the tag after it is read as its attributes: add the "
        "\"]\".)"}},
      {"an unquoted value with a space", "", {{"main.iet", "[wait time=1]\n\n[print data=Hello world]\n[exit]\n"}},
       {"main.iet(3): ", "引用符のない値は最初の空白で終わり",
        "(A value without quotes ends at its first space, and the words after it are read as other attributes: "
        "write a value with spaces in double quotes, as data=\"Hello world\".)"}},
      {"a label written twice", "",
       {{"main.iet", "[jump label=end]\n*end\n[exit]\n\n*end\n[exit]\n"}},
       {"main.iet(5): ラベル *end はこのファイルに二度あります。",
        "(This label stands twice in the file, and a jump goes to the later one: rename one of them.)"}},
      {"a [return] without a [call]", "", {{"main.iet", "[wait time=1]\n[return]\n"}},
       {"main.iet(2): [return] ", "戻り先の call がないため、ゲームを終了します。",
        "(There is no [call] to return to, so the game ends here: reach this file by [call], or end the game "
        "with [exit].)"}},
      {"a Shift_JIS tag name in a UTF-8 game", "CHARSET=utf-8\n",
       {{"main.iet", "[wait time=1]\n" + shiftJis + "[@]\n[\x83\x65\x83\x58\x83\x67]\n[exit]\n"}},
       {"main.iet(3): [\\x83e\\x83X\\x83g] ", "未知のタグ、または未定義のマクロです。"}},
      {"a single = in a condition", "",
       {{"main.iet", "[var name=t.a data=1]\n[if estimate=\"$t.a = 1\"]\n[wait time=1]\n[/if]\n[exit]\n"}},
       {"main.iet(2): [if estimate=\"$t.a = 1\"] ", "比較には == を使ってください。",
        "Use == to compare; a single = is no comparison.)"}},
      {"a text compared without its quotes", "",
       {{"main.iet", "[var name=t.name data=Alice]\n[if estimate=\"$t.name == Alice\"]\n[wait time=1]\n[/if]\n[exit]\n"}},
       {"main.iet(2): [if estimate=\"$t.name == Alice\"] ", "Alice という変数はありません。",
        "(Alice names no variable, so it reads as 0 and the comparison is likely false: write a text in single "
        "quotes, as 'Alice'.)"}},
      {"a parenthesis never closed", "", {{"main.iet", "[var name=t.n data=\"$(1 + 2\"]\n[exit]\n"}},
       {"main.iet(1): [var data=\"$(1 + 2\"] ", "括弧 ( が閉じられていません。",
        "(A parenthesis is never closed, so the expression is read as if it closed at its end: add its \")\".)"}},
      {"a misspelt attribute a tag needs", "", {{"main.iet", "[lyc id=bg fiel=images/room.png]\n[exit]\n"}},
       {"main.iet(1): [lyc fiel=\"images/room.png\"] ", "did you mean file?)"}},
      {"a Lua function that is not there", "", {{"main.iet", "[calllua function=nothere]\n[exit]\n"}},
       {"main.iet(1): [calllua function=\"nothere\"] [Lua] ", "指定されたfunctionが見つかりません",
        "(No Lua function of this name is defined.)"}},
      {"a picture over the bound", "",
       {{"main.iet", "[lyc id=bg file=wide.png]\n[exit]\n"}, {"wide.png", widePicture()}},
       {"main.iet(1): [lyc file=\"wide.png\"] 17000x64 > 16384x16384: ", "画像が大きすぎるため読み込めません。",
        "(The picture is larger than a picture may be: make it smaller, or cut it into pieces.)"}},
      {"a misspelt key", "WIDHT=640\n", {{"main.iet", "[exit]\n"}},
       {"system.ini(", "): WIDHT は未知のキーです。WIDTH のことですか?", "(Unknown key: did you mean WIDTH?)"}},
      {"a misspelt section", "[WINDOW]\nFULLSCREEN=1\n", {{"main.iet", "[exit]\n"}},
       {"system.ini(", "): [WINDOW] この節は読まれません。",
        "(This section is not read: the engine reads only [WINDOWS], so write the settings there.)"}},
      {"an empty main.iet", "", {{"main.iet", ""}},
       {"main.iet(1): ", "このスクリプトは空です。", "(This script is empty: it holds no tag and no text"}},
      // Mistakes that leave the screen wrong or the game stuck, each told
      // whatever the log says.
      {"a layer without its id", "", {{"main.iet", "[lyc file=images/room.png]\n[exit]\n"}},
       {"main.iet(1): [lyc id=\"\"] ", "レイヤー名が指定されていません。", "(The tag needs the layer's id.)"}},
      {"[lyprop] on a layer never made", "", {{"main.iet", "[wait time=1]\n[lyprop id=door left=10]\n[exit]\n"}},
       {"main.iet(2): [lyprop id=\"door\"] ", "指定されたレイヤーが見つかりません。", "(No layer has this id.)"}},
      {"[lytween] on a layer never made", "",
       {{"main.iet", "[lytween id=door param=left from=0 to=10 time=100]\n[exit]\n"}},
       {"main.iet(1): [lytween id=\"door\"] ", "指定されたレイヤーが見つかりません。", "(No layer has this id.)"}},
      {"a [ruby] inside another", "", {{"main.iet", "[ruby text=a][ruby text=b]x[/ruby]\n[exit]\n"}},
       {"main.iet(1): [ruby] ", "rubyタグは二重にできません。", "(A [ruby] cannot stand inside another.)"}},
      {"[load] of a slot that is not there", "", {{"main.iet", "[load file=nothere.dat]\n[exit]\n"}},
       {"main.iet(1): [load file=\"nothere.dat\"] ", "セーブファイルがありません。", "(There is no such save file.)"}},
      // A value of many kilobytes is shortened in its middle; the words
      // after it stay.
      {"a picture named by a very long text", "",
       {{"main.iet", "[lyc id=bg file=images/" + std::string(20000, 'a') + ".png]\n[exit]\n"}},
       {"main.iet(1): [lyc file=\"images/aaaa", "aaaa...(", " bytes left out)...aaaa", "aaaa.png\"] ",
        "指定されたファイルは見つからないか、非対応形式です。",
        "(The file is not there, or is of a kind the engine cannot read: check its name and folder.)"},
       "", false, std::string(2000, 'a')},
      {"a debug port another program holds", "", {{"main.iet", "[debug server=PORT]\n[exit]\n"}},
       {"main.iet(1): [debug server=\"PORT\"] ", "デバッグサーバーは 127.0.0.1:PORT での待ち受けに失敗しました。",
        "(The debug server cannot listen on this port: another program may hold it.) "},
       "DEBUG_MODE=1\nDEBUG_LEVEL=0\n", true},
  };
  for (const Mistake& mistake : mistakes) {
    for (const bool logOn : {false, true}) {
      SCOPED_TRACE(std::string(mistake.label) + (logOn ? ", log on" : ", log off"));
      TempDir game;
      game.write("system.ini", std::string("[WINDOWS]\nWIDTH=640\nHEIGHT=480\n") +
                                   (logOn ? "DEBUG_MODE=1\nDEBUG_LEVEL=1\n" : mistake.logOff) + mistake.settings);
      std::pair<int, uint16_t> held{-1, 0};
      if (mistake.portTaken) {
        held = holdDebugPort();
        ASSERT_NE(0, held.second);
      }
      for (auto [name, bytes] : mistake.files) {
        replacePort(bytes, held.second);
        game.write(name, bytes);
      }
      const GameRun run = runGame(game);
      if (held.first >= 0) ::close(held.first);
      EXPECT_EQ(0, run.exitStatus) << run.err;
      std::vector<std::string> pieces = mistake.line;
      for (std::string& piece : pieces) replacePort(piece, held.second);
      std::string whole;
      for (const std::string& piece : pieces) whole += piece;
      // One line holding every piece in order.
      EXPECT_EQ(1u, linesHolding(run.err, pieces)) << whole << "\nin:\n" << run.err;
      if (!mistake.absent.empty()) {
        EXPECT_EQ(std::string::npos, run.err.find(mistake.absent)) << run.err;
      }
      // The settings are read before the log is open: their lines are on
      // standard error alone.
      if (logOn && pieces[0].rfind("system.ini", 0) != 0) {
        EXPECT_NE(std::string::npos, run.out.find(pieces[1])) << run.out;
      } else if (!logOn) {
        EXPECT_EQ("", run.out);
      }
    }
  }
}

// A missing picture in a loop is one mistake: standard error says it once,
// and the log, open, writes it three times and then counts the rest.
TEST(AuthorMistakesTest, AMistakeInALoopIsLoggedThreeTimesThenCounted) {
  TempDir game;
  game.write("system.ini", "[WINDOWS]\nWIDTH=640\nHEIGHT=480\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n");
  game.write("main.iet",
             "*top\n[lyc id=bg file=images/room.png]\n[var name=f.n data=\"$f.n + 1\"][wait time=1]\n"
             "[if estimate=\"$f.n < 60\"][jump label=top][/if]\n[exit]\n");
  const GameRun run = runGame(game);
  EXPECT_EQ(0, run.exitStatus) << run.err;
  const std::string line = "main.iet(2): [lyc file=\"images/room.png\"] 指定されたファイルは見つからないか、非対応形式です。 "
                           "(The file is not there, or is of a kind the engine cannot read: check its name and folder.)\n";
  EXPECT_EQ(1u, countOf(run.err, line)) << run.err;
  EXPECT_EQ(3u, countOf(run.out, line)) << run.out;
  EXPECT_EQ(1u, countOf(run.out, line + "上の行はさらに 57 回繰り返されました。 (The line above was repeated 57 more "
                                         "times.)\n"))
      << run.out;
}

// A script saved by a Windows editor begins with a byte-order mark: a label
// on its first line is found, and nothing is said.
TEST(AuthorMistakesTest, AByteOrderMarkBeforeTheFirstLabelIsNoMistake) {
  TempDir game;
  game.write("system.ini", "\xEF\xBB\xBF[WINDOWS]\nWIDTH=640\nHEIGHT=480\nCHARSET=utf-8\n");
  game.write("main.iet",
             "\xEF\xBB\xBF*top\n[var name=f.n data=\"$f.n + 1\"]\n[if estimate=\"$f.n < 3\"][jump label=top][/if]\n"
             "[debugprint data=\"$f.n\" level=0]\n[exit]\n");
  GameRun run = runGame(game);
  EXPECT_EQ(0, run.exitStatus);
  EXPECT_EQ(std::string::npos, run.err.find("main.iet")) << run.err;
  EXPECT_EQ(std::string::npos, run.err.find("system.ini")) << run.err;
  // With the log on, the loop ran three times from the label.
  game.write("system.ini", "\xEF\xBB\xBF[WINDOWS]\nWIDTH=640\nHEIGHT=480\nCHARSET=utf-8\nDEBUG_MODE=1\nDEBUG_LEVEL=0\n");
  run = runGame(game);
  EXPECT_NE(std::string::npos, run.out.find("debugprint 3\n")) << run.out << run.err;
}

// Without a display and without "-unattended" nobody can click: the first
// click wait says so once, and "-savewaits" asked without "-unattended" is
// not ignored in silence. The program is stopped once it has said both.
TEST(AuthorMistakesTest, AHeadlessRunWithoutUnattendedSaysOnceThatNobodyCanClick) {
  TempDir game;
  game.write("system.ini", "[WINDOWS]\nWIDTH=640\nHEIGHT=480\n");
  game.write("main.iet", "[wait time=1]\n\xE3\x81\x82[@]\n[exit]\n");
  const std::string err = standardErrorUntil(game, "-savewaits w", "a click nobody can give");
  EXPECT_EQ(1u, countOf(err, "-savewaits: このスイッチは -unattended と一緒にだけ働きます。 (This switch works only "
                             "with -unattended: add it.)\n"))
      << err;
  EXPECT_EQ(1u, countOf(err, "main.iet: ディスプレイなしで -unattended もないため、ゲームは誰もできないクリックを待ち続け"
                             "ます。 (There is no display and no -unattended, so the game waits for a click nobody "
                             "can give: add -unattended to play on by itself.)\n"))
      << err;
  EXPECT_EQ("", readFileBytes(game / "out.txt"));
}

}  // namespace author_mistakes

namespace author_mistakes {

// Every message of the log is a row of the table of messages, which gives
// each its English and its kind: no log call of the interpreter writes
// words of its own, and none picks the channel by hand. A row goes through
// logAt, which sends it where its kind says; logMessage passes on only
// lines whose level the game chooses ([debugprint], Lua's log, the sound's
// and the film's lines), without a row and without words.
TEST(AuthorMistakesTest, NoLogCallWritesJapaneseOutsideTheTableOfMessages) {
  const char* source = std::getenv("ORVENDA_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  size_t rows = 0;
  size_t passedOn = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(source) + "/src/interpreter")) {
    if (entry.path().extension() != ".cpp") continue;
    const std::string text = readFileBytes(entry.path().string());
    for (const char* call : {"logAt(", "logMessage(", "logMistake("}) {
      for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
        // Definitions are no calls.
        if (at >= 10 && text.compare(at - 10, 10, "COrvenda::") == 0) continue;
        const std::string statement = text.substr(at, text.find(';', at) - at);
        const std::string where = entry.path().filename().string() + ": " + statement;
        for (const unsigned char c : statement) {
          if (c >= 0x80) {
            ADD_FAILURE() << "words outside the table: " << where;
            break;
          }
        }
        const bool namesRow = statement.find("LOG_") != std::string::npos;
        if (std::string(call) == "logAt(") {
          ++rows;
          EXPECT_TRUE(namesRow) << "a line that is no row: " << where;
        } else {
          ++passedOn;
          EXPECT_FALSE(namesRow) << "a row whose channel is picked by hand: " << where;
          EXPECT_NE(std::string(call), "logMistake(") << where;
        }
      }
    }
  }
  EXPECT_GT(rows, 100u);
  EXPECT_LT(passedOn, 10u);
}

// The save files, the settings, start-up and the script reader write their
// own lines, outside the log: their words come from the table too, so that
// none is in Japanese alone. Comments may say what they like.
TEST(AuthorMistakesTest, SaveFilesSettingsStartUpAndTheScriptReaderTakeTheirWordsFromTheTable) {
  const char* source = std::getenv("ORVENDA_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::vector<std::filesystem::path> files = {std::string(source) + "/src/interpreter/preprocessor.cpp"};
  for (const char* folder : {"savedata", "foundation", "shell"}) {
    for (const auto& entry : std::filesystem::directory_iterator(std::string(source) + "/src/" + folder)) {
      const std::string extension = entry.path().extension().string();
      if ((extension == ".cpp" || extension == ".h") && entry.path().filename() != "log_texts.h")
        files.push_back(entry.path());
    }
  }
  size_t read = 0;
  for (const auto& file : files) {
    const std::string text = readFileBytes(file.string());
    ASSERT_FALSE(text.empty()) << file;
    ++read;
    size_t number = 0;
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      start = end + 1;
      ++number;
      const size_t comment = line.find("//");
      const std::string code = comment == std::string::npos ? line : line.substr(0, comment);
      for (const unsigned char c : code) {
        if (c >= 0x80) {
          ADD_FAILURE() << file.filename().string() << "(" << number << "): " << line;
          break;
        }
      }
    }
  }
  EXPECT_GT(read, 40u);
}

}  // namespace author_mistakes

namespace author_mistakes {

// The sentences of every row of the table of messages (and of any text
// the interpreter's sources make with the same macros), the Japanese and
// the English as written: C string literals joined.
std::vector<std::string> logTexts() {
  std::vector<std::string> texts;
  const char* source = std::getenv("ORVENDA_SOURCE_DIR");
  if (source == nullptr) return texts;
  std::vector<std::filesystem::path> files = {std::filesystem::path(source) / "src/foundation/log_texts.h"};
  for (const auto& entry : std::filesystem::directory_iterator(std::string(source) + "/src/interpreter")) {
    if (entry.path().extension() == ".cpp" || entry.path().extension() == ".h") files.push_back(entry.path());
  }
  for (const std::filesystem::path& file : files) {
    const std::string text = readFileBytes(file.string());
    for (const char* macro : {"LOG_MISTAKE(", "LOG_NOTE(", "LOG_ROW(", "LOG_FORMAT_MISTAKE(", "LOG_FORMAT_NOTE("}) {
      const std::string opener = macro;
      for (size_t at = text.find(opener); at != std::string::npos; at = text.find(opener, at + 1)) {
        // Up to the parenthesis that closes it, outside string literals.
        std::string joined;
        int depth = 0;
        for (size_t i = at + opener.size() - 1; i < text.size(); ++i) {
          const char c = text[i];
          if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
              if (text[i] == '\\' && i + 1 < text.size()) ++i;
              joined += text[i];
            }
          } else if (c == '(') {
            ++depth;
          } else if (c == ')' && --depth == 0) {
            break;
          }
        }
        // A macro's own definition names its parameters, not a text.
        if (!joined.empty()) texts.push_back(joined);
      }
    }
  }
  return texts;
}

// What a message's advice names must exist: each tag in brackets is a tag
// of the language or a word the script reader takes ([if] ... [/if], [lua]
// ... [/lua]), and each attribute written inside it is one the tag reads.
// A message that sent the author to a [macro] tag sent them nowhere.
TEST(AuthorMistakesTest, EveryTagAndAttributeAMessageNamesExists) {
  const std::vector<std::string> texts = logTexts();
  ASSERT_GT(texts.size(), 50u);
  const std::set<std::string> readerWords = {"if", "elseif", "else", "/if", "loop", "/loop", "lua", "/lua"};
  const std::regex tag(R"(\[(/?[a-z@]+)((?: [a-z_]+=[^\] ]*)*)\])");
  const std::regex attribute(R"( ([a-z_]+)=)");
  size_t named = 0;
  for (const std::string& text : texts) {
    for (std::sregex_iterator it(text.begin(), text.end(), tag), end; it != end; ++it) {
      const std::string name = (*it)[1];
      const std::string attributes = (*it)[2];
      ++named;
      if (readerWords.count(name) != 0 && attributes.empty()) continue;
      const COrvenda::CTagRow* row = nullptr;
      for (const COrvenda::CTagRow& candidate : COrvenda::tagRows()) {
        if (name == candidate.name) row = &candidate;
      }
      ASSERT_NE(row, nullptr) << "[" << name << "] in: " << text;
      for (std::sregex_iterator a(attributes.begin(), attributes.end(), attribute); a != end; ++a) {
        bool read = false;
        for (const COrvenda::CTagRow::CAttribute& known : row->attributes) {
          read = read || (*a)[1] == known.name || std::string(known.name) == "*";
        }
        EXPECT_TRUE(read) << "[" << name << " " << (*a)[1] << "=] in: " << text;
      }
    }
  }
  EXPECT_GT(named, 10u);
}

// The rows agree with themselves: every name once, each attribute listed
// once, and the attributes kept secret are among those the tag reads.
TEST(AuthorMistakesTest, EveryTagRowListsTheAttributesItsOtherFactsName) {
  std::set<std::string> names;
  size_t rows = 0;
  for (const COrvenda::CTagRow& row : COrvenda::tagRows()) {
    ++rows;
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(names.insert(row.name).second);
    std::set<std::string> listed;
    bool any = false;
    for (const COrvenda::CTagRow::CAttribute& attribute : row.attributes) {
      EXPECT_TRUE(listed.insert(attribute.name).second) << attribute.name;
      any = any || std::string(attribute.name) == "*";
    }
    for (const COrvenda::CTagRow::CSecret& secret : row.secrets) {
      EXPECT_TRUE(any || secret.prefix || listed.count(secret.name) != 0) << secret.name;
    }
  }
  EXPECT_EQ(rows, names.size());
}

}  // namespace author_mistakes

namespace author_mistakes {

// A picture of the given size, one grey.
std::string smallPicture(int width, int height) {
  fixtures::PngPicture picture;
  picture.width = width;
  picture.height = height;
  picture.samples.assign(static_cast<size_t>(width) * height * 3, 120);
  const fixtures::Bytes png = fixtures::encodePng(picture);
  return std::string(png.begin(), png.end());
}

// A game written as the tags' rules allow, with the forms last round's
// check refused: the layer properties each [anime] frame takes, flags
// written 2 or true, the autosave mode 2, a [lua] and a [slider] with
// values of their own. Played by the program with the log off, it is told
// nothing at all.
TEST(AuthorMistakesTest, AValidGameWrittenAsTheTagsAllowIsToldNothing) {
  TempDir game;
  game.write("system.ini", "[WINDOWS]\nWIDTH=640\nHEIGHT=480\n");
  game.write("bg.png", smallPicture(64, 48));
  game.write("knob.png", smallPicture(8, 8));
  game.write("main.iet",
             "[lyc id=bg file=bg.png economize=1]\n"
             "[lyprop id=bg left=10 top=20 alpha=200 visible=true reversex=true reversey=2 layermode=add "
             "draggable=true]\n"
             "[anime id=a mode=init file=bg.png left=10 top=10 alpha=200 anchorx=0 anchory=0 rotate=45 xscale=150 "
             "yscale=150 reversex=true reversey=1 visible=true clip=0,0,10,10 layermode=screen economize=yes]\n"
             "[anime id=a mode=add file=bg.png time=100 left=20 top=20]\n"
             "[anime id=a mode=end time=300]\n"
             "[trans type=1 time=50 input=0]\n"
             "[autosave allow=2]\n"
             "[font size=24 visible=2 hung=2 align=center]\n"
             "[lua foo=bar]\n"
             "x = 1\n"
             "[/lua]\n"
             "[slider id=vol x=0 y=0 height=yes background_path=bg.png controller_path=knob.png var_min=0 var_max=10 "
             "var_name=f.vol]\n"
             "[lydel id=a]\n"
             "[exit]\n");
  const GameRun run = runGame(game);
  EXPECT_EQ(0, run.exitStatus);
  EXPECT_EQ("", withoutDrawingNote(run.err));
  EXPECT_EQ("", run.out);
}

// Items last round's check got wrong, each in a game of its own with the
// log off: what standard error must hold (each piece on exactly one line)
// and what it must not.
TEST(AuthorMistakesTest, LoopsBareWordsMissingBracketsAndLostLinksAreToldOnceAndTruly) {
  struct Case {
    const char* label;
    std::string script;
    std::vector<std::string> once;  // each on exactly one line
    std::vector<std::string> never;
    size_t lines;                   // lines on standard error in all
    std::string macros = {};        // macro.iet
  };
  const std::string text = " \xE3\x81\x82";
  // A loop that runs through many frames' time without a wait, yet ends
  // well within the seconds that make a loop endless: under the sanitizers
  // each turn costs several times as much.
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kLongLoopTurns = 15000;
#else
  constexpr int kLongLoopTurns = 100000;
#endif
  const std::vector<Case> cases = {
      {"a long loop that ends is no endless loop",
       "*top\n[var name=f.n data=\"$f.n + 1\"]\n[if estimate=\"$f.n < " + std::to_string(kLongLoopTurns) +
           "\"][jump label=top][/if]\n[exit]\n",
       {},
       {"without a wait", "without any wait"}, 0},
      {"a text compared without quotes is told with advice that works inside quotes",
       "[var name=f.n data=1]\n[if estimate=\"$f.n == Alice\"]\n[/if]\n[exit]\n",
       {"write a text in single quotes, as 'Alice'.)"}, {"as \"Alice\""}, 1},
      {"an attribute a macro's caller may leave out is no bare word",
       "[greet]\n[greet who=1]\n[exit]\n", {}, {"names no variable"}, 0,
       "*greet\n[if estimate=\"$who == 1\"]\n[/if]\n[return]\n"},
      {"a variable set later in the game is no bare word",
       "[if estimate=\"$count > 0\"]\n[/if]\n[var name=count data=1]\n[exit]\n", {}, {"names no variable"}, 0},
      {"a tag whose \"]\" is missing before a line of text", "[lyc id=a file=bg.png\n" + text + "[@]\n[exit]\n",
       {"main.iet(1): ", "so the text on the line after it is read as its attributes and is not shown"},
       {"no such attribute"}, 1},
      {"a tag that takes any attribute, missing its \"]\" before a line of text",
       "[var name=f.a data=1\n more text[@]\n[exit]\n",
       {"main.iet(1): ", "so the text on the line after it is read as its attributes"}, {}, 1},
      {"a [link] missing its \"]\"", "[link label=top\n go[@]\n*top\n[exit]\n",
       {"main.iet(1): ", "so the text on the line after it is read as its attributes"}, {}, 1},
      {"a tag whose \"]\" is missing before the next tag is one line",
       "[lyc id=bg file=bg.png\n[trans type=1 time=100]\n[exit]\n",
       {"main.iet(1): ", "so the tag after it is read as its attributes"}, {"did you mean", "no such attribute"}, 1},
      {"[lydel] of a layer never made", "[lydel id=ghost]\n[exit]\n",
       {"main.iet(1): [lydel id=\"ghost\"] ", "(No layer has this id, so nothing is removed"}, {}, 1},
      {"[/link] with no [link]", "[wait time=1]\n" + text + "[/link][@]\n[exit]\n",
       {"main.iet(2): [/link] ", "(This [/link] closes no [link]"}, {}, 1},
      {"a [link] the script runs past", "[link label=top]" + text + "[/link]\n[rp]\n*top\n[exit]\n",
       {"main.iet(1): [link", "so it can never be clicked"}, {}, 1},
      {"a [link] followed by a [stop] is no mistake",
       "[link label=top]" + text + "[/link]\n[stop]\n*top\n[exit]\n", {}, {"never be clicked"}, 0},
      {"[lyc] clearing its place before it makes the layer", "[lyc id=bg file=bg.png]\n[exit]\n", {},
       {"nothing is removed"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir game;
    game.write("system.ini", "[WINDOWS]\nWIDTH=640\nHEIGHT=480\nCHARSET=utf-8\n");
    game.write("bg.png", smallPicture(16, 16));
    game.write("main.iet", c.script);
    if (!c.macros.empty()) game.write("macro.iet", c.macros);
    GameRun run = runGame(game);
    run.err = withoutDrawingNote(run.err);
    EXPECT_EQ(0, run.exitStatus) << run.err;
    EXPECT_EQ(c.lines, countOf(run.err, "\n")) << run.err;
    if (!c.once.empty()) {
      EXPECT_EQ(1u, linesHolding(run.err, c.once)) << run.err;
    }
    for (const std::string& piece : c.never) EXPECT_EQ(std::string::npos, run.err.find(piece)) << run.err;
  }
}

// A picture of the given size in 8-bit grey.
std::string greyPicture(int width, int height) {
  fixtures::PngPicture picture;
  picture.width = width;
  picture.height = height;
  picture.colorType = PNG_COLOR_TYPE_GRAY;
  picture.samples.assign(static_cast<size_t>(width) * height, 200);
  const fixtures::Bytes png = fixtures::encodePng(picture);
  return std::string(png.begin(), png.end());
}

// Mistakes told at the line the author wrote, with advice that says what
// to write: each game with the log off, its one line holding every piece,
// and the game written as the advice says told nothing.
TEST(AuthorMistakesTest, EachMistakeIsToldAtTheTagTheAuthorWroteWithAdviceThatSilencesIt) {
  struct Case {
    const char* label;
    std::string script;
    std::vector<std::string> once;  // the one line, piece by piece
    std::string never;              // what that line must not say
    std::string mended;             // the script as the advice says: told nothing
    std::string macros = {};        // macro.iet
  };
  const std::string layer = "[lyc id=bg width=8 height=8 color=000000]\n";
  const std::vector<Case> cases = {
      {"a [lytween]'s handler that is no tag or macro",
       layer + "[lytween id=bg param=left from=0 to=10 time=10 handler=bump]\n[wait time=200]\n[exit]\n",
       {"main.iet(2): [bump] ", "(The handler names no tag and no macro: check its spelling"}, "main.iet(0)",
       layer + "[lytween id=bg param=left from=0 to=10 time=10 handler=bump]\n[wait time=200]\n[exit]\n",
       "*bump\n[return]\n"},
      {"a [macroadd] of a file that is not there", "[macroadd file=mine.iet]\n[exit]\n",
       {"main.iet(1): [macroadd file=\"mine.iet\"] ", "(The macro file is not there"}, "",
       "[macroadd file=macro]\n[exit]\n", "*bump\n[return]\n"},
      {"a [lyc] without its colour", "[lyc id=bg width=8 height=8]\n[exit]\n",
       {"main.iet(1): [lyc width=\"8\" height=\"8\" color=\"\"] ", "needs width, height and color, all three"},
       "file=\"\"", layer + "[exit]\n"},
      {"a mask that is not 8-bit", "[lyc id=bg file=bg.png mask=colour.png]\n[exit]\n",
       {"main.iet(1): [lyc mask=\"colour.png\"] ", "(The mask is not an 8-bit greyscale picture"}, "not there",
       "[lyc id=bg file=bg.png mask=grey.png]\n[exit]\n"},
      {"a misspelt tag", "[wait time=1]\n[trnas type=1 time=10]\n[exit]\n",
       {"main.iet(2): [trnas] ", "check its spelling (did you mean trans?)"}, "",
       "[wait time=1]\n[trans type=1 time=10]\n[exit]\n"},
      {"a misspelt tag in a loop is told once",
       "*top\n[var name=f.n data=\"$f.n + 1\"]\n[lyprp id=bg]\n[if estimate=\"$f.n < 50\"][jump label=top][/if]\n"
       "[exit]\n",
       {"main.iet(3): [lyprp] ", "did you mean lyprop?"}, "",
       layer + "*top\n[var name=f.n data=\"$f.n + 1\"]\n[lyprop id=bg]\n[if estimate=\"$f.n < 50\"][jump label=top][/if]\n"
               "[exit]\n"},
      {"a [tag] whose data lacks a value", layer + "[tag data=\"lyprop,id\"]\n[exit]\n",
       {"main.iet(2): [tag data=\"lyprop,id\"] ", "write it as lyprop,name,value"}, "An attribute is wrong",
       layer + "[tag data=\"lyprop,id,bg\"]\n[exit]\n"},
      {"an expression without its \"$\"",
       layer + "[var name=t.w data=96]\n[lyprop id=bg left=\"($t.w - 32) / 2\"]\n[exit]\n",
       {"main.iet(3): [lyprop left=\"($t.w - 32) / 2\"] ", "begin an expression with $, with none inside it, as "
                                                         "$(t.w - 32) / 2.)"},
       "write a whole number",
       layer + "[var name=t.w data=96]\n[lyprop id=bg left=\"$(t.w - 32) / 2\"]\n[exit]\n"},
      {"[backloglayer clear=no]", "[backloglayer id=bl clear=no]\n[exit]\n",
       {"main.iet(1): [backloglayer clear=\"no\"] ", "leave it out where it should not act.)"}, "write 0",
       "[backloglayer id=bl]\n[exit]\n"},
      {"a value in single quotes", "[print data='Hello']\n[exit]\n",
       {"main.iet(1): ", "(A value in single quotes keeps the quotes as part of it"}, "",
       "[print data=\"Hello\"]\n[exit]\n"},
      {"a value in single quotes with a space", "[print data='Hello world']\n[exit]\n",
       {"main.iet(1): ", "(A value in single quotes keeps the quotes"}, "",
       "[print data=\"Hello world\"]\n[exit]\n"},
      {"an attribute written twice", "[wait time=1 time=2]\n[exit]\n",
       {"main.iet(1): ", "(This tag has an attribute written twice, and only the later value is read"}, "",
       "[wait time=2]\n[exit]\n"},
      {"an ease misspelt", "[scetween mode=add type=in param=alpha time=10 ease=easeout_quadd]\n[exit]\n",
       {"main.iet(1): [scetween ease=\"easeout_quadd\"] ", "did you mean easeout_quad?"}, "",
       "[scetween mode=add type=in param=alpha time=10 ease=linear]\n[exit]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const bool mended : {false, true}) {
      TempDir game;
      game.write("system.ini", "[WINDOWS]\nWIDTH=640\nHEIGHT=480\nCHARSET=utf-8\n");
      game.write("bg.png", smallPicture(16, 16));
      game.write("colour.png", smallPicture(16, 16));
      game.write("grey.png", greyPicture(16, 16));
      game.write("main.iet", mended ? c.mended : c.script);
      if (!c.macros.empty() && mended) game.write("macro.iet", c.macros);
      GameRun run = runGame(game);
      run.err = withoutDrawingNote(run.err);
      EXPECT_EQ(0, run.exitStatus) << run.err;
      if (mended) {
        EXPECT_EQ("", run.err);
        continue;
      }
      EXPECT_EQ(1u, countOf(run.err, "\n")) << run.err;
      EXPECT_EQ(1u, linesHolding(run.err, c.once)) << run.err;
      if (!c.never.empty()) {
        EXPECT_EQ(std::string::npos, run.err.find(c.never)) << run.err;
      }
    }
  }
}

// A loop that never waits is told once on standard error, after it has run
// for seconds, while the game goes on running it.
TEST(AuthorMistakesTest, AnEndlessLoopIsToldOnceAfterSeconds) {
  TempDir game;
  game.write("system.ini", "[WINDOWS]\nWIDTH=640\nHEIGHT=480\n");
  game.write("main.iet", "*top\n[var name=f.n data=\"$f.n + 1\"]\n[jump label=top]\n");
  const auto started = std::chrono::steady_clock::now();
  const std::string err = withoutDrawingNote(standardErrorUntil(game, "-unattended", "without any wait"));
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  EXPECT_GE(seconds.count(), 4);
  EXPECT_EQ(1u, countOf(err, "\n")) << err;
  EXPECT_EQ(1u, countOf(err, "main.iet(")) << err;
  EXPECT_NE(std::string::npos, err.find("(The script has run this long without any wait")) << err;
}

// [debugreload] in a valid game: its box is the window's, so standard
// error hears nothing, and an unattended run answers it and goes on, in a
// window as headless. The log says the box was answered.
TEST(AuthorMistakesTest, AGameThatReloadsItsScriptsIsToldNothingAndAnUnattendedRunAnswersTheBox) {
  std::vector<std::string> drivers = {"dummy"};
  const char* display = std::getenv("DISPLAY");
  if (display != nullptr && *display != '\0') drivers.push_back("x11");
  for (const std::string& driver : drivers) {
    SCOPED_TRACE(driver);
    TempDir game;
    game.write("system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n");
    game.write("main.iet", "[var name=t.n data=1]\n[debugreload]\n[var name=t.n data=2]\n[exit]\n");
    const GameRun run = runGame(game, driver);
    EXPECT_EQ(0, run.exitStatus);
    EXPECT_EQ("", withoutDrawingNote(run.err));
    EXPECT_EQ(1u, countOf(run.out, "(Unattended: the scripts were read again, and the debug reload box was answered "
                                   "with OK.)"))
        << run.out;
  }
}

// A loop that ends, run while the program waits for a processor (here it
// is stopped for seconds in the middle of the loop, as a busy machine
// holds it back): the seconds it did not run are not the script's, and
// the loop is no endless one.
TEST(AuthorMistakesTest, ALongLoopHeldBackByABusyMachineIsNoEndlessLoop) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kTurns = 60000;
#else
  constexpr int kTurns = 600000;
#endif
  TempDir game;
  game.write("system.ini", "[WINDOWS]\nWIDTH=64\nHEIGHT=48\nDEBUG_MODE=1\nDEBUG_LEVEL=2\n");
  game.write("main.iet", "*top\n[var name=f.n data=\"$f.n + 1\"]\n[if estimate=\"$f.n < " + std::to_string(kTurns) +
                             "\"][jump label=top][/if]\n[debugprint data=\"$'turns ' + f.n\" level=1]\n[exit]\n");
  const std::string command = "cd / && echo $$ && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + leakSettings(game) +
                              "exec '" + ORVENDA_PROGRAM + "' '" + game.path() + "' -unattended 2>'" + game.path() +
                              "/err.txt'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  std::string out;
  bool held = false;
  if (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    const pid_t pid = static_cast<pid_t>(std::atol(buffer));
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
      out += buffer;
      // The loop has run a frame's budget: it is held back in its middle.
      if (!held && out.find("so this frame ends here") != std::string::npos) {
        held = true;
        ::kill(pid, SIGSTOP);
        ::sleep(7);
        ::kill(pid, SIGCONT);
      }
    }
  }
  ::pclose(pipe);
  EXPECT_TRUE(held) << out;
  // The loop went on after the hold, to its end.
  EXPECT_NE(std::string::npos, out.find("turns " + std::to_string(kTurns))) << out;
  const std::string err = withoutDrawingNote(readFileBytes(game / "err.txt"));
  EXPECT_EQ(std::string::npos, err.find("without any wait")) << err;
}

}  // namespace author_mistakes
