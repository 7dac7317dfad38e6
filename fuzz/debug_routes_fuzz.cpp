// Requests to the debug server's pages, cut into blocks at points the input
// chooses, answered by the real page routing over a host with a few
// variables. Besides the sanitizers catching a read past a target or a
// body, it checks that a page only ever asks the host for a name taken from
// the request's own target, and that Lua runs only for a POST to the "lua" page.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "net/debug_actor.h"

namespace {

class FixedHost : public IDebugHost {
 public:
  bool findDebugVariable(const std::string& name, std::string* text) override {
    if (target.find(name) == std::string::npos) std::abort();
    auto it = variables.find(name);
    if (it == variables.end()) return false;
    *text = it->second;
    return true;
  }
  std::unique_ptr<IVariableSnapshot> snapshotDebugVariables() override {
    return std::make_unique<CMapVariableSnapshot>(variables);
  }
  std::vector<CTracePosition> getDebugTrace() override {
    return {{"main.iet", 12}, {"", -1}, {"sub\\a.iet", 0}};
  }
  SurfaceSizes getActiveSurfaces() override { return {{"bg", 1920000}, {"", 0}}; }
  SurfaceSizes getParkedSurfaces() override { return {}; }
  int32_t getGlyphAtlasBytes() override { return 65536; }
  std::string runDebugLua(const std::string& chunk, const std::string& function) override {
    if (!inPost || target.find(function) == std::string::npos) std::abort();
    return chunk.size() > 8 ? chunk.substr(0, 8) : chunk;
  }
  std::string getDebugCharsetName() override { return "UTF-8"; }

  std::string target;
  bool inPost = false;
  std::map<std::string, std::string> variables = {
      {"f.flag", "1"}, {"s.engineversion", "1.0"}, {"g.name", "\xe3\x81\x82\n\"\\"}, {"", "empty"}};
};

class CheckedActor : public CDebugActor {
 public:
  explicit CheckedActor(FixedHost* host) : CDebugActor(kInvalidSocket, "127.0.0.1", host), host(host) {
    setLocalPort(18080);
    setClock([] { return int64_t{0}; });
  }
  void onGet(const std::string& target) override {
    host->target = target;
    CDebugActor::onGet(target);
  }
  void onPost(const std::string& target, const char* body, size_t length) override {
    host->target = target;
    // Only a path names a page: "/lua" or "/lua/..." runs Lua, "xlua/f" nothing.
    host->inPost = target.starts_with("/lua") && (target.size() == 4 || target[4] == '/');
    CDebugActor::onPost(target, body, length);
    host->inPost = false;
  }

 private:
  FixedHost* host;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // First byte: block length (0 means one byte at a time).
  const size_t step = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  FixedHost host;
  CheckedActor actor(&host);
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = step == 0 ? 1 : std::min(step, bytes.size() - at);
    // A copy of exactly the block, so that a read past it is caught.
    const std::string block = bytes.substr(at, n);
    actor.onReceive(block.data(), block.size());
    at += n;
  }
  return 0;
}
