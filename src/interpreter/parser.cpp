#include "interpreter/parser.h"

#include <algorithm>

namespace {

bool isAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Appends [from, to): with a length rather than two pointers the string
// takes its plain append path, which matters once per token.
void appendRange(std::string& out, const char* from, const char* to) {
  if (to > from) out.append(from, static_cast<size_t>(to - from));
}

}  // namespace

CScriptParser::CScriptParser() = default;
CScriptParser::~CScriptParser() = default;

void CScriptParser::setText(std::string_view text, int charsetKind) {
  // The text is NUL-terminated for the engine; a view may carry a zero byte
  // earlier (a damaged file), and the text ends there.
  size_t length = text.find('\0');
  if (length == std::string_view::npos) length = text.size();
  textStart_ = text.data();
  cursor_ = textStart_;
  textEnd_ = textStart_ + length;
  line_ = 1;
  lineStart_ = 1;
  charsetKind_ = charsetKind;
}

void CScriptParser::addMarker(char marker) {
  markers_[static_cast<unsigned char>(marker)] = true;
  classesDirty_ = true;
}

void CScriptParser::addLineCommandPrefix(char prefix) { prefixes_[static_cast<unsigned char>(prefix)] = true; }

void CScriptParser::resetLineCommandPrefixes(char prefix) {
  prefixes_.fill(false);
  prefixes_[static_cast<unsigned char>(prefix)] = true;
}

void CScriptParser::addBracket(char opening, char closing) {
  brackets_[static_cast<unsigned char>(opening)] = closing;
  classesDirty_ = true;
}

void CScriptParser::addLineComment(std::string opener) {
  // An empty opener would match everywhere and never consume anything.
  if (opener.empty()) return;
  lineComments_.push_back(std::move(opener));
  classesDirty_ = true;
}

void CScriptParser::addBlockComment(std::string opener, std::string closer) {
  if (opener.empty() || closer.empty()) return;
  blockComments_.emplace_back(std::move(opener), std::move(closer));
  classesDirty_ = true;
}

void CScriptParser::setEscapeCharacter(char escape) {
  escape_ = static_cast<unsigned char>(escape);
  classesDirty_ = true;
}

void CScriptParser::rebuildClasses() {
  classes_.fill(0);
  classes_['\t'] |= kBlank;
  classes_['\r'] |= kBlank;
  for (const auto& opener : lineComments_) classes_[static_cast<unsigned char>(opener[0])] |= kBlank;
  for (const auto& comment : blockComments_) classes_[static_cast<unsigned char>(comment.first[0])] |= kBlank;
  for (int b = 0; b < 256; ++b) {
    if (classes_[b] & kBlank) classes_[b] |= kTextStop;
    if (markers_[b] || brackets_[b] != 0) classes_[b] |= kTextStop;
    if (leadExtraBytes(static_cast<unsigned char>(b), charsetKind_) > 0) classes_[b] |= kTextStop | kLead;
  }
  classes_['\n'] |= kTextStop;
  classes_[escape_] |= kTextStop;
  classesDirty_ = false;
  classesCharset_ = charsetKind_;
}

int CScriptParser::characterLength(const char* p) const {
  int extra = leadExtraBytes(static_cast<unsigned char>(*p), charsetKind_);
  return 1 + static_cast<int>(std::min<ptrdiff_t>(extra, textEnd_ - p - 1));
}

void CScriptParser::onMarker(char) {}
void CScriptParser::onLineCommand(char, std::string&, std::vector<std::string>&) {}
void CScriptParser::onTag(char, char, std::string&, CAttributeMap&) {}
void CScriptParser::onLineHead() {}
void CScriptParser::onText(std::string&) {}
void CScriptParser::onLineEnd(std::string_view) {}
void CScriptParser::onBlankLine() {}
void CScriptParser::onUnterminated(UNTERMINATED, int32_t) {}

bool CScriptParser::skipBlanksFrom(bool spaces, bool newlines) {
  bool any = false;
  while (cursor_ < textEnd_) {
    auto c = static_cast<unsigned char>(*cursor_);
    if (c == '\t' || c == '\r') {
      // Moved over without advance(): a tab or CR keeps a line start.
      ++cursor_;
      any = true;
      continue;
    }
    if ((spaces && c == ' ') || (newlines && c == '\n')) {
      advance();
      any = true;
      continue;
    }
    if (!isBlankStart(c)) break;
    bool took = false;
    for (const auto& opener : lineComments_) {
      // The first byte decides almost every time ("/" of a path, of "[/if]").
      if (static_cast<unsigned char>(opener[0]) != c || !startsWith(opener)) continue;
      while (cursor_ < textEnd_ && *cursor_ != '\n') consumeCharacter();
      took = true;
      break;
    }
    if (!took) {
      for (const auto& [opener, closer] : blockComments_) {
        if (static_cast<unsigned char>(opener[0]) != c || !startsWith(opener)) continue;
        int32_t startLine = line_;
        for (size_t i = 0; i < opener.size(); ++i) advance();
        const auto closerStart = static_cast<unsigned char>(closer[0]);
        for (;;) {
          if (cursor_ < textEnd_ && static_cast<unsigned char>(*cursor_) == closerStart && startsWith(closer)) {
            for (size_t i = 0; i < closer.size(); ++i) advance();
            break;
          }
          if (atEnd()) {
            onUnterminated(UNTERMINATED::BLOCK_COMMENT, startLine);
            break;
          }
          consumeCharacter();
        }
        took = true;
        break;
      }
    }
    if (!took) break;
    any = true;
  }
  return any;
}

template <bool WithBlanks>
void CScriptParser::readDelimited(std::string_view delimiters, std::string& out) {
  uint64_t stops[4] = {0, 0, 0, 0};
  for (char d : delimiters) stops[static_cast<unsigned char>(d) >> 6] |= uint64_t{1} << (d & 63);
  auto isStop = [&stops](unsigned char c) { return (stops[c >> 6] >> (c & 63)) & 1; };
  const char* start = cursor_;
  while (cursor_ < textEnd_) {
    auto c = static_cast<unsigned char>(*cursor_);
    if (classes_[c] == 0 && !isStop(c)) {
      // A run of plain single bytes; none of them is a newline (a newline is
      // plain here only as a delimiter), so no line is counted.
      const char* p = cursor_ + 1;
      while (p < textEnd_) {
        const auto b = static_cast<unsigned char>(*p);
        if (classes_[b] != 0 || isStop(b)) break;
        ++p;
      }
      cursor_ = p;
      lineStart_ = 0;
      continue;
    }
    if constexpr (WithBlanks) {
      if (isBlankStart(c)) {
        const char* remembered = cursor_;
        if (skipBlanks(false, false)) {
          appendRange(out, start, remembered);
          return;
        }
      }
    }
    if (isStop(c)) {
      appendRange(out, start, cursor_);
      return;
    }
    if (c == escape_) {
      // The escape is dropped and the next character is taken as it is,
      // whatever it is (a delimiter, a quote, a newline, a bracket).
      appendRange(out, start, cursor_);
      advance();
      start = cursor_;
      consumeCharacter();
      continue;
    }
    consumeCharacter();
  }
  appendRange(out, start, cursor_);
}

void CScriptParser::readToken(std::string_view delimiters, std::string& out) { readDelimited<true>(delimiters, out); }

void CScriptParser::readUntil(std::string_view delimiters, std::string& out) { readDelimited<false>(delimiters, out); }

void CScriptParser::parse() {
  if (classesDirty_ || classesCharset_ != charsetKind_) rebuildClasses();
  while (cursor_ < textEnd_) {
    skipBlanks(false, false);
    if (cursor_ >= textEnd_) {
      // A file that ends in a comment or in tabs after its last newline
      // still gets its (empty) text run: the block count depends on it.
      parseText();
      break;
    }
    auto c = static_cast<unsigned char>(*cursor_);
    if (markers_[c]) {
      onMarker(static_cast<char>(c));
      advance();
    } else if (brackets_[c] != 0) {
      advance();
      parseTag(static_cast<char>(c));
    } else if (c == '\n') {
      if (lineStart_ != 0) onBlankLine();
      advance();
    } else if (c == escape_) {
      parseText();
    } else if (lineStart_ != 0 && prefixes_[c]) {
      advance();
      parseLineCommand(static_cast<char>(c));
    } else if (lineStart_ != 0 && letterCommands_ && (isAsciiLetter(c) || c == '&')) {
      parseLineCommand(0);
    } else {
      parseText();
    }
  }
}

void CScriptParser::parseTag(char opening) {
  const char closing = brackets_[static_cast<unsigned char>(opening)];
  const int32_t startLine = line_;
  pendingAttributes_.clear();
  // The map is built at its final size and handed over; a hook may parse
  // inserted text (and so tags) again before this one returns.
  auto finish = [&](std::string& name) {
    // Handed to the map in name order, so that each is appended once and
    // nothing shifts; of equal names the later one wins, as when setting
    // them one by one.
    const size_t count = pendingAttributes_.size();
    order_.resize(count);
    for (size_t i = 0; i < count; ++i) order_[i] = i;
    // Equal names keep their written order (the index decides), so a tag
    // with very many attributes costs n log n, never n squared.
    std::sort(order_.begin(), order_.end(), [this](size_t a, size_t b) {
      const std::string& nameA = pendingAttributes_[a].first;
      const std::string& nameB = pendingAttributes_[b].first;
      // Most names differ in their first byte (none is empty).
      if (nameA[0] != nameB[0]) return static_cast<unsigned char>(nameA[0]) < static_cast<unsigned char>(nameB[0]);
      const int byName = nameA.compare(nameB);
      return byName != 0 ? byName < 0 : a < b;
    });
    CAttributeMap attributes;
    attributes.reserve(count);
    for (size_t k = 0; k < count; ++k) {
      auto& [key, value] = pendingAttributes_[order_[k]];
      if (k + 1 < count && pendingAttributes_[order_[k + 1]].first == key) continue;
      attributes.set(std::move(key), std::move(value));
    }
    pendingAttributes_.clear();
    onTag(opening, closing, name, attributes);
  };
  skipBlanks(true, false);
  std::string name;
  readToken(" \n]", name);
  if (at(']')) {
    advance();
    // "[]" and brackets holding only spaces give nothing.
    if (!name.empty()) finish(name);
    return;
  }
  skipBlanks(true, true);
  int position = 0;
  std::string key;
  std::string value;
  while (cursor_ < textEnd_) {
    key.clear();
    readToken(" \n=]", key);
    if (at(']')) {
      if (!key.empty()) pendingAttributes_.emplace_back(std::to_string(position), std::move(key));
      advance();
      finish(name);
      return;
    }
    if (!at('=')) skipBlanks(true, true);
    if (at('=')) {
      advance();
      skipBlanks(true, true);
      value.clear();
      if (at('"')) {
        const int32_t quoteLine = line_;
        advance();
        readUntil("\"", value);
        if (atEnd()) {
          onUnterminated(UNTERMINATED::QUOTE, quoteLine);
          return;
        }
        advance();
      } else {
        // An unquoted value runs over "=": [t a= b=1] gives a = "b=1".
        readToken(" \n]", value);
        if (at(']')) {
          if (!key.empty()) pendingAttributes_.emplace_back(std::move(key), std::move(value));
          advance();
          finish(name);
          return;
        }
      }
      if (!key.empty()) pendingAttributes_.emplace_back(std::move(key), std::move(value));
      skipBlanks(true, true);
    } else {
      pendingAttributes_.emplace_back(std::to_string(position), std::move(key));
      ++position;
    }
  }
  onUnterminated(UNTERMINATED::TAG, startLine);
}

void CScriptParser::parseLineCommand(char prefix) {
  skipBlanks(true, false);
  std::string name;
  readToken(" \n", name);
  // A hook may parse text (and so line commands) again before it returns,
  // so the spare list is taken, not shared.
  std::vector<std::string> items = std::move(spareItems_);
  items.clear();
  auto report = [&] {
    onLineCommand(prefix, name, items);
    spareItems_ = std::move(items);
  };
  if (at('\n')) {
    // The hook then already sees the next line's number.
    advance();
  } else {
    skipBlanks(true, false);
    while (cursor_ < textEnd_) {
      std::string item;
      readUntil(",\r\n", item);
      items.push_back(std::move(item));
      if (at(',')) {
        advance();
        continue;
      }
      advance();  // over the CR or LF; the line counter moves only for LF
      report();
      return;
    }
  }
  if (!name.empty()) report();
}

void CScriptParser::parseText() {
  if (lineStart_ != 0) onLineHead();
  std::string text;
  const char* start = cursor_;
  const char* last = nullptr;
  size_t lastLength = 0;
  while (cursor_ < textEnd_) {
    auto c = static_cast<unsigned char>(*cursor_);
    if (classes_[c] == 0 || classes_[c] == (kTextStop | kLead)) {
      // A run of plain characters, single bytes and whole multibyte ones:
      // nothing in it ends or changes the text, and no newline is counted
      // (trail bytes never count lines).
      const char* p = cursor_;
      const char* lastStart = p;
      while (p < textEnd_) {
        const uint8_t cls = classes_[static_cast<unsigned char>(*p)];
        if (cls == 0) {
          lastStart = p++;
        } else if (cls == (kTextStop | kLead)) {
          lastStart = p;
          const ptrdiff_t extra = leadExtraBytes(static_cast<unsigned char>(*p), charsetKind_);
          p += 1 + (extra < textEnd_ - p - 1 ? extra : textEnd_ - p - 1);
        } else {
          break;
        }
      }
      last = lastStart;
      lastLength = static_cast<size_t>(p - lastStart);
      cursor_ = p;
      lineStart_ = 0;
      continue;
    }
    if (isBlankStart(c)) {
      // Tabs, carriage returns and comments are cut out of the text.
      const char* remembered = cursor_;
      if (skipBlanks(false, false)) {
        appendRange(text, start, remembered);
        start = cursor_;
        continue;
      }
    }
    if (markers_[c] || brackets_[c] != 0) {
      appendRange(text, start, cursor_);
      onText(text);
      return;
    }
    if (c == '\n') {
      appendRange(text, start, cursor_);
      onText(text);
      onLineEnd(std::string_view(last, lastLength));
      advance();
      return;
    }
    if (c == escape_) {
      // The escaped character is taken without a test, so an escaped
      // newline joins the next line to this text.
      appendRange(text, start, cursor_);
      advance();
      start = cursor_;
      if (cursor_ < textEnd_) {
        last = cursor_;
        lastLength = static_cast<size_t>(characterLength(cursor_));
        consumeCharacter();
      }
      continue;
    }
    last = cursor_;
    lastLength = static_cast<size_t>(characterLength(cursor_));
    consumeCharacter();
  }
  appendRange(text, start, cursor_);
  onText(text);
}
