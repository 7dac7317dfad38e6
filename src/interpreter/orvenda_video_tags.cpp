// [video]: a film over the whole window while the script waits in VIDEO.
// A film that cannot be opened costs one log line; the next frame finds
// nothing playing and the script goes on.
#include "foundation/int32.h"
#include "interpreter/orvenda.h"

void COrvenda::handleVideoTag(const CScriptBlock& block, bool replay) {
  (void)replay;
  // A debug skip to a target passes films by.
  if (runToIndex != 0) return;
  const std::string& file = block.attributes.get("file");
  if (std::shared_ptr<CVideo> video = stageVideo()) {
    const int result = video->open(file, variables->getInt("s.videovol"));
    if (result == CVideo::NOT_FOUND)
      logMessage(1, "%s(%d): [%s file=\"%s\"] 指定されたファイルは見つかりません。", caret.file.c_str(), block.line,
                 block.name.c_str(), file.c_str());
    else if (result != CVideo::OPENED)
      logMessage(1, "%s(%d): [%s file=\"%s\"] 指定されたファイルは非対応形式です。", caret.file.c_str(), block.line,
                 block.name.c_str(), file.c_str());
  }
  videoSkipMode = block.attributes.contains("skip") ? atoi32(block.attributes.get("skip")) : 1;
  setStatus(VIDEO);
}
