// Evaluates arbitrary bytes as a script expression, in both charsets and
// with a local scope, then evaluates the result once more as the dispatcher
// does for "$$" values. Nothing may crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string>

#include "interpreter/orvenda_variables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  COrvendaVariables vars;
  vars.addQuoteCharacter('\'');
  vars.setInt("i", 2);
  vars.setString("x2", "0xFFFFFFFF");
  vars.setInt("m", INT32_MIN);
  vars.setString("g.s", "text");
  vars.pushLocalScope()->setString("i", "1");
  std::string expression(reinterpret_cast<const char*>(data), size);
  for (int charset : {0, 2}) {
    vars.setCharset(charset);
    std::string once = vars.evaluate(expression);
    vars.evaluate(once);
  }
  vars.popLocalScope();
  vars.erase("");
  return 0;
}
