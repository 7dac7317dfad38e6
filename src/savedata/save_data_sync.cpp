// [unison]: the exchange itself lives with the network code; the save data
// adds where save files are and what reads as one.
#include "foundation/dynamic_variables.h"
#include "net/save_sync.h"
#include "platform/charset_converter.h"
#include "platform/lead_bytes.h"
#include "platform/native_path.h"
#include "savedata/save_data.h"

std::string CSaveData::syncWithServer(const std::string& file, const std::string& server, const std::string& appname,
                                      const std::string& id, const std::string& pass) {
  CSaveSync sync(CDynamicVariables::getInstance()->getString("SaveDataPath"));
  sync.requestLimitMs = syncRequestLimitMs;
  sync.isReadableSave = [this](const std::string& name) {
    CSerializer reader;
    char type = 0;
    return !readFile(name, reader, type);
  };
  CSaveSync::Result result = sync.run(file, server, appname, id, pass);
  if (result.ok) return "";
  if (!result.engineMessage) return result.text;
  // The engine's messages are UTF-8; scripts and the log get the game's code.
  int kind = getFileNameCharsetKind();
  if (kind == kCharsetUtf8) return result.text;
  std::string text = CCharsetConverter::utf8ToSjis(result.text);
  return kind == kCharsetEucJp ? CCharsetConverter::sjisToEuc(text) : text;
}
