#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "foundation/ini.h"
#include "foundation/pack_file.h"
#include "foundation/log_texts.h"
#include "interpreter/parser.h"
#include "platform/utf8.h"

namespace {

// Messages of the preprocessor, rows of the table of messages; the log
// writes them after "file(line): ".
constexpr std::string_view kLineTagWithoutSettings = LOG_TEXT_OF(LOG_LINE_TAG_WITHOUT_SETTINGS);
constexpr std::string_view kLineTagNotDeclared = LOG_TEXT_OF(LOG_LINE_TAG_NOT_DECLARED);
constexpr std::string_view kElseifWithoutIf = LOG_TEXT_OF(LOG_ELSEIF_WITHOUT_IF);
constexpr std::string_view kElseifAfterElse = LOG_TEXT_OF(LOG_ELSEIF_AFTER_ELSE);
constexpr std::string_view kElseWithoutIf = LOG_TEXT_OF(LOG_ELSE_WITHOUT_IF);
constexpr std::string_view kElseAfterElse = LOG_TEXT_OF(LOG_ELSE_AFTER_ELSE);
constexpr std::string_view kEndIfWithoutIf = LOG_TEXT_OF(LOG_END_IF_WITHOUT_IF);
constexpr std::string_view kEndLoopWithoutLoop = LOG_TEXT_OF(LOG_END_LOOP_WITHOUT_LOOP);
constexpr std::string_view kBadScpMode = LOG_TEXT_OF(LOG_BAD_SCP_MODE);
constexpr std::string_view kIfNotClosed = LOG_TEXT_OF(LOG_IF_NOT_CLOSED);
constexpr std::string_view kLoopNotClosed = LOG_TEXT_OF(LOG_LOOP_NOT_CLOSED);
constexpr std::string_view kLuaNotClosed = LOG_TEXT_OF(LOG_LUA_NOT_CLOSED);
constexpr std::string_view kQuoteNotClosed = LOG_TEXT_OF(LOG_QUOTE_NOT_CLOSED);
constexpr std::string_view kCommentNotClosed = LOG_TEXT_OF(LOG_COMMENT_NOT_CLOSED);
constexpr std::string_view kTagNotClosed = LOG_TEXT_OF(LOG_TAG_NOT_CLOSED);
constexpr std::string_view kTagRunsOn = LOG_TEXT_OF(LOG_TAG_RUNS_ON);
constexpr std::string_view kTagRunsIntoText = LOG_TEXT_OF(LOG_TAG_RUNS_INTO_TEXT);
constexpr std::string_view kUnquotedSpace = LOG_TEXT_OF(LOG_UNQUOTED_SPACE);
constexpr std::string_view kWrittenTwice = LOG_TEXT_OF(LOG_ATTRIBUTE_WRITTEN_TWICE);
constexpr std::string_view kSingleQuoted = LOG_TEXT_OF(LOG_VALUE_SINGLE_QUOTED);
// Around the label's name.
constexpr std::string_view kLabelAgain = LOG_TEXT_OF(LOG_LABEL_AGAIN_HEAD);
constexpr std::string_view kLabelAgainTail = LOG_TEXT_OF(LOG_LABEL_AGAIN_TAIL);
// Around the directive's name.
constexpr std::string_view kUnknownDirective = LOG_TEXT_OF(LOG_UNKNOWN_DIRECTIVE_HEAD);
constexpr std::string_view kUnknownDirectiveTail = LOG_TEXT_OF(LOG_UNKNOWN_DIRECTIVE_TAIL);

constexpr std::string_view kLuaEnd = "[/lua]";

struct TagSettingsCache {
  COrvendaParser::FileOpener opener;
  // One slot per charset kind (the last for any other kind); an engaged
  // slot holding null remembers that the file could not be opened.
  std::array<std::optional<std::shared_ptr<const CIni>>, 4> byCharset;
};

TagSettingsCache& tagSettingsCache() {
  static TagSettingsCache cache;
  return cache;
}

std::shared_ptr<const CIni> loadTagSettings(int charsetKind) {
  TagSettingsCache& cache = tagSettingsCache();
  size_t slot = (charsetKind >= 0 && charsetKind <= 2) ? static_cast<size_t>(charsetKind) : 3;
  if (!cache.byCharset[slot]) {
    std::shared_ptr<const CIni> settings;
    std::optional<std::string> bytes;
    if (cache.opener) {
      bytes = cache.opener("tag.ini");
    } else if (std::string read; !readGameFile("tag.ini", read)) {
      bytes = std::move(read);
    }
    if (bytes) {
      auto parsed = std::make_shared<CIni>();
      // Section names are line-tag names, so the file is read in the
      // script's own charset: Japanese names then match in UTF-8 games too.
      parsed->setCharsetKind(charsetKind);
      parsed->parse(bytes->c_str());
      settings = std::move(parsed);
    }
    cache.byCharset[slot] = std::move(settings);
  }
  return *cache.byCharset[slot];
}

// The line of the first character that shows `text` to be UTF-8, or 0 when
// nothing does. The text must be valid UTF-8 throughout and hold a sequence
// of three or four bytes (the form of every kana and kanji, and of the
// byte-order mark), or else a multibyte sequence where the bytes are no
// Shift_JIS at all.
//
// A Shift_JIS text with Japanese in it is no UTF-8: its kana, punctuation
// and first-level kanji begin with 0x81 to 0x9F, which UTF-8 has only
// inside a sequence, and a three-byte sequence needs a lead byte 0xE0 to
// 0xEF followed by two bytes 0x80 to 0xBF, which Shift_JIS gives only with
// a second-level kanji followed by a half-width katakana or by a character
// that begins and ends just so. Of 70,000 pieces of 1 to 12 characters cut
// from Japanese sentences and written in Shift_JIS none passed. Two-byte
// sequences alone prove nothing ("café" in UTF-8 is two half-width
// katakana in Shift_JIS), unless Shift_JIS cannot read the bytes.
int32_t firstUtf8Line(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t firstMultibyte = size, firstLong = size;
  for (size_t i = 0; i < size;) {
    if (bytes[i] < 0x80) {
      // Scripts are mostly tags: ASCII is passed eight bytes at a time.
      uint64_t eight;
      while (size - i >= 8 && (std::memcpy(&eight, bytes + i, 8), (eight & 0x8080808080808080ull) == 0)) i += 8;
      if (i < size && bytes[i] < 0x80) ++i;
      continue;
    }
    uint32_t codePoint = 0;
    const size_t length = decodeUtf8(bytes + i, size - i, codePoint);
    if (length == 0) return 0;
    if (firstMultibyte == size) firstMultibyte = i;
    if (length >= 3 && firstLong == size) firstLong = i;
    i += length;
  }
  if (firstMultibyte == size) return 0;
  size_t at = firstLong;
  if (at == size) {
    // Only two-byte sequences: said only when Shift_JIS cannot read them.
    bool shiftJis = true;
    for (size_t i = 0; i < size && shiftJis;) {
      const unsigned char c = bytes[i];
      if (c < 0x80 || (c >= 0xA1 && c <= 0xDF)) {
        ++i;
      } else if (isLeadByte(c, nullptr, kCharsetShiftJis) && i + 1 < size &&
                 ((bytes[i + 1] >= 0x40 && bytes[i + 1] <= 0x7E) || (bytes[i + 1] >= 0x80 && bytes[i + 1] <= 0xFC))) {
        i += 2;
      } else {
        shiftJis = false;
      }
    }
    if (shiftJis) return 0;
    at = firstMultibyte;
  }
  return 1 + static_cast<int32_t>(std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(at), '\n'));
}

// The line of the first bytes that are no UTF-8, or 0 when all are.
int32_t firstNonUtf8Line(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    uint32_t codePoint = 0;
    const size_t length = decodeUtf8(bytes + i, text.size() - i, codePoint);
    if (length == 0) return 1 + static_cast<int32_t>(std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(i), '\n'));
    i += length;
  }
  return 0;
}

}  // namespace

void COrvendaParser::setFileOpener(FileOpener opener) {
  TagSettingsCache& cache = tagSettingsCache();
  cache.opener = std::move(opener);
  cache.byCharset = {};
}

void COrvendaParser::clearTagSettingsCache() { tagSettingsCache().byCharset = {}; }

COrvendaParser::COrvendaParser() {
  addMarker('@');
  addLineCommandPrefix('*');
  addBracket('[', ']');
  addLineComment("//");
  addLineComment(";");
  addBlockComment("/*", "*/");
}

COrvendaParser::~COrvendaParser() = default;

void COrvendaParser::setText(std::string_view text, int charsetKind) {
  // Names and values are kept as ranges of the store's copy of the text.
  startText(store_.addSource(text), charsetKind);
}

void COrvendaParser::takeText(CFileBytes&& text, int charsetKind) {
  startText(store_.addSource(std::move(text)), charsetKind);
}

void COrvendaParser::startText(std::string_view text, int charsetKind) {
  CScriptParser::setText(text, charsetKind);
  lineTagSettings_ = loadTagSettings(charsetKind);
  const std::string_view kept(textStart_, static_cast<size_t>(textEnd_ - textStart_));
  // Scenarios hold about one block per 30 to 60 bytes and one attribute per
  // 20 to 30, and text with escapes and jump targets (kept apart, as it
  // differs from the source) can reach a sixth of the file: growing the
  // lists from nothing would copy them again and again. Room reserved and
  // never used is never touched either.
  store_.reserveEstimate(kept.size() / 24, kept.size() / 12, kept.size() / 4);
  // Labels come one per few hundred bytes at the densest; a map that
  // doubled its way up to hundreds of thousands of them cost a third of
  // loading a large file. Its index is filled in whole when reserved, so
  // room for more than that densest case is memory held for nothing.
  addPendingLabels();
  labels_.reserveEstimate(labels_.size() + kept.size() / 320, kept.size() / 24);
  // A message comes at most once a scene or so (a file that repeats one
  // fault), as labels do.
  messages_.reserveEstimate(messages_.size() + kept.size() / 320);
}

std::vector<CScriptBlock> COrvendaParser::getBlocks() const {
  std::vector<CScriptBlock> blocks;
  blocks.reserve(store_.size());
  for (size_t i = 0; i < store_.size(); ++i) blocks.push_back(store_.block(i));
  return blocks;
}

void COrvendaParser::parse() {
  // Read before the parse: the text is the whole file only now.
  if (!inserting_) {
    const std::string_view whole(textStart_, static_cast<size_t>(textEnd_ - textStart_));
    // The skipped mark says UTF-8 as plainly as any character.
    const std::string_view marked(textStart_ - (byteOrderMark_ ? 3 : 0), whole.size() + (byteOrderMark_ ? 3 : 0));
    utf8TextLine_ = charsetKind_ == kCharsetShiftJis ? firstUtf8Line(marked) : 0;
    nonUtf8TextLine_ = charsetKind_ == kCharsetUtf8 ? firstNonUtf8Line(whole) : 0;
  }
  CScriptParser::parse();
  if (inserting_) return;
  addPendingLabels();
  store_.endSource();
  closeOpenBlocks();
  // The lists are kept as long as the file is; what their estimates
  // reserved beyond what the file filled is not.
  store_.releaseUnused();
  labels_.releaseUnused();
  messages_.releaseUnused();
}

void COrvendaParser::addPendingLabels() {
  labels_.insertOrAssignAll(pendingLabels_.data(), pendingLabelCount_);
  pendingLabelCount_ = 0;
}

std::string CParserMessages::operator[](size_t index) const {
  std::string message;
  message.reserve(text(index).size() + name(index).size() + tail(index).size() + 16);
  message += '(';
  message += std::to_string(line(index));
  message += "): ";
  message += text(index);
  message += name(index);
  message += tail(index);
  return message;
}

uint32_t CParserMessages::addKind(const Kind& kind) {
  if (kinds_.size() >= std::numeric_limits<uint32_t>::max()) throw std::length_error("too many parser messages");
  kinds_.push_back(kind);
  return static_cast<uint32_t>(kinds_.size() - 1);
}

void CParserMessages::add(int32_t line, std::string_view constant) {
  // The preprocessor has a few dozen constants: the same one is the same
  // bytes at the same address.
  for (const uint32_t kind : constantKinds_) {
    const std::string_view known = kinds_[kind].text;
    if (known.data() == constant.data() && known.size() == constant.size()) {
      entries_.push_back({line, kind});
      return;
    }
  }
  const uint32_t kind = addKind({constant, nullptr, {}});
  constantKinds_.push_back(kind);
  entries_.push_back({line, kind});
}

std::vector<std::string> CParserMessages::strings() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (size_t i = 0; i < size(); ++i) out.push_back((*this)[i]);
  return out;
}

void COrvendaParser::addMessage(int32_t line, std::string_view text) { messages_.add(line, text); }

void COrvendaParser::setIndex(int block, int target) {
  char digits[16];
  const auto written = std::to_chars(digits, digits + sizeof digits, target);
  store_.set(static_cast<size_t>(block), kIndexAttribute, std::string_view(digits, static_cast<size_t>(written.ptr - digits)));
}

void COrvendaParser::closeOpenBlocks() {
  // An if or loop left open would send a false condition to block 0 (and
  // round again, in the same frame): jump to the end of the file instead.
  const int count = static_cast<int>(store_.size());
  std::vector<std::pair<int, std::string_view>> open;
  for (size_t i = 0; i < openIfs_.size(); ++i) {
    if (openBranches_[i] != -1) setIndex(openBranches_[i], count);
    const size_t end = i + 1 < exitStarts_.size() ? exitStarts_[i + 1] : pendingExits_.size();
    for (size_t e = exitStarts_[i]; e < end; ++e) setIndex(pendingExits_[e], count);
    open.emplace_back(openIfs_[i], kIfNotClosed);
  }
  for (int loop : openLoops_) {
    setIndex(loop, count);
    open.emplace_back(loop, kLoopNotClosed);
  }
  std::sort(open.begin(), open.end());
  for (const auto& [block, text] : open) addMessage(store_.line(static_cast<size_t>(block)), text);
  openIfs_.clear();
  openBranches_.clear();
  pendingExits_.clear();
  exitStarts_.clear();
  openLoops_.clear();
}

void COrvendaParser::parseInserted(const std::string& text) {
  if (inserting_) return;
  // A directive inside the inserted text may replace the insertion itself.
  const std::string inserted = text;
  const char* savedStart = textStart_;
  const char* savedCursor = cursor_;
  const char* savedEnd = textEnd_;
  const int32_t savedLineStart = lineStart_;
  const char* savedRunStart = textRunStart_;
  textStart_ = inserted.data();
  cursor_ = textStart_;
  textEnd_ = textStart_ + inserted.size();
  lineStart_ = 1;
  inserting_ = true;
  // The line counter is left running: a newline in an inserted text moves
  // every later line, and save data already depends on that.
  parse();
  inserting_ = false;
  textStart_ = savedStart;
  cursor_ = savedCursor;
  textEnd_ = savedEnd;
  lineStart_ = savedLineStart;
  textRunStart_ = savedRunStart;
}

void COrvendaParser::parseText() {
  textRunStart_ = cursor_;
  CScriptParser::parseText();
}

void COrvendaParser::parseMark() {
  // A file of nothing but the mark is an empty script, and is told as one.
  if (cursor_ >= textEnd_) return;
  if (prefixes_[static_cast<unsigned char>(*cursor_)]) {
    // A label on line 1: the mark keeps its block before it, and the label
    // names the block after it.
    const TagAttribute empty{kDataAttribute, std::string_view()};
    store_.append(kPrintBlockName, line_, &empty, 1);
    return;
  }
  CScriptParser::parseMark();
}

void COrvendaParser::onMarker(char marker) {
  // The marker is the byte under the cursor: its name is stored as a range
  // of the text rather than as a copy.
  const std::string_view name = at(marker) ? std::string_view(cursor_, 1) : std::string_view(&marker, 1);
  store_.append(name, line_, nullptr, 0);
}

void COrvendaParser::onLineCommandParsed(char prefix, std::string_view name, const std::string_view* items,
                                         size_t count) {
  if (prefix == '*') {
    // Of two equal labels the later one counts. A name that is a view of
    // the file's text stays valid until the parse ends; any other (joined
    // from pieces, or from inserted text) is added at once, after those
    // before it.
    const int block = static_cast<int>(store_.size());
    // The later one counts as it always has; the earlier one is then never
    // reached, which its author did not mean.
    bool again = labels_.count(name) != 0;
    for (size_t i = 0; !again && i < pendingLabelCount_; ++i) again = pendingLabels_[i].first == name;
    if (again) messages_.addNamed(commandLine(), kLabelAgain, "*" + std::string(name), kLabelAgainTail);
    if (!inserting_ && name.data() >= textStart_ && name.data() + name.size() <= textEnd_) {
      pendingLabels_[pendingLabelCount_++] = {name, block};
      if (pendingLabelCount_ == pendingLabels_.size()) addPendingLabels();
    } else {
      addPendingLabels();
      labels_.insert_or_assign(name, block);
    }
    return;
  }
  // The block and its messages carry the command's own line, whether the
  // file ends its lines with LF or CRLF.
  const int32_t line = commandLine();
  CAttributeMap attributes;
  if (count > 0) {
    if (!lineTagSettings_) {
      addMessage(line, kLineTagWithoutSettings);
      return;
    }
    const std::string section(name);
    for (size_t i = 0; i < count; ++i) {
      std::string attribute = lineTagSettings_->getValue(section.c_str(), std::to_string(i).c_str());
      if (attribute.empty()) {
        addMessage(line, kLineTagNotDeclared);
        return;
      }
      attributes.set(std::move(attribute), std::string(items[i]));
    }
  }
  std::vector<TagAttribute> list;
  list.reserve(attributes.size());
  for (const auto& [key, value] : attributes) list.push_back({key, value});
  addTag(name, list.data(), list.size(), line);
}

void COrvendaParser::onTagParsed(char, char, std::string_view name, const TagAttribute* attributes, size_t count) {
  addTag(name, attributes, count, line_);
}

void COrvendaParser::addTag(std::string_view name, const TagAttribute* attributes, size_t attributeCount,
                            int32_t line) {
  if (!name.empty() && name[0] == '&') {
    CAttributeMap map;
    map.assignSorted(attributeCount,
                     [attributes](size_t i) { return std::make_pair(attributes[i].name, attributes[i].value); });
    preprocessDirective(std::string(name), map, line);
    return;
  }
  const int count = static_cast<int>(store_.size());
  // Blocks whose target is known only later get their "index" now, empty,
  // for setIndex() to fill in where it stands.
  const TagAttribute noIndex{kIndexAttribute, std::string_view()};
  bool needsIndex = false;
  if (std::string_view(name) == "if") {
    needsIndex = true;
    openIfs_.push_back(count);
    openBranches_.push_back(count);
    exitStarts_.push_back(pendingExits_.size());
  } else if (std::string_view(name) == "elseif") {
    if (openBranches_.empty()) return addMessage(line, kElseifWithoutIf);
    if (openBranches_.back() == -1) return addMessage(line, kElseifAfterElse);
    pendingExits_.push_back(count);
    store_.append(kGotoBlockName, 0, &noIndex, 1);
    setIndex(openBranches_.back(), count + 1);
    openBranches_.back() = count + 1;
    needsIndex = true;
  } else if (std::string_view(name) == "else") {
    if (openBranches_.empty()) return addMessage(line, kElseWithoutIf);
    if (openBranches_.back() == -1) return addMessage(line, kElseAfterElse);
    pendingExits_.push_back(count);
    store_.append(kGotoBlockName, 0, &noIndex, 1);
    setIndex(openBranches_.back(), count + 1);
    openBranches_.back() = -1;
    return;
  } else if (std::string_view(name) == "/if") {
    if (openBranches_.empty()) return addMessage(line, kEndIfWithoutIf);
    if (openBranches_.back() != -1) setIndex(openBranches_.back(), count);
    for (size_t e = exitStarts_.back(); e < pendingExits_.size(); ++e) setIndex(pendingExits_[e], count);
    pendingExits_.resize(exitStarts_.back());
    openIfs_.pop_back();
    openBranches_.pop_back();
    exitStarts_.pop_back();
    return;
  } else if (std::string_view(name) == "loop") {
    openLoops_.push_back(count);
    needsIndex = true;
  } else if (std::string_view(name) == "/loop") {
    if (openLoops_.empty()) return addMessage(line, kEndLoopWithoutLoop);
    const std::string target = std::to_string(openLoops_.back());
    const TagAttribute index{kIndexAttribute, target};
    store_.append(kGotoBlockName, 0, &index, 1);
    setIndex(openLoops_.back(), count + 1);
    openLoops_.pop_back();
    return;
  } else if (std::string_view(name) == "lua") {
    const int32_t firstLine = line_;
    // An unclosed block is no script: its text stays out of the store and
    // nothing of it runs, though a tail of the file may well be valid Lua.
    if (readLuaSource(attributes, attributeCount, line)) {
      luaBlocks_.push_back(store_.size());
      luaFirstLines_.push_back(firstLine);
    }
    // The block carries the line of its "[/lua]".
    line = line_;
  }
  if (needsIndex) {
    // In its place by name; an "index" the author wrote is kept as it is.
    const TagAttribute* end = attributes + attributeCount;
    const TagAttribute* at =
        std::find_if(attributes, end, [](const TagAttribute& a) { return !namesInOrder(a.name, kIndexAttribute); });
    if (at == end || at->name != kIndexAttribute) {
      withIndex_.assign(attributes, at);
      withIndex_.push_back(noIndex);
      withIndex_.insert(withIndex_.end(), at, end);
      attributes = withIndex_.data();
      attributeCount = withIndex_.size();
    }
  }
  store_.append(name, line, attributes, attributeCount);
}

bool COrvendaParser::readLuaSource(const TagAttribute*& attributes, size_t& count, int32_t tagLine) {
  const char* begin = cursor_;
  bool closed = false;
  for (;;) {
    if (startsWith(kLuaEnd)) {
      closed = true;
      break;
    }
    if (atEnd()) {
      addMessage(tagLine, kLuaNotClosed);
      break;
    }
    // Stretches without a bracket and without a newline, as
    // consumeCharacter() would take them one by one.
    const char* plain = pastPlainStretches(cursor_, '[', '\n');
    if (plain != cursor_) {
      cursor_ = plain;
      lineStart_ = 0;
      continue;
    }
    consumeCharacter();
  }
  // The text becomes the "script" attribute, in its place by name (a
  // "script" written in the tag gives way to it).
  constexpr std::string_view kScript = kScriptAttribute;
  luaAttributes_.assign(attributes, attributes + count);
  auto at = std::lower_bound(luaAttributes_.begin(), luaAttributes_.end(), kScript,
                             [](const TagAttribute& a, std::string_view key) { return a.name < key; });
  const std::string_view source =
      closed ? std::string_view(begin, static_cast<size_t>(cursor_ - begin)) : std::string_view();
  if (at != luaAttributes_.end() && at->name == kScript)
    at->value = source;
  else
    luaAttributes_.insert(at, TagAttribute{kScript, source});
  attributes = luaAttributes_.data();
  count = luaAttributes_.size();
  // Moved over without advance(), exactly as the format has always done:
  // a "[/lua]" right after a newline leaves the line start standing.
  if (closed) cursor_ += kLuaEnd.size();
  return closed;
}

void COrvendaParser::onLineHead() {
  if (!lineHeadInsertion_.empty()) parseInserted(lineHeadInsertion_);
}

void COrvendaParser::onTextParsed(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && text[n] == ' ') ++n;
  if (n > 0) {
    // Leading spaces are indentation, but a space written after the escape
    // is meant: keep it and everything after it.
    for (const char* p = textRunStart_; p < cursor_; ++p) {
      if (static_cast<unsigned char>(*p) == escape_) {
        if (p + 1 < textEnd_ && p[1] == ' ') n = static_cast<size_t>(p - textRunStart_);
        break;
      }
      if (*p != ' ') break;
    }
  }
  if (n == 0 || n < text.size() || markRun_) {
    const TagAttribute data{kDataAttribute, text.substr(n)};
    store_.append(kPrintBlockName, line_, &data, 1);
  }
}

void COrvendaParser::onLineEnd(std::string_view lastCharacter) {
  auto it = lineEndCommands_.find(lastCharacter);
  if (it == lineEndCommands_.end()) it = lineEndCommands_.find(std::string_view());
  if (it != lineEndCommands_.end()) parseInserted(it->second);
  if (!lineEndInsertion_.empty()) parseInserted(lineEndInsertion_);
}

void COrvendaParser::onBlankLine() {
  if (!blankLineInsertion_.empty()) parseInserted(blankLineInsertion_);
}

void COrvendaParser::onUnterminated(UNTERMINATED what, int32_t line) {
  switch (what) {
    case UNTERMINATED::QUOTE: addMessage(line, kQuoteNotClosed); break;
    case UNTERMINATED::BLOCK_COMMENT: addMessage(line, kCommentNotClosed); break;
    case UNTERMINATED::TAG: addMessage(line, kTagNotClosed); break;
  }
}

void COrvendaParser::onTagMistake(TAG_MISTAKE what, int32_t line) {
  switch (what) {
    case TAG_MISTAKE::RUNS_INTO_TAG: addMessage(line, kTagRunsOn); break;
    case TAG_MISTAKE::RUNS_INTO_TEXT: addMessage(line, kTagRunsIntoText); break;
    case TAG_MISTAKE::UNQUOTED_SPACE: addMessage(line, kUnquotedSpace); break;
    case TAG_MISTAKE::WRITTEN_TWICE: addMessage(line, kWrittenTwice); break;
    case TAG_MISTAKE::SINGLE_QUOTED: addMessage(line, kSingleQuoted); break;
  }
}

void COrvendaParser::preprocessDirective(const std::string& name, const CAttributeMap& attributes, int32_t line) {
  if (name == "&linetag") {
    const int allow = clampedAtoi(attributes.get("allow").c_str());
    auto prefix = attributes.find("prefix");
    if (allow != 0 && prefix != attributes.end() && !prefix->second.empty()) {
      addLineCommandPrefix(prefix->second[0]);
      setLetterCommands(false);
    } else {
      resetLineCommandPrefixes('*');
      setLetterCommands(allow != 0);
    }
  } else if (name == "&scpsupport") {
    if (attributes.empty()) {
      lineEndCommands_.clear();
      return;
    }
    auto mode = attributes.find("mode");
    if (mode == attributes.end()) return addMessage(line, kBadScpMode);
    if (mode->second == "init") {
      lineEndCommands_.clear();
    } else if (mode->second == "add" || mode->second == "addsp") {
      const std::string& command = attributes.get("command");
      std::string text = (!command.empty() && command[0] == '@') ? std::string("@") : "[" + command + "]";
      lineEndCommands_[attributes.get("char")] += text;
    } else {
      addMessage(line, kBadScpMode);
    }
  } else if (name == "&autoinsert") {
    const std::string& target = attributes.get("target");
    if (target == "blankline") blankLineInsertion_ = attributes.get("command");
    else if (target == "linehead") lineHeadInsertion_ = attributes.get("command");
    else if (target == "lineend") lineEndInsertion_ = attributes.get("command");
  } else {
    messages_.addNamed(line, kUnknownDirective, name, kUnknownDirectiveTail);
  }
}
