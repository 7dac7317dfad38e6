// The scenario language's vocabulary: every tag name bound to the member
// that carries it out. The table is filled once and never changes; scripts
// extend the language only through macros.
#include "interpreter/orvenda.h"

namespace {

struct TagEntry {
  const char* name;
  COrvenda::TagHandler handler;
};

// Flow and system tags, then the tags of the display tree, text, audio and
// video, save data and the network.
const TagEntry kTags[] = {
    // Interpreter and system.
    {"\vgoto", &COrvenda::handleGotoTag},
    {"tag", &COrvenda::handleTagTag},
    {"stop", &COrvenda::handleStopTag},
    {"jump", &COrvenda::handleJumpTag},
    {"call", &COrvenda::handleCallTag},
    {"return", &COrvenda::handleReturnTag},
    {"exit", &COrvenda::handleExitTag},
    {"lua", &COrvenda::handleLuaTag},
    {"calllua", &COrvenda::handleCallluaTag},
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
    {"reset", &COrvenda::handleResetTag},
    {"@", &COrvenda::handleAtTag},
    {"wait", &COrvenda::handleWaitTag},
    {"ime", &COrvenda::handleImeTag},
    {"automode", &COrvenda::handleAutomodeTag},
    {"skip", &COrvenda::handleSkipTag},
    {"alreadyread", &COrvenda::handleAlreadyreadTag},
    {"exec", &COrvenda::handleExecTag},
    {"vibrate", &COrvenda::handleVibrateTag},
    {"var", &COrvenda::handleVarTag},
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
    {"lyc", &COrvenda::handleLycTag},
    {"lydel", &COrvenda::handleLydelTag},
    {"lyprop", &COrvenda::handleLypropTag},
    {"lyevent", &COrvenda::handleLyeventTag},
    {"lydrag", &COrvenda::handleLydragTag},
    {"lyedit", &COrvenda::handleLyeditTag},
    {"lysave", &COrvenda::handleLysaveTag},
    {"lytween", &COrvenda::handleLytweenTag},
    {"lytweendel", &COrvenda::handleLytweendelTag},
    {"tweenset", &COrvenda::handleTweensetTag},
    {"/tweenset", &COrvenda::handleEndtweensetTag},
    {"anime", &COrvenda::handleAnimeTag},
    {"animedel", &COrvenda::handleLydelTag},
    {"setonclick", &COrvenda::handleSetonTag},
    {"setonrollover", &COrvenda::handleSetonTag},
    {"setonrollout", &COrvenda::handleSetonTag},
    {"setondragin", &COrvenda::handleSetonTag},
    {"setondrag", &COrvenda::handleSetonTag},
    {"setondragout", &COrvenda::handleSetonTag},
    {"setonpush", &COrvenda::handleSetonTag},
    {"setonautomodein", &COrvenda::handleSetonTag},
    {"setonautomodeout", &COrvenda::handleSetonTag},
    {"setoncommandskipin", &COrvenda::handleSetonTag},
    {"setoncommandskipout", &COrvenda::handleSetonTag},
    {"setoncontrolskipin", &COrvenda::handleSetonTag},
    {"setoncontrolskipout", &COrvenda::handleSetonTag},
    {"setonhidein", &COrvenda::handleSetonTag},
    {"setonhideout", &COrvenda::handleSetonTag},
    {"setonbacklogin", &COrvenda::handleSetonTag},
    {"setonbacklogout", &COrvenda::handleSetonTag},
    {"setonwindowbutton", &COrvenda::handleSetonTag},
    {"setondirchg", &COrvenda::handleSetonTag},
    {"setonsoundfinish", &COrvenda::handleSetonTag},
    {"delonclick", &COrvenda::handleDelonTag},
    {"delonrollover", &COrvenda::handleDelonTag},
    {"delonrollout", &COrvenda::handleDelonTag},
    {"delondragin", &COrvenda::handleDelonTag},
    {"delondrag", &COrvenda::handleDelonTag},
    {"delondragout", &COrvenda::handleDelonTag},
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
    {"flip", &COrvenda::handleFlipTag},
    {"trans", &COrvenda::handleTransTag},
    // Text and fonts.
    {"print", &COrvenda::handlePrintTag},
    {"rt", &COrvenda::handleRtTag},
    {"rp", &COrvenda::handleRpTag},
    {"scein", &COrvenda::handleSceinTag},
    {"sceout", &COrvenda::handleSceoutTag},
    {"fontdefault", &COrvenda::handleFontdefaultTag},
    {"fontinit", &COrvenda::handleFontinitTag},
    {"font", &COrvenda::handleFontTag},
    {"/font", &COrvenda::handleEndfontTag},
    {"scetween", &COrvenda::handleScetweenTag},
    {"prohibit", &COrvenda::handleProhibitTag},
    {"indent", &COrvenda::handleIndentTag},
    {"ruby", &COrvenda::handleRubyTag},
    {"/ruby", &COrvenda::handleEndrubyTag},
    {"link", &COrvenda::handleLinkTag},
    {"/link", &COrvenda::handleEndlinkTag},
    {"linkreset", &COrvenda::handleLinkresetTag},
    {"linkenable", &COrvenda::handleLinkresetTag},
    {"linkdisable", &COrvenda::handleLinkdisableTag},
    {"chgmsg", &COrvenda::handleChgmsgTag},
    {"/chgmsg", &COrvenda::handleEndchgmsgTag},
    {"glyph", &COrvenda::handleGlyphTag},
    {"hide", &COrvenda::handleHideTag},
    // Audio and video.
    {"splay", &COrvenda::handleSplayTag},
    {"sfadein", &COrvenda::handleSplayTag},
    {"sfadeout", &COrvenda::handleSfadeoutTag},
    {"sstop", &COrvenda::handleSfadeoutTag},
    {"sxfade", &COrvenda::handleSxfadeTag},
    {"sfade", &COrvenda::handleSfadeTag},
    {"span", &COrvenda::handleSpanTag},
    {"seplay", &COrvenda::handleSeplayTag},
    {"sefadein", &COrvenda::handleSeplayTag},
    {"sefadeout", &COrvenda::handleSefadeoutTag},
    {"sestop", &COrvenda::handleSefadeoutTag},
    {"sefade", &COrvenda::handleSefadeTag},
    {"sepan", &COrvenda::handleSepanTag},
    {"voice", &COrvenda::handleVoiceTag},
    {"/voice", &COrvenda::handleEndvoiceTag},
    {"video", &COrvenda::handleVideoTag},
    // Save data and backlog.
    {"autosave", &COrvenda::handleAutosaveTag},
    {"save", &COrvenda::handleSaveTag},
    {"load", &COrvenda::handleLoadTag},
    {"backloglayer", &COrvenda::handleBackloglayerTag},
    {"writebacklog", &COrvenda::handleWritebacklogTag},
    {"backlog", &COrvenda::handleBacklogTag},
    {"takess", &COrvenda::handleTakessTag},
    {"savess", &COrvenda::handleSavessTag},
    // Network.
    {"unison", &COrvenda::handleUnisonTag},
    {"httpget", &COrvenda::handleHttpgetTag},
    {"httppost", &COrvenda::handleHttpgetTag},
};

}  // namespace

void COrvenda::registerTags() {
  for (const TagEntry& entry : kTags) tagTable.emplace(entry.name, entry.handler);
}

void COrvenda::logNotAvailable(const CScriptBlock& block) {
  logMessage(1, "%s(%d): [%s] このタグはこのビルドでは使用できません。", caret.file.c_str(), block.line,
             block.name.c_str());
}

// Accepted and without effect: Lua blocks run when their file is loaded,
// and the platform features these tags drove do not exist here.
void COrvenda::handleLuaTag(const CScriptBlock&, bool) {}
void COrvenda::handleStatusbarTag(const CScriptBlock&, bool) {}
void COrvenda::handleVibrateTag(const CScriptBlock&, bool) {}
void COrvenda::handleTrophyTag(const CScriptBlock&, bool) {}

// Tags whose work lies in parts of the engine this build does not have yet.
// Each is its own member so that the part that arrives replaces just its own.
#define ORVENDA_NOT_AVAILABLE(handler) \
  void COrvenda::handler(const CScriptBlock& block, bool) { logNotAvailable(block); }

ORVENDA_NOT_AVAILABLE(handleAutosaveTag)
ORVENDA_NOT_AVAILABLE(handleSaveTag)
ORVENDA_NOT_AVAILABLE(handleLoadTag)
ORVENDA_NOT_AVAILABLE(handleTakessTag)
ORVENDA_NOT_AVAILABLE(handleSavessTag)
#undef ORVENDA_NOT_AVAILABLE
