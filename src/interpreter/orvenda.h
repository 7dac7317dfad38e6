// The scenario interpreter, and at the same time the object through which
// every part of the engine reaches every other part. There is exactly one per
// game window. Members are public on purpose: the other subsystems reach the
// interpreter's state directly through the pointer they were given, and the
// declaration order below is the order of construction (destruction runs in
// reverse, which the debugger channel and the Lua state rely on).
#pragma once

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "audio/sound_manager.h"
#include "audio/video.h"
#include "display/orvenda_layer.h"
#include "display/tween_registry.h"
#include "foundation/block_store.h"
#include "foundation/label_map.h"
#include "foundation/log_kind.h"
#include "foundation/rect.h"
#include "foundation/script_block.h"
#include "interpreter/orvenda_http.h"
#include "interpreter/orvenda_variables.h"
#include "lua/lua_host.h"
#include "net/debug_actor.h"
#include "net/process_communication.h"
#include "net/server_socket.h"
#include "savedata/backlog.h"
#include "platform/input_device.h"
#include "platform/window_handle.h"
#include "savedata/save_data.h"
#include "shell/dialog.h"
#include "shell/window_sign.h"
#include "shell/ime.h"
#include "shell/renderer_choice.h"
#include "shell/text_field.h"
#include "text/font_property.h"
#include "text/linkable_text_layer.h"

class CLua;
class COrvendaTouch;
class CStage;
class COrvendaLayer;
class COrvendaHttp;
class CScriptPrefetch;

class COrvenda : public ISaveHost, public ILuaHost, public IDebugHost, public IBackLogHost {
 public:
  enum STATUS : int32_t {
    RUN = 0,
    CLICK_WAIT = 1,
    TRANSITION = 2,
    STOP = 3,
    WAIT = 4,
    HIDE = 5,
    BACKLOG = 6,
    VIDEO = 7,
    HTTP = 8,
    DIALOG = 9,
    // 10 to 12 have no name: only Lua's status setter writes them.
    LOADING = 13,
    EXIT = 14,
  };

  // The jump the preprocessor makes at the end of an [if]'s branch (and at
  // the end of a loop): it carries no line, only the number of the block it
  // jumps to.
  static constexpr std::string_view kJumpName = "\vgoto";
  static constexpr std::string_view kJumpTarget = "\vindex";

  class COrvendaInput;
  class COrvendaKeyConfig;

  // A script position, a call-stack frame, and the status with what the
  // interpreter waits for.
  class CCaret : public ISerializable {
   public:
    CCaret() = default;
    CCaret(std::string file, int32_t index) : file(std::move(file)), index(index) {}
    CCaret(const CCaret&) = default;
    CCaret& operator=(const CCaret&) = default;
    // A call's return and a jump hand a whole caret over (its file, its
    // queued handler tags, its saved block): moved, not copied.
    CCaret(CCaret&&) = default;
    CCaret& operator=(CCaret&&) = default;

    // Becomes a new caret at `atIndex` of `atFile`: every other field as a
    // new caret has it. The queue keeps its storage (a new one is an
    // allocation, and a loop jumps millions of times).
    void restartAt(std::string atFile, int32_t atIndex);

    STATUS getStatus() const { return status; }
    void setStatus(STATUS s) {
      previousStatus = status;
      status = s;
    }
    void restoreStatus() { status = previousStatus; }
    bool isWaiting() const {
      return waitTimed || waitTextShown || waitPageTweens || waitSound || waitVideo || waitTween;
    }

    // Wait flags are not stored: a caret saved inside a wait comes back in
    // RUN with the wait's status as its previous one.
    void serialize(CSerializer& serializer) const override;
    void deserialize(CSerializer& serializer) override;

    std::string file;
    int32_t index = 0;
    int32_t waitUntil = 0;
    bool waitTimed = false;
    bool waitTextShown = false;
    bool waitPageTweens = false;
    bool waitSound = false;
    int32_t waitSoundId = 0;
    bool waitVideo = false;
    std::string waitVideoLayer;
    // [lytween sync=1]: the tween (or, inside a set, the queue) waitTweenId
    // whose on-finish call carries waitTweenToken. Met when that call ran
    // (waitTweenDone) or the tween went without finishing.
    bool waitTween = false;
    bool waitTweenDone = false;
    int32_t waitTweenToken = 0;
    int32_t waitTweenId = 0;
    std::deque<CScriptBlock> injected;
    CScriptBlock block;
    // `block` is the block at this caret's own index, copied as the game
    // was saved. A position that came back from a call holds the frame's
    // copy instead, and a slot of an older build says nothing of which it
    // holds: only a copy known to be the position's own is checked.
    bool blockRecorded = false;
    // When `block` is a jump the preprocessor made (a branch's end), the
    // tag in front of it as saved: the [call], macro or wait the game
    // stood behind. A jump has no line of its own to be found by; that tag
    // does. None otherwise, and in slots of earlier builds. Held apart so
    // that the carets a call or a jump copies carry no second block.
    std::optional<CScriptBlock> tagBeforeJump;
    STATUS status = RUN;
    STATUS previousStatus = RUN;
  };

  // Indicator layer of a message layer (auto mode, backlog).
  class CIconInfo : public ISerializable {
   public:
    void serialize(CSerializer& serializer) const override;
    void deserialize(CSerializer& serializer) override;

    bool enabled = false;
    std::string layer;
  };

  // The click-wait glyph settings of one message layer.
  class CGlyphInfo : public ISerializable {
   public:
    void serialize(CSerializer& serializer) const override;
    void deserialize(CSerializer& serializer) override;

    bool homing = false;
    bool hasLayer = false;
    bool hasRpLayer = false;
    std::string layer;
    std::string rpLayer;
    CPoint position;
    CPoint rpPosition;
  };

  // The twelve event slots of `eventBlocks`, in their order.
  enum EVENT_SLOT : int {
    EVENT_AUTOMODE_IN = 0,
    EVENT_AUTOMODE_OUT,
    EVENT_COMMANDSKIP_IN,
    EVENT_COMMANDSKIP_OUT,
    EVENT_CONTROLSKIP_IN,
    EVENT_CONTROLSKIP_OUT,
    EVENT_HIDE_IN,
    EVENT_HIDE_OUT,
    EVENT_BACKLOG_IN,
    EVENT_BACKLOG_OUT,
    EVENT_WINDOW_BUTTON,
    EVENT_DIRCHG,
    EVENT_SLOT_COUNT
  };

  using TagHandler = void (COrvenda::*)(const CScriptBlock& block, bool replay);
  // One tag of the language: its handler and everything else the engine
  // must know of it, in one row of the tag table (orvenda_tags.cpp), so
  // that a new tag is its handler and its row.
  struct CTagRow {
    // An attribute the log shows as "***". With `prefix` every attribute
    // whose name begins with `name`; with `whenAttribute` only while that
    // attribute is `whenValue`, as written or as its "$" gave it.
    struct CSecret {
      const char* name;
      bool prefix = false;
      const char* whenAttribute = nullptr;
      const char* whenValue = nullptr;
    };
    // The facts, as marks. The save records remember it, so a slot may
    // replay it; a replay holding any other tag was made by hand, and a tag
    // added to the engine later stays out of slots until a record
    // remembers it.
    static constexpr uint32_t kRemembered = 1u << 0;
    // An event handler or a queued tag that a slot brings may run it (the
    // remembered tags and the game's macros need no mark): click waits,
    // moves within the game's scripts, the save and load buttons of a menu,
    // scene changes, a restart from the boot script, the game's Lua.
    static constexpr uint32_t kRunFromSlotHandlers = 1u << 1;
    // Its "file" and "label" name a place in the game's scripts.
    static constexpr uint32_t kNamesScriptPlace = 1u << 2;
    // It makes a layer: a slot replays it before any other layer tag.
    static constexpr uint32_t kMakesLayer = 1u << 3;
    // Its "function" names a Lua function, which from a slot must be one
    // the game defined.
    static constexpr uint32_t kCallsLua = 1u << 4;
    // Its files are pictures a slot's layers hold once replayed: a slot is
    // sized by them against the picture budget before anything is made.
    static constexpr uint32_t kSizedPictures = 1u << 5;
    // In a page's text history: it shows text, or changes the font in a
    // way other than the font tags do.
    static constexpr uint32_t kShowsText = 1u << 6;
    // A font tag of a page's history, which a backlog entry leaves out
    // unless it keeps the fonts.
    static constexpr uint32_t kFontTag = 1u << 7;

    // How the tag reads an attribute's value, so that a value it would read
    // otherwise than its author plainly meant can be told.
    enum class VALUE : uint8_t {
      // Any text, read as it stands.
      TEXT,
      // The decimal integer the value begins with, past the blanks before
      // it (as the C functions skip them), else 0; a value that is no
      // integer is told.
      NUMBER,
      // A NUMBER in pixels.
      SIZE,
      // A NUMBER in milliseconds.
      TIME,
      // The hexadecimal the value begins with ("ffffff" or "0xffffff"), past
      // the blanks before it.
      COLOUR,
      // On for any text but "0": 2, "true" and the empty text all switch it
      // on. "false", "off" and "no" do too, and are told to the author.
      FLAG,
      // Read as a NUMBER, on when it is not 0: "true" reads as 0, off, and
      // is told, as is any value that is no integer.
      SWITCH,
      // On only when the value is exactly "1"; a value but "0" or "1" is
      // off and is told.
      ONE,
      // One of the attribute's `words` ("|" between them); any other value
      // changes nothing.
      WORD,
      // The name of a file the tag opens (any text).
      FILE,
      // A layer's id (any text).
      LAYER,
      // A list of WORDs between commas, each one of `words`.
      WORDS,
      // Acts whenever it is written, whatever its value ("0" too).
      PRESENCE,
      // A number, or an expression after a "$" at the start (an [if]'s
      // estimate): written without the "$" it is never computed.
      CONDITION,
      // A colour whose text's length decides its alpha: six digits are
      // opaque, any other length carries alpha in its top byte ([lyc]'s
      // plain-colour layer), so a blank before it counts.
      PLAIN_COLOUR,
    };
    struct CAttribute {
      const char* name;
      VALUE value = VALUE::TEXT;
      const char* words = nullptr;
    };

    const char* name;
    TagHandler handler;
    uint32_t facts = 0;
    // The attributes the log keeps secret.
    std::initializer_list<CSecret> secrets = {};
    // Every attribute the tag reads, with what its value must be. The name
    // "*" stands for any other: the tag hands its attributes on (to Lua, to
    // the handler tag of an event); with `words`, only when the tag has the
    // attribute `words` names (the handler tag that receives them). A name
    // ending in "#" stands for the name followed by a number (key0, key1).
    std::span<const CAttribute> attributes = {};

    bool has(uint32_t fact) const { return (facts & fact) != 0; }
    // Whether `attribute` names a file this tag opens when a slot brings
    // the tag back (replays it, queues it or binds it to an event): its
    // pictures, masks, rule pictures, music, sounds, voices, films and font
    // faces, which must stay inside the game. A tag that no slot brings
    // ([slider], [fontdefault]: the default font is kept as a font, not
    // as the tag) opens its files only when the game's own script runs it.
    bool opensFromSlot(const CAttribute& attribute) const {
      return attribute.value == VALUE::FILE && (has(kRemembered) || has(kRunFromSlotHandlers));
    }
  };
  // A loaded file's blocks in one piece; the vector never changes size once
  // stored, so references to its blocks stay valid until the file is dropped.
  using ScriptBlocks = CBlockStore;
  using LabelMap = CLabelMap;

  // The largest amount of log text kept for the debugger channel while no
  // channel takes it; the oldest whole lines go first.
  static constexpr size_t kDebugChannelTextLimit = 1 << 20;
  static constexpr size_t kLogBufferSize = 10240;

  // The game window gives the input, touch and stage their window; without
  // one (tests, tools) nothing is read from the system. `device` replaces
  // the window's keyboard and mouse as the input's source (tests).
  // remakeWindow makes the game window again without OpenGL when drawing
  // must go to software on an OpenGL window; input, touch and gameWindow
  // then follow the new window. `renderer` is how the game draws as
  // start-up chose it, the game window made for it; without it (tests,
  // tools) the choice is made here as start-up makes it.
  explicit COrvenda(CWindowHandle window = {}, std::unique_ptr<IInputDevice> device = nullptr,
                    std::function<CWindowHandle()> remakeWindow = {},
                    std::optional<CRendererChoice> renderer = std::nullopt);
  ~COrvenda() override;
  COrvenda(const COrvenda&) = delete;
  COrvenda& operator=(const COrvenda&) = delete;

  // The first boot. True when the boot script cannot be loaded.
  [[nodiscard]] bool start();
  // The boot script, read and being parsed since start-up began: the first
  // load takes it when it is the file asked for, and lets it go otherwise.
  void useBootPrefetch(std::unique_ptr<CScriptPrefetch> prefetch);
  [[nodiscard]] bool boot(bool reload);
  // The steps of boot, in its order.
  void resetRunningState(bool reload);
  void resetTextState();
  void resetEventsAndSound();
  void resetStage();
  void loadPlayerValues();
  // Publishes the engine's own "s." variables (first boot only).
  void setSystemVariables();
  // The save made when the window goes away while the script still runs:
  // the autosave slot when autosaving is on, and always the global files.
  void saveOnClose();
  // Tells the player that a save they asked for was kept out of the save
  // folder because another engine of the game has it: the first time in a
  // message box, later ones by a sign (by the box again when the game is
  // closing, where no sign would be seen); and, once, a lock file that is
  // no lock of the player's.
  void tellSaveFolderRefusal(bool closing = false);
  // A save the player asked for, kept out again after the box: a sign drawn
  // in the window says so for a few seconds.
  void showSaveRefusalSign();
  static constexpr uint32_t kSaveRefusalSignMilliseconds = 4000;
  std::shared_ptr<CWindowSign> refusalSign;

  // The frame step with the frame's time in ms, and its parts that the
  // main window calls.
  void update(int32_t time);
  void updateWithoutScript(int32_t time);
  void draw();
  bool onWindowButton(int32_t button);
  void onResize();
  // The text field and the input method's box where the window shows the
  // game's places for them.
  void placeTypingInWindow();
  CRect windowRectOf(const IRect& game) const;
  void toggleFullscreen();
  STATUS getStatus() const { return caret.getStatus(); }
  void onMouseMove();

  // The log of every subsystem at a level chosen while the game runs: the
  // lines an author asks for ([debugprint], Lua's log) and the lines of the
  // sound and film code, passed on. The format is a fixed text of the
  // program (UTF-8), and the log writes it in the game's code; script, file
  // and Lua texts go in as "%s" arguments, already in that code. The
  // engine's own messages are rows of the table (foundation/log_texts.h),
  // written with logAt.
  // Each call's format is checked against its arguments as printf's is (see
  // the macro of the same name below the class).
  template <typename... Arguments>
  void logMessage(int32_t level, const char* format, const Arguments&... arguments) {
    if (!isLogged(level)) return;
    writeLogLine(indentedLogLine(formatLogLine("", format, arguments...)));
  }
  // A "%s" argument that is a text of the program or the system (UTF-8: the
  // parser's messages, a library's reason, a path on disk). The log writes
  // it in the game's code, as it does the format. The pointer is the
  // text's own: it lives as long as the text (a temporary's, to the end of
  // the call it is written in).
  static const unsigned char* CEngineText(const std::string& utf8) {
    return reinterpret_cast<const unsigned char*>(utf8.c_str());
  }
  static const unsigned char* CEngineText(const char* utf8) { return reinterpret_cast<const unsigned char*>(utf8); }
  // A film's line (see CVideo::setLog): the film's name is the script's, the
  // message the program's or FFmpeg's.
  void logFilmLine(int32_t level, const std::string& file, const std::string& message);
  // Whether a line of this level is written at all.
  bool isLogged(int32_t level) const { return debugMode != 0 && debugLevel >= level; }

  // An attribute shown in a tag's place: its name, and the block's value
  // unless one is given (the value the tag used, or "" for one it lacks).
  struct CShownAttribute {
    // NOLINTNEXTLINE(google-explicit-constructor): a name alone reads as one.
    CShownAttribute(const char* name) : name(name) {}
    CShownAttribute(std::string_view name, std::string_view value) : name(name), value(value), given(true) {}
    std::string_view name;
    std::string_view value;
    bool given = false;
  };
  // The place of a tag in the lines about it: the file being run, the tag's
  // line, its name and the attributes that matter, with their values as the
  // script wrote them: "main.iet(3): [lyc file=\"a.png\"] ". A block the
  // engine made has no line: "main.iet: [lyc] ".
  std::string tagPlace(const CScriptBlock& block, std::initializer_list<CShownAttribute> shown = {}) const;
  // The same for a tag of another file than the one being run (an event's
  // handler).
  std::string tagPlace(const std::string& file, const CScriptBlock& block,
                       std::initializer_list<CShownAttribute> shown) const;
  // One row of the table of messages after its place, where the row's kind
  // sends it: a mistake to standard error (once per text and place,
  // whatever the log's mode) and to the log, a note to the log only. The
  // place is the script's text, never a format.
  template <typename... Arguments>
  void logAt(const std::string& place, CLogKind kind, const char* format, const Arguments&... arguments) {
    const bool logged = isLogged(kind.level);
    if (!logged && !kind.mistake) return;
    std::string text = formatLogLine(place, format, arguments...);
    if (logged) writeLogLine(indentedLogLine(text));
    if (kind.mistake) tellMistake(std::move(text));
  }
  // Where the mistakes' lines go (UTF-8, each ending in a line feed):
  // standard error unless set.
  std::function<void(const std::string&)> mistakeSink;
  // Writes the count of a line repeated past those written (see
  // writeLogLine); the log's end calls it.
  void flushLogRepeats();

  // Set for a block of a loaded file: the file's blocks and the block's
  // index, whose mark says whether the block was checked on an earlier run.
  // "{}" is no place (both zero): the members take no initialisers of their
  // own, so that "{}" may stand as a default argument inside the class.
  struct CFileBlockPlace {
    const ScriptBlocks* blocks;
    size_t index;
  };
  // `fileBlock` is the block's place when it is one of a loaded file that
  // the frame step runs: only such a block is the author's text, checked on
  // its first run.
  void dispatchTag(CScriptBlock block, bool replay, CFileBlockPlace fileBlock = {});
  // Runs a block of a loaded file as the frame step runs the next one: what
  // its text shows is checked on its first run only.
  void dispatchFileBlock(const ScriptBlocks& blocks, size_t index);
  void callMacro(const CScriptBlock& block, bool replay);
  // Tells each attribute of an author's tag that its row does not list, or
  // whose value the tag cannot read as written.
  // `substituted` (the bits of the attributes a "$" gave their values, by
  // their places) spares a condition's result: only its text is judged.
  void checkAttributes(const CTagRow& row, const CScriptBlock& block, uint64_t substituted = 0);
  // Whether the tag, its "]" missing, read on into the next tag or line of
  // text (told by the script reader, at the tag's line).
  static bool ranOnPastItsLine(const CScriptBlock& block);
  // The row's attribute of that name (the last of the name, as a walk of
  // the row would find), found by one look-up; null when the row lacks it.
  static const CTagRow::CAttribute* findAttribute(const CTagRow& row, std::string_view name);
  // Whether the row takes any name ("*").
  static bool takesAnyAttribute(const CTagRow& row);
  // Tells each value of an author's tag, already checked, that a "$" gave
  // (the bits of `substituted`, by the attributes' places) and the tag
  // cannot read.
  void checkSubstitutedValues(const CTagRow& row, const CScriptBlock& block, uint64_t substituted);
  // Whether any of those values is of a kind the tag may not read as it is.
  static bool judgesValues(const CTagRow& row, const CScriptBlock& block, uint64_t substituted);
  // The marks dispatch leaves on a block of a loaded file once it checked
  // it: nothing is left to look at, or values a "$" gives are judged on
  // every later run.
  static constexpr unsigned kChecked = 1;
  static constexpr unsigned kCheckedButValues = 2;
  // The row of a tag name; null for a name the engine lacks (a macro, an
  // internal name other than "\vgoto").
  const CTagRow* findTagRow(const std::string& name) const;
  // Every row of the language's vocabulary, in the table's order.
  static std::span<const CTagRow> tagRows();

  // True when no file could be opened. On success `name` holds the key under
  // which the blocks are stored (".iet" may have been appended).
  [[nodiscard]] bool loadScript(std::string& name);
  // The blocks of a loaded file, or null; never adds an entry.
  const ScriptBlocks* findScript(const std::string& name) const;

  // The block index a label of a loaded file names, or -1. A label may be
  // written with the "*" its line begins with.
  int32_t findLabel(const std::string& file, std::string_view label) const;
  // A new caret at the label of the file (the file's start for an empty
  // label), the file loaded; nothing when either is not there.
  std::optional<CCaret> findPlace(std::string file, const std::string& label);
  // The same place as a block index, or -1; `file` becomes the name the
  // file is loaded under.
  int32_t findPlaceIndex(std::string& file, const std::string& label);
  // Jumps and calls: true on failure, with caret and call stack unchanged.
  [[nodiscard]] bool jump(std::string file, const std::string& label);
  [[nodiscard]] bool call(const std::string& file, const std::string& label);
  // True when the stack was empty (nothing happens).
  bool popCallStack();

  // The status change with its side effects (autosave, glyph, Lua click-wait
  // handlers, event slots); ignored while a save slot loads.
  void setStatus(STATUS s);
  // Tells the [link] that no [stop] or wait followed before its page went.
  void tellLinkWithoutStop();
  // Back to the status before the last change, then the held-back events.
  void resume();
  void showGlyph();
  void hideGlyph();
  void fadeInLayer(const std::string& name);
  void fadeOutLayer(const std::string& name);
  // The end of the running transition: the stage commits once, the caret
  // waiting for it goes on, and a TRANSITION status resumes.
  void onTransitionEnd();
  // Starts the transition tween (its end ends the transition) and puts the
  // script into waitStatus: TRANSITION, or WAIT for this transition.
  void startTransitionTween(std::unique_ptr<TTween<int>> tween, STATUS waitStatus);
  // A cross-fade of the stage's prepared side over `duration` ms.
  void startFade(int32_t duration, STATUS waitStatus);
  // How [trans] waits, from its "input".
  STATUS transitionWaitStatus(const CScriptBlock& block) const;

  // True on failure: nothing ran (an empty slot, or the jump or call
  // failed; a place that is not there is logged as [jump] logs it).
  [[nodiscard]] bool runEventHandler(CScriptBlock event);
  // The file a handler's log lines name with its tag's line: the file its
  // tag stood in.
  const std::string& handlerFileOf(const CScriptBlock& event) const;
  // A copy of a tag that becomes a handler, knowing the file it stands in
  // (not when replayed: the file running then is not the tag's).
  CScriptBlock handlerTag(const CScriptBlock& block, bool replay) const;
  // The same where a handler not running is no fault of the caller (an
  // empty slot; a failed jump is logged by runEventHandler).
  void fireEventHandler(CScriptBlock event) { (void)runEventHandler(std::move(event)); }
  // The handler of a layer's click, rollover, rollout, drag-in, drag and
  // drag-out events (kinds 0 to 5).
  void onLayerEvent(int kind, bool penetration, const CScriptBlock& event);

  bool isSkipping() const;
  // Applies "s.bgmvol" and "s.sevol" to the sound managers, and each
  // "s.segain." + channel name to that channel's sound; drops the channels
  // whose sound has ended.
  void syncSoundVolumes();
  // New, empty BGM and SE managers (boot).
  void replaceSoundManagers();
  // [splay] and [sxfade]; [seplay] and [voice]. The tag carries the
  // attributes the handler inserted.
  void startMusic(CScriptBlock& tag, bool crossFade, bool replay);
  void playSoundEffect(CScriptBlock& tag, bool replay);
  // The level-1 line for a sound file that cannot be found or played.
  void logSoundNotFound(const CScriptBlock& tag, const std::string& file);
  // The node at the dotted path on the side of the main layer tree that the
  // layer tags change; empty when there is none. An empty path names no
  // layer: it would read as "0" among the decimal names.
  std::shared_ptr<COrvendaLayer> findTagLayer(const std::string& path) const;
  // The bitmap-layer operations of a node, when it has them.
  static std::shared_ptr<ILayer> layerOperations(const std::shared_ptr<COrvendaLayer>& node);
  // The level-2 line for an "id" that names no layer.
  void logLayerNotFound(const CScriptBlock& tag);
  // The layer that a pixel tag's "id" names, when it has a surface; else
  // null, with the error logged.
  std::shared_ptr<ILayer> findPixelTagLayer(const CScriptBlock& tag);
  // An absent or empty "id" gets a level-1 line (true): as a layer name it
  // would mean "0".
  bool refuseEmptyLayerId(const CScriptBlock& tag);
  // After a picture of a tag could not be made: when the picture budget
  // refused a picture since its refusal count was `refusalsBefore`, logs
  // that at level 1 (as a missing file is), naming the picture by the
  // tag's key="value", and returns true; else logs nothing.
  bool logPictureBudgetRefusal(const CScriptBlock& tag, const char* key, const std::string& value,
                               uint64_t refusalsBefore);
  // A picture that could not be loaded: one larger than any picture may be
  // is named with its size, any other as missing or of an unknown kind.
  void logPictureNotLoaded(const CScriptBlock& tag, const char* key, const std::string& file);
  void setAutoMode(bool on, bool force);
  void setAutoModeAllowed(bool allowed);
  void setCommandSkip(bool on, bool force);
  void setControlSkip(bool on, bool force);
  void setSkipAllowed(bool allowed);
  void setAvoid(bool on);

  // Calls a Lua event handler by its slot (the order of `luaHandlers`); a
  // failure is logged once and switches the handler off. True on failure.
  [[nodiscard]] bool callLuaHandler(LUA_HANDLER which, const std::map<std::string, std::string>& arguments);

  // What the save data reaches of the engine.
  bool hasSaveVariables() const override;
  bool isGlobalsDirty() const override;
  void setGlobalsDirty(bool dirty) override;
  void writeVariables(CSerializer& writer, const std::string& prefix, int32_t field) override;
  void takeFileVariables(const std::string& prefix, const std::map<std::string, std::string>& values,
                         bool inStep) override;
  void mergeFileVariables(const std::string& prefix, const std::map<std::string, std::string>& onDisk,
                          int64_t writtenAt) override;
  void fileVariablesWritten(const std::string& prefix) override;
  std::map<std::string, std::unordered_set<int32_t>>& getReadBlocks() override;
  void onSaving(const std::string& file) override;
  void onLoaded(const std::string& file) override;
  void reportSaveProblem(const std::string& message) override;
  void writeSlot(CSerializer& writer, bool withBacklog) override;
  std::unique_ptr<ISlotStaging> stageSlot() override;
  [[nodiscard]] bool restoreSlot(ISlotStaging& staged, CSaveRecords&& records) override;
  // A tag that a slot brought in (a replay, a queued tag, a handler) and
  // that may not run from one: logged, and true. A replay may only be one
  // of the tags the save records remember; a queued tag may only be one a
  // handler from a slot may name. The attributes that name code are checked
  // too: "handler" names such a tag, "file" stays inside the game, and
  // "function" names a Lua function the game defined.
  [[nodiscard]] bool refusesSlotTag(const CScriptBlock& tag, bool replayed);

  // The backlog's view of the engine (orvenda_backlog_tags.cpp).
  std::shared_ptr<CLinkableTextLayer> getCurrentMessageLayer() override;
  CRect getVisibleScreenRect() override;
  void replayVoice(const CScriptBlock& voice) override;
  bool isFontTag(const CScriptBlock& tag) const override;

  // What the Lua bridge reaches of the engine.
  void writeLuaLog(int32_t level, const std::string& text) override;
  void setLuaHandler(LUA_HANDLER which, const std::string& functionName) override;
  int32_t getCharsetKind() override { return charset; }
  void dispatchLuaTag(const CScriptBlock& block) override;
  void enqueueLuaTag(const CScriptBlock& block) override;
  std::string evaluateExpression(const std::string& expression) override;
  int32_t nextRandom() override;
  int32_t getScriptStatus() override;
  void setScriptStatus(int32_t status) override;
  std::vector<std::pair<std::string, int32_t>> getScriptStack() override;
  [[nodiscard]] bool setScriptPosition(const std::string* file, const int32_t* index) override;
  std::optional<CScriptBlock> findScriptBlock(const std::string& file, int32_t index) override;
  int32_t findBlockOfLine(int32_t line) override;
  int32_t findBlockOfLabel(const std::string& label) override;
  void setDebugSkipTarget(int32_t index) override;
  bool queryKey(KEY_QUERY query, int32_t code) override;
  void overrideKey(int32_t code, int32_t pattern) override;
  void getMousePoint(int32_t& x, int32_t& y) override;
  TouchPoints getTouchPoints() override;

  // What the debug server's pages read and run.
  bool findDebugVariable(const std::string& name, std::string* text) override;
  std::unique_ptr<IVariableSnapshot> snapshotDebugVariables() override;
  std::vector<CTracePosition> getDebugTrace() override;
  SurfaceSizes getActiveSurfaces() override;
  SurfaceSizes getParkedSurfaces() override;
  int32_t getGlyphAtlasBytes() override;
  std::string runDebugLua(const std::string& chunk, const std::string& function) override;
  std::string getDebugCharsetName() override;

  // The callbacks of [dialog] and [ime]: the dialog's answer (ok 1 for OK,
  // 0 for Cancel), a string variable set from typed text, and the end of
  // typing (the IME or text field goes in the next frame).
  void onDialogResult(int32_t ok, const std::string& text);
  void setStringVariable(const std::string& name, const std::string& value);
  void onInputFinished();

  // ---- Tag handlers, grouped by the subsystem that does their work ----

  // Flow, system and interpreter tags.
  void handleGotoTag(const CScriptBlock& block, bool replay);
  void handleTagTag(const CScriptBlock& block, bool replay);
  void handleStopTag(const CScriptBlock& block, bool replay);
  void handleJumpTag(const CScriptBlock& block, bool replay);
  void handleCallTag(const CScriptBlock& block, bool replay);
  void handleReturnTag(const CScriptBlock& block, bool replay);
  void handleExitTag(const CScriptBlock& block, bool replay);
  void handleLuaTag(const CScriptBlock& block, bool replay);
  void handleCallluaTag(const CScriptBlock& block, bool replay);
  void handleCallnativeTag(const CScriptBlock& block, bool replay);
  void handleDebugTag(const CScriptBlock& block, bool replay);
  void handleDebugprintTag(const CScriptBlock& block, bool replay);
  void handleDebugreloadTag(const CScriptBlock& block, bool replay);
  void handleDialogTag(const CScriptBlock& block, bool replay);
  void handleCaptionTag(const CScriptBlock& block, bool replay);
  void handleStatusbarTag(const CScriptBlock& block, bool replay);
  void handleOpenbrowserTag(const CScriptBlock& block, bool replay);
  void handleKeyconfigTag(const CScriptBlock& block, bool replay);
  void handleMouseTag(const CScriptBlock& block, bool replay);
  void handleRclickTag(const CScriptBlock& block, bool replay);
  void handleAvoidTag(const CScriptBlock& block, bool replay);
  void handleResetTag(const CScriptBlock& block, bool replay);
  void handleAtTag(const CScriptBlock& block, bool replay);
  void handleWaitTag(const CScriptBlock& block, bool replay);
  void handleImeTag(const CScriptBlock& block, bool replay);
  void handleAutomodeTag(const CScriptBlock& block, bool replay);
  void handleSkipTag(const CScriptBlock& block, bool replay);
  void handleAlreadyreadTag(const CScriptBlock& block, bool replay);
  void handleExecTag(const CScriptBlock& block, bool replay);
  void handleVibrateTag(const CScriptBlock& block, bool replay);
  void handleVarTag(const CScriptBlock& block, bool replay);
  void handleIfTag(const CScriptBlock& block, bool replay);
  void handleFileTag(const CScriptBlock& block, bool replay);
  void handleTrophyTag(const CScriptBlock& block, bool replay);
  void handleMacroaddTag(const CScriptBlock& block, bool replay);
  void handleMacrodelTag(const CScriptBlock& block, bool replay);

  // Display tree, layers and tweens.
  void handleSliderTag(const CScriptBlock& block, bool replay);
  void handleUidelTag(const CScriptBlock& block, bool replay);
  void handleLycTag(const CScriptBlock& block, bool replay);
  void handleLydelTag(const CScriptBlock& block, bool replay);
  void handleLypropTag(const CScriptBlock& block, bool replay);
  void handleLyeventTag(const CScriptBlock& block, bool replay);
  void handleLydragTag(const CScriptBlock& block, bool replay);
  void handleLyeditTag(const CScriptBlock& block, bool replay);
  void handleLysaveTag(const CScriptBlock& block, bool replay);
  void handleLytweenTag(const CScriptBlock& block, bool replay);
  void handleLytweendelTag(const CScriptBlock& block, bool replay);
  void handleTweensetTag(const CScriptBlock& block, bool replay);
  void handleEndtweensetTag(const CScriptBlock& block, bool replay);
  // The layer a tween tag's "id" addresses: a layer of the root tree or the
  // root itself ("!"), else (when asked) a message layer ("~name").
  struct CTweenTarget {
    std::shared_ptr<COrvendaLayer> layer;
    std::string messageLayer;
    std::shared_ptr<IDisplayObject> object;
  };
  CTweenTarget findTweenTarget(const std::string& id, bool messageLayers) const;
  void releaseTweenWait(int32_t token);
  void waitForTween(int32_t token, int32_t id);
  void handleAnimeTag(const CScriptBlock& block, bool replay);
  void handleSetonTag(const CScriptBlock& block, bool replay);
  void handleDelonTag(const CScriptBlock& block, bool replay);
  void handleFlipTag(const CScriptBlock& block, bool replay);
  void handleTransTag(const CScriptBlock& block, bool replay);

  // Text and fonts.
  void handlePrintTag(const CScriptBlock& block, bool replay);
  void handleRtTag(const CScriptBlock& block, bool replay);
  void handleRpTag(const CScriptBlock& block, bool replay);
  void handleSceinTag(const CScriptBlock& block, bool replay);
  void handleSceoutTag(const CScriptBlock& block, bool replay);
  void handleFontdefaultTag(const CScriptBlock& block, bool replay);
  void handleFontinitTag(const CScriptBlock& block, bool replay);
  void handleFontTag(const CScriptBlock& block, bool replay);
  void handleEndfontTag(const CScriptBlock& block, bool replay);
  void handleScetweenTag(const CScriptBlock& block, bool replay);
  void handleProhibitTag(const CScriptBlock& block, bool replay);
  void handleIndentTag(const CScriptBlock& block, bool replay);
  void handleRubyTag(const CScriptBlock& block, bool replay);
  void handleEndrubyTag(const CScriptBlock& block, bool replay);
  void handleLinkTag(const CScriptBlock& block, bool replay);
  void handleEndlinkTag(const CScriptBlock& block, bool replay);
  void handleLinkresetTag(const CScriptBlock& block, bool replay);
  void handleLinkdisableTag(const CScriptBlock& block, bool replay);
  void handleChgmsgTag(const CScriptBlock& block, bool replay);
  void handleEndchgmsgTag(const CScriptBlock& block, bool replay);
  void handleGlyphTag(const CScriptBlock& block, bool replay);
  void handleHideTag(const CScriptBlock& block, bool replay);

  // Audio and video.
  void handleSplayTag(const CScriptBlock& block, bool replay);
  void handleSfadeoutTag(const CScriptBlock& block, bool replay);
  void handleSxfadeTag(const CScriptBlock& block, bool replay);
  void handleSfadeTag(const CScriptBlock& block, bool replay);
  void handleSpanTag(const CScriptBlock& block, bool replay);
  void handleSeplayTag(const CScriptBlock& block, bool replay);
  void handleSefadeoutTag(const CScriptBlock& block, bool replay);
  void handleSefadeTag(const CScriptBlock& block, bool replay);
  void handleSepanTag(const CScriptBlock& block, bool replay);
  void handleVoiceTag(const CScriptBlock& block, bool replay);
  void handleEndvoiceTag(const CScriptBlock& block, bool replay);
  void handleVideoTag(const CScriptBlock& block, bool replay);
  // [video id=...]: a motion-JPEG animation in a layer of the tree.
  void playVideoLayer(const CScriptBlock& block, bool replay);

  // Save data and backlog.
  void handleAutosaveTag(const CScriptBlock& block, bool replay);
  void handleSaveTag(const CScriptBlock& block, bool replay);
  void handleLoadTag(const CScriptBlock& block, bool replay);
  // What [load] does. True on failure: the name is refused, or no slot of
  // that name reads (nothing changed).
  [[nodiscard]] bool loadSlot(const CScriptBlock& block, bool replay);
  void handleBackloglayerTag(const CScriptBlock& block, bool replay);
  void handleWritebacklogTag(const CScriptBlock& block, bool replay);
  void handleBacklogTag(const CScriptBlock& block, bool replay);
  void handleTakessTag(const CScriptBlock& block, bool replay);
  void handleSavessTag(const CScriptBlock& block, bool replay);

  // Network.
  void handleUnisonTag(const CScriptBlock& block, bool replay);
  void handleHttpgetTag(const CScriptBlock& block, bool replay);

  // Loading a slot: the staged values, their checks and the rebuild.
  class CSlotStaging;
  // A script or file name of the slot leads outside the game: logged, true.
  bool refusesSlotNames(const CSlotStaging& staged, const CSaveRecords& records);
  // The pictures (by their headers) and plain-colour layers a slot would
  // make are larger than a layer may be, or together pass the picture
  // budget: logged, true.
  bool refusesSlotPictures(const CSaveRecords& records);
  void commitSlot(CSlotStaging& staged);
  void dropDeniedSlotTags();
  // The name of what a slot-borne tag (or the handler it names) may not
  // reach, or null when it stays inside the game's program.
  const std::string* slotTagReach(const CScriptBlock& tag, bool replayed, bool queued);
  // The tag's handler attributes reach outside the game: logged, true.
  bool refusesSlotHandler(const CScriptBlock& tag);
  // Moves the call-stack frames and the position of a slot whose script
  // changed since the save back onto the block they stood on, when it is
  // still on its line; true when a place that returns to a branch's
  // closing jump cannot be told, which refuses the slot.
  bool repairPlaces(std::deque<CCaret>& frames, CCaret& position);
  bool repairPlace(CCaret& place);
  bool repairJumpPlace(CCaret& place);
  void replaySlotTag(const CScriptBlock& tag);
  // A debug skip ran the skipped tags without showing them: the game goes
  // through the untagged slot form and back, so the screen is rebuilt
  // from the records as a load would.
  void rebuildAfterDebugSkip();
  // [save], [load] and [savess] names: inside the save folder only.
  bool refusesSaveName(const CScriptBlock& block, const std::string& name);

  // ---- Members, in construction order ----
  std::shared_ptr<COrvendaInput> input;
  std::shared_ptr<COrvendaTouch> touch;
  std::shared_ptr<CStage> stage;
  // Starts the chosen renderer (making the window again when it must) and
  // builds the stage on it.
  void buildStage(std::function<CWindowHandle()> remakeWindow, const CRendererChoice& renderer);
  // The stage's parts as the interpreter's own kinds; empty without a stage.
  std::shared_ptr<COrvendaLayer> stageRoot() const;
  std::shared_ptr<CLinkableTextLayer> stageMessageLayer() const;
  std::shared_ptr<CLinkableTextLayer> stageMessageLayer(const std::string& name) const;
  std::shared_ptr<CVideo> stageVideo() const;
  // The software renderer could not start; start fails and says why here,
  // for the program to show once the window is gone.
  bool drawingFailed = false;
  std::string startFailure;
  std::array<bool, 2> layerEventGuards{};
  bool autoModeAllowed = false;
  bool autoMode = false;
  std::map<std::string, CIconInfo> autoModeIcons;
  bool skipAllowed = true;
  bool commandSkip = false;
  bool controlSkip = false;
  bool avoidMode = false;
  bool unattended = false;
  // A run without a display and without "-unattended": its first wait for
  // the player is told once, as nobody can click.
  bool headlessWaitUntold = false;
  void tellHeadlessWait();
  int32_t unattendedStatus = -1;
  int32_t unattendedIndex = 0;
  int32_t unattendedSince = 0;
  // "-savewaits NAME" of an unattended run: every click wait, as auto mode
  // ends it, is saved as the slot NAME<n>.dat with the picture on screen
  // as NAME<n>.png, n counting the waits of this process from 1.
  std::string clickWaitSaveName;
  int32_t clickWaitsSaved = 0;
  // "-load NAME" of an unattended run: the slot loaded in the first frame.
  std::string slotToLoadAtStart;
  // The variable the running [ime] line or field types into.
  std::string imeVariable;
  // Every tag name to its row.
  std::unordered_map<std::string, const CTagRow*> tagTable;
  std::shared_ptr<COrvendaKeyConfig> keyConfig;
  CRect textFieldRect;
  std::shared_ptr<COrvendaVariables> variables;
  std::shared_ptr<CBackLog> backLog;
  std::shared_ptr<CSaveData> saveData;
  std::shared_ptr<CLua> lua;
  int32_t frameTime = 0;
  std::vector<std::function<void()>> deferredCalls;
  std::mt19937 randomEngine;
  std::uniform_int_distribution<int32_t> randomRange{0, 65535};
  // Draws one number 0..65535 per call from the two members above.
  struct CRandomGenerator {
    COrvenda* owner;
    int32_t operator()() const { return owner->randomRange(owner->randomEngine); }
  } randomGenerator{this};
  int32_t charset = 0;
  std::map<std::string, ScriptBlocks> scripts;
  std::unordered_map<std::string, LabelMap> labels;
  std::vector<std::string> macroFiles;
  std::map<std::string, std::unordered_set<int32_t>> readBlocks;
  bool alreadyReadTracking = true;
  bool alreadyReadPublished = false;
  CCaret caret;
  std::deque<CCaret> callStack;
  // Event handlers that run one after another before the script runs a
  // block (one click reaching a link and a layer, queued events on resume)
  // build on each other. The first of them that pushed a frame left the
  // interrupted position at this index of the call stack; until the script
  // runs its next block, a later handler that jumps moves that position,
  // so the frames pushed on top of it return to where the jump goes.
  static constexpr size_t kNoFrame = static_cast<size_t>(-1);
  size_t handlerInterruptedFrame = kNoFrame;
  std::deque<CScriptBlock> pendingEvents;
  bool rclickRequest = false;
  bool hideRequest = false;
  bool backlogRequest = false;
  bool rclickEnabled = false;
  std::string rclickFile = "rclick.iet";
  bool inRclick = false;
  int32_t rclickDepth = 0;
  int32_t autosaveMode = 0;
  char logBuffer[kLogBufferSize];
  std::string debugChannelText;
  int32_t runToIndex = 0;
  // How long one frame step may run blocks without a wait before it gives
  // the frame back (the window, signals and the debugger are served, and
  // the next frame goes on where this one stopped), and the deepest call
  // stack that [call] and macros may build.
  static constexpr int kRunBudgetMilliseconds = 50;
  static constexpr size_t kMaxCallDepth = 10000;
  // Words of expressions looked for in the loaded scripts as variables
  // they set or attributes they hand to macros: those found, and those not
  // found with the number of scripts then loaded.
  std::set<std::string> wordsOfGame;
  std::map<std::string, size_t> wordsNotInGame;
  bool namesVariableOfGame(const std::string& word);
  // Script positions already reported for running a whole budget.
  std::set<std::pair<std::string, int32_t>> longRunsReported;
  // A script that has run this long without any wait loops for ever: told
  // once. A long but finite loop (thousands of turns) is no mistake.
  static constexpr int kEndlessRunSeconds = 5;
  // The processor time (microseconds of the interpreter's thread) the
  // script has run since it last waited; -1 while it waits (any status but
  // RUN).
  int64_t runWithoutWaitMicroseconds = -1;
  bool endlessRunTold = false;
  // The [link] shown last that no [stop] or wait has followed yet, as its
  // place is told: the player can never click it if the page goes first.
  std::string linkAwaitingStop;
  int32_t debugMode = 0;
  int32_t debugLevel = 0;
  std::shared_ptr<CDialog> dialog;
  std::string dialogResultVariable;
  std::string dialogTextVariable;
  int32_t dialogTextLength = 0;
  bool autoModeStopByClick = true;
  bool autoModeStopByStop = true;
  std::vector<std::string> autoModeSyncSe;
  bool skipUnread = false;
  std::string avoidFile;
  int32_t avoidWindowButton = 0;
  std::string messageLayer;
  std::deque<std::string> messageLayerStack;
  CFontProperty defaultFont;
  std::map<std::string, std::deque<CFontProperty>> fontStacks;
  // Per message layer: how many fonts at the bottom of its stack are still
  // those its page began with (saveData->pageFontStacks, then `pageSize`
  // long). A page break stores only the fonts above them: a script that
  // opens [font] on every page and never closes it grows the stack without
  // end, and copying it whole at each page made the script's time grow
  // with the square of its pages. A layer without an entry shares none.
  struct CFontStackShared {
    size_t same = 0;
    size_t pageSize = 0;
  };
  std::map<std::string, CFontStackShared> fontStacksShared;
  // The font of the message layer's stack at `depth` (and any above it)
  // changes: it is no longer the one its page began with.
  void fontStackChangesFrom(size_t depth);
  // Makes the page's font stack of the message layer its current one.
  void storePageFontStack();
  std::vector<CTextLayer::CTweenInfo> pageTweenList;
  std::array<std::map<std::string, std::vector<CTextLayer::CTweenInfo>>, 4> textTweenLists;
  bool rubyOpen = false;
  std::string rubyText;
  std::string rubyBase;
  bool hideEnabled = false;
  std::set<std::string> hideLayers;
  std::string backlogLayer = "backlog";
  bool backlogWrite = true;
  bool backlogIncludeFont = true;
  bool backlogEnabled = false;
  std::set<std::string> backlogHiddenLayers;
  std::map<std::string, CIconInfo> backlogIcons;
  std::map<std::string, CGlyphInfo> glyphs;
  std::shared_ptr<COrvendaLayer> glyphLayer;
  std::string glyphLayerName;
  int32_t transitionTween = 0;
  // The wait token of the running transition; 0 while none runs.
  int32_t transitionToken = 0;
  std::unique_ptr<CTweenQueue> tweenSetUnderConstruction;
  std::set<std::string> tweenSetLayers;
  // The wait token of the open set's last "sync" tween, 0 for none.
  int32_t tweenSetSyncToken = 0;
  // Counts the tokens that tie a "sync" tween to the caret waiting for it.
  int32_t nextTweenWaitToken = 1;
  // True while the loader replays remembered layer tags.
  bool replayingLayerTags = false;
  int32_t screenDirection = 0;
  int32_t previousScreenDirection = 0;
  int32_t mouseHideDelay = 0;
  int32_t lastMouseMove = 0;
  std::map<int32_t, CScriptBlock> pushHandlers;
  std::map<int32_t, CScriptBlock> repeatPushHandlers;
  std::array<CScriptBlock, EVENT_SLOT_COUNT> eventBlocks;
  std::shared_ptr<CSoundLoaders> soundLoaders;
  // Players play through the process's audio device; tests give a factory
  // over a mixer of their own before boot.
  std::shared_ptr<ISoundPlayerFactory> soundPlayerFactory;
  // The tween registry as the sound managers' fades use it.
  std::shared_ptr<ISoundTweens> soundTweens;
  std::shared_ptr<CSoundManager> bgm;
  int32_t currentBgm = 0;
  int32_t fadingBgm = 0;
  std::shared_ptr<CSoundManager> se;
  std::map<std::string, int32_t> seChannels;
  std::array<std::string, LUA_HANDLER_COUNT> luaHandlers;
  // The handler name came from a loaded slot, not from the game's scripts:
  // it may only name a Lua function the game defined.
  std::array<bool, LUA_HANDLER_COUNT> luaHandlerFromSlot{};
  // Where the game's Lua set each handler ("main.iet(4): "), so that its
  // failure is told there; empty when unknown.
  std::array<std::string, LUA_HANDLER_COUNT> luaHandlerPlaces;
  std::shared_ptr<COrvendaHttp> httpRunner;
  std::shared_ptr<CDebugActorFactory> debugActorFactory;
  std::shared_ptr<CServerSocket> debugServer;
  std::unique_ptr<CIme> ime;
  // Shared with the stage, which draws it while it exists.
  std::shared_ptr<CTextField> textField;
  int32_t videoSkipMode = 0;
  std::shared_ptr<CProcessCommunication> debugChannel;
  // The name of the debugger's channel that [debug mode=2] opens (tests
  // running side by side give each their own).
  std::string debugChannelName = "Orvenda_Debug";
  // The clock of the debug server's Date headers; empty: the system's.
  CHttpActor::Clock debugServerClock;

  // How a refusal the player must hear reaches them (the save folder in
  // use): the system's message box, its text also on standard error,
  // unless a test or a headless run puts something else here.
  static void showSystemMessageBox(const char* title, const char* text);
  std::function<void(const char* title, const char* text)> showMessageBox = &COrvenda::showSystemMessageBox;
  // How a notice reaches the player (the [debugreload] notice): when
  // empty, a box over the game window where a window system shows one,
  // and nothing without a window: a notice is no mistake, and standard
  // error is the author's. Tests put something here.
  std::function<void(const char* title, const char* text)> showNotice;

  // The game window ([caption], [exec], [var]); empty without a window.
  const CWindowHandle& getGameWindow() const { return gameWindow; }
  // How [var] reads the window's state at the call. The headless video
  // driver cannot minimise a window, so tests answer here in its place.
  std::function<bool(const CWindowHandle&)> windowIsFullscreen = &CWindowHandle::isFullscreen;
  std::function<bool(const CWindowHandle&)> windowIsMinimized = &CWindowHandle::isMinimized;

 private:
  // The status loop of the frame step: it runs steps until one ends the
  // pass (the script waits) or leaves the frame.
  void runStatusMachine(int32_t time);
  // With the "unattended" switch nobody is there to answer: auto mode stays
  // on, a dialog, a typed line, a link choice or a [stop] that has waited
  // as long as auto mode waits is answered for the player, and no wait
  // lasts longer than ten seconds.
  void stepUnattended(int32_t time);
  // Ends a wait that went on past the longest an unattended run waits.
  void endWaitUnattended();
  // "-savewaits": the slot and the picture of the click wait auto mode is
  // about to end.
  void saveClickWaitUnattended();
  // Leaves the status the caret waits in as the window button does: a
  // hidden window or the backlog comes back, a film stops, a dialog closes,
  // an HTTP wait ends (its request given up when cancelRequest is set),
  // a transition finishes.
  void leaveWaitingStatus(bool cancelRequest);
  // What one step of the status loop asks of the loop: run the next step
  // now, end the pass (a debug skip may start another), or leave the frame.
  enum class StatusStep { NEXT, END_PASS, LEAVE };
  StatusStep stepStatus(int32_t status, int32_t time);
  // One function per status family.
  StatusStep stepRun();
  StatusStep stepWait(int32_t status, int32_t time);
  // The keys and requests a click wait or stop answers; empty when none
  // applied and the wait goes on.
  std::optional<StatusStep> stepWaitKeys();
  StatusStep stepTransition();
  StatusStep stepWindowsAway(int32_t status);
  StatusStep stepVideo();
  StatusStep stepHttp();
  StatusStep stepDialog();
  // A key action decided in this frame (false without a key configuration).
  bool isDecided(int32_t action);
  // One of the four text-tween lists of the current message layer.
  const std::vector<CTextLayer::CTweenInfo>& textTweensOf(size_t list) const;
  // The running transition ends at once and the interpreter resumes.
  void finishRunningTransition();
  // The message windows go away (hidden message windows, backlog) with the
  // given layers, or come back.
  void moveMessageWindows(bool away, const std::set<std::string>& layers);
  void leaveHide();
  // Wheel notches left when the windows come back are dropped.
  void dropNotchesTurnedAway();
  // Shows the backlog; when it has nothing to show nothing changes.
  void openBacklog();
  void leaveBacklog();
  // The enabled backlog indicator of the current message layer; empty when none.
  std::string backlogIconLayer() const;
  // Drops every loaded script and loads the files of the call stack and the
  // caret again (debug reload).
  void reloadScripts();
  // The page's text tweens of [@], [stop] and [wait] on the current message
  // layer; while skipping none run unless `evenWhileSkipping`.
  void runPageTextTweens(bool evenWhileSkipping);
  // Auto mode's page timer waits while a synchronised SE channel plays once.
  bool autoModeTimerHeld();
  // The caret's wait condition (text shown, page tweens, sound, video) is met.
  bool isWaitConditionMet();
  void registerTags();
  // The touch object's long-press recognition (it stands for the decide key
  // only while a click wait may be ended by auto mode).
  void setLongPressDetection(bool on);
  // One of the skip switches; `flag` is commandSkip or controlSkip.
  void setSkipMode(bool& flag, bool on, bool force, const char* variable, EVENT_SLOT in, EVENT_SLOT out);
  void saveGame(const std::string& name, bool force);
  // The line that a tag whose subsystem is missing from this build leaves.
  void logNotAvailable(const CScriptBlock& block);
  void writeLogLine(const std::string& line);
  // The texts among a log call's arguments, in the game's code, and what
  // printf is given for each: the text itself or, when the line is too long
  // for the log's buffer, the text shortened.
  struct CLogTexts {
    std::vector<const char*> given;
    std::vector<const char*> shown;
    std::deque<std::string> kept;  // converted and shortened texts
  };
  // A log call's argument as printf takes it: a text stands for its place
  // among the texts; any other value is given as it is.
  struct CLogTextIndex {
    size_t index;
  };
  CLogTextIndex logArgument(CLogTexts& texts, const char* text) const;
  CLogTextIndex logArgument(CLogTexts& texts, const unsigned char* engineText) const;
  template <typename T>
  static constexpr bool kIsLogText =
      std::is_array_v<T> || std::is_same_v<std::decay_t<T>, char*> || std::is_same_v<std::decay_t<T>, const char*> ||
      std::is_same_v<std::decay_t<T>, unsigned char*> || std::is_same_v<std::decay_t<T>, const unsigned char*>;
  template <typename T>
    requires(!kIsLogText<T>)
  static T logArgument(CLogTexts&, const T& value) {
    static_assert(std::is_arithmetic_v<T> || std::is_pointer_v<T>, "a log argument is a text or a number");
    return value;
  }
  static const char* printfArgument(const CLogTexts& texts, CLogTextIndex text) { return texts.shown[text.index]; }
  template <typename T>
  static T printfArgument(const CLogTexts&, T value) {
    return value;
  }
  // The place and the formatted message in the game's code, within the
  // log's buffer: texts among the arguments are shortened as far as the
  // line needs to fit, never the words of the format. `print` formats the
  // message with the texts as `texts.shown` has them.
  std::string fitLogLine(const std::string& place, const char* format, CLogTexts& texts,
                         const std::function<int(char*, size_t)>& print);
  template <typename... Arguments>
  std::string formatLogLine(const std::string& place, const char* format, const Arguments&... arguments) {
    CLogTexts texts;
    const char* gameFormat = logFormat(format);
    const std::tuple<decltype(logArgument(texts, arguments))...> values{logArgument(texts, arguments)...};
    return fitLogLine(place, gameFormat, texts, [&](char* buffer, size_t size) {
      return std::apply(
          [&](const auto&... value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
            // The format is the caller's row or literal, checked where it
            // is written (see the macros below the class), only re-encoded.
            return std::snprintf(buffer, size, gameFormat, printfArgument(texts, value)...);
#pragma GCC diagnostic pop
          },
          values);
    });
  }
  // The format in the game's code (converted once per format).
  const char* logFormat(const char* format) const;
  // The line of a message: indented by the call depth, with its line feed.
  std::string indentedLogLine(const std::string& text) const;
  // A mistake's line on standard error, once per text.
  void tellMistake(std::string text);
  void writeMistakeLine(const std::string& text);
  std::unordered_set<std::string> mistakesSaid;
  // Tag and attribute names (joined by a zero byte) of attributes told as
  // unknown: each is told once.
  std::unordered_set<std::string> attributesTold;
  // Font files named by [font] or [fontdefault] and looked for once.
  std::unordered_set<std::string> fontFilesTold;
  // Tells a font file the tag names that the game does not hold: the text
  // would be drawn in another face without a word.
  void tellMissingFontFiles(const CScriptBlock& block, bool replay);
  // Counts deleteAllScripts() calls: a tag filter or a "$" may run Lua
  // that reloads every script ([debugreload]) while a file block is
  // dispatched, and its blocks then are gone.
  uint32_t scriptsDeletions = 0;
  // The log's last line (indented, in the game's code), how often it came
  // again in a row, and how many of those were counted, not written.
  std::string lastLogLine;
  size_t lastLogLineRepeats = 0;
  size_t logRepeatsUnwritten = 0;
  // Writes a line of the log where the mode sends it.
  void emitLogLine(const std::string& line);
  // A log argument as printf takes it: an engine text in the game's code,
  // anything else as it is.
  void deleteAllScripts();

  // [exec]'s requests of the right-click subroutine, hidden windows and the
  // backlog: the flag is set and the script waits until the next frame.
  void waitForRequest(bool& request);

  // The game window whose caption and state [caption] and [exec] change;
  // empty without a window.
  CWindowHandle gameWindow;

  // Files whose loading has begun and not ended: a Lua block that loads its
  // own file again would otherwise recurse until the stack overflows.
  std::set<std::string> loadingScripts;
  std::unique_ptr<CScriptPrefetch> bootPrefetch;
  // Scripts found in no form (a macro file the game lacks), not looked for
  // again while nothing they depend on changed.
  CMissingNames missingScripts;
  // Tag names no macro file holds, with what that depended on: the macro
  // files, the scripts loaded, and those of the files found missing. An
  // unknown tag in a loop is looked for once, not on every turn; what is
  // told of it is worked out once too.
  struct CUnknownTags {
    std::vector<std::string> macroFiles;
    std::vector<std::string> missingFiles;
    size_t scriptsLoaded = 0;
    uint32_t scriptsDeletions = 0;
    struct CName {
      std::string nearest;  // the tag name it likely meant; empty: none
      std::vector<std::pair<std::string, int32_t>> toldAt;
    };
    std::unordered_map<std::string, CName> names;
  } unknownTags;
  // Whether no macro file held `name` when last looked for, and nothing
  // that depended on has changed.
  bool knownUnknownTag(const std::string& name);
  // Tells the tag that is neither the engine's nor a macro, at its place.
  void tellUnknownTag(const CScriptBlock& block);
  // A script in UTF-8 was loaded in a game read as Shift_JIS and the log
  // said so: once is enough.
  bool missingUtf8CharsetSaid = false;
  bool shiftJisInUtf8Said = false;
  // Where dispatchTag() makes an expression's value beside the text it came
  // from, so the log may name the expression: kept between tags for its
  // capacity.
  std::string expressionResult;
  // The "$" step of dispatchTag(): every value that begins with "$" becomes
  // the result of its expression, once per leading "$". `textCheckedBefore`
  // says the block's own text was looked at on an earlier run. Returns the
  // bits of the values it gave, by the attributes' places (the 64th and
  // later share the last bit).
  uint64_t substituteDollarValues(CScriptBlock& block, bool replay, bool textCheckedBefore);
  // One evaluation of `value` past its first `skip` bytes, into `value`;
  // with `hinted`, what its text shows the author to have meant otherwise
  // is told at the block's place.
  void evaluateDollarValue(const CScriptBlock& block, const std::string& name, std::string& value, size_t skip,
                           bool hinted, bool replay);
  // Tells a name that begins with "$" read inside an expression, never set.
  void tellDollarName(const std::string& place, const std::string& dollarName);
  // Whether a variable of that name holds a value a script gave it, or a
  // loaded script sets it.
  bool isSetName(const std::string& word);
  // Tells a name that begins with "$" in a text Lua's e:var evaluates,
  // never set.
  void tellLuaDollarName(const std::string& expression);
  // Tells a condition written without the "$" that makes it an expression.
  void tellConditionWithoutDollar(const std::string& place, std::string_view value);
  // The checks of an author's tag: all of it on its first run, then the
  // values a "$" gives when its mark asks for them.
  void checkAuthoredTag(const CTagRow& row, const CScriptBlock& block, CFileBlockPlace fileBlock, unsigned checkMark,
                        uint64_t substituted);
  // Lua's e:var() texts with a "$" name told, by place and name.
  std::set<std::string> luaDollarNamesTold;
};

// The log's calls take a printf format and its arguments: the compiler
// checks each call's arguments against its format as it checks printf's,
// through the declaration below, which is named in the check only and
// never called.
int checkLogFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
int checkLogFormat(CLogKind kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
#define logMessage(level, ...) logMessage(((void)sizeof(checkLogFormat(__VA_ARGS__)), level), __VA_ARGS__)
#define logAt(place, ...) logAt(((void)sizeof(checkLogFormat(__VA_ARGS__)), place), __VA_ARGS__)

// The name with ".png" appended when its last component (after "\" or "/")
// has no extension.
std::string withPngExtension(const std::string& name);
// An engine name that is absolute ("\", "/", a drive letter) or climbs out
// with "..": it leaves any folder it is joined to.
bool nameLeavesFolder(const std::string& name);
// A script or file name from a slot leaves the game when the native path it
// is opened by (an absolute name as it stands, any other inside the game
// folder) lies outside the game folder or climbs with "..". A name that
// stays is found as the game finds its files: beside the game, then in its
// packs.
bool nameLeavesGame(const std::string& name);
