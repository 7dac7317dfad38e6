// The system tags that switch the interpreter's modes: auto mode, skipping,
// the right-click subroutine, avoid mode, already-read tracking, the actions
// of [exec], the mouse cursor, the caption, debugging output, and the calls
// out of the scenario: [calllua], [callnative] and [openbrowser].
#include <map>
#include <string>
#include <vector>

#include "foundation/int32.h"
#include "foundation/text_helpers.h"
#include "foundation/timer.h"
#include "foundation/log_texts.h"
#include "interpreter/orvenda.h"
#include "interpreter/orvenda_input.h"
#include "lua/lua.h"
#include "platform/charset_converter.h"
#include "shell/windows_helpers.h"

namespace {

// A switch attribute is on for any value but "0", so an absent one is on.
bool isOn(const CAttributeMap& attributes, std::string_view name) { return attributes.get(name) != "0"; }

int32_t intOf(const CAttributeMap& attributes, std::string_view name) { return atoi32(attributes.get(name)); }

}  // namespace

void COrvenda::handleDebugprintTag(const CScriptBlock& block, bool) {
  // The author's own line, at the level the tag asks for.
  const int32_t level = intOf(block.attributes, "level");
  if (!isLogged(level)) return;
  logMessage(level, "%s%s %s", filePlace(caret.file, block.line).c_str(), block.name.c_str(),
             block.attributes.get("data").c_str());
}

void COrvenda::handleCallnativeTag(const CScriptBlock& block, bool) {
  const CAttributeMap& a = block.attributes;
  variables->setString(a.get("result"), callNativeFunction(a.get("module"), a.get("method"), a.get("param")));
}

void COrvenda::handleOpenbrowserTag(const CScriptBlock& block, bool) { shellOpen(block.attributes.get("url")); }

void COrvenda::handleCaptionTag(const CScriptBlock& block, bool) {
  if (!gameWindow) return;
  // The window system takes UTF-8; the script's text is in the game's code.
  gameWindow.setTitle(CCharsetConverter::toUtf8(block.attributes.get("data"), charset));
}

void COrvenda::handleMouseTag(const CScriptBlock& block, bool) {
  const CAttributeMap& a = block.attributes;
  if (a.contains("left") && a.contains("top") && input) input->moveCursor(intOf(a, "left"), intOf(a, "top"));
  if (a.contains("hide")) CWindowHandle::showCursor(a.get("hide") == "0");
  if (a.contains("autohide")) mouseHideDelay = intOf(a, "autohide");
}

void COrvenda::handleRclickTag(const CScriptBlock& block, bool) {
  rclickEnabled = isOn(block.attributes, "allow");
  if (block.attributes.contains("file")) rclickFile = block.attributes.get("file");
}

void COrvenda::handleAvoidTag(const CScriptBlock& block, bool) {
  avoidFile = block.attributes.get("file");
  avoidWindowButton = intOf(block.attributes, "windowbutton");
}

void COrvenda::handleAlreadyreadTag(const CScriptBlock& block, bool) {
  alreadyReadTracking = isOn(block.attributes, "mode");
}

void COrvenda::waitForRequest(bool& request) {
  request = true;
  // A wait that is over at once: the frame step serves the request at the
  // next click wait or stop.
  setStatus(WAIT);
  caret.waitUntil = static_cast<int32_t>(CTimer::getInstance()->getTime());
}

void COrvenda::handleExecTag(const CScriptBlock& block, bool) {
  const CAttributeMap& a = block.attributes;
  const std::string& command = a.get("command");
  if (command == "rclick") {
    waitForRequest(rclickRequest);
  } else if (command == "automode") {
    setAutoMode(a.contains("mode") ? isOn(a, "mode") : true, true);
  } else if (command == "skip") {
    setCommandSkip(a.contains("mode") ? isOn(a, "mode") : !commandSkip, true);
  } else if (command == "hide") {
    waitForRequest(hideRequest);
  } else if (command == "backlog") {
    waitForRequest(backlogRequest);
  } else if (command == "fullscreen") {
    toggleFullscreen();
  } else if (command == "minimize") {
    if (!gameWindow) return;
    if (gameWindow.isMinimized()) {
      gameWindow.restore();
    } else {
      gameWindow.minimize();
    }
  }
}

void COrvenda::handleSkipTag(const CScriptBlock& block, bool) {
  setSkipAllowed(isOn(block.attributes, "allow"));
  if (block.attributes.contains("unread")) skipUnread = isOn(block.attributes, "unread");
}

void COrvenda::handleAutomodeTag(const CScriptBlock& block, bool) {
  const CAttributeMap& a = block.attributes;
  CIconInfo& icon = autoModeIcons[messageLayer];
  if (a.contains("layer")) {
    icon.enabled = true;
    icon.layer = a.get("layer");
  } else {
    // The name stays for a later [automode layer=].
    icon.enabled = false;
  }
  if (a.contains("stopbyclick")) autoModeStopByClick = isOn(a, "stopbyclick");
  if (a.contains("stopbystop")) autoModeStopByStop = isOn(a, "stopbystop");
  if (a.contains("syncse")) {
    autoModeSyncSe.clear();
    split(a.get("syncse").c_str(), autoModeSyncSe, ",", charset);
  }
  setAutoModeAllowed(isOn(a, "allow"));
}

void COrvenda::handleCallluaTag(const CScriptBlock& block, bool) {
  std::map<std::string, std::string> arguments(block.attributes.begin(), block.attributes.end());
  if (!lua->callFunction(block.attributes.get("function"), arguments)) return;
  // The function is named: "not found" alone does not say which.
  logAt(tagPlace(block, {"function"}), LOG_LUA_ERROR, lua->getErrorMessage().c_str());
}
