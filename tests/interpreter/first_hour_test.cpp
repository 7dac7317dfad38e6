// An author's first hour: the small game the README shows runs as written,
// and the mistakes a first game makes are each named in the log, in the
// game's own code, on the line where they stand.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "../graphics/image_fixtures.h"
#include "interpreter/parser.h"
#include "platform/charset_converter.h"
#include "recording_services.h"
#include "support/scenario_harness.h"
#include "support/sound_writer.h"
#include "support/temp_dir.h"

namespace first_hour {

namespace fs = std::filesystem;

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The README's section for game authors: its files (each fenced block whose
// first line is "; NAME: ...") and the trace lines it quotes (indented by
// six spaces).
struct ReadmeGame {
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> quotedTrace;
};

ReadmeGame readmeGame() {
  ReadmeGame game;
  const char* source = std::getenv("ORVENDA_SOURCE_DIR");
  if (source == nullptr) return game;
  const std::string readme = readFileBytes(std::string(source) + "/README.md");
  const size_t begin = readme.find("\n## Writing a game: the first hour\n");
  if (begin == std::string::npos) return game;
  const size_t end = readme.find("\n## ", begin + 1);
  const std::vector<std::string> lines = splitLines(readme.substr(begin, end - begin));
  static const std::regex kFileHead(R"(; ([A-Za-z0-9_.]+): .*)");
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("```", 0) == 0) {
      std::string body;
      size_t j = i + 1;
      for (; j < lines.size() && lines[j].rfind("```", 0) != 0; ++j) body += lines[j] + "\n";
      std::smatch name;
      const std::string first = body.substr(0, body.find('\n'));
      if (std::regex_match(first, name, kFileHead)) game.files.emplace_back(name[1], body);
      i = j;
    } else if (lines[i].rfind("      ", 0) == 0 && lines[i].find_first_not_of(' ') != std::string::npos) {
      game.quotedTrace.push_back(lines[i].substr(6));
    }
  }
  return game;
}

// The media the README asks the author to bring.
void writeMedia(const TempDir& game) {
  fixtures::PngPicture room;
  room.width = 640;
  room.height = 480;
  for (int i = 0; i < room.width * room.height; ++i) room.samples.insert(room.samples.end(), {40, 60, 90});
  const fixtures::Bytes png = fixtures::encodePng(room);
  game.write("images/room.png", std::string(png.begin(), png.end()));
  game.write("sound/theme.ogg", sound_writer::vorbis(sound_writer::sine(44100, 2, 100.0, 8000.0), 2, 44100));
  sound_writer::WaveFormat mono;
  mono.channels = 1;
  mono.rate = 22050;
  game.write("sound/click.wav", sound_writer::wave(mono, sound_writer::pcm16(sound_writer::sine(2205, 1, 25.0, 8000.0))));
  game.write("fonts/ipag.ttf", readFileBytes("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"));
}

TEST(FirstHourTest, TheReadmeGameRunsHeadlessWithoutAnErrorOrWarning) {
  const ReadmeGame readme = readmeGame();
  ASSERT_EQ(readme.files.size(), 4u) << "README.md: the game of \"Writing a game: the first hour\"";
  ASSERT_TRUE(fs::exists("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf")) << "fonts-ipafont-gothic";
  TempDir game;
  for (const auto& [name, body] : readme.files) game.write(name, body);
  ASSERT_TRUE(fs::exists(game / "system.ini"));
  ASSERT_TRUE(fs::exists(game / "main.iet"));
  ASSERT_TRUE(fs::exists(game / "rclick.iet"));
  ASSERT_TRUE(fs::exists(game / "macro.iet"));
  writeMedia(game);
  game.write("leaks.supp", "leak:libdbus-1.so\n");
  const std::string command = std::string("cd / && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy LSAN_OPTIONS='suppressions=") +
                              game.path() + "/leaks.supp' '" + ORVENDA_PROGRAM + "' '" + game.path() +
                              "' -unattended 2>'" + game.path() + "/err.txt'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, got);
  const int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output << readFileBytes(game / "err.txt");

  // Every line is a tag's trace, an unattended answer or the picture
  // cache's report: a message (an error or a warning) would be anything
  // else, such as "main.iet(2): [lyc file=...] ..." for a missing picture.
  static const std::regex kTrace(R"(\s*[^ ]+\([0-9]+\): [A-Za-z@/][^ ]*( .*)?)");
  static const std::regex kUnattended(R"([^ ]+: 無人実行: .*)");
  static const std::regex kCache(R"((Active|Cache )\(.*)");
  for (const std::string& line : splitLines(output)) {
    EXPECT_TRUE(std::regex_match(line, kTrace) || std::regex_match(line, kUnattended) || std::regex_match(line, kCache))
        << line;
  }
  // Every text line shows, each click wait and the choice are met, and the
  // save point writes its slot.
  ASSERT_FALSE(readme.quotedTrace.empty());
  for (const std::string& line : readme.quotedTrace) EXPECT_NE(output.find(line + "\n"), std::string::npos) << line;
  for (const char* text : {"Welcome.", " or with the escape character, which keeps the space after it,", "or is written as a [print] tag.",
                           "日本語の文は、そのまま書けます。", "$name\"(Alice)", " waves hello.", "You went left.", "Saved as first.dat"}) {
    EXPECT_NE(output.find(std::string(": print data=\"") + text), std::string::npos) << text;
  }
  EXPECT_TRUE(fs::exists(game / "first.dat"));
}

// The README's right-click subroutine is entered by a right click at a
// click wait and left by another, back at that same wait.
class FirstHourGameTest : public ScenarioHarness {
 protected:
  void SetUp() override {
    ScenarioHarness::SetUp();
    orvenda->stage = stage;
  }
  void TearDown() override {
    deleteAllTweens();
    ScenarioHarness::TearDown();
  }
  std::shared_ptr<RecordingStage> stage = std::make_shared<RecordingStage>();
};

TEST_F(FirstHourGameTest, TheReadmeRightClickSubroutineComesBackToTheWaitItLeft) {
  const ReadmeGame readme = readmeGame();
  ASSERT_EQ(readme.files.size(), 4u);
  for (const auto& [name, body] : readme.files) script(name, body);
  // The engine finds loose files from the game folder, where the program
  // starts; "rclick.iet" is such a name.
  const fs::path before = fs::current_path();
  fs::current_path(game.path());
  struct Back {
    fs::path to;
    ~Back() { fs::current_path(to); }
  } back{before};
  const std::string main = "main.iet";
  ASSERT_FALSE(boot(main));
  for (int i = 0; i < 300 && status() != COrvenda::CLICK_WAIT; ++i) frame();
  ASSERT_EQ(status(), COrvenda::CLICK_WAIT);
  const int32_t waitIndex = orvenda->caret.index;
  frame();
  pressButtons(SDL_BUTTON_RMASK);
  frame();
  releaseButtons(SDL_BUTTON_RMASK);
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_EQ(orvenda->caret.file, "rclick.iet");
  EXPECT_EQ(status(), COrvenda::STOP);
  pressButtons(SDL_BUTTON_RMASK);
  frame();
  releaseButtons(SDL_BUTTON_RMASK);
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_EQ(orvenda->caret.file, main);
  EXPECT_EQ(orvenda->caret.index, waitIndex);
  EXPECT_EQ(status(), COrvenda::CLICK_WAIT);
}

// A first game's mistakes, in a Shift_JIS game and in a UTF-8 one: the log
// is in the game's code, as every other line of it.
class FirstHourMistakeTest : public ScenarioHarness {
 protected:
  // A fresh engine on the same game folder, reading its scripts in `charset`
  // and started with these command-line switches.
  void restart(int charset, const CDynamicVariables::StringMap& arguments = {}) {
    orvenda.reset();
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    settings->setString("ini.Charset", charset == kCharsetUtf8 ? "utf-8" : "");
    settings->setStringMap("ApplicationArguments", arguments);
    COrvendaParser::clearTagSettingsCache();
    orvenda = std::make_unique<COrvenda>(nullptr, std::make_unique<FakeInputDevice>(devices));
    orvenda->showMessageBox = [](const char*, const char*) {};
    this->charset = charset;
  }
  // A script in the game's code, written here in UTF-8.
  std::string gameScript(const std::string& name, const std::string& utf8) {
    return script(name, CCharsetConverter::fromUtf8(utf8, charset));
  }
  // The log so far, back in UTF-8.
  std::string log() {
    std::string text;
    for (const std::string& line : takeLog()) text += line + "\n";
    return charset == kCharsetUtf8 ? text : CCharsetConverter::toUtf8(text, charset);
  }
  // Plays on, a click at every click wait, until the game stops.
  void runUntilStopped() {
    for (int i = 0; i < 300 && status() != COrvenda::STOP && status() != COrvenda::EXIT; ++i) {
      if (status() == COrvenda::CLICK_WAIT)
        click();
      else
        frame();
    }
  }
  int charset = kCharsetUtf8;
};

const int kCharsets[] = {kCharsetShiftJis, kCharsetUtf8};

const char* charsetName(int charset) { return charset == kCharsetUtf8 ? "UTF-8" : "Shift_JIS"; }

TEST_F(FirstHourMistakeTest, ALineOfEnglishTextIsADroppedLineTagAndTheLogSaysWhatToWrite) {
  for (const int kind : kCharsets) {
    restart(kind);
    const std::string main = gameScript("main" + std::to_string(kind) + ".iet",
                                        "; a first game\n"
                                        "[wait time=10]\n"
                                        "はじめまして。[@]\n"
                                        "\n"
                                        "[rt]\n"
                                        "Hello, world.[@]\n"
                                        "[wait time=20]\n"
                                        "[stop]\n");
    ASSERT_FALSE(boot(main));
    runUntilStopped();
    const std::string text = log();
    // The line tag stands on line 6, where the message puts it; the tags
    // around it are traced on their own lines.
    EXPECT_NE(text.find(main + "(6): スクリプト内にラインタグを見つけましたが、タグ設定ファイルが見つからないため、無視"
                               "されます。英字で始まる行はラインタグです。文として表示するには、行頭に空白か \\ を置"
                               "くか、[print data=\"...\"] と書いてください。 (A line that begins with an ASCII letter "
                               "is a line tag, dropped here with the tags on it: to show it as text, begin it with a "
                               "space or \\, or write [print data=\"...\"].)\n"),
              std::string::npos)
        << charsetName(kind) << "\n" << text;
    EXPECT_NE(text.find(main + "(5): rt\n" + main + "(7): wait time=\"20\"\n"), std::string::npos)
        << charsetName(kind) << "\n" << text;
    EXPECT_EQ(text.find("Hello"), std::string::npos) << charsetName(kind);
  }
}

TEST_F(FirstHourMistakeTest, LineTagsAndTheirMessagesKeepTheirLineInLfAndCrlfFiles) {
  for (const char* end : {"\n", "\r\n"}) {
    restart(kCharsetUtf8);
    const std::string main = gameScript(std::string("main") + (end[1] ? "crlf" : "lf") + ".iet",
                                        std::string("[wait time=10]") + end + "Hello there.[@]" + end + "rt" + end +
                                            "rp" + end + "[wait time=10]" + end + "[stop]" + end);
    ASSERT_FALSE(boot(main));
    runUntilStopped();
    const std::string text = log();
    EXPECT_NE(text.find(main + "(2): スクリプト内にラインタグ"), std::string::npos) << text;
    EXPECT_NE(text.find(main + "(3): rt\n" + main + "(4): rp\n" + main + "(5): wait time=\"10\"\n"), std::string::npos)
        << text;
  }
}

TEST_F(FirstHourMistakeTest, AUtf8ScriptInAGameReadAsShiftJisIsSaidOnce) {
  // "はじめまして" on line 3 of two UTF-8 files, in a game without
  // CHARSET=utf-8: read as Shift_JIS, a character swallows the "]" of [@].
  restart(kCharsetShiftJis);
  const std::string main = script("main.iet",
                                  "; UTF-8\n[call file=sub.iet]\n\xE3\x81\xAF\xE3\x81\x98\xE3\x82\x81\xE3\x81\xBE\xE3\x81"
                                  "\x97\xE3\x81\xA6[@]\n[stop]\n");
  script("sub.iet", "\n\n\xE3\x81\xAF\xE3\x81\x98\xE3\x82\x81\xE3\x81\xBE\xE3\x81\x97\xE3\x81\xA6[@]\n[return]\n");
  ASSERT_FALSE(boot(main));
  runUntilStopped();
  std::string text = log();
  const std::string said = "このスクリプトは UTF-8 で書かれていますが、system.ini に CHARSET=utf-8 がないため Shift_JIS "
                           "として読まれます。UTF-8 のままなら [WINDOWS] に CHARSET=utf-8 を書いてください。 (This "
                           "script is UTF-8, but without CHARSET=utf-8 in system.ini it is read as Shift_JIS: add "
                           "CHARSET=utf-8 to its [WINDOWS] section.)";
  EXPECT_NE(text.find(main + "(3): " + said + "\n"), std::string::npos) << text;
  EXPECT_EQ(text.find(said), text.rfind(said)) << "said once:\n" << text;

  // The same game in Shift_JIS, and in UTF-8 with the setting: not a word.
  for (const int kind : kCharsets) {
    restart(kind);
    const std::string right = gameScript("right" + std::to_string(kind) + ".iet",
                                         "; 日本語\n[wait time=10]\nはじめまして。[@]\n漢字とかなと「カナ」。[stop]\n");
    ASSERT_FALSE(boot(right));
    runUntilStopped();
    text = log();
    EXPECT_EQ(text.find("CHARSET"), std::string::npos) << charsetName(kind) << "\n" << text;
    EXPECT_NE(text.find("print data=\"はじめまして。\""), std::string::npos) << charsetName(kind) << "\n" << text;
  }
}

TEST_F(FirstHourMistakeTest, ALoadOfASlotThatIsNotThereIsSaidAndTheGameGoesOn) {
  for (const int kind : kCharsets) {
    restart(kind);
    const std::string main = gameScript("load" + std::to_string(kind) + ".iet",
                                        "[save file=here.dat]\n[if estimate=\"$g.loaded == 0\"]\n"
                                        "[var name=g.loaded data=1]\n[load file=here.dat]\n[/if]\n"
                                        "[load file=nothing.dat]\n[var name=t.after data=1]\n[stop]\n");
    ASSERT_FALSE(boot(main));
    runUntilStopped();
    const std::string text = log();
    EXPECT_NE(text.find(main + "(6): [load file=\"nothing.dat\"] セーブファイルがありません。 (There is no such save file.)\n"),
              std::string::npos)
        << charsetName(kind) << "\n" << text;
    EXPECT_EQ(text.find("here.dat\"] セーブファイル"), std::string::npos) << text;
    EXPECT_EQ(orvenda->variables->getInt("t.after"), 1);
  }
}

TEST_F(FirstHourMistakeTest, TheUnattendedLoadSwitchTakesASlotNameWithOrWithoutDat) {
  for (const char* asked : {"w9", "w9.dat"}) {
    restart(kCharsetShiftJis);
    const std::string saving = gameScript("save.iet", "[var name=from data=slot]\n[save file=w9.dat]\n[stop]\n");
    ASSERT_FALSE(boot(saving));
    runUntilStopped();
    ASSERT_TRUE(fs::exists(game / "w9.dat"));
    restart(kCharsetShiftJis, {{"unattended", ""}, {"load", asked}});
    const std::string fresh = gameScript("fresh.iet", "[var name=from data=start]\n[stop]\n");
    ASSERT_FALSE(boot(fresh));
    frame();
    const std::string text = log();
    EXPECT_NE(text.find("無人実行: w9.dat をロードします。"), std::string::npos) << asked << "\n" << text;
    EXPECT_EQ(text.find("ロードできません"), std::string::npos) << asked << "\n" << text;
    // The slot's variables, and its position: the fresh game's first tag
    // never ran.
    EXPECT_EQ(orvenda->variables->getString("from"), "slot") << asked;
  }
}

TEST_F(FirstHourMistakeTest, AnExpressionThatCannotBeEvaluatedIsNamedWithItsTag) {
  for (const int kind : kCharsets) {
    restart(kind);
    const std::string main = gameScript("expr" + std::to_string(kind) + ".iet",
                                        "[var name=t.a data=\"$1 +\"]\n"
                                        "[if estimate=\"$t.a == \"]\n[/if]\n"
                                        "[var name=t.b data=\"$10 / 0\"]\n"
                                        "[var name=t.c data=\"$1 + 2\"]\n"
                                        "[var name=t.d data=\"$'あ' + 'い'\"]\n"
                                        "[stop]\n");
    ASSERT_FALSE(boot(main));
    runUntilStopped();
    const std::string text = log();
    const std::string tail = "] 式を計算できません。値は空になります。 (The expression cannot be evaluated: the value is empty.)\n";
    for (const std::string& said : {"(1): [var data=\"$1 +\"" + tail, "(2): [if estimate=\"$t.a == \"" + tail,
                                    "(4): [var data=\"$10 / 0\"" + tail}) {
      EXPECT_NE(text.find(main + said), std::string::npos) << charsetName(kind) << " " << said << "\n" << text;
    }
    // The tags run as they always have, with the empty text; expressions
    // that can be evaluated say nothing.
    EXPECT_EQ(orvenda->variables->getString("t.a"), "");
    EXPECT_EQ(orvenda->variables->getInt("t.c"), 3);
    EXPECT_EQ(orvenda->variables->getString("t.d"), CCharsetConverter::fromUtf8("あい", kind));
    EXPECT_EQ(text.find("(5): [var"), std::string::npos) << text;
    EXPECT_EQ(text.find("(6): [var"), std::string::npos) << text;
  }
}

}  // namespace first_hour
