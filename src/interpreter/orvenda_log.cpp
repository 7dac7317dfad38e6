// The log: one line per call, indented by the call-stack depth, written to
// the terminal (debug mode 1) or collected for the debugger (debug mode 2).
//
// The engine's own message texts are written in UTF-8 in this source, while
// file names and script texts arrive in the game's character code. The
// format, and every argument marked as an engine text, is therefore
// converted to the game's code once, so that every line is uniformly in the
// game's code: the debugger receives the bytes the game uses, and the
// terminal gets the whole line in UTF-8.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "foundation/log_texts.h"
#include "interpreter/orvenda.h"
#include "platform/charset_converter.h"
#include "platform/lead_bytes.h"
#include "platform/shown_text.h"
#include "platform/standard_error.h"

namespace {

bool isAscii(const char* text) {
  for (const char* p = text; *p; ++p) {
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  }
  return true;
}

// The game-code form of a format text. Formats are literals of the program,
// so their address identifies them and each is converted once; the
// converted texts live for the process and never move (node-based map).
const char* convertedFormat(const char* format, int charsetKind) {
  if (charsetKind == kCharsetUtf8 || isAscii(format)) return format;
  static std::unordered_map<const char*, std::string> converted[2];
  auto& cache = converted[charsetKind == kCharsetEucJp ? 1 : 0];
  auto found = cache.find(format);
  if (found != cache.end()) return found->second.c_str();
  return cache.emplace(format, CCharsetConverter::fromUtf8(format, charsetKind)).first->second.c_str();
}

}  // namespace

COrvenda::CLogTextIndex COrvenda::logArgument(CLogTexts& texts, const char* text) const {
  if (text == nullptr) text = "(null)";
  texts.given.push_back(text);
  texts.shown.push_back(text);
  return CLogTextIndex{texts.given.size() - 1};
}

COrvenda::CLogTextIndex COrvenda::logArgument(CLogTexts& texts, const unsigned char* engineText) const {
  const char* utf8 = engineText == nullptr ? "(null)" : reinterpret_cast<const char*>(engineText);
  if (charset == kCharsetUtf8 || isAscii(utf8)) return logArgument(texts, utf8);
  return logArgument(texts, texts.kept.emplace_back(CCharsetConverter::fromUtf8(utf8, charset)).c_str());
}

const char* COrvenda::logFormat(const char* format) const { return convertedFormat(format, charset); }

void COrvenda::logFilmLine(int32_t level, const std::string& file, const std::string& message) {
  const std::string place = file.empty() ? file : filePlace(file);
  // A film that cannot be played, or stops before its end, leaves the
  // screen wrong: the author hears it as a mistake. The rest is a trace.
  if (level <= 1) {
    logAt(place, LOG_FILM_FAILED, CEngineText(message));
  } else {
    logMessage(level, "%s%s", place.c_str(), CEngineText(message));
  }
}

namespace {

// A value of a line (a tag's attribute, a file name, a text of the system)
// in a tag's place is shown by its start and its end past this length: a
// place names the tag, and a value of many kilobytes (a whole text pasted
// into an attribute) tells the author no more than its ends.
constexpr size_t kLongestValueShown = 1024;
// A text shortened to fit the log's buffer keeps its start, where what it
// is shows, and this much of its end (a file's extension, a closing word).
constexpr size_t kShortenedTail = 32;
// Texts are never shortened below this: a line whose words alone fill the
// buffer is cut at its end instead.
constexpr size_t kShortestShortened = 64;

// How the part of a shortened text that is left out is shown.
std::string leftOutMark(size_t bytes) { return "...(" + std::to_string(bytes) + " bytes left out)..."; }

// `value` in at most `longest` bytes: its start, the mark of what was left
// out and `tail` bytes or so of its end, cut between characters of the
// game's code.
std::string shortenedValue(std::string_view value, size_t longest, size_t tail, int charsetKind) {
  if (value.size() <= longest) return std::string(value);
  const size_t mark = leftOutMark(value.size()).size();
  tail = std::min(tail, longest / 4);
  const size_t headWanted = longest > mark + tail ? longest - mark - tail : 0;
  const size_t tailFrom = value.size() - tail;
  // Characters are stepped over from the start: a trail byte of Shift_JIS
  // may look like anything.
  size_t head = 0;
  size_t resumed = value.size();
  for (size_t i = 0; i < value.size();) {
    if (i >= tailFrom) {
      resumed = i;
      break;
    }
    const size_t length = 1 + static_cast<size_t>(leadExtraBytes(static_cast<unsigned char>(value[i]), charsetKind));
    if (i + length <= headWanted) head = i + length;
    i += length;
  }
  std::string shown(value.substr(0, head));
  shown += leftOutMark(resumed - head);
  shown += value.substr(resumed);
  return shown;
}

// The longest a text may stay so that the texts together lose at least
// `excess` bytes, each text longer than it shortened to it: the largest
// such length, and at least kShortestShortened.
size_t longestKept(const std::vector<std::string_view>& texts, size_t excess) {
  const auto losesEnough = [&](size_t longest) {
    size_t lost = 0;
    for (const std::string_view text : texts) lost += text.size() > longest ? text.size() - longest : 0;
    return lost >= excess;
  };
  size_t low = kShortestShortened;
  size_t high = 0;
  for (const std::string_view text : texts) high = std::max(high, text.size());
  if (high <= low || !losesEnough(low)) return low;
  while (low + 1 < high) {
    const size_t middle = low + (high - low) / 2;
    (losesEnough(middle) ? low : high) = middle;
  }
  return low;
}

}  // namespace

std::string COrvenda::fitLogLine(const std::string& place, const char* format, CLogTexts& texts,
                                 const std::function<int(char*, size_t)>& print) {
  const size_t room = kLogBufferSize - 1;
  // Nearly every line fits the buffer whole (a trace line is written for
  // every tag): printf writes it once.
  const int written = print(logBuffer, sizeof(logBuffer));
  if (written < 0) return place;
  const size_t whole = place.size() + static_cast<size_t>(written);
  if (whole <= room) return place + logBuffer;
  // Too long: the texts are shortened, never the words around them, and
  // only as far as the line needs. A format that gives a text its length
  // (".*") may pass one that does not end, whose length is not known here:
  // such a line is cut at its end, as one whose words alone do not fit is.
  if (std::strstr(format, ".*") == nullptr && !texts.given.empty()) {
    // The marks of what was left out cost bytes too: each shortened text
    // is kept a little shorter, until the line fits.
    const std::vector<std::string_view> given(texts.given.begin(), texts.given.end());
    size_t excess = whole - room;
    for (int attempt = 0; attempt < 4; ++attempt) {
      const size_t longest = longestKept(given, excess);
      for (size_t i = 0; i < given.size(); ++i) {
        if (given[i].size() <= longest) continue;
        texts.shown[i] = texts.kept.emplace_back(shortenedValue(given[i], longest, kShortenedTail, charset)).c_str();
      }
      const int shortened = print(logBuffer, sizeof(logBuffer));
      if (shortened < 0) break;
      const size_t size = place.size() + static_cast<size_t>(shortened);
      if (size <= room || longest <= kShortestShortened) break;
      excess += size - room;
    }
  }
  std::string text = place + logBuffer;
  if (text.size() > room) text.resize(room);
  return text;
}

namespace {

// Two spaces a call level show a subroutine's trace; past this depth (a
// runaway recursion) more spaces only push the text off the screen.
constexpr size_t kDeepestIndent = 16;

std::string indentedLine(size_t depth, const std::string& text) {
  std::string line(std::min(depth, kDeepestIndent) * 2, ' ');
  line += text;
  line += '\n';
  return line;
}

// One mistake of a game that repeats it in every frame is still one line;
// a game with more different ones than this has its author's attention.
constexpr size_t kMistakesToSay = 1000;

// A line that comes again and again in a row (a mistake in a loop) is
// written this often, then counted, as system loggers do: the count is
// written before the next different line, or at the log's end.
constexpr size_t kRepeatsWritten = 3;

void appendValue(std::string& place, std::string_view name, std::string_view value, int charsetKind) {
  place += ' ';
  place += name;
  place += "=\"";
  place += shortenedValue(value, kLongestValueShown, kLongestValueShown / 4, charsetKind);
  place += '"';
}

}  // namespace

std::string COrvenda::tagPlace(const std::string& file, const CScriptBlock& block,
                               std::initializer_list<CShownAttribute> shown) const {
  std::string place = filePlace(file, block.line);
  place += '[';
  place += block.name;
  for (const CShownAttribute& attribute : shown) {
    appendValue(place, attribute.name, attribute.given ? attribute.value : block.attributes.get(attribute.name),
                charset);
  }
  place += "] ";
  return place;
}

std::string COrvenda::tagPlace(const CScriptBlock& block, std::initializer_list<CShownAttribute> shown) const {
  // A handler tag names the file of the tag that named it.
  return tagPlace(block.sourceFile.empty() ? caret.file : block.sourceFile, block, shown);
}

std::string COrvenda::indentedLogLine(const std::string& text) const { return indentedLine(callStack.size(), text); }

void COrvenda::tellMistake(std::string text) {
  if (mistakesSaid.size() > kMistakesToSay || !mistakesSaid.insert(text).second) return;
  if (mistakesSaid.size() > kMistakesToSay) {
    text = LOG_TEXT_OF(LOG_NO_MORE_MISTAKES);
    if (charset != kCharsetUtf8) text = CCharsetConverter::fromUtf8(text, charset);
  }
  writeMistakeLine(text);
}

void COrvenda::writeMistakeLine(const std::string& text) {
  std::string line = charset == kCharsetUtf8 ? text : CCharsetConverter::toUtf8(text, charset);
  line += '\n';
  if (mistakeSink) {
    mistakeSink(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

namespace {

// Names and texts of files, slots and the network are in the line as they
// came: their control bytes are shown, not obeyed by the terminal or the
// debugger. Only the line's own end stays a line feed.
std::string shownLine(std::string_view line, bool utf8) {
  const bool ended = !line.empty() && line.back() == '\n';
  std::string shown = escapeControls(ended ? line.substr(0, line.size() - 1) : line, utf8);
  if (ended) shown += '\n';
  return shown;
}

}  // namespace

void COrvenda::writeLogLine(const std::string& line) {
  if (line == lastLogLine) {
    if (++lastLogLineRepeats >= kRepeatsWritten) {
      ++logRepeatsUnwritten;
      return;
    }
  } else {
    flushLogRepeats();
    lastLogLine = line;
    lastLogLineRepeats = 0;
  }
  emitLogLine(line);
}

void COrvenda::flushLogRepeats() {
  if (logRepeatsUnwritten == 0) return;
  const size_t count = logRepeatsUnwritten;
  logRepeatsUnwritten = 0;
  // The count stands where the line stood, at its indentation.
  const size_t depth = lastLogLine.find_first_not_of(' ') / 2;
  std::string text = formatLogRow(LOG_LINE_REPEATED, count, count);
  if (charset != kCharsetUtf8) text = CCharsetConverter::fromUtf8(text, charset);
  emitLogLine(indentedLine(depth, text));
}

void COrvenda::emitLogLine(const std::string& line) {
  if (debugMode == 1) {
    // A UTF-8 game's line goes out as it is: bytes in it that are no UTF-8
    // (a folder named in another code) are shown by their values, not as
    // "?", so that the author can still tell which folder it is.
    const std::string text =
        shownLine(charset == kCharsetUtf8 ? line : CCharsetConverter::toUtf8(line, charset), true);
    // Never through the C library's stream: a reader of standard output
    // that is slow or gone must neither hold a frame nor end the game.
    writeStandardOutput(text);
  } else if (debugMode == 2) {
    debugChannelText += shownLine(line, charset == kCharsetUtf8);
    if (debugChannelText.size() > kDebugChannelTextLimit) {
      // Without a debugger taking the text it would grow for ever; keep the
      // newest whole lines.
      size_t excess = debugChannelText.size() - kDebugChannelTextLimit;
      size_t cut = debugChannelText.find('\n', excess - 1);
      debugChannelText.erase(0, cut == std::string::npos ? debugChannelText.size() : cut + 1);
    }
  }
}
