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

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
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

  // Every variable as it was when the snapshot was taken, made ready and
  // then walked in name order a slice at a time while the game goes on:
  // the game may change, add and remove variables between slices, and the
  // walk still gives the moment of the snapshot.
  class IVariableSnapshot {
   public:
    virtual ~IVariableSnapshot() = default;
    // Works on until `spent` (increased by the work done, counted like
    // bytes copied) reaches `budget`; true once the walk may begin.
    virtual bool prepare(size_t budget, size_t& spent) = 0;
    virtual void rewind() = 0;
    virtual bool atEnd() const = 0;
    virtual void next() = 0;
    virtual std::string_view name() const = 0;
    // Valid until the game runs again.
    virtual std::string_view value() = 0;
  };

  virtual ~IDebugHost() = default;
  // The variable's text; false when there is no such variable.
  virtual bool findDebugVariable(const std::string& name, std::string* text) = 0;
  // Taking it costs the same however many variables there are.
  virtual std::unique_ptr<IVariableSnapshot> snapshotDebugVariables() = 0;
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

// A snapshot of variables held in a map of its own.
class CMapVariableSnapshot : public IDebugHost::IVariableSnapshot {
 public:
  explicit CMapVariableSnapshot(std::map<std::string, std::string> variables)
      : variables(std::move(variables)), at(this->variables.begin()) {}
  bool prepare(size_t, size_t&) override { return true; }
  void rewind() override { at = variables.begin(); }
  bool atEnd() const override { return at == variables.end(); }
  void next() override { ++at; }
  std::string_view name() const override { return at->first; }
  std::string_view value() override { return at->second; }

 private:
  std::map<std::string, std::string> variables;
  std::map<std::string, std::string>::const_iterator at;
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
