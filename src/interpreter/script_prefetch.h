// A scenario file read and parsed, as the interpreter keeps it; and the boot
// script made ready away from the thread that runs the game.
//
// A large game's first file runs to megabytes, and parsing it takes as long
// as everything else the engine does before its first frame (loading SDL,
// making the window and the interpreter). Started as soon as "system.ini"
// has named it, its parse runs on a thread of its own meanwhile; the
// interpreter's first load takes the result, or reads the file itself when
// there is none.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/block_store.h"
#include "foundation/label_map.h"
#include "interpreter/parser.h"

struct CParsedScript {
  // The name the file was found by: as asked for, or with ".iet" added.
  std::string name;
  CBlockStore blocks;
  CLabelMap labels;
  CParserMessages messages;
  // The blocks named "lua", in file order.
  std::vector<size_t> luaBlocks;
  // The file line each of them begins on; empty for a compiled script,
  // which keeps no such line.
  std::vector<int32_t> luaFirstLines;
  // A compiled script whose data ends inside a block: what came before it
  // is there.
  bool compiledTruncated = false;
  // A text read as Shift_JIS that is UTF-8: the line that shows it, else 0.
  int32_t utf8TextLine = 0;
  // The first line that is no UTF-8 in a script read as UTF-8; 0 if none.
  int32_t nonUtf8TextLine = 0;
};

// Reads `name`, or else `name` + ".iet", whole, through the pack layer.
// True on failure: neither can be opened and read. `found` is the name read.
[[nodiscard]] bool readScript(const std::string& name, std::string& found, CFileBytes& bytes);

// A parse of bytes that readScript gave. The constructor does what needs the
// rest of the engine (the line-tag settings are read through the pack
// layer, once per process); run() touches only what this object holds, so
// it may run on any thread, once.
class CPendingParse {
 public:
  CPendingParse(std::string name, CFileBytes&& bytes, int charsetKind);
  CPendingParse(CPendingParse&&) noexcept;
  CPendingParse& operator=(CPendingParse&&) noexcept;
  ~CPendingParse();
  CParsedScript run();

 private:
  std::string name_;
  CFileBytes compiled_;
  std::unique_ptr<COrvendaParser> parser_;  // null for a compiled script
};

class CScriptPrefetch {
 public:
  // Reads the file now and starts its parse on a thread of its own. Null
  // when it cannot be read, or not held in memory: the load that asks for
  // it then reads it and says so as usual.
  static std::unique_ptr<CScriptPrefetch> start(const std::string& name, int charsetKind);
  // Waits for the parse.
  ~CScriptPrefetch();

  // The parsed file when it was started for `name` in `charsetKind`, once;
  // waits for the parse to end. An error of the parse (a file too large for
  // the block store, memory) is thrown here, as a parse on this thread would
  // have thrown it.
  std::optional<CParsedScript> take(const std::string& name, int charsetKind);

 private:
  CScriptPrefetch(std::string name, int charsetKind, CPendingParse&& parse);
  const std::string asked_;
  const int charsetKind_;
  std::future<CParsedScript> result_;
};
