// [var]: assigns a text to a variable, or runs one of the system functions.
// There is no arithmetic here; the expression evaluator has already replaced
// every "$" value before the handler sees the block.
#include <unordered_map>

#include "foundation/int32.h"
#include "foundation/log_texts.h"
#include "interpreter/orvenda.h"
#include "interpreter/var_functions.h"

namespace {

struct FunctionEntry {
  std::string_view system;
  CVarFunctions::Function run;
};

// Every function of the tag. Names are unique, so a table lookup finds what
// comparing them one after another in this order would.
const FunctionEntry kFunctions[] = {
    {"var_exist", &CVarFunctions::varExist},
    {"delete", &CVarFunctions::deleteVariables},
    {"array", &CVarFunctions::array},
    {"random", &CVarFunctions::random},
    {"length", &CVarFunctions::length},
    {"find", &CVarFunctions::findText},
    {"substr", &CVarFunctions::substr},
    {"implode", &CVarFunctions::implode},
    {"explode", &CVarFunctions::explode},
    {"convert_encoding", &CVarFunctions::convertEncoding},
    {"to_utf8", &CVarFunctions::toUtf8},
    {"to_sjis", &CVarFunctions::toSjis},
    {"character_reference_to_utf8", &CVarFunctions::characterReferenceToUtf8},
    {"url_encode", &CVarFunctions::urlEncodeText},
    {"url_decode", &CVarFunctions::urlDecodeText},
    {"base64_encode", &CVarFunctions::base64EncodeText},
    {"hmac_sha1_base64", &CVarFunctions::hmacSha1Base64Text},
    {"date", &CVarFunctions::date},
    {"unixtime", &CVarFunctions::unixtime},
    {"os", &CVarFunctions::os},
    {"screen_width", &CVarFunctions::screenWidth},
    {"screen_height", &CVarFunctions::screenHeight},
    {"fullscreen", &CVarFunctions::fullscreen},
    {"minimize", &CVarFunctions::minimize},
    {"get_message_layer_width", &CVarFunctions::getMessageLayerWidth},
    {"get_message_layer_height", &CVarFunctions::getMessageLayerHeight},
    {"get_message_tags", &CVarFunctions::getMessageTags},
    {"get_backlog_size", &CVarFunctions::getBacklogSize},
    {"get_backlog_tags", &CVarFunctions::getBacklogTags},
    {"get_layer_info", &CVarFunctions::getLayerInfo},
    {"get_sound_info", &CVarFunctions::getSoundInfo},
    {"file_exist", &CVarFunctions::fileExist},
    {"file_update_time", &CVarFunctions::fileUpdateTime},
    {"file_crc", &CVarFunctions::fileCrc},
    {"get_font", &CVarFunctions::getFont},
};

}  // namespace

bool CVarFunctions::CCall::flag(std::string_view key) const {
  auto found = block.attributes.find(key);
  return found != block.attributes.end() && found->second != "0";
}

int32_t CVarFunctions::CCall::integer(std::string_view key) const { return atoi32(value(key)); }

std::string CVarFunctions::CCall::valueOr(std::string_view key, const char* fallback) const {
  auto found = block.attributes.find(key);
  return found != block.attributes.end() ? found->second : std::string(fallback);
}

CVarFunctions::Function CVarFunctions::find(std::string_view system) {
  static const std::unordered_map<std::string_view, Function> table = [] {
    std::unordered_map<std::string_view, Function> t;
    for (const FunctionEntry& entry : kFunctions) t.emplace(entry.system, entry.run);
    return t;
  }();
  auto found = table.find(system);
  return found == table.end() ? nullptr : found->second;
}

void COrvenda::handleVarTag(const CScriptBlock& block, bool) {
  CVarFunctions::CCall call(*this, block);
  if (call.has("data")) {
    // A plain assignment wins over any "system" written beside it.
    variables->setString(call.name, call.value("data"));
    return;
  }
  // An unknown or empty name is silent: scripts probe for newer functions.
  if (CVarFunctions::Function run = CVarFunctions::find(call.value("system"))) run(call);
}

void CVarFunctions::varExist(CCall& call) {
  const std::string& target = call.value("target");
  bool exists = false;
  if (call.flag("local")) {
    // Only the innermost scope counts; outside any macro nothing is local.
    COrvendaVariables* scope = call.variables.getLocalScope();
    exists = scope && scope->find(target);
  } else {
    exists = call.variables.find(target) != nullptr;
  }
  call.variables.setInt(call.name, exists ? 1 : 0);
}

void CVarFunctions::deleteVariables(CCall& call) {
  if (call.name.empty()) {
    // Scripts use this as "forget the game's variables"; it is easy to write
    // by accident too, so leave a trace.
    call.orvenda.logAt(call.orvenda.tagPlace(call.block, {"system"}), LOG_DELETE_ALL);
  }
  call.variables.erase(call.name);
}

void CVarFunctions::array(CCall& call) { call.variables.setInt(call.name + ".size", 0); }
