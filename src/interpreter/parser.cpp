#include "interpreter/parser.h"

#include <algorithm>

namespace {

bool isAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

void CScriptParser::Token::join(const char* from, const char* to) {
  joined_ = owner_->takeScratch();
  joined_->assign(begin_, length_);
  joined_->append(from, static_cast<size_t>(to - from));
}

std::string* CScriptParser::takeScratch() {
  if (scratchUsed_ == scratch_.size()) scratch_.emplace_back();
  std::string* s = &scratch_[scratchUsed_++];
  s->clear();
  return s;
}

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

void CScriptParser::onTagParsed(char opening, char closing, std::string_view name, const TagAttribute* attributes,
                                size_t count) {
  std::string ownName(name);
  CAttributeMap map;
  map.assignSorted(count, [attributes](size_t i) { return std::make_pair(attributes[i].name, attributes[i].value); });
  onTag(opening, closing, ownName, map);
}

void CScriptParser::onTextParsed(std::string_view text) {
  std::string own(text);
  onText(own);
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
void CScriptParser::readDelimited(std::string_view delimiters, Token& out) {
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
          out.append(start, remembered);
          return;
        }
      }
    }
    if (isStop(c)) {
      out.append(start, cursor_);
      return;
    }
    if (c == escape_) {
      // The escape is dropped and the next character is taken as it is,
      // whatever it is (a delimiter, a quote, a newline, a bracket).
      out.append(start, cursor_);
      advance();
      start = cursor_;
      consumeCharacter();
      continue;
    }
    consumeCharacter();
  }
  out.append(start, cursor_);
}

void CScriptParser::readToken(std::string_view delimiters, Token& out) { readDelimited<true>(delimiters, out); }

void CScriptParser::readUntil(std::string_view delimiters, Token& out) { readDelimited<false>(delimiters, out); }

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
  // Joined tokens of this tag live in scratch strings until it is reported.
  struct ScratchGuard {
    CScriptParser& parser;
    size_t mark;
    ~ScratchGuard() { parser.releaseScratch(mark); }
  } guard{*this, scratchMark()};
  pendingAttributes_.clear();
  auto positional = [this](int position) {
    std::string* key = takeScratch();
    *key = std::to_string(position);
    return std::string_view(*key);
  };
  auto finish = [&](std::string_view name) {
    // Equal names keep their written order (the index decides), so a tag
    // with very many attributes costs n log n, never n squared; of equal
    // names the later one wins, as when setting them one by one.
    const size_t count = pendingAttributes_.size();
    order_.resize(count);
    for (size_t i = 0; i < count; ++i) order_[i] = i;
    std::sort(order_.begin(), order_.end(), [this](size_t a, size_t b) {
      const std::string_view nameA = pendingAttributes_[a].name;
      const std::string_view nameB = pendingAttributes_[b].name;
      // Most names differ in their first byte (none is empty).
      if (nameA[0] != nameB[0]) return static_cast<unsigned char>(nameA[0]) < static_cast<unsigned char>(nameB[0]);
      const int byName = nameA.compare(nameB);
      return byName != 0 ? byName < 0 : a < b;
    });
    // A hook may parse inserted text (and so tags) again before it returns:
    // the sorted list is taken, not shared.
    std::vector<TagAttribute> sorted = std::move(spareSorted_);
    sorted.clear();
    for (size_t k = 0; k < count; ++k) {
      const TagAttribute& attribute = pendingAttributes_[order_[k]];
      if (k + 1 < count && pendingAttributes_[order_[k + 1]].name == attribute.name) continue;
      sorted.push_back(attribute);
    }
    pendingAttributes_.clear();
    onTagParsed(opening, closing, name, sorted.data(), sorted.size());
    spareSorted_ = std::move(sorted);
  };
  skipBlanks(true, false);
  Token name(*this);
  readToken(" \n]", name);
  if (at(']')) {
    advance();
    // "[]" and brackets holding only spaces give nothing.
    if (!name.empty()) finish(name.view());
    return;
  }
  skipBlanks(true, true);
  int position = 0;
  while (cursor_ < textEnd_) {
    Token key(*this);
    readToken(" \n=]", key);
    if (at(']')) {
      if (!key.empty()) pendingAttributes_.push_back({positional(position), key.view()});
      advance();
      finish(name.view());
      return;
    }
    if (!at('=')) skipBlanks(true, true);
    if (at('=')) {
      advance();
      skipBlanks(true, true);
      Token value(*this);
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
          if (!key.empty()) pendingAttributes_.push_back({key.view(), value.view()});
          advance();
          finish(name.view());
          return;
        }
      }
      if (!key.empty()) pendingAttributes_.push_back({key.view(), value.view()});
      skipBlanks(true, true);
    } else {
      pendingAttributes_.push_back({positional(position), key.view()});
      ++position;
    }
  }
  onUnterminated(UNTERMINATED::TAG, startLine);
}

void CScriptParser::parseLineCommand(char prefix) {
  skipBlanks(true, false);
  const size_t mark = scratchMark();
  Token nameToken(*this);
  readToken(" \n", nameToken);
  std::string name(nameToken.view());
  releaseScratch(mark);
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
      Token item(*this);
      readUntil(",\r\n", item);
      items.emplace_back(item.view());
      releaseScratch(mark);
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
  struct ScratchGuard {
    CScriptParser& parser;
    size_t mark;
    ~ScratchGuard() { parser.releaseScratch(mark); }
  } guard{*this, scratchMark()};
  Token text(*this);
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
        text.append(start, remembered);
        start = cursor_;
        continue;
      }
    }
    if (markers_[c] || brackets_[c] != 0) {
      text.append(start, cursor_);
      onTextParsed(text.view());
      return;
    }
    if (c == '\n') {
      text.append(start, cursor_);
      onTextParsed(text.view());
      onLineEnd(std::string_view(last, lastLength));
      advance();
      return;
    }
    if (c == escape_) {
      // The escaped character is taken without a test, so an escaped
      // newline joins the next line to this text.
      text.append(start, cursor_);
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
  text.append(start, cursor_);
  onTextParsed(text.view());
}
