// The key configuration of the interpreter and [keyconfig].
#include "interpreter/orvenda_key_config.h"

#include <span>
#include <string>
#include <vector>

#include "foundation/int32.h"
#include "foundation/text_helpers.h"
#include "foundation/log_texts.h"
#include "shell/input.h"

namespace {

constexpr int32_t kEnter = 13;
constexpr int32_t kAlt = 18;

// Leaving HIDE and ending auto mode or command skip react to almost
// anything the player does.
constexpr int32_t kAnyInput[] = {1,   2,   13,  16,  17,  27,  32,  38,  40, 65,
                                 136, 137, 139, 140, 143, 151, 152, 153, 154};

// Each action's mouse and keyboard codes, then the codes the touch object
// emulates for it (one finger is the left button, 1, already listed).
struct DefaultBinding {
  int32_t action;
  std::span<const int32_t> codes;
};

constexpr int32_t kDecide[] = {1, 13, 137};
constexpr int32_t kCancel[] = {2, 27, 139};
constexpr int32_t kHide[] = {32, 154};
constexpr int32_t kUp[] = {38, 136, 151};
constexpr int32_t kDown[] = {40, 137, 153};
constexpr int32_t kAutoModeOn[] = {65, 143};
// kAnyInput without the decide codes 1, 13 and 137: with stop by click off
// a click must not end auto mode.
constexpr int32_t kAnyInputButDecide[] = {2,   16,  17,  27,  32,  38,  40,  65,
                                          136, 139, 140, 143, 151, 152, 153, 154};
constexpr int32_t kCommandSkipOn[] = {16, 152};
constexpr int32_t kControlSkip[] = {17, 140};

// 15 and 16 (avoid mode on and off) have no default binding.
const DefaultBinding kDefaultBindings[] = {
    {0, kDecide},              // decide
    {1, kCancel},              // right click
    {2, kCancel},              // leave the right-click subroutine
    {3, kHide},                // hide the message windows
    {4, kAnyInput},            // leave HIDE
    {5, kUp},                  // open the backlog
    {6, kCancel},              // leave the backlog
    {7, kUp},                  // backlog one entry older
    {8, kDown},                // backlog one entry newer
    {9, kAutoModeOn},          // auto mode on
    {10, kAnyInput},           // auto mode off (stop by click on)
    {11, kAnyInputButDecide},  // auto mode off (stop by click off)
    {12, kCommandSkipOn},      // command skip on
    {13, kAnyInput},           // command skip off
    {14, kControlSkip},        // control skip while held
};

}  // namespace

COrvenda::COrvendaKeyConfig::COrvendaKeyConfig() {
  for (const DefaultBinding& binding : kDefaultBindings) {
    for (int32_t code : binding.codes) addKey(binding.action, code);
  }
}

bool COrvenda::COrvendaKeyConfig::isDecide(int32_t action) {
  if (!CKeyConfig::isDecide(action)) return false;
  // Alt+Enter belongs to the window (full screen and back).
  const std::set<int32_t>& codes = keys[action];
  if (codes.count(kEnter) != 0 && input->isDown(kAlt) && input->isDecide(kEnter)) return false;
  return true;
}

void COrvenda::COrvendaKeyConfig::serialize(CSerializer& serializer) const {
  serializer.writeContainer(keys, 1);
}

void COrvenda::COrvendaKeyConfig::deserialize(CSerializer& serializer) { serializer.readContainer(keys, 1); }

void COrvenda::handleKeyconfigTag(const CScriptBlock& block, bool) {
  const CAttributeMap& a = block.attributes;
  if (!a.contains("role")) {
    logAt(tagPlace(block, {"keys"}), LOG_ROLE_NEEDED);
    return;
  }
  const int32_t action = atoi32(a.get("role"));
  keyConfig->clearKeys(action);
  if (!a.contains("keys")) return;
  std::vector<std::string> items;
  split(a.get("keys").c_str(), items, ",", charset);
  for (const std::string& item : items) keyConfig->addKey(action, atoi32(item));
}
