// Scenario parser on arbitrary bytes. The first byte picks the charset kind,
// the rest is the script. Checks: the parse ends, reads nothing outside the
// buffer (the buffer is exactly the input's size), the line counter never
// goes back, and every jump index and label points inside the file.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "interpreter/parser.h"

namespace {

class CheckedParser : public COrvendaParser {
 protected:
  void check() {
    if (line_ < lastLine_) std::abort();
    lastLine_ = line_;
  }
  void onMarker(char m) override { check(); COrvendaParser::onMarker(m); check(); }
  void onLineCommand(char p, std::string& n, std::vector<std::string>& items) override {
    check();
    COrvendaParser::onLineCommand(p, n, items);
    check();
  }
  void onTag(char o, char c, std::string& n, CAttributeMap& a) override {
    check();
    COrvendaParser::onTag(o, c, n, a);
    check();
  }
  void onLineHead() override { check(); COrvendaParser::onLineHead(); check(); }
  void onText(std::string& t) override { check(); COrvendaParser::onText(t); check(); }
  void onLineEnd(std::string_view c) override { check(); COrvendaParser::onLineEnd(c); check(); }
  void onBlankLine() override { check(); COrvendaParser::onBlankLine(); check(); }

 private:
  int32_t lastLine_ = 1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = [] {
    COrvendaParser::setFileOpener([](const std::string& name) -> std::optional<std::string> {
      if (name != "tag.ini") return std::nullopt;
      return std::string("[chara]\n0=name\n1=face\n[&linetag]\n0=allow\n1=prefix\n[&autoinsert]\n0=target\n1=command\n");
    });
    return true;
  }();
  (void)installed;
  if (size == 0) return 0;
  const int charset = data[0] % 3;
  std::string_view script(reinterpret_cast<const char*>(data) + 1, size - 1);
  CheckedParser parser;
  parser.setText(script, charset);
  parser.parse();
  const auto& blocks = parser.getBlocks();
  const int count = static_cast<int>(blocks.size());
  int32_t lastLine = 0;
  for (const auto& block : blocks) {
    // Every jump the preprocessor made, and every if, elseif and loop
    // (whatever index an author wrote into them), points inside the file.
    const bool madeJump = block.name == kGotoBlockName && block.line == 0;
    if (madeJump || block.name == "if" || block.name == "elseif" || block.name == "loop") {
      const std::string& index = block.attributes.get(kIndexAttribute);
      if (index.empty()) std::abort();
      const int target = std::atoi(index.c_str());
      if (target < 0 || target > count) std::abort();
    }
    if (block.line != 0) {
      if (block.line < lastLine) std::abort();
      lastLine = block.line;
    }
  }
  for (const auto& [name, index] : parser.getLabels()) {
    if (index < 0 || index > count) std::abort();
  }
  return 0;
}
