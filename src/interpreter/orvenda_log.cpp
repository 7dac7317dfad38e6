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
#include <cstdarg>
#include <cstdio>
#include <unordered_map>

#include "foundation/log_texts.h"
#include "interpreter/orvenda.h"
#include "platform/charset_converter.h"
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

std::string COrvenda::toLogArgument(const CEngineText& text) const {
  return CCharsetConverter::fromUtf8(std::string(text.text), charset);
}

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

std::string COrvenda::formatLogText(const char* format, va_list arguments) {
  const char* gameFormat = convertedFormat(format, charset);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // The format is the caller's literal, only re-encoded.
  int written = std::vsnprintf(logBuffer, sizeof(logBuffer), gameFormat, arguments);
#pragma GCC diagnostic pop
  if (written < 0) logBuffer[0] = 0;
  return logBuffer;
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

void appendValue(std::string& place, std::string_view name, std::string_view value) {
  place += ' ';
  place += name;
  place += "=\"";
  place += value;
  place += '"';
}

}  // namespace

std::string COrvenda::tagPlace(const std::string& file, const CScriptBlock& block,
                               std::initializer_list<CShownAttribute> shown) {
  std::string place = filePlace(file, block.line);
  place += '[';
  place += block.name;
  for (const CShownAttribute& attribute : shown) {
    appendValue(place, attribute.name, attribute.given ? attribute.value : block.attributes.get(attribute.name));
  }
  place += "] ";
  return place;
}

std::string COrvenda::tagPlace(const CScriptBlock& block, std::initializer_list<CShownAttribute> shown) const {
  return tagPlace(caret.file, block, shown);
}

void COrvenda::logMessage(int32_t level, const char* format, ...) {
  if (!isLogged(level)) return;
  va_list arguments;
  va_start(arguments, format);
  const std::string text = formatLogText(format, arguments);
  va_end(arguments);
  writeLogLine(indentedLine(callStack.size(), text));
}

void COrvenda::logAt(const std::string& place, CLogKind kind, const char* format, ...) {
  const bool logged = isLogged(kind.level);
  if (!logged && !kind.mistake) return;
  va_list arguments;
  va_start(arguments, format);
  std::string text = place + formatLogText(format, arguments);
  va_end(arguments);
  // The whole line keeps to the log's buffer, as a line formatted at once
  // would.
  if (text.size() >= kLogBufferSize) text.resize(kLogBufferSize - 1);
  if (logged) writeLogLine(indentedLine(callStack.size(), text));
  if (kind.mistake) tellMistake(std::move(text));
}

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
