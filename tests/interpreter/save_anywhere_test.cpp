// Save anywhere: a player may save at any click wait and load it later in a
// fresh engine, and must get back the page they saved. Each game below is
// played unattended by the built program (dummy drivers, software
// renderer) with "-savewaits", which saves every click wait as a slot with
// the picture on screen; then every one of those slots is loaded in a fresh
// engine ("-load") that plays the game on to its end. The picture at the
// loaded wait and at every later one, and the trace of the rest of the run,
// must equal the uninterrupted run's. What may differ is listed per game
// with its reason, and nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../graphics/image_fixtures.h"
#include "support/temp_dir.h"

namespace save_anywhere {

namespace fs = std::filesystem;

// A place of the picture whose pixels may differ, and why.
struct Place {
  int left, top, right, bottom;  // right and bottom exclusive
  const char* reason;
};

// Trace lines that may differ, and why.
struct Lines {
  const char* pattern;  // a regular expression a whole line matches
  const char* reason;
};

struct Game {
  const char* name;
  // The game's folder: under the source tree, with the files the test
  // writes beside its scripts; null for the demo game the build put
  // together (ORVENDA_DEMO_DIR).
  const char* folder;
  void (*addFiles)(const std::string& folder);
  std::vector<Place> places;
  // Lines a fresh engine may print between the load and the first wait
  // it reaches.
  std::vector<Lines> afterLoad;
};

void PrintTo(const Game& game, std::ostream* out) { *out << game.name; }

// Differences every game may have.
const std::vector<Lines> kAnyGame = {
    {R"(\s*(Active|Cache )\(.*)",
     "the picture cache's list after a layer tag names the pictures this process loaded and has not let go; a "
     "fresh engine has loaded only what the slot rebuilt"},
};

// A trace line that marks a saved click wait.
const std::regex kSavedWait(R"(.*無人実行: クリック待ち ([0-9]+) を .*)");
// A trace line of a tag of the scripts, and a timed [wait] among them: a
// slot does not keep wait conditions, so a load finishes a timed wait at
// once (the caret comes back without the wait's clock).
const std::regex kScriptTag(R"(\s*[^ ]+\([0-9]+\): .*)");
const std::regex kTimedWait(R"(\s*[^ ]+\([0-9]+\): wait .*time=.*)");

// Whether the wait that follows these lines was begun by a timed [wait]:
// the last tag of the scripts before it tells.
bool endsInTimedWait(const std::vector<std::string>& lines) {
  for (auto line = lines.rbegin(); line != lines.rend(); ++line)
    if (std::regex_match(*line, kScriptTag)) return std::regex_match(*line, kTimedWait);
  return false;
}

void writePicture(const std::string& path, int width, int height, uint32_t (*rgb)(int x, int y)) {
  fixtures::PngPicture picture;
  picture.width = width;
  picture.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t p = rgb(x, y);
      picture.samples.insert(picture.samples.end(), {static_cast<uint16_t>((p >> 16) & 0xFF),
                                                     static_cast<uint16_t>((p >> 8) & 0xFF),
                                                     static_cast<uint16_t>(p & 0xFF)});
    }
  const fixtures::Bytes bytes = fixtures::encodePng(picture);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

void layerPictures(const std::string& folder) {
  writePicture(folder + "/pic.png", 160, 120,
               [](int x, int y) { return static_cast<uint32_t>((x * 255 / 159) << 16 | (y * 255 / 119) << 8 | 0x40); });
  writePicture(folder + "/bar.png", 200, 12, [](int, int) { return 0x808080u; });
  writePicture(folder + "/knob.png", 16, 24, [](int x, int) { return x < 8 ? 0xf0f0f0u : 0xc0c0c0u; });
  writePicture(folder + "/a1.png", 64, 64, [](int x, int y) { return (x / 8 + y / 8) % 2 ? 0xff0000u : 0x00ff00u; });
  writePicture(folder + "/a2.png", 64, 64, [](int x, int y) { return (x / 8 + y / 8) % 2 ? 0x0000ffu : 0xffff00u; });
}

struct PlayedRun {
  int exitStatus = -1;
  std::string out;
  std::string folder;
};

// Starts the program on the game in `folder`, its output into the folder's
// "trace.txt"; the caller waits for it.
pid_t startProgram(const std::string& folder, const std::vector<std::string>& switches) {
  std::vector<std::string> arguments{ORVENDA_PROGRAM, folder, "-unattended", "-fsr"};
  arguments.insert(arguments.end(), switches.begin(), switches.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const std::string outPath = folder + "/trace.txt";
  const std::string suppressions = folder + "/leaks.supp";
  std::ofstream(suppressions) << "leak:libdbus-1.so\n";
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    // What libdbus keeps for the process's life (SDL talks to it even under
    // its dummy driver) is no leak of the program.
    ::setenv("LSAN_OPTIONS", ("suppressions=" + suppressions).c_str(), 1);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || ::chdir(folder.c_str()) != 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(126);
    ::alarm(300);  // a program that hangs is ended
    ::execv(ORVENDA_PROGRAM, argv.data());
    ::_exit(127);
  }
  return child;
}

// What a program that ended with this wait status left in its folder.
PlayedRun finish(int status, const std::string& folder) {
  PlayedRun run;
  run.folder = folder;
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = readFileBytes(folder + "/trace.txt");
  return run;
}

void copyGame(const std::string& from, const std::string& to) {
  fs::create_directories(to);
  for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
    const std::string name = entry.path().filename().string();
    // Not the game's: what earlier plays saved.
    if (name == "shots" || entry.path().extension() == ".dat")
      continue;
    fs::copy(entry.path(), to + "/" + name, fs::copy_options::recursive);
  }
}

bool matchesAny(const std::string& line, const std::vector<Lines>& lines) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const Lines& l) { return std::regex_match(line, std::regex(l.pattern)); });
}

// The trace cut at its saved waits: segment 0 is what comes before the
// first, segment n what follows wait n. Lines every game may have
// differently are left out.
std::vector<std::vector<std::string>> segments(const std::string& text) {
  std::vector<std::vector<std::string>> result(1);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, kSavedWait)) {
      result.emplace_back();
    } else if (!matchesAny(line, kAnyGame)) {
      result.back().push_back(line);
    }
  }
  return result;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Where two line lists first part, for the failure message.
std::string firstDifference(const std::vector<std::string>& expected, const std::vector<std::string>& got) {
  size_t i = 0;
  while (i < expected.size() && i < got.size() && expected[i] == got[i]) ++i;
  std::ostringstream out;
  out << "at line " << i + 1 << ": expected \"" << (i < expected.size() ? expected[i] : "(end)") << "\", got \""
      << (i < got.size() ? got[i] : "(end)") << "\"";
  return out.str();
}

struct PixelDifference {
  int count = 0;
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Pixels that differ outside the places that may; both pictures as the
// engine wrote them (8-bit RGB).
PixelDifference comparePictures(const std::string& expectedPath, const std::string& gotPath,
                                const std::vector<Place>& places, std::string& problem) {
  PixelDifference d;
  const std::string a = readFileBytes(expectedPath), b = readFileBytes(gotPath);
  if (a.empty() || b.empty()) {
    problem = "missing picture " + (a.empty() ? expectedPath : gotPath);
    return d;
  }
  const fixtures::DecodedPng x = fixtures::decodePng(fixtures::Bytes(a.begin(), a.end()));
  const fixtures::DecodedPng y = fixtures::decodePng(fixtures::Bytes(b.begin(), b.end()));
  if (x.width != y.width || x.height != y.height || x.colorType != y.colorType || x.bitDepth != 8) {
    problem = "pictures of different shapes";
    return d;
  }
  const int channels = fixtures::pngChannels(x.colorType);
  for (int row = 0; row < x.height; ++row)
    for (int col = 0; col < x.width; ++col) {
      const auto at = static_cast<size_t>(col * channels);
      if (std::equal(x.rows[row].begin() + at, x.rows[row].begin() + at + channels, y.rows[row].begin() + at))
        continue;
      if (std::any_of(places.begin(), places.end(), [&](const Place& p) {
            return col >= p.left && col < p.right && row >= p.top && row < p.bottom;
          }))
        continue;
      if (d.count++ == 0) {
        d.left = d.right = col;
        d.top = d.bottom = row;
      }
      d.left = std::min(d.left, col);
      d.right = std::max(d.right, col);
      d.top = std::min(d.top, row);
      d.bottom = std::max(d.bottom, row);
    }
  return d;
}

// Processes started at once: most of a run waits for its clock, so they
// share the cores well, but each holds its own memory.
constexpr size_t kLoadsAtOnce = 8;

class SaveAnywhereTest : public testing::TestWithParam<Game> {};

TEST_P(SaveAnywhereTest, EveryClickWaitLoadsBackToTheSamePictureAndRun) {
  const Game& game = GetParam();
  const char* source = std::getenv(game.folder != nullptr ? "ORVENDA_SOURCE_DIR" : "ORVENDA_DEMO_DIR");
  ASSERT_NE(source, nullptr);
  if (*source == '\0') GTEST_SKIP() << "this build makes no demo game and ORVENDA_DEMO_DIR names none";
  const std::string original = game.folder != nullptr ? std::string(source) + "/" + game.folder : source;
  ASSERT_TRUE(fs::exists(original + "/main.iet")) << original;
  TempDir scratch;
  const std::string pristine = scratch / "game";
  copyGame(original, pristine);
  if (game.addFiles) game.addFiles(pristine);

  // The uninterrupted run, and every wait it saves loaded in a fresh
  // engine of its own as soon as it is saved (with the player's global and
  // system data as that save wrote them), a few at a time.
  const std::string whole = scratch / "whole";
  copyGame(pristine, whole);
  const pid_t uninterrupted = startProgram(whole, {"-savewaits", "wait"});
  std::vector<PlayedRun> loads;
  std::vector<std::pair<pid_t, size_t>> running;
  size_t saved = 0, started = 0;
  bool wholeEnded = false;
  PlayedRun run;
  auto folderOf = [&](size_t n) { return scratch / ("load" + std::to_string(n)); };
  while (!wholeEnded || started < saved || !running.empty()) {
    // The picture is written last: once it is there, so are the slot and
    // the global data.
    while (fs::exists(whole + "/wait" + std::to_string(saved + 1) + ".png")) ++saved;
    while (started < saved && running.size() < kLoadsAtOnce) {
      const size_t n = ++started;
      const std::string folder = folderOf(n);
      copyGame(pristine, folder);
      fs::copy_file(whole + "/wait" + std::to_string(n) + ".dat", folder + "/saved.dat");
      for (const char* global : {"saveg.dat", "system.dat"})
        if (fs::exists(whole + "/" + global)) fs::copy_file(whole + "/" + global, folder + "/" + global);
      loads.resize(std::max(loads.size(), n));
      running.emplace_back(startProgram(folder, {"-savewaits", "wait", "-load", "saved.dat"}), n);
    }
    int status = 0;
    const pid_t ended = ::waitpid(-1, &status, WNOHANG);
    if (ended <= 0) {
      ::usleep(20000);
      continue;
    }
    if (ended == uninterrupted) {
      wholeEnded = true;
      run = finish(status, whole);
      continue;
    }
    for (auto it = running.begin(); it != running.end(); ++it) {
      if (it->first != ended) continue;
      loads[it->second - 1] = finish(status, folderOf(it->second));
      running.erase(it);
      break;
    }
  }
  ASSERT_EQ(run.exitStatus, 0) << run.out;
  const std::vector<std::vector<std::string>> expected = segments(run.out);
  const size_t waits = expected.size() - 1;
  ASSERT_GT(waits, 0u) << run.out;
  ASSERT_EQ(loads.size(), waits);
  // A game that was refused something cannot show what a load loses of it.
  for (const char* refusal : {"ません", "not found", "無視しました"})
    EXPECT_EQ(run.out.find(refusal), std::string::npos) << "the game itself was refused: " << refusal << "\n" << run.out;

  int picturesCompared = 0;
  for (size_t n = 1; n <= waits; ++n) {
    const PlayedRun& load = loads[n - 1];
    SCOPED_TRACE(std::string(game.name) + ", loaded at click wait " + std::to_string(n));
    ASSERT_EQ(load.exitStatus, 0) << load.out;
    const size_t loaded = load.out.find("saved.dat をロードします。 (Unattended: loading the slot.)\n");
    ASSERT_NE(loaded, std::string::npos) << load.out;
    std::vector<std::vector<std::string>> got =
        segments(load.out.substr(load.out.find('\n', loaded) + 1));
    // A timed wait is over once loaded: its lines up to the next wait come
    // before the loaded run's first wait.
    const bool timed = endsInTimedWait(expected[n - 1]);
    auto afterLoad = [&](const std::string& line) { return matchesAny(line, game.afterLoad); };
    std::vector<std::string>& beforeFirstWait = got.front();
    std::erase_if(beforeFirstWait, afterLoad);
    std::vector<std::string> expectedBefore = timed ? expected[n] : std::vector<std::string>();
    std::erase_if(expectedBefore, afterLoad);
    EXPECT_EQ(joined(beforeFirstWait), joined(expectedBefore)) << firstDifference(expectedBefore, beforeFirstWait);
    // Then wait by wait to the end.
    const size_t firstWait = timed ? n + 1 : n;
    EXPECT_EQ(got.size() - 1, waits + 1 - firstWait) << load.out;
    for (size_t k = 1; k < got.size() && firstWait + k - 1 <= waits; ++k) {
      const size_t at = firstWait + k - 1;
      EXPECT_EQ(joined(got[k]), joined(expected[at])) << "after click wait " << at << ": "
                                                     << firstDifference(expected[at], got[k]);
      std::string problem;
      const PixelDifference d =
          comparePictures(whole + "/wait" + std::to_string(at) + ".png",
                          load.folder + "/wait" + std::to_string(k) + ".png", game.places, problem);
      EXPECT_EQ(problem, "");
      EXPECT_EQ(d.count, 0) << "the picture at click wait " << at << " differs in " << d.count
                            << " pixels within (" << d.left << ", " << d.top << ") - (" << d.right << ", "
                            << d.bottom << ")";
      ++picturesCompared;
    }
  }
  // The closing count: waits saved and loaded, pictures compared.
  std::printf("%s: %zu click waits saved and loaded, %d pictures compared\n", game.name, waits, picturesCompared);
}

// The square that spins for ever from the demo's first scene on, where it
// rests beside the choice of links.
const Place kDemoSpinningSquare = {
    324, 448, 397, 521,
    "the demo's square turns for ever (an endless tween): a slot keeps the tween, not how far it turned, so a "
    "load starts it again from 0 degrees"};
// The eye of the night sky blinks for ever.
const Place kDemoBlinkingEye = {
    340, 264, 460, 340,
    "the demo's eye blinks for ever (an animation): a slot keeps its frames, not where it was, so a load starts "
    "it again from its first frame"};
// A slider is no layer: a slot remembers none, and a load, which starts
// from an empty layer tree without sliders, leaves it out until the game
// makes it again. (The demo does, in its Lua load handler: its volume
// slider is back at every wait.)
const Place kLayersSlider = {
    300, 370, 520, 410,
    "a slot remembers no slider ([slider] is not among the remembered tags): after a load the slider is gone "
    "until the game makes it again"};
const Place kAnimation = {
    600, 100, 664, 164,
    "an endless animation: a slot keeps its frames, not where it was, so a load starts it again from its first "
    "frame"};

const Game kGames[] = {
    {"demo", nullptr, nullptr, {kDemoSpinningSquare, kDemoBlinkingEye},
     {{R"(\s*caption data="Orvenda demo - .*)",
       "Lua's own variables are not in a slot: the demo's frame handler, which writes the window caption when it "
       "changes, finds no caption it wrote and writes it once more"},
      {R"(\s*slider .*id="vol".*)",
       "no slot holds a slider: the demo's load handler (Lua's onLoad) makes its volume slider again"}}},
    {"message_layers", "tests/interpreter/save_anywhere/message_layers", nullptr, {}, {}},
    {"ruby", "tests/interpreter/save_anywhere/ruby", nullptr, {}, {}},
    {"layers", "tests/interpreter/save_anywhere/layers", layerPictures, {kAnimation, kLayersSlider}, {}},
    {"lua_status", "tests/interpreter/save_anywhere/lua_status", nullptr, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Games, SaveAnywhereTest, testing::ValuesIn(kGames),
                         [](const testing::TestParamInfo<Game>& info) { return std::string(info.param.name); });

}  // namespace save_anywhere
