// The scenario text reader. CScriptParser walks one script text once and
// reports what it finds (tags, line commands, markers, text runs, line ends,
// blank lines) through overridable hooks; it builds nothing itself.
// COrvendaParser configures it for the scenario language and turns the hooks
// into script blocks, labels and messages: labels, line tags from "tag.ini",
// the "&" directives, if/elseif/else/loop jumps, Lua blocks, text lines and
// the automatic insertions are all settled here, at load time.
//
// Block indices and lines are stored in save data, so every quirk of the
// format is kept exactly: changing where a block starts or which line it
// carries breaks existing saves.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/block_store.h"
#include "foundation/label_map.h"
#include "foundation/script_block.h"
#include "platform/large_pages.h"

class CIni;

class CScriptParser {
 public:
  // What was still open when the text ended.
  enum class UNTERMINATED { QUOTE, BLOCK_COMMENT, TAG };

  CScriptParser();
  virtual ~CScriptParser();
  CScriptParser(const CScriptParser&) = delete;
  CScriptParser& operator=(const CScriptParser&) = delete;

  // The text ends at its first zero byte or at the end of the view, whichever
  // comes first; nothing beyond is ever read. The text must outlive parse().
  virtual void setText(std::string_view text, int charsetKind);
  virtual void parse();

  int32_t getLine() const { return line_; }
  // In a line command's hook: the line the command ends on, before its line
  // end was read. getLine() has already moved past an LF there, while a CRLF
  // leaves it on the command's line; this is the same for both.
  int32_t commandLine() const { return commandLine_; }
  int getCharsetKind() const { return charsetKind_; }

  // Configuration; the derived parser fills these before setText().
  void addMarker(char marker);
  void addLineCommandPrefix(char prefix);
  void resetLineCommandPrefixes(char prefix);
  void addBracket(char opening, char closing);
  void addLineComment(std::string opener);
  void addBlockComment(std::string opener, std::string closer);
  void setLetterCommands(bool on) { letterCommands_ = on; }
  bool getLetterCommands() const { return letterCommands_; }
  void setEscapeCharacter(char escape);

 protected:
  using TagAttribute = CBlockStore::Attribute;

  // Hooks. Strings and maps are the parser's own and may be moved from.
  // Views are valid until the hook returns or parses text again.
  //
  // A tag as read: its attributes in byte order of their names, each name
  // once (of repeated names the last one written). By default it is handed
  // on to onTag() as a string and a map.
  virtual void onTagParsed(char opening, char closing, std::string_view name, const TagAttribute* attributes,
                           size_t count);
  // A line command as read; by default handed on to onLineCommand().
  virtual void onLineCommandParsed(char prefix, std::string_view name, const std::string_view* items, size_t count);
  // A text run as read; by default handed on to onText().
  virtual void onTextParsed(std::string_view text);
  virtual void onMarker(char marker);
  virtual void onLineCommand(char prefix, std::string& name, std::vector<std::string>& items);
  virtual void onTag(char opening, char closing, std::string& name, CAttributeMap& attributes);
  virtual void onLineHead();
  virtual void onText(std::string& text);
  virtual void onLineEnd(std::string_view lastCharacter);
  virtual void onBlankLine();
  // Reported once per construct that the end of the text cut short; the
  // line is where the construct began.
  virtual void onUnterminated(UNTERMINATED what, int32_t line);
  // A tag read as the format reads it that its author surely meant
  // otherwise, reported once per kind and tag: one without its closing
  // bracket that takes the next tag in as attributes (at the line the tag
  // began), and an unquoted value with a space, whose words after the
  // space become attributes of their own (at the value's line).
  enum class TAG_MISTAKE { RUNS_INTO_TAG, RUNS_INTO_TEXT, UNQUOTED_SPACE, WRITTEN_TWICE, SINGLE_QUOTED };
  virtual void onTagMistake(TAG_MISTAKE what, int32_t line);

  virtual void parseLineCommand(char prefix);
  virtual void parseTag(char opening);
  virtual void parseText();
  // Where the text began with a byte-order mark, before the first pass of
  // parse(): the text run the mark begins (see markRun_). A label right
  // behind the mark is left to the main loop.
  virtual void parseMark();

  // The tokenizer steps; they run once per character and are not hooks.
  // Inline for the common case of nothing to skip; the rest is out of line.
  // Spaces, tabs, CRs and newlines are taken here; comments out of line.
  bool skipBlanks(bool spaces, bool newlines) {
    bool any = false;
    while (cursor_ < textEnd_) {
      const auto c = static_cast<unsigned char>(*cursor_);
      if (c == '\t' || c == '\r') {
        // Moved over without advance(): a tab or CR keeps a line start.
        ++cursor_;
      } else if ((spaces && c == ' ') || (newlines && c == '\n')) {
        advance();
      } else if (!isBlankStart(c) || !skipComment()) {
        return any;
      }
      any = true;
    }
    return any;
  }
  // A token or a text run being read. While it is one stretch of the text
  // it is only that stretch's address; once cut-outs (an escape, a tab, a
  // comment) split it, its pieces are joined in a scratch string of the
  // parser that stays put until the construct being read is finished.
  class Token {
   public:
    explicit Token(CScriptParser& owner) : owner_(&owner) {}
    [[gnu::always_inline]] void append(const char* from, const char* to) {
      if (to <= from) return;
      if (joined_ != nullptr) {
        joined_->append(from, static_cast<size_t>(to - from));
      } else if (length_ == 0) {
        begin_ = from;
        length_ = static_cast<size_t>(to - from);
      } else {
        join(from, to);
      }
    }
    [[gnu::always_inline]] std::string_view view() const {
      return joined_ ? std::string_view(*joined_) : std::string_view(begin_, length_);
    }
    bool empty() const { return view().empty(); }

   private:
    void join(const char* from, const char* to);
    CScriptParser* owner_;
    const char* begin_ = nullptr;
    size_t length_ = 0;
    std::string* joined_ = nullptr;
  };
  // Scratch strings are handed out until the mark taken before is restored.
  std::string* takeScratch();
  size_t scratchMark() const { return scratchUsed_; }
  void releaseScratch(size_t mark) { scratchUsed_ = mark; }
  // Gives back, when it goes, the scratch strings taken since it was made.
  class ScratchScope {
   public:
    explicit ScratchScope(CScriptParser& parser) : parser_(parser), mark_(parser.scratchMark()) {}
    ~ScratchScope() { parser_.releaseScratch(mark_); }
    ScratchScope(const ScratchScope&) = delete;
    ScratchScope& operator=(const ScratchScope&) = delete;

   private:
    CScriptParser& parser_;
    size_t mark_;
  };

  // What ends a token: the tag name and an unquoted value, an attribute
  // name, a quoted value, a line command's name, a line command's item.
  enum class DELIMITERS : uint8_t { NAME, KEY, QUOTED, COMMAND, ITEM };
  // Reads up to a delimiter; a token also ends at a blank (a tab, a CR, a
  // comment), which is skipped.
  void readToken(DELIMITERS delimiters, Token& out);
  // Reads up to a delimiter; blanks are part of the text.
  void readUntil(DELIMITERS delimiters, Token& out);

  // Consumes one byte; a newline counts a line and marks a line start.
  // Always inlined, as Token::append() and view() are: they run per byte or
  // per token in every reader, and the compiler had left some of those
  // places calling them.
  [[gnu::always_inline]] void advance() {
    if (cursor_ >= textEnd_) return;
    if (*cursor_ == '\n') {
      ++line_;
      ++lineStart_;
    } else {
      lineStart_ = 0;
    }
    ++cursor_;
  }
  // Consumes one character: a lead byte takes its trail bytes along, which
  // never count lines and never pass the end of the text.
  void consumeCharacter() {
    if (cursor_ >= textEnd_) return;
    const char* next = pastCharacter(cursor_);
    advance();
    cursor_ = next;
  }
  bool atEnd() const { return cursor_ >= textEnd_; }
  bool at(char c) const { return cursor_ < textEnd_ && *cursor_ == c; }
  bool startsWith(std::string_view s) const {
    return static_cast<size_t>(textEnd_ - cursor_) >= s.size() && std::string_view(cursor_, s.size()) == s;
  }
  // Past the eight-byte stretches from p on that hold only single-byte
  // characters and neither `a` nor `b` (nor a newline, when one of them is
  // it): comments and Lua text are long runs of such bytes, and taking them
  // eight at a time leaves the character steps for where something happens.
  // Stops where a stretch would reach past the end of the text.
  const char* pastPlainStretches(const char* p, unsigned char a, unsigned char b) const {
    if (!asciiIsSingle_) return p;
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
    const uint64_t repeatedA = kOnes * a;
    const uint64_t repeatedB = kOnes * b;
    while (textEnd_ - p >= 8) {
      uint64_t bytes;
      std::memcpy(&bytes, p, 8);
      // A byte of the stretch equal to a (to b) is a zero byte of the xor.
      const uint64_t xa = bytes ^ repeatedA;
      const uint64_t xb = bytes ^ repeatedB;
      if (((bytes | ((xa - kOnes) & ~xa) | ((xb - kOnes) & ~xb)) & kHighs) != 0) break;
      p += 8;
    }
    return p;
  }

  const char* textStart_ = nullptr;
  const char* cursor_ = nullptr;
  const char* textEnd_ = nullptr;
  int32_t line_ = 1;
  int32_t lineStart_ = 1;
  int32_t commandLine_ = 1;
  int charsetKind_ = kCharsetShiftJis;
  std::array<bool, 256> markers_{};
  std::array<bool, 256> prefixes_{};
  std::array<char, 256> brackets_{};  // opening byte -> closing byte, 0 for none
  std::vector<std::string> lineComments_;
  std::vector<std::pair<std::string, std::string>> blockComments_;
  bool letterCommands_ = true;
  unsigned char escape_ = 0x5C;  // the backslash
  // No byte below 0x80 begins a multibyte character in the charset (true of
  // every charset the engine reads; checked all the same).
  bool asciiIsSingle_ = false;
  // Whether the text began with a UTF-8 byte-order mark, now skipped.
  bool byteOrderMark_ = false;
  // The mark is still to be read: parse() reads it first.
  bool markPending_ = false;
  // The text run being read began with the mark. It is one block however
  // little follows, as it always was: block numbers are stored in slots
  // and read marks, so the mark keeps a (silent, empty) block of its own.
  bool markRun_ = false;

 private:
  enum : uint8_t { kBlank = 1, kTextStop = 2, kLead = 4, kDelimiter = 8, kSlow = 16 };
  static constexpr size_t kDelimiterSets = 5;
  void rebuildClasses();
  // Moves over a comment opening at the cursor; false when none does.
  bool skipComment();
  // Behind the character at p: a lead byte takes its trail bytes along, never
  // past the end of the text.
  const char* pastCharacter(const char* p) const {
    const ptrdiff_t extra = leadExtra_[static_cast<unsigned char>(*p)];
    return p + 1 + (extra < textEnd_ - p - 1 ? extra : textEnd_ - p - 1);
  }
  bool isBlankStart(unsigned char c) const { return (classes_[c] & kBlank) != 0; }
  int characterLength(const char* p) const;
  // Whether the escape byte under the cursor is the second byte of a
  // Shift_JIS character in a script read as UTF-8.
  bool isShiftJisTrailInUtf8() const;
  // Reads on from the cursor; the token began at `start` (the bytes from
  // there to the cursor are plain single bytes already passed).
  template <bool WithBlanks>
  void readDelimited(const std::array<uint8_t, 256>& classes, const char* start, Token& out);
  template <bool WithBlanks>
  void readPlainOrDelimited(const std::array<uint8_t, 256>& classes, Token& out);

  // Per byte: may begin a blank (tab, CR, comment opener), must stop a text
  // run's fast scan, begins a multibyte character.
  std::array<uint8_t, 256> classes_{};
  // Per delimiter set, for tokens: 0 for a byte that is simply taken, kLead
  // for a multibyte lead, else kDelimiter, kBlank (where blanks end the
  // token) or kSlow (the escape, a newline) as they apply.
  std::array<std::array<uint8_t, 256>, kDelimiterSets> tokenClasses_{};
  // Bytes following each lead byte in the current charset.
  std::array<uint8_t, 256> leadExtra_{};
  // 1 for a lead byte that begins a plain text character of the charset's
  // usual multibyte length (wideLength_ bytes).
  std::array<uint8_t, 256> wideLead_{};
  ptrdiff_t wideLength_ = 2;
  // Attributes of the tag being read, in written order, then sorted.
  std::vector<TagAttribute> pendingAttributes_;
  // Stable strings for joined tokens (a deque never moves its elements).
  std::deque<std::string> scratch_;
  size_t scratchUsed_ = 0;
  // The item list of the last line command, kept for its capacity.
  std::vector<std::string_view> spareItems_;
  bool classesDirty_ = true;
  int classesCharset_ = -1;
};

// What the preprocessor found wrong in a file, in the order found: a line
// and a text each, written out as "(line): text". A large file can give a
// message per scene; kept this way a message costs no allocation of its own
// (the texts are the preprocessor's constants, the rare name from the script
// is kept once), and the log writes them out anyway.
//
// The constants are texts of the program (UTF-8), while a name taken from
// the script is in the game's code: the two are kept apart, so that the log
// converts only the constants.
class CParserMessages {
 public:
  CParserMessages() = default;
  // Moved only: a copy's views would point into the original's strings.
  CParserMessages(const CParserMessages&) = delete;
  CParserMessages& operator=(const CParserMessages&) = delete;
  CParserMessages(CParserMessages&&) noexcept = default;
  CParserMessages& operator=(CParserMessages&&) noexcept = default;

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  int32_t line(size_t index) const { return entries_[index].line; }
  // The message is text, name and tail one after the other: text and tail
  // are the program's (UTF-8), the name is the script's (the game's code,
  // empty for most messages).
  std::string_view text(size_t index) const { return kinds_[entries_[index].kind].text; }
  std::string_view name(size_t index) const {
    const std::string* name = kinds_[entries_[index].kind].name;
    return name != nullptr ? std::string_view(*name) : std::string_view();
  }
  std::string_view tail(size_t index) const { return kinds_[entries_[index].kind].tail; }
  // "(line): text", the parts joined as they are.
  std::string operator[](size_t index) const;
  // All of them as operator[] gives them.
  std::vector<std::string> strings() const;

  // Room for about this many messages, estimated from a text's size (see
  // CBlockStore::reserveEstimate()).
  void reserveEstimate(size_t count) { entries_.reserve(large_pages::reservation<Entry>(count)); }
  void releaseUnused() noexcept { large_pages::releaseTail(entries_); }

  // A text that outlives the list (a constant).
  void add(int32_t line, std::string_view constant);
  // A script's name between two constants.
  void addNamed(int32_t line, std::string_view before, std::string name, std::string_view after) {
    owned_.push_back(std::move(name));
    entries_.push_back({line, addKind({before, &owned_.back(), after})});
  }

 private:
  struct Kind {
    std::string_view text;
    const std::string* name;
    std::string_view tail;
  };
  // A file that repeats one fault gives the same message on every scene:
  // each message is its line and the number of its text, which is kept
  // once.
  struct Entry {
    int32_t line;
    uint32_t kind;
  };
  uint32_t addKind(const Kind& kind);
  // Reserved from the text's size, so that a file that gives a message per
  // scene does not copy the list into fresh memory at every doubling.
  std::vector<Entry, large_pages::Allocator<Entry>> entries_;
  std::deque<Kind> kinds_;
  // The kinds made by add(), searched for its constant.
  std::vector<uint32_t> constantKinds_;
  // Its strings never move: a deque keeps its elements in place when it
  // grows and when it is moved.
  std::deque<std::string> owned_;
};

class COrvendaParser : public CScriptParser {
 public:
  // Returns the bytes of a game data file, or nothing when it cannot be
  // opened. Without one installed, files are read through the pack layer.
  using FileOpener = std::function<std::optional<std::string>(const std::string& name)>;

  COrvendaParser();
  ~COrvendaParser() override;

  void setText(std::string_view text, int charsetKind) override;
  // As setText(), taking the file's bytes over rather than copying them.
  void takeText(CFileBytes&& text, int charsetKind);
  void parse() override;

  // The blocks as the interpreter keeps them.
  CBlockStore& getBlockStore() { return store_; }
  // Every block as a CScriptBlock: a full copy, for inspection.
  std::vector<CScriptBlock> getBlocks() const;
  CLabelMap& getLabels() {
    addPendingLabels();
    return labels_;
  }
  // The "lua" blocks, in file order: the loader runs them without looking
  // at every block of a large file again.
  std::vector<size_t>& luaBlocks() { return luaBlocks_; }
  // The line each of them begins on (where its "[lua]" ends).
  std::vector<int32_t>& luaFirstLines() { return luaFirstLines_; }
  CParserMessages& messages() { return messages_; }
  // In a text read as Shift_JIS: the line of the first character that shows
  // the file to be UTF-8 (the game lacks "CHARSET=utf-8"); 0 when nothing
  // does.
  int32_t utf8TextLine() const { return utf8TextLine_; }
  // In a script read as UTF-8, the line of the first bytes that are no
  // UTF-8 (a script saved in Shift_JIS); 0 when all of it is.
  int32_t nonUtf8TextLine() const { return nonUtf8TextLine_; }
  // The messages written out, for inspection.
  std::vector<std::string> getMessages() const { return messages_.strings(); }

  // Process-wide source of "tag.ini" (null: the pack layer). The file is
  // parsed once per charset kind and kept until clearTagSettingsCache(),
  // which goes with the pack layer's cache clearing so that a changed
  // patch is picked up.
  static void setFileOpener(FileOpener opener);
  static void clearTagSettingsCache();

 protected:
  void onMarker(char marker) override;
  void onLineCommandParsed(char prefix, std::string_view name, const std::string_view* items, size_t count) override;
  void onTagParsed(char opening, char closing, std::string_view name, const TagAttribute* attributes,
                   size_t count) override;
  void onLineHead() override;
  void onTextParsed(std::string_view text) override;
  void onLineEnd(std::string_view lastCharacter) override;
  void onBlankLine() override;
  void onUnterminated(UNTERMINATED what, int32_t line) override;
  void onTagMistake(TAG_MISTAKE what, int32_t line) override;
  void parseText() override;
  void parseMark() override;

  void parseInserted(const std::string& text);
  // `line` is the directive's own line, for its messages.
  void preprocessDirective(const std::string& name, const CAttributeMap& attributes, int32_t line);

 private:
  void startText(std::string_view text, int charsetKind);
  // `text` is one of the preprocessor's constants.
  void addMessage(int32_t line, std::string_view text);
  void setIndex(int block, int target);
  // The tag's Lua text, up to "[/lua]", as its "script" attribute.
  // `tagLine` is where the tag stands, for the message of a missing "[/lua]".
  // False when the text ends before "[/lua]": the attribute is then empty.
  bool readLuaSource(const TagAttribute*& attributes, size_t& count, int32_t tagLine);
  // A tag or line command standing on `line`.
  void addTag(std::string_view name, const TagAttribute* attributes, size_t count, int32_t line);
  void closeOpenBlocks();
  void addPendingLabels();

  CBlockStore store_;
  std::vector<TagAttribute> luaAttributes_;
  std::vector<TagAttribute> withIndex_;  // a tag's attributes with "index" added
  CLabelMap labels_;
  // Labels of the text being read, added to labels_ a few at a time (see
  // CLabelMap::insertOrAssignAll()); their names are views of that text.
  std::array<CLabelMap::value_type, 16> pendingLabels_;
  size_t pendingLabelCount_ = 0;
  CParserMessages messages_;
  std::string blankLineInsertion_;
  std::string lineHeadInsertion_;
  std::string lineEndInsertion_;
  std::map<std::string, std::string, std::less<>> lineEndCommands_;
  std::shared_ptr<const CIni> lineTagSettings_;
  const char* textRunStart_ = nullptr;
  std::vector<int> openIfs_;  // the "if" block of each open if, for messages
  std::vector<int> openBranches_;
  // The "\vgoto" blocks that must jump to the end of their if, for all
  // open ifs at once: those of the i-th open if start at exitStarts_[i].
  std::vector<int> pendingExits_;
  std::vector<size_t> exitStarts_;
  std::vector<int> openLoops_;
  std::vector<size_t> luaBlocks_;
  std::vector<int32_t> luaFirstLines_;
  bool inserting_ = false;
  int32_t utf8TextLine_ = 0;
  int32_t nonUtf8TextLine_ = 0;
};
