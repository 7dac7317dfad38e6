// The debug server's pages: a game author reads a running game's
// variables, script position and image memory with a browser or curl, and
// runs Lua in it.
//
//   GET /var/NAME       the variable's text, "undefined" when there is none
//   GET /trace          "file(line): " for the position, then each call
//   GET /memory_layer   image memory: surfaces in use, parked surfaces,
//                       glyph atlas bytes
//   GET /anything-else  every variable as {"name": "value", ...}, sorted
//   POST /lua/FUNCTION  runs the body as Lua, then calls FUNCTION: "" or
//                       the Lua error text
//
// Every page is answered with status 200 and Connection: close, as text in
// the game's own character code.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/actor.h"
#include "net/http_actor.h"

// What the pages read of the engine; the interpreter implements it.
class IDebugHost {
 public:
  // A script position: the file and the source line of its block, -1 when
  // the index lies past the end of the file's blocks.
  struct CTracePosition {
    std::string file;
    int32_t line = -1;
  };
  // Image surfaces as name and byte size.
  using SurfaceSizes = std::vector<std::pair<std::string, int64_t>>;

  virtual ~IDebugHost() = default;
  // The variable's text; false when there is no such variable.
  virtual bool findDebugVariable(const std::string& name, std::string* text) = 0;
  virtual std::map<std::string, std::string> getDebugVariables() = 0;
  // The current position first, then the call stack in its own order.
  virtual std::vector<CTracePosition> getDebugTrace() = 0;
  virtual SurfaceSizes getActiveSurfaces() = 0;
  virtual SurfaceSizes getParkedSurfaces() = 0;
  virtual int32_t getGlyphAtlasBytes() = 0;
  // Runs a chunk in the game's Lua state, then (when `function` is not
  // empty) calls that function: "" or the Lua error text.
  virtual std::string runDebugLua(const std::string& chunk, const std::string& function) = 0;
  // The game's character code as HTTP names it ("Shift_JIS", "EUC-JP",
  // "UTF-8").
  virtual std::string getDebugCharsetName() = 0;
};

class CDebugActor : public CHttpActor {
 public:
  CDebugActor(SocketHandle socket, std::string address, IDebugHost* host);
  void onGet(const std::string& target) override;
  void onPost(const std::string& target, const char* body, size_t length) override;

  // The page texts, for the handlers above and for tests.
  static std::string variableDump(const std::map<std::string, std::string>& variables);
  static std::string tracePage(const std::vector<IDebugHost::CTracePosition>& positions);
  static std::string memoryPage(const IDebugHost::SurfaceSizes& active, const IDebugHost::SurfaceSizes& parked,
                                int32_t glyphAtlasBytes);

 private:
  void answer(const std::string& text);

  IDebugHost* host;
};

class CDebugActorFactory : public CActorFactory {
 public:
  // The host is not owned and outlives the server. An empty clock uses the
  // system's.
  explicit CDebugActorFactory(IDebugHost* host, CHttpActor::Clock clock = {});
  std::unique_ptr<CActor> create(SocketHandle socket, const std::string& address) override;

 private:
  IDebugHost* host;
  CHttpActor::Clock clock;
};
