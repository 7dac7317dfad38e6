// Byte builders for save files and a fixture with a save folder, a game
// folder and an interpreter whose save data works in them.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/dynamic_variables.h"
#include "foundation/save_folder_gate.h"
#include "foundation/serializer.h"
#include "foundation/serializer_test_tree.h"
#include "interpreter/lua_test_support.h"
#include "interpreter/orvenda.h"
#include "platform/native_path.h"
#include "support/temp_dir.h"

namespace save_file_test {

using serializer_test::concat;
using serializer_test::le;
using serializer_test::text;

inline std::vector<uint8_t> deflated(const std::vector<uint8_t>& payload) {
  uLongf size = compressBound(static_cast<uLong>(payload.size()));
  std::vector<uint8_t> out(size);
  EXPECT_EQ(Z_OK, compress2(out.data(), &size, payload.data(), static_cast<uLong>(payload.size()), 9));
  out.resize(size);
  return out;
}

// The bytes a zlib stream inflates to (at most `limit`).
inline std::vector<uint8_t> inflated(const std::vector<uint8_t>& stream, size_t limit = 1 << 20) {
  std::vector<uint8_t> out(limit);
  uLongf size = static_cast<uLongf>(limit);
  EXPECT_EQ(Z_OK, uncompress(out.data(), &size, stream.data(), static_cast<uLong>(stream.size())));
  out.resize(size);
  return out;
}

// "BOW", the type byte, the version and whatever follows.
inline std::vector<uint8_t> bowFile(char type, uint32_t version, const std::vector<uint8_t>& rest) {
  return concat({text("BOW"), {static_cast<uint8_t>(type)}, le({version}), rest});
}

// A file as the engine writes it: version 1002 with the payload deflated.
inline std::vector<uint8_t> compressedFile(char type, const std::vector<uint8_t>& payload, uint32_t version = 1002) {
  return bowFile(type, version, concat({le({static_cast<uint32_t>(payload.size())}), deflated(payload)}));
}

// A serializer stream holding one string map under field 1.
inline std::vector<uint8_t> stringMapPayload(const std::map<std::string, std::string>& values) {
  CSerializer writer;
  writer.writeContainer(values, 1);
  return serializer_test::bytesOf(writer.toMemory());
}

class SaveFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    settings->setString("GameDataPath", game.path());
    settings->setString("SaveDataPath", save.path());
    orvenda = std::make_unique<COrvenda>();
  }

  void TearDown() override {
    orvenda.reset();
    CSaveFolderGate::get().release();
    CDynamicVariables::destroyInstance();
    clearNativePathCache();
  }

  CSaveData& data() { return *orvenda->saveData; }
  COrvendaVariables& variables() { return *orvenda->variables; }

  bool exists(const std::string& relative) const { return std::filesystem::exists(save / relative); }

  std::vector<uint8_t> readSaved(const std::string& relative) const {
    const std::string bytes = readFileBytes(save / relative);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }

  void writeSaved(const std::string& relative, const std::vector<uint8_t>& bytes) const {
    save.write(relative, std::string(bytes.begin(), bytes.end()));
  }

  void removeSaved(const std::string& relative) const { std::filesystem::remove(save / relative); }

  // Installs a Lua handler (called with the engine object and a table) that
  // appends each call's "file" and ";" to the Lua global `global`.
  void recordLuaCalls(COrvenda::LUA_HANDLER handler, const std::string& global) {
    const std::string function = global + "Probe";
    runLua(*orvenda->lua, global + " = '' function " + function + "(engine, t) " + global + " = " + global +
                              " .. t.file .. ';' end");
    orvenda->luaHandlers[handler] = function;
  }
  std::string luaText(const std::string& global) { return luaGlobalText(*orvenda->lua, global); }

  TempDir game;
  TempDir save;
  std::unique_ptr<COrvenda> orvenda;
};

}  // namespace save_file_test
