#include "interpreter/parser.h"

#include <algorithm>
#include <cstring>

#include "platform/utf8.h"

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
  textEnd_ = textStart_ + length;
  // The byte-order mark that Windows editors put before UTF-8 text is no
  // text of the script: it is left out of the text (so that a label on
  // line 1 is found), and parseMark() reads it in its place.
  byteOrderMark_ = length >= 3 && std::memcmp(textStart_, "\xEF\xBB\xBF", 3) == 0;
  if (byteOrderMark_) textStart_ += 3;
  markPending_ = byteOrderMark_;
  cursor_ = textStart_;
  line_ = 1;
  lineStart_ = 1;
  commandLine_ = 1;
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
  for (int b = 0; b < 256; ++b) leadExtra_[b] = static_cast<uint8_t>(leadExtraBytes(static_cast<unsigned char>(b), charsetKind_));
  asciiIsSingle_ = std::all_of(leadExtra_.begin(), leadExtra_.begin() + 0x80, [](uint8_t extra) { return extra == 0; });
  // Japanese text is two bytes a character in Shift_JIS, three in UTF-8.
  uint8_t wideExtra = 0;
  for (int b = 0x80; b < 256; ++b) wideExtra = std::max(wideExtra, b >= 0xE0 && b <= 0xEF ? leadExtra_[b] : uint8_t{0});
  if (wideExtra == 0) wideExtra = 1;
  wideLength_ = 1 + wideExtra;
  for (int b = 0; b < 256; ++b)
    wideLead_[b] = (classes_[b] == (kTextStop | kLead) && leadExtra_[b] == wideExtra) ? 1 : 0;
  struct Set {
    DELIMITERS which;
    std::string_view delimiters;
    bool blanksEnd;
  };
  static constexpr Set kSets[kDelimiterSets] = {{DELIMITERS::NAME, " \n]", true},
                                                {DELIMITERS::KEY, " \n=]", true},
                                                {DELIMITERS::QUOTED, "\"", false},
                                                {DELIMITERS::COMMAND, " \n", true},
                                                {DELIMITERS::ITEM, ",\r\n", false}};
  for (const Set& set : kSets) {
    auto& table = tokenClasses_[static_cast<size_t>(set.which)];
    for (int b = 0; b < 256; ++b) {
      uint8_t cls = leadExtra_[b] > 0 ? kLead : 0;
      if (b == '\n' || b == escape_) cls |= kSlow;
      if (set.blanksEnd && (classes_[b] & kBlank)) cls |= kBlank;
      if (set.delimiters.find(static_cast<char>(b)) != std::string_view::npos) cls |= kDelimiter;
      table[b] = cls;
    }
  }
  classesDirty_ = false;
  classesCharset_ = charsetKind_;
}

bool CScriptParser::isShiftJisTrailInUtf8() const {
  // A Shift_JIS script in a game read as UTF-8: "ソ" and "表" end in 0x5C,
  // the escape. After a byte that is no UTF-8 but begins a Shift_JIS
  // character, the 0x5C is that character's second byte, not an escape that
  // would swallow the next character (a "[" or the "]" of a click wait).
  if (charsetKind_ != kCharsetUtf8 || cursor_ == textStart_) return false;
  const auto before = static_cast<unsigned char>(cursor_[-1]);
  if (!((before >= 0x81 && before <= 0x9F) || (before >= 0xE0 && before <= 0xFC))) return false;
  // The byte may end a whole UTF-8 character ("、" ends in 0x81): look for
  // that character's first byte within the three bytes before it.
  for (ptrdiff_t back = 2; back <= 4 && cursor_ - back >= textStart_; ++back) {
    const auto* start = reinterpret_cast<const unsigned char*>(cursor_ - back);
    uint32_t codePoint = 0;
    if (*start >= 0xC0 && decodeUtf8(start, static_cast<size_t>(back), codePoint) == static_cast<size_t>(back))
      return false;
  }
  return true;
}

int CScriptParser::characterLength(const char* p) const { return static_cast<int>(pastCharacter(p) - p); }

void CScriptParser::onTagParsed(char opening, char closing, std::string_view name, const TagAttribute* attributes,
                                size_t count) {
  std::string ownName(name);
  CAttributeMap map;
  map.assignSorted(count, [attributes](size_t i) { return std::make_pair(attributes[i].name, attributes[i].value); });
  onTag(opening, closing, ownName, map);
}

void CScriptParser::onLineCommandParsed(char prefix, std::string_view name, const std::string_view* items,
                                        size_t count) {
  std::string ownName(name);
  std::vector<std::string> list(items, items + count);
  onLineCommand(prefix, ownName, list);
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
void CScriptParser::onTagMistake(TAG_MISTAKE, int32_t) {}

bool CScriptParser::skipComment() {
  const auto c = static_cast<unsigned char>(*cursor_);
  for (const auto& opener : lineComments_) {
    // The first byte decides almost every time ("/" of a path, of "[/if]").
    if (static_cast<unsigned char>(opener[0]) != c || !startsWith(opener)) continue;
    // Whole characters up to the newline (a trail byte is never one).
    const char* p = pastPlainStretches(cursor_, '\n', '\n');
    while (p < textEnd_ && *p != '\n') p = pastCharacter(p);
    if (p != cursor_) {
      cursor_ = p;
      lineStart_ = 0;
    }
    return true;
  }
  for (const auto& [opener, closer] : blockComments_) {
    if (static_cast<unsigned char>(opener[0]) != c || !startsWith(opener)) continue;
    const int32_t startLine = line_;
    for (size_t i = 0; i < opener.size(); ++i) advance();
    const auto closerStart = static_cast<unsigned char>(closer[0]);
    // Character by character as consumeCharacter() goes, with the position
    // and the line counters kept in locals.
    const char* p = cursor_;
    int32_t line = line_;
    int32_t lineStart = lineStart_;
    while (p < textEnd_ && !(static_cast<unsigned char>(*p) == closerStart &&
                             static_cast<size_t>(textEnd_ - p) >= closer.size() &&
                             std::string_view(p, closer.size()) == closer)) {
      // Stretches without the closer's first byte and without a newline.
      const char* plain = pastPlainStretches(p, closerStart, '\n');
      if (plain != p) {
        p = plain;
        lineStart = 0;
        continue;
      }
      if (*p == '\n') {
        ++line;
        ++lineStart;
      } else {
        lineStart = 0;
      }
      p = pastCharacter(p);
    }
    cursor_ = p;
    line_ = line;
    lineStart_ = lineStart;
    if (p < textEnd_) {
      for (size_t i = 0; i < closer.size(); ++i) advance();
    } else {
      onUnterminated(UNTERMINATED::BLOCK_COMMENT, startLine);
    }
    return true;
  }
  return false;
}

template <bool WithBlanks>
void CScriptParser::readDelimited(const std::array<uint8_t, 256>& classes, const char* start, Token& out) {
  for (;;) {
    // A run of bytes that are simply taken, whole multibyte characters
    // included; none of them is a newline (trail bytes never count lines).
    const char* p = cursor_;
    while (p < textEnd_) {
      const auto b = static_cast<unsigned char>(*p);
      const uint8_t cls = classes[b];
      if (cls == 0) {
        ++p;
      } else if (cls == kLead) {
        p = pastCharacter(p);
      } else {
        break;
      }
    }
    if (p != cursor_) {
      cursor_ = p;
      lineStart_ = 0;
    }
    if (cursor_ >= textEnd_) break;
    const auto c = static_cast<unsigned char>(*cursor_);
    const uint8_t cls = classes[c];
    if constexpr (WithBlanks) {
      if (cls & kBlank) {
        const char* remembered = cursor_;
        if (skipBlanks(false, false)) {
          out.append(start, remembered);
          return;
        }
      }
    }
    if (cls & kDelimiter) {
      out.append(start, cursor_);
      return;
    }
    if (c == escape_ && !isShiftJisTrailInUtf8()) {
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

template <bool WithBlanks>
void CScriptParser::readPlainOrDelimited(const std::array<uint8_t, 256>& classes, Token& out) {
  // Most tokens are plain single bytes up to a delimiter: that case is
  // settled here; anything else goes on from where the plain bytes end.
  const char* start = cursor_;
  const char* p = cursor_;
  while (p < textEnd_ && classes[static_cast<unsigned char>(*p)] == 0) ++p;
  if (p != cursor_) {
    cursor_ = p;
    lineStart_ = 0;
  }
  if (p < textEnd_ && classes[static_cast<unsigned char>(*p)] == kDelimiter) {
    out.append(start, p);
    return;
  }
  readDelimited<WithBlanks>(classes, start, out);
}

void CScriptParser::readToken(DELIMITERS delimiters, Token& out) {
  readPlainOrDelimited<true>(tokenClasses_[static_cast<size_t>(delimiters)], out);
}

void CScriptParser::readUntil(DELIMITERS delimiters, Token& out) {
  readPlainOrDelimited<false>(tokenClasses_[static_cast<size_t>(delimiters)], out);
}

void CScriptParser::parse() {
  if (classesDirty_ || classesCharset_ != charsetKind_) rebuildClasses();
  if (markPending_) {
    markPending_ = false;
    parseMark();
  }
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

void CScriptParser::parseMark() {
  // A label behind the mark is a label.
  if (cursor_ < textEnd_ && prefixes_[static_cast<unsigned char>(*cursor_)]) return;
  // Whatever else follows on its line (text, a tag, a marker, a comment,
  // the line end) belongs to the run the mark begins, as it would to any
  // character's; so a line that begins with a letter is text, as it always
  // was behind the mark ("Hello" on line 1 is shown, not taken for a line
  // tag).
  markRun_ = true;
  parseText();
  markRun_ = false;
}

void CScriptParser::parseTag(char opening) {
  const char closing = brackets_[static_cast<unsigned char>(opening)];
  const int32_t startLine = line_;
  // Joined tokens of this tag live in scratch strings until it is reported.
  const ScratchScope scratch(*this);
  pendingAttributes_.clear();
  auto positional = [this](int position) {
    std::string* key = takeScratch();
    *key = std::to_string(position);
    return std::string_view(*key);
  };
  auto finish = [&](std::string_view name) {
    // Sorted by name, equal names in written order, so that of equal names
    // the later one wins, as when setting them one by one. Tags carry a
    // handful of attributes; a tag with very many still costs n log n.
    auto less = [](const TagAttribute& a, const TagAttribute& b) { return namesInOrder(a.name, b.name); };
    const size_t count = pendingAttributes_.size();
    TagAttribute* list = pendingAttributes_.data();
    if (count <= 16) {
      for (size_t i = 1; i < count; ++i) {
        const TagAttribute moving = list[i];
        size_t j = i;
        for (; j > 0 && less(moving, list[j - 1]); --j) list[j] = list[j - 1];
        list[j] = moving;
      }
    } else {
      std::stable_sort(pendingAttributes_.begin(), pendingAttributes_.end(), less);
    }
    size_t kept = 0;
    for (size_t k = 0; k < count; ++k) {
      if (k + 1 < count && list[k + 1].name[0] == list[k].name[0] && list[k + 1].name == list[k].name) continue;
      list[kept++] = list[k];
    }
    if (kept < count) onTagMistake(TAG_MISTAKE::WRITTEN_TWICE, startLine);
    // A hook may parse inserted text (and so tags) again before it returns:
    // the list is taken, not shared, and given back for its capacity.
    std::vector<TagAttribute> sorted;
    sorted.swap(pendingAttributes_);
    onTagParsed(opening, closing, name, sorted.data(), kept);
    sorted.clear();
    pendingAttributes_.swap(sorted);
  };
  skipBlanks(true, false);
  Token name(*this);
  readToken(DELIMITERS::NAME, name);
  if (at(']')) {
    advance();
    // "[]" and brackets holding only spaces give nothing.
    if (!name.empty()) finish(name.view());
    return;
  }
  skipBlanks(true, true);
  int position = 0;
  // What is told of the tag: each kind once. `unquotedLine` is the line of
  // an unquoted value just read, else 0.
  bool runsOnTold = false;
  bool spaceTold = false;
  int32_t unquotedLine = 0;
  // A tag left without its "]" reads on: into the next tag (a word that
  // begins with the bracket), or into a line of text with a tag in it (a
  // bare word that holds the bracket, as "hello[@" of " hello[@]"). Either
  // is one missing "]", told once at the tag's line; dispatch knows such a
  // tag by the same words and says nothing more of its attributes.
  auto checkWord = [&](std::string_view word) {
    if (!runsOnTold && !word.empty() && word[0] == opening) {
      runsOnTold = true;
      onTagMistake(TAG_MISTAKE::RUNS_INTO_TAG, startLine);
    }
  };
  auto checkPositional = [&](std::string_view word) {
    checkWord(word);
    if (!runsOnTold && word.find(opening) != std::string_view::npos) {
      runsOnTold = true;
      onTagMistake(TAG_MISTAKE::RUNS_INTO_TEXT, startLine);
    }
    if (!spaceTold && unquotedLine == line_ && !word.empty() && word[0] != opening) {
      spaceTold = true;
      onTagMistake(TAG_MISTAKE::UNQUOTED_SPACE, unquotedLine);
    }
  };
  while (cursor_ < textEnd_) {
    Token key(*this);
    readToken(DELIMITERS::KEY, key);
    if (at(']')) {
      if (!key.empty()) {
        checkPositional(key.view());
        pendingAttributes_.push_back({positional(position), key.view()});
      }
      advance();
      finish(name.view());
      return;
    }
    if (!at('=')) skipBlanks(true, true);
    if (at('=')) {
      checkWord(key.view());
      advance();
      skipBlanks(true, true);
      Token value(*this);
      if (at('"')) {
        const int32_t quoteLine = line_;
        advance();
        readUntil(DELIMITERS::QUOTED, value);
        if (atEnd()) {
          onUnterminated(UNTERMINATED::QUOTE, quoteLine);
          return;
        }
        advance();
      } else {
        // An unquoted value runs over "=": [t a= b=1] gives a = "b=1".
        const int32_t valueLine = line_;
        readToken(DELIMITERS::NAME, value);
        checkWord(value.view());
        // Quotes of a script language the author knew: kept in the value.
        // What follows a quoted space is the same mistake, told once.
        if (!spaceTold && !value.view().empty() && value.view()[0] == '\'') {
          spaceTold = true;
          onTagMistake(TAG_MISTAKE::SINGLE_QUOTED, valueLine);
        }
        if (at(']')) {
          if (!key.empty()) pendingAttributes_.push_back({key.view(), value.view()});
          advance();
          finish(name.view());
          return;
        }
        if (!key.empty()) pendingAttributes_.push_back({key.view(), value.view()});
        skipBlanks(true, true);
        unquotedLine = valueLine;
        continue;
      }
      if (!key.empty()) pendingAttributes_.push_back({key.view(), value.view()});
      skipBlanks(true, true);
      unquotedLine = 0;
    } else {
      checkPositional(key.view());
      pendingAttributes_.push_back({positional(position), key.view()});
      ++position;
    }
  }
  onUnterminated(UNTERMINATED::TAG, startLine);
}

void CScriptParser::parseLineCommand(char prefix) {
  skipBlanks(true, false);
  // Joined tokens of this command live in scratch strings until it is
  // reported.
  const ScratchScope scratch(*this);
  Token name(*this);
  readToken(DELIMITERS::COMMAND, name);
  // A hook may parse text (and so line commands) again before it returns,
  // so the spare list is taken, not shared.
  std::vector<std::string_view> items = std::move(spareItems_);
  items.clear();
  auto report = [&] {
    onLineCommandParsed(prefix, name.view(), items.data(), items.size());
    items.clear();
    spareItems_ = std::move(items);
  };
  if (at('\n')) {
    // The hook then already sees the next line's number; commandLine()
    // keeps this one.
    commandLine_ = line_;
    advance();
  } else {
    skipBlanks(true, false);
    while (cursor_ < textEnd_) {
      Token item(*this);
      readUntil(DELIMITERS::ITEM, item);
      items.push_back(item.view());
      if (at(',')) {
        advance();
        continue;
      }
      commandLine_ = line_;
      advance();  // over the CR or LF; the line counter moves only for LF
      report();
      return;
    }
    commandLine_ = line_;
  }
  if (!name.empty()) report();
}

void CScriptParser::parseText() {
  if (lineStart_ != 0) onLineHead();
  const ScratchScope scratch(*this);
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
      const auto byteAt = [&p](ptrdiff_t i) { return static_cast<unsigned char>(p[i]); };
      const ptrdiff_t w = wideLength_;
      while (p < textEnd_) {
        // Several characters per step where that is safe, so that each
        // step's reads do not wait for the step before: four multibyte
        // characters of the charset's usual length (Japanese text), or
        // eight plain single bytes.
        if (textEnd_ - p >= 4 * w) {
          if (wideLead_[byteAt(0)] & wideLead_[byteAt(w)] & wideLead_[byteAt(2 * w)] & wideLead_[byteAt(3 * w)]) {
            lastStart = p + 3 * w;
            p += 4 * w;
            continue;
          }
          if ((classes_[byteAt(0)] | classes_[byteAt(1)] | classes_[byteAt(2)] | classes_[byteAt(3)] |
               classes_[byteAt(4)] | classes_[byteAt(5)] | classes_[byteAt(6)] | classes_[byteAt(7)]) == 0) {
            lastStart = p + 7;
            p += 8;
            continue;
          }
        }
        const uint8_t cls = classes_[static_cast<unsigned char>(*p)];
        if (cls == 0) {
          lastStart = p++;
        } else if (cls == (kTextStop | kLead)) {
          lastStart = p;
          p = pastCharacter(p);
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
    if (c == escape_ && !isShiftJisTrailInUtf8()) {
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
