// The scenario language's vocabulary: every tag name bound to the member
// that carries it out, with all else the engine must know of the tag. The
// table is filled once and never changes; scripts extend the language only
// through macros.
#include <iterator>
#include <span>

#include "foundation/log_texts.h"
#include "interpreter/orvenda.h"

namespace {

using CTagRow = COrvenda::CTagRow;
// Each row's third field is a bit set made by or-ing these marks; a row that gives none has 0. In
// the table, kRemembered goes to the layer, event, text and font tags and to the sound and video
// tags that start playback, but not to the tags that fade, pan or stop sounds.
constexpr uint32_t kRemembered = CTagRow::kRemembered;
// Set on the flow tags (stop, jump, call, return, reset, @, wait, flip, trans, rp, save, load,
// calllua) and on the deleting tags lydel, animedel and lytweendel.
constexpr uint32_t kRunFromSlotHandlers = CTagRow::kRunFromSlotHandlers;
// jump and call carry this mark, and so do nearly all rows whose attributes include the event set.
// httpget and httppost read that set but have no marks at all.
constexpr uint32_t kNamesScriptPlace = CTagRow::kNamesScriptPlace;
// Only lyc, anime and backloglayer carry this mark.
constexpr uint32_t kMakesLayer = CTagRow::kMakesLayer;
// Only calllua carries this mark. Its handler sends every attribute to the Lua function named by
// "function" and logs the Lua error when the call fails.
constexpr uint32_t kCallsLua = CTagRow::kCallsLua;
// Carried by lyc, lyprop and anime: the tags that read a layer's size or pictures.
constexpr uint32_t kSizedPictures = CTagRow::kSizedPictures;
// Carried by print, rt, ruby, /ruby, voice and /voice. handleVoiceTag and handleEndvoiceTag also
// push their tag onto the message layer's text tag history.
constexpr uint32_t kShowsText = CTagRow::kShowsText;
// Only fontinit, font and /font carry this mark.
constexpr uint32_t kFontTag = CTagRow::kFontTag;

using V = CTagRow::VALUE;

// What each tag reads (see CTagRow::attributes).
constexpr CTagRow::CAttribute kAnyAttributes[] = {{"*", V::TEXT}};

// The easing curves by name, in their numbers' order.
#define EASE_NAMES                                                                                          \
  "easein_quad|easeout_quad|easeinout_quad|easein_cubic|easeout_cubic|easeinout_cubic|easein_quart|"        \
  "easeout_quart|easeinout_quart|easein_quint|easeout_quint|easeinout_quint|easein_expo|easeout_expo|"      \
  "easeinout_expo|easein_circ|easeout_circ|easeinout_circ|easein_sine|easeout_sine|easeinout_sine|"         \
  "easein_back|easeout_back|easeinout_back|easein_elastic|easeout_elastic|easeinout_elastic|easein_bounce|" \
  "easeout_bounce|easeinout_bounce"

// What an event a tag binds runs (a click, a tween's end, a reply): a jump
// or a call to a place, and the tag named by "handler", which is handed
// every attribute of the tag: only beside it does a tag take any name.
#define EVENT_ATTRIBUTES {"call", V::FLAG}, {"file", V::TEXT}, {"handler", V::TEXT}, {"label", V::TEXT}, {"*", V::TEXT, "handler"}
// The event set with nothing in front of it. The global setonX tags use it, and so does link,
// whose jump or call follows a click on its text.
constexpr CTagRow::CAttribute kEventAttributes[] = {EVENT_ATTRIBUTES};
// setonclick and setonrollover are the only tags with "penetration" next to a layer id.
constexpr CTagRow::CAttribute kSetonPenetrationAttributes[] = {{"id", V::LAYER}, {"penetration", V::FLAG}, EVENT_ATTRIBUTES};
// The other layer events (rollout and the three drag events) take the layer id without
// "penetration".
constexpr CTagRow::CAttribute kSetonLayerAttributes[] = {{"id", V::LAYER}, EVENT_ATTRIBUTES};
// setonpush binds a key number instead of a layer; delonpush removes the binding by the same key.
constexpr CTagRow::CAttribute kSetonpushAttributes[] = {{"key", V::NUMBER}, {"keyrepeat", V::FLAG}, EVENT_ATTRIBUTES};
// A sound-effect channel; none: the background music.
constexpr CTagRow::CAttribute kSetonsoundfinishAttributes[] = {{"id", V::TEXT}, EVENT_ATTRIBUTES};
// lyevent sets or clears a layer's bindings by "mode" and picks the event by "type". Both values
// must be one of the listed words.
constexpr CTagRow::CAttribute kLyeventAttributes[] = {{"id", V::LAYER}, {"mode", V::WORD, "init|reset|enable|disable"}, {"penetration", V::FLAG}, {"type", V::WORD, "click|rollover|rollout|dragin|drag|dragout"}, EVENT_ATTRIBUTES};
// An ease the list lacks reads as linear, which "linear" names on purpose.
constexpr CTagRow::CAttribute kLytweenAttributes[] = {{"id", V::LAYER}, {"param", V::WORD, "left|top|alpha|xscale|yscale|rotate"}, {"from", V::NUMBER}, {"to", V::NUMBER}, {"time", V::TIME}, {"msec", V::TIME}, {"delay", V::TIME}, {"ease", V::WORD, "linear|" EASE_NAMES}, {"loop", V::NUMBER}, {"repeat", V::NUMBER}, {"yoyo", V::NUMBER}, {"loopdelay", V::TIME}, {"delete", V::FLAG}, {"sync", V::FLAG}, EVENT_ATTRIBUTES};
// Numbered attributes ("#" for the number) count from 0: the headers of the
// request, and a post's form fields.
constexpr CTagRow::CAttribute kHttpgetAttributes[] = {{"url", V::TEXT}, {"header_key#", V::TEXT}, {"header_value#", V::TEXT}, {"filename", V::TEXT}, {"varname_code", V::TEXT}, {"varname_data", V::TEXT}, EVENT_ATTRIBUTES};
// httppost reads all that httpget reads, plus numbered form fields. Its row points at the same
// handler, handleHttpgetTag.
constexpr CTagRow::CAttribute kHttppostAttributes[] = {{"url", V::TEXT}, {"header_key#", V::TEXT}, {"header_value#", V::TEXT}, {"filename", V::TEXT}, {"varname_code", V::TEXT}, {"varname_data", V::TEXT}, {"key#", V::TEXT}, {"value#", V::TEXT}, {"file#", V::TEXT}, EVENT_ATTRIBUTES};
// [var]: a text to assign, or a system function and what each reads.
constexpr CTagRow::CAttribute kVarAttributes[] = {{"data", V::TEXT}, {"name", V::TEXT},
    {"system", V::WORD, "var_exist|delete|array|random|length|find|substr|implode|explode|convert_encoding|to_utf8|"
                        "to_sjis|character_reference_to_utf8|url_encode|url_decode|base64_encode|hmac_sha1_base64|date|"
                        "unixtime|os|screen_width|screen_height|fullscreen|minimize|get_message_layer_width|"
                        "get_message_layer_height|get_message_tags|get_backlog_size|get_backlog_tags|get_layer_info|"
                        "get_sound_info|file_exist|file_update_time|file_crc|get_font"},
    {"target", V::TEXT}, {"local", V::FLAG}, {"min", V::NUMBER}, {"max", V::NUMBER}, {"source", V::TEXT}, {"string", V::TEXT}, {"position", V::NUMBER}, {"length", V::NUMBER}, {"delimiter", V::TEXT}, {"escape", V::TEXT}, {"from", V::TEXT}, {"to", V::TEXT}, {"key", V::TEXT}, {"message", V::TEXT}, {"id", V::TEXT}, {"allfont", V::FLAG}, {"page", V::NUMBER}, {"style", V::TEXT}, {"file", V::TEXT}, {"save", V::FLAG}, {"format", V::TEXT}, {"noexist", V::TEXT}, {"zerox", V::FLAG}, {"caps", V::FLAG}, {"monospace", V::FLAG}, {"vertical", V::FLAG}};
// [tag] reads only "data".
constexpr CTagRow::CAttribute kTagAttributes[] = {{"data", V::TEXT}};
// jump and call name their target by file and label alone.
constexpr CTagRow::CAttribute kPlaceAttributes[] = {{"file", V::TEXT}, {"label", V::TEXT}};
// handleCallnativeTag passes module, method and param to callNativeFunction. It stores the
// returned text in the variable named by "result".
constexpr CTagRow::CAttribute kCallnativeAttributes[] = {{"method", V::TEXT}, {"module", V::TEXT}, {"param", V::TEXT}, {"result", V::TEXT}};
// The attributes [debug] reads, all as numbers.
constexpr CTagRow::CAttribute kDebugAttributes[] = {{"level", V::NUMBER}, {"mode", V::NUMBER}, {"server", V::NUMBER}};
// [caption] sends "data" to the window title after converting it from the game's charset to UTF-8.
// With no game window, the tag does nothing.
constexpr CTagRow::CAttribute kDataAttributes[] = {{"data", V::TEXT}};
// "level" both gates the line through isLogged and sets the level it is logged at. "data" follows
// the file place and the tag name.
constexpr CTagRow::CAttribute kDebugprintAttributes[] = {{"data", V::TEXT}, {"level", V::NUMBER}};
// The attributes [dialog] reads.
constexpr CTagRow::CAttribute kDialogAttributes[] = {{"message", V::TEXT}, {"textfield", V::TEXT}, {"textfieldsize", V::NUMBER}, {"title", V::TEXT}, {"varname", V::TEXT}};
// [openbrowser] hands "url" to shellOpen as given.
constexpr CTagRow::CAttribute kUrlAttributes[] = {{"url", V::TEXT}};
// The attributes [keyconfig] reads.
constexpr CTagRow::CAttribute kKeyconfigAttributes[] = {{"keys", V::TEXT}, {"role", V::NUMBER}};
// The cursor moves only when "left" and "top" are both present, and only when there is an input.
// "hide" set to "0" shows the cursor and any other value hides it. "autohide" goes into
// mouseHideDelay.
constexpr CTagRow::CAttribute kMouseAttributes[] = {{"autohide", V::TIME}, {"hide", V::FLAG}, {"left", V::NUMBER}, {"top", V::NUMBER}};
// "allow" reads as on when absent, so [rclick file=x] alone enables the right-click subroutine.
// "file" replaces the stored file only when present.
constexpr CTagRow::CAttribute kRclickAttributes[] = {{"allow", V::FLAG}, {"file", V::TEXT}};
// Both values are overwritten by every [avoid], whichever attributes it gives.
constexpr CTagRow::CAttribute kAvoidAttributes[] = {{"file", V::TEXT}, {"windowbutton", V::NUMBER}};
// The attributes [wait] reads, including a sound-effect channel and a video layer.
constexpr CTagRow::CAttribute kWaitAttributes[] = {{"input", V::NUMBER}, {"scenario", V::NUMBER}, {"se", V::TEXT}, {"time", V::TIME}, {"video", V::LAYER}};
// The attributes [ime] reads.
constexpr CTagRow::CAttribute kImeAttributes[] = {{"default", V::TEXT}, {"height", V::SIZE}, {"left", V::NUMBER}, {"top", V::NUMBER}, {"type", V::TEXT}, {"varname", V::TEXT}, {"width", V::SIZE}};
// Only "allow" is applied on every tag, and it reads as on when absent. The other attributes
// change their setting only when present. "syncse" replaces the whole list, splitting it at commas
// in the game's charset.
constexpr CTagRow::CAttribute kAutomodeAttributes[] = {{"allow", V::FLAG}, {"layer", V::LAYER}, {"stopbyclick", V::FLAG}, {"stopbystop", V::FLAG}, {"syncse", V::TEXT}};
// Skipping is allowed unless "allow" is "0". "unread" changes skipUnread only when present.
constexpr CTagRow::CAttribute kSkipAttributes[] = {{"allow", V::FLAG}, {"unread", V::FLAG}};
// [alreadyread] with no "mode" turns tracking on.
constexpr CTagRow::CAttribute kAlreadyreadAttributes[] = {{"mode", V::FLAG}};
// The words match handleExecTag's branches, and any other command does nothing. "mode" matters
// only to automode, where absent means on, and to skip, where absent toggles the current command
// skip. rclick, hide and backlog raise a request through a wait that ends at once.
constexpr CTagRow::CAttribute kExecAttributes[] = {{"command", V::WORD, "rclick|automode|skip|hide|backlog|fullscreen|minimize"}, {"mode", V::FLAG}};
// if, elseif and loop share one handler. Each reads its condition from "estimate".
constexpr CTagRow::CAttribute kIfAttributes[] = {{"estimate", V::CONDITION}};
// The attributes [file] reads.
constexpr CTagRow::CAttribute kFileAttributes[] = {{"command", V::WORD, "copy|delete|clear_cache"}, {"dst", V::TEXT}, {"src", V::TEXT}, {"target", V::TEXT}};
// macroadd and macrodel both name only a file.
constexpr CTagRow::CAttribute kMacroAttributes[] = {{"file", V::TEXT}};
// "width" and "height" count by being there (a horizontal or a vertical
// slider), whatever their values.
constexpr CTagRow::CAttribute kSliderAttributes[] = {{"background_path", V::FILE}, {"controller_path", V::FILE}, {"height", V::TEXT}, {"id", V::TEXT}, {"var_max", V::NUMBER}, {"var_min", V::NUMBER}, {"var_name", V::TEXT}, {"width", V::TEXT}, {"x", V::NUMBER}, {"y", V::NUMBER}};
// Used by uidel, whose id is plain text and not a layer.
constexpr CTagRow::CAttribute kIdAttributes[] = {{"id", V::TEXT}};
// Shared by lydel, animedel, lydrag and lytweendel; the first two also share a handler.
constexpr CTagRow::CAttribute kLayerIdAttributes[] = {{"id", V::LAYER}};
// The display properties every layer tag reads the same way.
constexpr const char* kLayerModes = "normal|add|screen|multiply";
// The attributes [lyc] reads.
constexpr CTagRow::CAttribute kLycAttributes[] = {{"color", V::PLAIN_COLOUR}, {"economize", V::ONE}, {"file", V::FILE}, {"height", V::SIZE}, {"id", V::LAYER}, {"mask", V::FILE}, {"width", V::SIZE}};
// The attributes [lyprop] reads, including the display properties that [anime] repeats.
constexpr CTagRow::CAttribute kLypropAttributes[] = {{"id", V::LAYER}, {"clickablethreshold", V::NUMBER}, {"dragarea", V::TEXT}, {"draggable", V::FLAG}, {"intermediate_render", V::FLAG}, {"intermediate_render_mask", V::FILE}, {"left", V::NUMBER}, {"top", V::NUMBER}, {"alpha", V::NUMBER}, {"anchorx", V::NUMBER}, {"anchory", V::NUMBER}, {"clip", V::TEXT}, {"layermode", V::WORD, kLayerModes}, {"reversex", V::FLAG}, {"reversey", V::FLAG}, {"rotate", V::NUMBER}, {"visible", V::FLAG}, {"xscale", V::NUMBER}, {"yscale", V::NUMBER}};
// The attributes [lyedit] reads.
constexpr CTagRow::CAttribute kLyeditAttributes[] = {{"color", V::COLOUR}, {"file", V::FILE}, {"id", V::LAYER}, {"left", V::NUMBER}, {"top", V::NUMBER}, {"mode", V::WORD, "negative|gray|sepia|add|multiply|blend"}};
// The attributes [lysave] reads.
constexpr CTagRow::CAttribute kLysaveAttributes[] = {{"file", V::TEXT}, {"id", V::LAYER}};
// Each frame takes the layer's display properties; "economize" is
// accepted and does nothing, whatever its value.
constexpr CTagRow::CAttribute kAnimeAttributes[] = {{"economize", V::TEXT}, {"file", V::FILE}, {"id", V::LAYER}, {"mask", V::FILE}, {"mode", V::WORD, "init|add|end"}, {"time", V::TIME}, {"left", V::NUMBER}, {"top", V::NUMBER}, {"alpha", V::NUMBER}, {"anchorx", V::NUMBER}, {"anchory", V::NUMBER}, {"clip", V::TEXT}, {"layermode", V::WORD, kLayerModes}, {"reversex", V::FLAG}, {"reversey", V::FLAG}, {"rotate", V::NUMBER}, {"visible", V::FLAG}, {"xscale", V::NUMBER}, {"yscale", V::NUMBER}};
// "input" is "0", "2" or any other text, each with its meaning.
constexpr CTagRow::CAttribute kTransAttributes[] = {{"input", V::TEXT}, {"rule", V::FILE}, {"time", V::TIME}, {"type", V::WORD, "0|1|2"}, {"vague", V::NUMBER}};
// The attributes [print] reads.
constexpr CTagRow::CAttribute kPrintAttributes[] = {{"data", V::TEXT}};
// The attributes [rp] reads.
constexpr CTagRow::CAttribute kRpAttributes[] = {{"backlog", V::FLAG}};
// "stack" must stay the last entry. kFontdefaultAttributes is this list minus its final element,
// so moving "stack", or adding an entry after it, changes what [fontdefault] accepts.
constexpr CTagRow::CAttribute kFontAttributes[] = {{"left", V::NUMBER}, {"top", V::NUMBER}, {"width", V::SIZE}, {"height", V::SIZE}, {"entirealpha", V::NUMBER}, {"entireanchorx", V::NUMBER}, {"entireanchory", V::NUMBER}, {"entirerotate", V::NUMBER}, {"alpha", V::NUMBER}, {"rotate", V::NUMBER}, {"size", V::SIZE}, {"rubysize", V::SIZE}, {"spacetop", V::NUMBER}, {"spacemiddle", V::NUMBER}, {"spacebottom", V::NUMBER}, {"kerning", V::NUMBER}, {"rubykerning", V::NUMBER}, {"entirexscale", V::NUMBER}, {"entireyscale", V::NUMBER}, {"xscale", V::NUMBER}, {"yscale", V::NUMBER}, {"color", V::COLOUR}, {"shadowcolor", V::COLOUR}, {"outlinecolor", V::COLOUR}, {"face", V::FILE}, {"rubyface", V::FILE}, {"anchorcenter", V::SWITCH}, {"visible", V::SWITCH}, {"vertical", V::SWITCH}, {"hung", V::SWITCH}, {"layermode", V::WORD, kLayerModes}, {"align", V::WORD, "left|center|right|equalize"}, {"style", V::WORDS, "single|shadow|outline|bold|italic|underline|strikeout|outline_shadow"}, {"stack", V::FLAG}};
// [fontdefault] takes what [font] takes but "stack", which is last there.
constexpr std::span<const CTagRow::CAttribute> kFontdefaultAttributes =
    std::span(kFontAttributes).first(std::size(kFontAttributes) - 1);
// An unknown ease reads as linear, which "linear" names on purpose; an
// unknown param adds a step that moves nothing, an unknown mode or type
// does nothing.
constexpr CTagRow::CAttribute kScetweenAttributes[] = {{"delay", V::TIME}, {"diff", V::NUMBER}, {"ease", V::WORD, "none|linear|" EASE_NAMES}, {"mode", V::WORD, "init|add"}, {"msec", V::TIME}, {"param", V::WORD, "left|top|alpha|xscale|yscale|rotate|entireleft|entiretop|entirealpha|entirexscale|entireyscale|entirerotate"}, {"randomdelay", V::FLAG}, {"time", V::TIME}, {"type", V::WORD, "in|out|show|hide|backlog_down_in|backlog_down_out|backlog_up_in|backlog_up_out"}};
// The attributes [prohibit] reads.
constexpr CTagRow::CAttribute kProhibitAttributes[] = {{"foot", V::TEXT}, {"head", V::TEXT}};
// The attributes [indent] reads.
constexpr CTagRow::CAttribute kIndentAttributes[] = {{"nest", V::FLAG}, {"pair", V::TEXT}, {"range", V::NUMBER}};
// The attributes [ruby] reads.
constexpr CTagRow::CAttribute kRubyAttributes[] = {{"text", V::TEXT}};
// The attributes [chgmsg] reads.
constexpr CTagRow::CAttribute kChgmsgAttributes[] = {{"id", V::TEXT}, {"layered", V::FLAG}, {"stack", V::FLAG}};
// The attributes [glyph] reads.
constexpr CTagRow::CAttribute kGlyphAttributes[] = {{"homing", V::FLAG}, {"layer", V::LAYER}, {"left", V::NUMBER}, {"rplayer", V::LAYER}, {"rpleft", V::NUMBER}, {"rptop", V::NUMBER}, {"top", V::NUMBER}};
// The attributes [hide] reads.
constexpr CTagRow::CAttribute kHideAttributes[] = {{"allow", V::FLAG}, {"window", V::TEXT}};
// For splay, sfadein and sxfade. In startMusic, an absent "loop" means looping, and only looping
// music is kept in the save data; a tag with loop=0 clears it. "gain" and "pan" apply only when
// present. With sxfade, "time" sets both the outgoing fade and the new start.
constexpr CTagRow::CAttribute kMusicAttributes[] = {{"file", V::FILE}, {"gain", V::NUMBER}, {"loop", V::FLAG}, {"pan", V::NUMBER}, {"time", V::TIME}};
// sfadeout and sstop fade the current music over "time". Outside replay, they also drop the saved
// music tag.
constexpr CTagRow::CAttribute kTimeAttributes[] = {{"time", V::TIME}};
// startMusic applies only the new gain and time. Outside replay, handleSfadeTag writes the gain
// into the saved music tag, so a restored game starts at the faded level.
constexpr CTagRow::CAttribute kSfadeAttributes[] = {{"gain", V::NUMBER}, {"time", V::TIME}};
// Same as [sfade], for "pan": the new pan goes into the saved music tag.
constexpr CTagRow::CAttribute kSpanAttributes[] = {{"pan", V::NUMBER}, {"time", V::TIME}};
// For seplay, sefadein and voice, with "id" naming the channel. Unlike music, "loop" is off when
// absent: playSoundEffect treats only a present value other than "0" as looping. When skipping, a
// skippable sound stops the channel's old sound without starting the new one.
constexpr CTagRow::CAttribute kEffectAttributes[] = {{"file", V::FILE}, {"gain", V::NUMBER}, {"id", V::TEXT}, {"loop", V::FLAG}, {"pan", V::NUMBER}, {"skippable", V::FLAG}, {"time", V::TIME}};
// sefadeout and sestop fade the channel's sound when the channel is known. Outside replay, they
// always drop the channel from the saved looping sounds.
constexpr CTagRow::CAttribute kEffectStopAttributes[] = {{"id", V::TEXT}, {"time", V::TIME}};
// If the channel has no sound in seChannels, the tag does nothing, not even to the save data.
constexpr CTagRow::CAttribute kSefadeAttributes[] = {{"gain", V::NUMBER}, {"id", V::TEXT}, {"time", V::TIME}};
// Like [sefade], it returns early for an unknown channel; otherwise the pan is saved with the
// channel's tag.
constexpr CTagRow::CAttribute kSepanAttributes[] = {{"id", V::TEXT}, {"pan", V::NUMBER}, {"time", V::TIME}};
// The attributes [video] reads.
constexpr CTagRow::CAttribute kVideoAttributes[] = {{"file", V::FILE}, {"id", V::LAYER}, {"loop", V::FLAG}, {"skip", V::NUMBER}};
// Mode 2 also writes autosave.dat at every click wait; any other value
// leaves the mode as it was.
constexpr CTagRow::CAttribute kAutosaveAttributes[] = {{"allow", V::WORD, "0|1|2"}};
// The attributes [save] reads.
constexpr CTagRow::CAttribute kSaveAttributes[] = {{"file", V::TEXT}};
// With "type" the loaded screen comes up by [trans], which reads this same
// tag.
constexpr CTagRow::CAttribute kLoadAttributes[] = {{"file", V::TEXT}, {"input", V::TEXT}, {"rule", V::FILE}, {"time", V::TIME}, {"type", V::WORD, "0|1|2"}, {"vague", V::NUMBER}};
// "clear" has kind PRESENCE, unlike the FLAG "clear" of [backlog].
constexpr CTagRow::CAttribute kBackloglayerAttributes[] = {{"bind", V::FLAG}, {"clear", V::PRESENCE}, {"get_displayed_page_max", V::TEXT}, {"get_displayed_page_min", V::TEXT}, {"get_page_annotation", V::TEXT}, {"get_page_offset", V::TEXT}, {"get_page_size", V::TEXT}, {"get_scroll_max", V::TEXT}, {"id", V::LAYER}, {"includefont", V::FLAG}, {"page", V::NUMBER}, {"scroll", V::NUMBER}, {"set_margin_bottom", V::NUMBER}, {"set_margin_middle", V::NUMBER}, {"set_margin_top", V::NUMBER}, {"write", V::FLAG}};
// The attributes [writebacklog] reads.
constexpr CTagRow::CAttribute kWritebacklogAttributes[] = {{"mode", V::FLAG}};
// The attributes [backlog] reads.
constexpr CTagRow::CAttribute kBacklogAttributes[] = {{"allow", V::FLAG}, {"clear", V::FLAG}, {"hide", V::TEXT}, {"includefont", V::FLAG}, {"layer", V::LAYER}, {"messagelayer", V::TEXT}};
// The attributes [savess] reads.
constexpr CTagRow::CAttribute kSavessAttributes[] = {{"file", V::TEXT}, {"height", V::SIZE}, {"width", V::SIZE}};
// The delonX layer tags name only the layer whose binding they remove.
constexpr CTagRow::CAttribute kDelonLayerAttributes[] = {{"id", V::LAYER}};
// The attributes [delonpush] reads.
constexpr CTagRow::CAttribute kDelonpushAttributes[] = {{"key", V::NUMBER}};
// A sound-effect channel; none: the background music.
constexpr CTagRow::CAttribute kDelonsoundfinishAttributes[] = {{"id", V::TEXT}};
// The attributes [unison] reads. Its row marks "pass" as one of the attributes the log keeps
// secret.
constexpr CTagRow::CAttribute kUnisonAttributes[] = {{"appname", V::TEXT}, {"file", V::TEXT}, {"id", V::TEXT}, {"pass", V::TEXT}, {"server", V::TEXT}};

// One row a name: the name, its handler, its facts (CTagRow's marks), the
// attributes the log keeps secret, and all it reads with how it reads each
// (none listed: it reads none; those of kind FILE are the files it opens). Flow and
// system tags, then the tags of the display tree, text, audio and video,
// save data and the network.
const CTagRow kTags[] = {
    // Interpreter and system.
    {"\vgoto", &COrvenda::handleGotoTag},
    {"tag", &COrvenda::handleTagTag, 0, {}, kTagAttributes},
    {"stop", &COrvenda::handleStopTag, kRunFromSlotHandlers},
    {"jump", &COrvenda::handleJumpTag, kRunFromSlotHandlers | kNamesScriptPlace, {}, kPlaceAttributes},
    {"call", &COrvenda::handleCallTag, kRunFromSlotHandlers | kNamesScriptPlace, {}, kPlaceAttributes},
    {"return", &COrvenda::handleReturnTag, kRunFromSlotHandlers},
    {"exit", &COrvenda::handleExitTag},
    {"lua", &COrvenda::handleLuaTag, 0, {}, kAnyAttributes},
    {"calllua", &COrvenda::handleCallluaTag, kRunFromSlotHandlers | kCallsLua, {}, kAnyAttributes},
    {"callnative", &COrvenda::handleCallnativeTag, 0, {}, kCallnativeAttributes},
    {"debug", &COrvenda::handleDebugTag, 0, {}, kDebugAttributes},
    {"debugprint", &COrvenda::handleDebugprintTag, 0, {}, kDebugprintAttributes},
    {"debugreload", &COrvenda::handleDebugreloadTag},
    {"dialog", &COrvenda::handleDialogTag, 0, {}, kDialogAttributes},
    {"caption", &COrvenda::handleCaptionTag, 0, {}, kDataAttributes},
    {"statusbar", &COrvenda::handleStatusbarTag, 0, {}, kAnyAttributes},
    {"openbrowser", &COrvenda::handleOpenbrowserTag, 0, {}, kUrlAttributes},
    {"keyconfig", &COrvenda::handleKeyconfigTag, 0, {}, kKeyconfigAttributes},
    {"mouse", &COrvenda::handleMouseTag, 0, {}, kMouseAttributes},
    {"rclick", &COrvenda::handleRclickTag, 0, {}, kRclickAttributes},
    {"avoid", &COrvenda::handleAvoidTag, 0, {}, kAvoidAttributes},
    {"reset", &COrvenda::handleResetTag, kRunFromSlotHandlers},
    {"@", &COrvenda::handleAtTag, kRunFromSlotHandlers},
    {"wait", &COrvenda::handleWaitTag, kRunFromSlotHandlers, {}, kWaitAttributes},
    {"ime", &COrvenda::handleImeTag, 0, {}, kImeAttributes},
    {"automode", &COrvenda::handleAutomodeTag, 0, {}, kAutomodeAttributes},
    {"skip", &COrvenda::handleSkipTag, 0, {}, kSkipAttributes},
    {"alreadyread", &COrvenda::handleAlreadyreadTag, 0, {}, kAlreadyreadAttributes},
    {"exec", &COrvenda::handleExecTag, 0, {}, kExecAttributes},
    {"vibrate", &COrvenda::handleVibrateTag, 0, {}, kAnyAttributes},
    {"var", &COrvenda::handleVarTag, 0, {{"key", false, "system", "hmac_sha1_base64"}}, kVarAttributes},
    {"if", &COrvenda::handleIfTag, 0, {}, kIfAttributes},
    {"elseif", &COrvenda::handleIfTag, 0, {}, kIfAttributes},
    {"loop", &COrvenda::handleIfTag, 0, {}, kIfAttributes},
    {"file", &COrvenda::handleFileTag, 0, {}, kFileAttributes},
    {"trophy", &COrvenda::handleTrophyTag, 0, {}, kAnyAttributes},
    {"macroadd", &COrvenda::handleMacroaddTag, 0, {}, kMacroAttributes},
    {"macrodel", &COrvenda::handleMacrodelTag, 0, {}, kMacroAttributes},
    // Display tree, layers and tweens.
    {"slider", &COrvenda::handleSliderTag, 0, {}, kSliderAttributes},
    {"uidel", &COrvenda::handleUidelTag, 0, {}, kIdAttributes},
    {"lyc", &COrvenda::handleLycTag, kRemembered | kMakesLayer | kSizedPictures, {}, kLycAttributes},
    {"lydel", &COrvenda::handleLydelTag, kRunFromSlotHandlers, {}, kLayerIdAttributes},
    {"lyprop", &COrvenda::handleLypropTag, kRemembered | kSizedPictures, {}, kLypropAttributes},
    {"lyevent", &COrvenda::handleLyeventTag, kRemembered | kNamesScriptPlace, {}, kLyeventAttributes},
    {"lydrag", &COrvenda::handleLydragTag, 0, {}, kLayerIdAttributes},
    {"lyedit", &COrvenda::handleLyeditTag, kRemembered, {}, kLyeditAttributes},
    {"lysave", &COrvenda::handleLysaveTag, 0, {}, kLysaveAttributes},
    {"lytween", &COrvenda::handleLytweenTag, kRemembered | kNamesScriptPlace, {}, kLytweenAttributes},
    {"lytweendel", &COrvenda::handleLytweendelTag, kRunFromSlotHandlers, {}, kLayerIdAttributes},
    {"tweenset", &COrvenda::handleTweensetTag},
    {"/tweenset", &COrvenda::handleEndtweensetTag},
    {"anime", &COrvenda::handleAnimeTag, kRemembered | kMakesLayer | kSizedPictures, {}, kAnimeAttributes},
    {"animedel", &COrvenda::handleLydelTag, kRunFromSlotHandlers, {}, kLayerIdAttributes},
    {"setonclick", &COrvenda::handleSetonTag, kRemembered | kNamesScriptPlace, {}, kSetonPenetrationAttributes},
    {"setonrollover", &COrvenda::handleSetonTag, kRemembered | kNamesScriptPlace, {}, kSetonPenetrationAttributes},
    {"setonrollout", &COrvenda::handleSetonTag, kRemembered | kNamesScriptPlace, {}, kSetonLayerAttributes},
    {"setondragin", &COrvenda::handleSetonTag, kRemembered | kNamesScriptPlace, {}, kSetonLayerAttributes},
    {"setondrag", &COrvenda::handleSetonTag, kRemembered | kNamesScriptPlace, {}, kSetonLayerAttributes},
    {"setondragout", &COrvenda::handleSetonTag, kRemembered | kNamesScriptPlace, {}, kSetonLayerAttributes},
    {"setonpush", &COrvenda::handleSetonTag, kNamesScriptPlace, {}, kSetonpushAttributes},
    {"setonautomodein", &COrvenda::handleSetonTag, kNamesScriptPlace, {}, kEventAttributes},
    {"setonautomodeout", &COrvenda::handleSetonTag, kNamesScriptPlace, {}, kEventAttributes},
    {"setoncommandskipin", &COrvenda::handleSetonTag, kNamesScriptPlace, {}, kEventAttributes},
    {"setoncommandskipout", &COrvenda::handleSetonTag, kNamesScriptPlace, {}, kEventAttributes},
    {"setoncontrolskipin", &COrvenda::handleSetonTag, kNamesScriptPlace, {}, kEventAttributes},
    {"setoncontrolskipout", &COrvenda::handleSetonTag, kNamesScriptPlace, {}, kEventAttributes},
    {"setonhidein", &COrvenda::handleSetonTag, kNamesScriptPlace, {}, kEventAttributes},
    {"setonhideout", &COrvenda::handleSetonTag, kNamesScriptPlace, {}, kEventAttributes},
    {"setonbacklogin", &COrvenda::handleSetonTag, kNamesScriptPlace, {}, kEventAttributes},
    {"setonbacklogout", &COrvenda::handleSetonTag, kNamesScriptPlace, {}, kEventAttributes},
    {"setonwindowbutton", &COrvenda::handleSetonTag, kNamesScriptPlace, {}, kEventAttributes},
    {"setondirchg", &COrvenda::handleSetonTag, kNamesScriptPlace, {}, kEventAttributes},
    {"setonsoundfinish", &COrvenda::handleSetonTag, kNamesScriptPlace, {}, kSetonsoundfinishAttributes},
    {"delonclick", &COrvenda::handleDelonTag, kRemembered, {}, kDelonLayerAttributes},
    {"delonrollover", &COrvenda::handleDelonTag, kRemembered, {}, kDelonLayerAttributes},
    {"delonrollout", &COrvenda::handleDelonTag, kRemembered, {}, kDelonLayerAttributes},
    {"delondragin", &COrvenda::handleDelonTag, kRemembered, {}, kDelonLayerAttributes},
    {"delondrag", &COrvenda::handleDelonTag, kRemembered, {}, kDelonLayerAttributes},
    {"delondragout", &COrvenda::handleDelonTag, kRemembered, {}, kDelonLayerAttributes},
    {"delonpush", &COrvenda::handleDelonTag, 0, {}, kDelonpushAttributes},
    {"delonautomodein", &COrvenda::handleDelonTag},
    {"delonautomodeout", &COrvenda::handleDelonTag},
    {"deloncommandskipin", &COrvenda::handleDelonTag},
    {"deloncommandskipout", &COrvenda::handleDelonTag},
    {"deloncontrolskipin", &COrvenda::handleDelonTag},
    {"deloncontrolskipout", &COrvenda::handleDelonTag},
    {"delonhidein", &COrvenda::handleDelonTag},
    {"delonhideout", &COrvenda::handleDelonTag},
    {"delonbacklogin", &COrvenda::handleDelonTag},
    {"delonbacklogout", &COrvenda::handleDelonTag},
    {"delonwindowbutton", &COrvenda::handleDelonTag},
    {"delondirchg", &COrvenda::handleDelonTag},
    {"delonsoundfinish", &COrvenda::handleDelonTag, 0, {}, kDelonsoundfinishAttributes},
    {"flip", &COrvenda::handleFlipTag, kRunFromSlotHandlers},
    {"trans", &COrvenda::handleTransTag, kRunFromSlotHandlers, {}, kTransAttributes},
    // Text and fonts.
    {"print", &COrvenda::handlePrintTag, kRemembered | kShowsText, {}, kPrintAttributes},
    {"rt", &COrvenda::handleRtTag, kRemembered | kShowsText},
    {"rp", &COrvenda::handleRpTag, kRunFromSlotHandlers, {}, kRpAttributes},
    {"scein", &COrvenda::handleSceinTag, kRemembered},
    {"sceout", &COrvenda::handleSceoutTag, kRemembered},
    {"fontdefault", &COrvenda::handleFontdefaultTag, 0, {}, kFontdefaultAttributes},
    {"fontinit", &COrvenda::handleFontinitTag, kRemembered | kFontTag},
    {"font", &COrvenda::handleFontTag, kRemembered | kFontTag, {}, kFontAttributes},
    {"/font", &COrvenda::handleEndfontTag, kRemembered | kFontTag},
    {"scetween", &COrvenda::handleScetweenTag, 0, {}, kScetweenAttributes},
    {"prohibit", &COrvenda::handleProhibitTag, kRemembered, {}, kProhibitAttributes},
    {"indent", &COrvenda::handleIndentTag, kRemembered, {}, kIndentAttributes},
    {"ruby", &COrvenda::handleRubyTag, kRemembered | kShowsText, {}, kRubyAttributes},
    {"/ruby", &COrvenda::handleEndrubyTag, kRemembered | kShowsText},
    {"link", &COrvenda::handleLinkTag, kRemembered | kNamesScriptPlace, {}, kEventAttributes},
    {"/link", &COrvenda::handleEndlinkTag, kRemembered},
    {"linkreset", &COrvenda::handleLinkresetTag},
    {"linkenable", &COrvenda::handleLinkresetTag},
    {"linkdisable", &COrvenda::handleLinkdisableTag},
    {"chgmsg", &COrvenda::handleChgmsgTag, 0, {}, kChgmsgAttributes},
    {"/chgmsg", &COrvenda::handleEndchgmsgTag},
    {"glyph", &COrvenda::handleGlyphTag, 0, {}, kGlyphAttributes},
    {"hide", &COrvenda::handleHideTag, 0, {}, kHideAttributes},
    // Audio and video.
    {"splay", &COrvenda::handleSplayTag, kRemembered, {}, kMusicAttributes},
    {"sfadein", &COrvenda::handleSplayTag, kRemembered, {}, kMusicAttributes},
    {"sfadeout", &COrvenda::handleSfadeoutTag, 0, {}, kTimeAttributes},
    {"sstop", &COrvenda::handleSfadeoutTag, 0, {}, kTimeAttributes},
    {"sxfade", &COrvenda::handleSxfadeTag, kRemembered, {}, kMusicAttributes},
    {"sfade", &COrvenda::handleSfadeTag, 0, {}, kSfadeAttributes},
    {"span", &COrvenda::handleSpanTag, 0, {}, kSpanAttributes},
    {"seplay", &COrvenda::handleSeplayTag, kRemembered, {}, kEffectAttributes},
    {"sefadein", &COrvenda::handleSeplayTag, kRemembered, {}, kEffectAttributes},
    {"sefadeout", &COrvenda::handleSefadeoutTag, 0, {}, kEffectStopAttributes},
    {"sestop", &COrvenda::handleSefadeoutTag, 0, {}, kEffectStopAttributes},
    {"sefade", &COrvenda::handleSefadeTag, 0, {}, kSefadeAttributes},
    {"sepan", &COrvenda::handleSepanTag, 0, {}, kSepanAttributes},
    {"voice", &COrvenda::handleVoiceTag, kRemembered | kShowsText, {}, kEffectAttributes},
    {"/voice", &COrvenda::handleEndvoiceTag, kRemembered | kShowsText},
    {"video", &COrvenda::handleVideoTag, kRemembered, {}, kVideoAttributes},
    // Save data and backlog.
    {"autosave", &COrvenda::handleAutosaveTag, 0, {}, kAutosaveAttributes},
    {"save", &COrvenda::handleSaveTag, kRunFromSlotHandlers, {}, kSaveAttributes},
    {"load", &COrvenda::handleLoadTag, kRunFromSlotHandlers, {}, kLoadAttributes},
    {"backloglayer", &COrvenda::handleBackloglayerTag, kRemembered | kMakesLayer, {}, kBackloglayerAttributes},
    {"writebacklog", &COrvenda::handleWritebacklogTag, 0, {}, kWritebacklogAttributes},
    {"backlog", &COrvenda::handleBacklogTag, 0, {}, kBacklogAttributes},
    {"takess", &COrvenda::handleTakessTag},
    {"savess", &COrvenda::handleSavessTag, 0, {}, kSavessAttributes},
    // Network.
    {"unison", &COrvenda::handleUnisonTag, 0, {{"pass"}}, kUnisonAttributes},
    {"httpget", &COrvenda::handleHttpgetTag, 0, {{"header_value", true}}, kHttpgetAttributes},
    {"httppost", &COrvenda::handleHttpgetTag, 0, {{"header_value", true}}, kHttppostAttributes},
};

}  // namespace

// The whole table in declaration order, for code that walks every row and not only the rows looked
// up by name.
std::span<const COrvenda::CTagRow> COrvenda::tagRows() { return kTags; }

// Must run before findTagRow can find anything. emplace keeps the first row when a name repeats,
// and each entry points into kTags, which lives for the whole program.
void COrvenda::registerTags() {
  for (const CTagRow& row : kTags) tagTable.emplace(row.name, &row);
}

// Returns nullptr for any name not registered, including every name asked for before registerTags
// has run.
const COrvenda::CTagRow* COrvenda::findTagRow(const std::string& name) const {
  auto found = tagTable.find(name);
  return found == tagTable.end() ? nullptr : found->second;
}

// Logs LOG_NOT_IN_BUILD at the tag's place in the script.
void COrvenda::logNotAvailable(const CScriptBlock& block) {
  logAt(tagPlace(block), LOG_NOT_IN_BUILD);
}

// Accepted and without effect: Lua blocks run when their file is loaded,
// and the platform features these tags drove do not exist here.
void COrvenda::handleLuaTag(const CScriptBlock&, bool) {}
// statusbar, vibrate and trophy accept any attribute through kAnyAttributes, so no attribute they
// are given is rejected.
void COrvenda::handleStatusbarTag(const CScriptBlock&, bool) {}
void COrvenda::handleVibrateTag(const CScriptBlock&, bool) {}
void COrvenda::handleTrophyTag(const CScriptBlock&, bool) {}
