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
#include <cstring>
#include <optional>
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

namespace {

// A value of a line (a tag's attribute, a file name, a text of the system)
// longer than this is shown by its start and its end: a line must keep the
// words that say what is wrong, and a value of many kilobytes (a whole
// text pasted into an attribute) tells the author no more than its ends.
constexpr size_t kLongestValueShown = 1024;

// `value` shortened to about `longest` bytes: its start and its end, with
// how much was left out between them, cut between characters of the
// game's code.
std::string shortenedValue(std::string_view value, size_t longest, int charsetKind) {
  if (value.size() <= longest) return std::string(value);
  const size_t headWanted = longest * 3 / 4;
  const size_t tailFrom = value.size() - longest / 4;
  // Characters are stepped over from the start: a trail byte of Shift_JIS
  // may look like anything.
  size_t head = 0;
  size_t tail = value.size();
  for (size_t i = 0; i < value.size();) {
    if (i >= tailFrom) {
      tail = i;
      break;
    }
    const size_t length = 1 + static_cast<size_t>(leadExtraBytes(static_cast<unsigned char>(value[i]), charsetKind));
    if (i + length <= headWanted) head = i + length;
    i += length;
  }
  std::string shown(value.substr(0, head));
  shown += "...(";
  shown += std::to_string(tail - head);
  shown += " bytes left out)...";
  shown += value.substr(tail);
  return shown;
}

// printf's work for the formats of the log, with each "%s" text shortened
// to `longest` bytes; nothing when the format holds a conversion this does
// not know (the caller then formats it as printf does).
std::optional<std::string> formatShortening(const char* format, va_list given, size_t longest, int charsetKind,
                                            char* scratch, size_t scratchSize) {
  va_list arguments;
  va_copy(arguments, given);
  std::string out;
  bool known = true;
  const char* p = format;
  while (*p != 0 && known) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    ++p;
    if (*p == '%') {
      out += '%';
      ++p;
      continue;
    }
    // The conversion's flags, width and precision, '*' replaced by its
    // argument.
    std::string leading = "%";
    while (*p != 0 && std::strchr("-+ #0'", *p) != nullptr) leading += *p++;
    if (*p == '*') {
      leading += std::to_string(va_arg(arguments, int));
      ++p;
    }
    while (*p >= '0' && *p <= '9') leading += *p++;
    int precision = -1;
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        precision = va_arg(arguments, int);
        ++p;
      } else {
        precision = 0;
        while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
      }
    }
    std::string length;
    while (*p != 0 && std::strchr("hlLzjt", *p) != nullptr) length += *p++;
    const char conversion = *p;
    if (conversion == 0) break;
    ++p;
    std::string withPrecision = leading;
    if (precision >= 0) withPrecision += "." + std::to_string(precision);
    const std::string conversionText = withPrecision + length + conversion;
    int written = -1;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // Each conversion is the caller's own, taken apart from its format.
    switch (conversion) {
      case 's': {
        if (!length.empty()) {
          known = false;
          break;
        }
        const char* text = va_arg(arguments, const char*);
        if (text == nullptr) text = "(null)";
        const size_t size = precision >= 0 ? strnlen(text, static_cast<size_t>(precision)) : std::strlen(text);
        const std::string value = shortenedValue(std::string_view(text, size), longest, charsetKind);
        if (leading == "%") {
          out += value;
        } else {
          written = std::snprintf(scratch, scratchSize, (leading + "s").c_str(), value.c_str());
        }
        break;
      }
      case 'd':
      case 'i':
        if (length.empty() || length == "h" || length == "hh") {
          written = std::snprintf(scratch, scratchSize, conversionText.c_str(), va_arg(arguments, int));
        } else if (length == "l" || length == "z" || length == "t") {
          written = std::snprintf(scratch, scratchSize, conversionText.c_str(), va_arg(arguments, long));
        } else if (length == "ll" || length == "j") {
          written = std::snprintf(scratch, scratchSize, conversionText.c_str(), va_arg(arguments, long long));
        } else {
          known = false;
        }
        break;
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        if (length.empty() || length == "h" || length == "hh") {
          written = std::snprintf(scratch, scratchSize, conversionText.c_str(), va_arg(arguments, unsigned));
        } else if (length == "l" || length == "z" || length == "t") {
          written = std::snprintf(scratch, scratchSize, conversionText.c_str(), va_arg(arguments, unsigned long));
        } else if (length == "ll" || length == "j") {
          written = std::snprintf(scratch, scratchSize, conversionText.c_str(), va_arg(arguments, unsigned long long));
        } else {
          known = false;
        }
        break;
      case 'c':
        if (!length.empty()) {
          known = false;
          break;
        }
        written = std::snprintf(scratch, scratchSize, conversionText.c_str(), va_arg(arguments, int));
        break;
      case 'p':
        written = std::snprintf(scratch, scratchSize, conversionText.c_str(), va_arg(arguments, void*));
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (length == "L") {
          written = std::snprintf(scratch, scratchSize, conversionText.c_str(), va_arg(arguments, long double));
        } else if (length.empty() || length == "l") {
          written = std::snprintf(scratch, scratchSize, conversionText.c_str(), va_arg(arguments, double));
        } else {
          known = false;
        }
        break;
      default:
        known = false;
        break;
    }
#pragma GCC diagnostic pop
    if (written > 0) out.append(scratch, std::min(static_cast<size_t>(written), scratchSize - 1));
  }
  va_end(arguments);
  if (!known) return std::nullopt;
  return out;
}

}  // namespace

namespace {

// printf's own work into `buffer`: how many bytes the whole text has, or
// -1 on failure (the buffer then holds the empty text).
int formatInto(char* buffer, size_t size, const char* format, va_list given) {
  va_list arguments;
  va_copy(arguments, given);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // The format is the caller's literal, only re-encoded.
  const int written = std::vsnprintf(buffer, size, format, arguments);
#pragma GCC diagnostic pop
  va_end(arguments);
  if (written < 0) buffer[0] = 0;
  return written;
}

}  // namespace

std::string COrvenda::formatLogText(const char* format, va_list arguments, size_t longestValue) {
  const char* gameFormat = convertedFormat(format, charset);
  // Nearly every line fits the buffer whole (a trace line is written for
  // every tag): printf writes it, and only a longer one is taken apart.
  if (longestValue == SIZE_MAX) {
    const int written = formatInto(logBuffer, sizeof(logBuffer), gameFormat, arguments);
    if (written >= 0 && written < static_cast<int>(sizeof(logBuffer))) return logBuffer;
  }
  if (std::optional<std::string> text =
          formatShortening(gameFormat, arguments, longestValue, charset, logBuffer, sizeof(logBuffer))) {
    return std::move(*text);
  }
  (void)formatInto(logBuffer, sizeof(logBuffer), gameFormat, arguments);
  return logBuffer;
}

std::string COrvenda::formatLogLine(const std::string& place, const char* format, va_list arguments) {
  std::string text = place + formatLogText(format, arguments);
  // Too long for the log's buffer: the values are shortened, never the
  // words around them; shorter still while that is not enough.
  for (size_t longest = 4 * kLongestValueShown; text.size() >= kLogBufferSize && longest >= 64; longest /= 4) {
    text = place + formatLogText(format, arguments, longest);
  }
  if (text.size() >= kLogBufferSize) text.resize(kLogBufferSize - 1);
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
  place += shortenedValue(value, kLongestValueShown, charsetKind);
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

void COrvenda::logMessage(int32_t level, const char* format, ...) {
  if (!isLogged(level)) return;
  va_list arguments;
  va_start(arguments, format);
  const std::string text = formatLogLine("", format, arguments);
  va_end(arguments);
  writeLogLine(indentedLine(callStack.size(), text));
}

void COrvenda::logAt(const std::string& place, CLogKind kind, const char* format, ...) {
  const bool logged = isLogged(kind.level);
  if (!logged && !kind.mistake) return;
  va_list arguments;
  va_start(arguments, format);
  std::string text = formatLogLine(place, format, arguments);
  va_end(arguments);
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
