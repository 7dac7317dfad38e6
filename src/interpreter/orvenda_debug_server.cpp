// [debug] and what the debug server's pages read of the interpreter: its
// variables, script position, image memory, and the game's Lua state.
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/dynamic_variables.h"
#include "foundation/int32.h"
#include "foundation/log_texts.h"
#include "graphics/stage.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"
#include "interpreter/orvenda.h"
#include "lua/lua.h"
#include "platform/lead_bytes.h"
#include "text/font_renderer.h"

namespace {

constexpr int32_t kLowestDebugPort = 1024;
constexpr int32_t kHighestDebugPort = 49151;

IDebugHost::SurfaceSizes sizesOf(const CSurfaceManager::SurfaceMap& surfaces) {
  IDebugHost::SurfaceSizes out;
  for (const auto& [name, surface] : surfaces) out.emplace_back(name, surface ? surface->getByteSize() : 0);
  return out;
}

// The variable dump's snapshot: a reading of the interpreter's own store,
// so that the dump shows the moment it was asked for however the game goes
// on while it is sent.
class CReadingSnapshot : public IDebugHost::IVariableSnapshot {
 public:
  explicit CReadingSnapshot(std::unique_ptr<CVariableReading> reading) : reading(std::move(reading)) {}
  bool prepare(size_t budget, size_t& spent) override { return reading->prepare(budget, spent); }
  void rewind() override { reading->rewind(); }
  bool atEnd() const override { return reading->atEnd(); }
  void next() override { reading->next(); }
  std::string_view name() const override { return reading->name(); }
  std::string_view value() override { return reading->value(); }

 private:
  std::unique_ptr<CVariableReading> reading;
};

}  // namespace

void COrvenda::handleDebugTag(const CScriptBlock& block, bool) {
  const CAttributeMap& a = block.attributes;
  if (a.contains("mode")) debugMode = atoi32(a.get("mode"));
  if (a.contains("level")) debugLevel = atoi32(a.get("level"));
  if (debugMode == 2 && !debugChannel) {
    // Without a debugger owning the channel right now it stays invalid, and
    // the log of later frames goes nowhere.
    debugChannel = std::make_shared<CProcessCommunication>(debugChannelName, 0);
  }
  if (!a.contains("server")) return;
  const int32_t port = atoi32(a.get("server"));
  if (port < kLowestDebugPort || port > kHighestDebugPort) return;
  // The server runs Lua for whoever reaches it: only a game whose
  // "system.ini" asks for debugging gets one, so a shipped game that still
  // carries the tag listens nowhere.
  if (CDynamicVariables::getInstance()->getInt("ini.DebugMode") == 0) {
    logAt(tagPlace(block, {"server"}), LOG_DEBUG_SERVER_OFF);
    return;
  }
  debugServer.reset();
  debugActorFactory = std::make_shared<CDebugActorFactory>(this, debugServerClock);
  debugServer = std::make_shared<CServerSocket>(debugActorFactory, static_cast<uint16_t>(port));
  // The first poll opens the port: only a server that listens is announced.
  // One that cannot (another program has the port) says why, and tries
  // again at every frame's poll.
  if (debugServer->poll() == CServerSocket::POLL_FAILED) {
    const int code = debugServer->getErrorCode();
    logAt(tagPlace(block, {"server"}), LOG_DEBUG_PORT_TAKEN, port,
          CEngineText(code != 0 ? std::strerror(code) : "the loopback address cannot be had"));
    return;
  }
  logAt(tagPlace(block, {"server"}), LOG_DEBUG_SERVER_ON, port);
}

bool COrvenda::findDebugVariable(const std::string& name, std::string* text) {
  CVariant* value = variables ? variables->find(name) : nullptr;
  if (!value) return false;
  if (text) *text = value->getString();
  return true;
}

std::unique_ptr<IDebugHost::IVariableSnapshot> COrvenda::snapshotDebugVariables() {
  if (!variables) return std::make_unique<CMapVariableSnapshot>(std::map<std::string, std::string>{});
  return std::make_unique<CReadingSnapshot>(variables->beginReading());
}

std::vector<IDebugHost::CTracePosition> COrvenda::getDebugTrace() {
  std::vector<CTracePosition> out;
  auto positionOf = [this](const CCaret& at) {
    CTracePosition p;
    p.file = at.file;
    const ScriptBlocks* blocks = findScript(at.file);
    if (blocks && at.index >= 0 && static_cast<size_t>(at.index) < blocks->size()) {
      p.line = blocks->line(static_cast<size_t>(at.index));
    }
    return p;
  };
  out.push_back(positionOf(caret));
  for (const CCaret& frame : callStack) out.push_back(positionOf(frame));
  return out;
}

IDebugHost::SurfaceSizes COrvenda::getActiveSurfaces() {
  auto manager = stage ? stage->getSurfaceManager() : nullptr;
  return manager ? sizesOf(manager->getActive()) : SurfaceSizes{};
}

IDebugHost::SurfaceSizes COrvenda::getParkedSurfaces() {
  auto manager = stage ? stage->getSurfaceManager() : nullptr;
  return manager ? sizesOf(manager->getParked()) : SurfaceSizes{};
}

int32_t COrvenda::getGlyphAtlasBytes() { return getGlyphAtlasMemory(); }

std::string COrvenda::runDebugLua(const std::string& chunk, const std::string& function) {
  if (!lua) return "";
  // The game's own state with the game's own powers: tags it runs pass the
  // same dispatch as the scripts'.
  if (lua->doString(chunk)) return lua->getErrorMessage();
  if (function.empty()) return "";
  if (lua->callFunction(function, {})) return lua->getErrorMessage();
  return "";
}

std::string COrvenda::getDebugCharsetName() {
  if (charset == kCharsetEucJp) return "EUC-JP";
  if (charset == kCharsetUtf8) return "UTF-8";
  return "Shift_JIS";
}
