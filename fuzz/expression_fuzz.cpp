// Evaluates arbitrary bytes as a script expression, in both charsets and
// with a local scope, then evaluates the result once more as the dispatcher
// does for "$$" values. Nothing may crash, hang or leak. A second store that
// remembers no expression runs the same steps: every result and every
// variable must be the same in both, also when the text comes again after
// values and names changed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "interpreter/orvenda_variables.h"

namespace {

std::map<std::string, std::string> contents(CVariables& vars) {
  std::map<std::string, std::string> all;
  vars.copyAllTo(all);
  return all;
}

struct Twins {
  COrvendaVariables remembering;
  COrvendaVariables reading;

  Twins() { reading.setRememberingExpressions(false); }

  void both(const std::function<void(COrvendaVariables&)>& step) {
    step(remembering);
    step(reading);
  }

  std::string evaluate(const std::string& expression) {
    std::string result = remembering.evaluate(expression);
    if (result != reading.evaluate(expression) || contents(remembering) != contents(reading) ||
        remembering.isGlobalsDirty() != reading.isGlobalsDirty()) {
      std::abort();
    }
    return result;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Twins twins;
  twins.both([](COrvendaVariables& vars) {
    vars.addQuoteCharacter('\'');
    vars.setInt("i", 2);
    vars.setString("x2", "0xFFFFFFFF");
    vars.setInt("m", INT32_MIN);
    vars.setString("g.s", "text");
    vars.pushLocalScope()->setString("i", "1");
  });
  std::string expression(reinterpret_cast<const char*>(data), size);
  for (int charset : {0, 2}) {
    twins.both([&](COrvendaVariables& vars) { vars.setCharset(charset); });
    std::string once = twins.evaluate(expression);
    twins.evaluate(once);
    // The same texts again, after values changed in place and after the
    // names they created were removed.
    twins.both([](COrvendaVariables& vars) {
      vars.setInt("i", 3);
      vars.setString("x2", "'a'");
    });
    twins.evaluate(expression);
    twins.both([](COrvendaVariables& vars) {
      vars.popLocalScope();
      vars.erase("");
      vars.setGlobalsDirty(false);
    });
    twins.evaluate(expression);
    twins.evaluate(once);
    twins.both([](COrvendaVariables& vars) { vars.pushLocalScope()->setString("i", "1"); });
  }
  twins.both([](COrvendaVariables& vars) {
    vars.popLocalScope();
    vars.erase("");
  });
  return 0;
}
