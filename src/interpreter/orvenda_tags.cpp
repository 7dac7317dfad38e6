// The scenario language's vocabulary: every tag name bound to the member
// that carries it out, with all else the engine must know of the tag. The
// table is filled once and never changes; scripts extend the language only
// through macros.
#include "foundation/log_texts.h"
#include "interpreter/orvenda.h"

namespace {

using CTagRow = COrvenda::CTagRow;
constexpr uint32_t kRemembered = CTagRow::kRemembered;
constexpr uint32_t kRunFromSlotHandlers = CTagRow::kRunFromSlotHandlers;
constexpr uint32_t kNamesScriptPlace = CTagRow::kNamesScriptPlace;
constexpr uint32_t kMakesLayer = CTagRow::kMakesLayer;
constexpr uint32_t kCallsLua = CTagRow::kCallsLua;
constexpr uint32_t kSizedPictures = CTagRow::kSizedPictures;
constexpr uint32_t kShowsText = CTagRow::kShowsText;
constexpr uint32_t kFontTag = CTagRow::kFontTag;

// One row a name: the name, its handler, its facts (CTagRow's marks), the
// attributes that name its files, and those the log keeps secret. Flow and
// system tags, then the tags of the display tree, text, audio and video,
// save data and the network.
const CTagRow kTags[] = {
    // Interpreter and system.
    {"\vgoto", &COrvenda::handleGotoTag},
    {"tag", &COrvenda::handleTagTag},
    {"stop", &COrvenda::handleStopTag, kRunFromSlotHandlers},
    {"jump", &COrvenda::handleJumpTag, kRunFromSlotHandlers | kNamesScriptPlace},
    {"call", &COrvenda::handleCallTag, kRunFromSlotHandlers | kNamesScriptPlace},
    {"return", &COrvenda::handleReturnTag, kRunFromSlotHandlers},
    {"exit", &COrvenda::handleExitTag},
    {"lua", &COrvenda::handleLuaTag},
    {"calllua", &COrvenda::handleCallluaTag, kRunFromSlotHandlers | kCallsLua},
    {"callnative", &COrvenda::handleCallnativeTag},
    {"debug", &COrvenda::handleDebugTag},
    {"debugprint", &COrvenda::handleDebugprintTag},
    {"debugreload", &COrvenda::handleDebugreloadTag},
    {"dialog", &COrvenda::handleDialogTag},
    {"caption", &COrvenda::handleCaptionTag},
    {"statusbar", &COrvenda::handleStatusbarTag},
    {"openbrowser", &COrvenda::handleOpenbrowserTag},
    {"keyconfig", &COrvenda::handleKeyconfigTag},
    {"mouse", &COrvenda::handleMouseTag},
    {"rclick", &COrvenda::handleRclickTag},
    {"avoid", &COrvenda::handleAvoidTag},
    {"reset", &COrvenda::handleResetTag, kRunFromSlotHandlers},
    {"@", &COrvenda::handleAtTag, kRunFromSlotHandlers},
    {"wait", &COrvenda::handleWaitTag, kRunFromSlotHandlers},
    {"ime", &COrvenda::handleImeTag},
    {"automode", &COrvenda::handleAutomodeTag},
    {"skip", &COrvenda::handleSkipTag},
    {"alreadyread", &COrvenda::handleAlreadyreadTag},
    {"exec", &COrvenda::handleExecTag},
    {"vibrate", &COrvenda::handleVibrateTag},
    {"var", &COrvenda::handleVarTag, 0, {}, {{"key", false, "system", "hmac_sha1_base64"}}},
    {"if", &COrvenda::handleIfTag},
    {"elseif", &COrvenda::handleIfTag},
    {"loop", &COrvenda::handleIfTag},
    {"file", &COrvenda::handleFileTag},
    {"trophy", &COrvenda::handleTrophyTag},
    {"macroadd", &COrvenda::handleMacroaddTag},
    {"macrodel", &COrvenda::handleMacrodelTag},
    // Display tree, layers and tweens.
    {"slider", &COrvenda::handleSliderTag},
    {"uidel", &COrvenda::handleUidelTag},
    {"lyc", &COrvenda::handleLycTag, kRemembered | kMakesLayer | kSizedPictures, {"file", "mask"}},
    {"lydel", &COrvenda::handleLydelTag, kRunFromSlotHandlers},
    {"lyprop", &COrvenda::handleLypropTag, kRemembered | kSizedPictures, {"intermediate_render_mask"}},
    {"lyevent", &COrvenda::handleLyeventTag, kRemembered | kNamesScriptPlace},
    {"lydrag", &COrvenda::handleLydragTag},
    {"lyedit", &COrvenda::handleLyeditTag, kRemembered, {"file"}},
    {"lysave", &COrvenda::handleLysaveTag},
    {"lytween", &COrvenda::handleLytweenTag, kRemembered | kNamesScriptPlace},
    {"lytweendel", &COrvenda::handleLytweendelTag, kRunFromSlotHandlers},
    {"tweenset", &COrvenda::handleTweensetTag},
    {"/tweenset", &COrvenda::handleEndtweensetTag},
    {"anime", &COrvenda::handleAnimeTag, kRemembered | kMakesLayer | kSizedPictures, {"file", "mask"}},
    {"animedel", &COrvenda::handleLydelTag, kRunFromSlotHandlers},
    {"setonclick", &COrvenda::handleSetonTag, kRemembered | kNamesScriptPlace},
    {"setonrollover", &COrvenda::handleSetonTag, kRemembered | kNamesScriptPlace},
    {"setonrollout", &COrvenda::handleSetonTag, kRemembered | kNamesScriptPlace},
    {"setondragin", &COrvenda::handleSetonTag, kRemembered | kNamesScriptPlace},
    {"setondrag", &COrvenda::handleSetonTag, kRemembered | kNamesScriptPlace},
    {"setondragout", &COrvenda::handleSetonTag, kRemembered | kNamesScriptPlace},
    {"setonpush", &COrvenda::handleSetonTag, kNamesScriptPlace},
    {"setonautomodein", &COrvenda::handleSetonTag, kNamesScriptPlace},
    {"setonautomodeout", &COrvenda::handleSetonTag, kNamesScriptPlace},
    {"setoncommandskipin", &COrvenda::handleSetonTag, kNamesScriptPlace},
    {"setoncommandskipout", &COrvenda::handleSetonTag, kNamesScriptPlace},
    {"setoncontrolskipin", &COrvenda::handleSetonTag, kNamesScriptPlace},
    {"setoncontrolskipout", &COrvenda::handleSetonTag, kNamesScriptPlace},
    {"setonhidein", &COrvenda::handleSetonTag, kNamesScriptPlace},
    {"setonhideout", &COrvenda::handleSetonTag, kNamesScriptPlace},
    {"setonbacklogin", &COrvenda::handleSetonTag, kNamesScriptPlace},
    {"setonbacklogout", &COrvenda::handleSetonTag, kNamesScriptPlace},
    {"setonwindowbutton", &COrvenda::handleSetonTag, kNamesScriptPlace},
    {"setondirchg", &COrvenda::handleSetonTag, kNamesScriptPlace},
    {"setonsoundfinish", &COrvenda::handleSetonTag, kNamesScriptPlace},
    {"delonclick", &COrvenda::handleDelonTag, kRemembered},
    {"delonrollover", &COrvenda::handleDelonTag, kRemembered},
    {"delonrollout", &COrvenda::handleDelonTag, kRemembered},
    {"delondragin", &COrvenda::handleDelonTag, kRemembered},
    {"delondrag", &COrvenda::handleDelonTag, kRemembered},
    {"delondragout", &COrvenda::handleDelonTag, kRemembered},
    {"delonpush", &COrvenda::handleDelonTag},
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
    {"delonsoundfinish", &COrvenda::handleDelonTag},
    {"flip", &COrvenda::handleFlipTag, kRunFromSlotHandlers},
    {"trans", &COrvenda::handleTransTag, kRunFromSlotHandlers, {"rule"}},
    // Text and fonts.
    {"print", &COrvenda::handlePrintTag, kRemembered | kShowsText},
    {"rt", &COrvenda::handleRtTag, kRemembered | kShowsText},
    {"rp", &COrvenda::handleRpTag, kRunFromSlotHandlers},
    {"scein", &COrvenda::handleSceinTag, kRemembered},
    {"sceout", &COrvenda::handleSceoutTag, kRemembered},
    {"fontdefault", &COrvenda::handleFontdefaultTag},
    {"fontinit", &COrvenda::handleFontinitTag, kRemembered | kFontTag},
    {"font", &COrvenda::handleFontTag, kRemembered | kFontTag, {"face", "rubyface"}},
    {"/font", &COrvenda::handleEndfontTag, kRemembered | kFontTag},
    {"scetween", &COrvenda::handleScetweenTag},
    {"prohibit", &COrvenda::handleProhibitTag, kRemembered},
    {"indent", &COrvenda::handleIndentTag, kRemembered},
    {"ruby", &COrvenda::handleRubyTag, kRemembered | kShowsText},
    {"/ruby", &COrvenda::handleEndrubyTag, kRemembered | kShowsText},
    {"link", &COrvenda::handleLinkTag, kRemembered | kNamesScriptPlace},
    {"/link", &COrvenda::handleEndlinkTag, kRemembered},
    {"linkreset", &COrvenda::handleLinkresetTag},
    {"linkenable", &COrvenda::handleLinkresetTag},
    {"linkdisable", &COrvenda::handleLinkdisableTag},
    {"chgmsg", &COrvenda::handleChgmsgTag},
    {"/chgmsg", &COrvenda::handleEndchgmsgTag},
    {"glyph", &COrvenda::handleGlyphTag},
    {"hide", &COrvenda::handleHideTag},
    // Audio and video.
    {"splay", &COrvenda::handleSplayTag, kRemembered, {"file"}},
    {"sfadein", &COrvenda::handleSplayTag, kRemembered, {"file"}},
    {"sfadeout", &COrvenda::handleSfadeoutTag},
    {"sstop", &COrvenda::handleSfadeoutTag},
    {"sxfade", &COrvenda::handleSxfadeTag, kRemembered, {"file"}},
    {"sfade", &COrvenda::handleSfadeTag},
    {"span", &COrvenda::handleSpanTag},
    {"seplay", &COrvenda::handleSeplayTag, kRemembered, {"file"}},
    {"sefadein", &COrvenda::handleSeplayTag, kRemembered, {"file"}},
    {"sefadeout", &COrvenda::handleSefadeoutTag},
    {"sestop", &COrvenda::handleSefadeoutTag},
    {"sefade", &COrvenda::handleSefadeTag},
    {"sepan", &COrvenda::handleSepanTag},
    {"voice", &COrvenda::handleVoiceTag, kRemembered | kShowsText, {"file"}},
    {"/voice", &COrvenda::handleEndvoiceTag, kRemembered | kShowsText},
    {"video", &COrvenda::handleVideoTag, kRemembered, {"file"}},
    // Save data and backlog.
    {"autosave", &COrvenda::handleAutosaveTag},
    {"save", &COrvenda::handleSaveTag, kRunFromSlotHandlers},
    {"load", &COrvenda::handleLoadTag, kRunFromSlotHandlers},
    {"backloglayer", &COrvenda::handleBackloglayerTag, kRemembered | kMakesLayer},
    {"writebacklog", &COrvenda::handleWritebacklogTag},
    {"backlog", &COrvenda::handleBacklogTag},
    {"takess", &COrvenda::handleTakessTag},
    {"savess", &COrvenda::handleSavessTag},
    // Network.
    {"unison", &COrvenda::handleUnisonTag, 0, {}, {{"pass"}}},
    {"httpget", &COrvenda::handleHttpgetTag, 0, {}, {{"header_value", true}}},
    {"httppost", &COrvenda::handleHttpgetTag, 0, {}, {{"header_value", true}}},
};

}  // namespace

void COrvenda::registerTags() {
  for (const CTagRow& row : kTags) tagTable.emplace(row.name, &row);
}

const COrvenda::CTagRow* COrvenda::findTagRow(const std::string& name) const {
  auto found = tagTable.find(name);
  return found == tagTable.end() ? nullptr : found->second;
}

void COrvenda::logNotAvailable(const CScriptBlock& block) {
  logAt(tagPlace(block), LOG_NOT_IN_BUILD);
}

// Accepted and without effect: Lua blocks run when their file is loaded,
// and the platform features these tags drove do not exist here.
void COrvenda::handleLuaTag(const CScriptBlock&, bool) {}
void COrvenda::handleStatusbarTag(const CScriptBlock&, bool) {}
void COrvenda::handleVibrateTag(const CScriptBlock&, bool) {}
void COrvenda::handleTrophyTag(const CScriptBlock&, bool) {}
