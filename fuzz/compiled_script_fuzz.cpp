// Reads arbitrary bytes as a compiled scenario file. Besides the sanitizers
// catching a read past the data, it checks that the reader never invents
// more entries than the bytes can hold and that labels point inside the
// file's blocks.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "interpreter/compiled_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  // Most inputs get the header, so the fuzzer spends its time in the entries.
  if (!isCompiledScript(bytes.data(), bytes.size())) bytes.insert(0, std::string("OSB\x01\x00", 5));
  std::vector<CScriptBlock> blocks;
  CLabelMap labels;
  // A file cut short is a case like any other here.
  (void)appendCompiledScript(bytes.data(), bytes.size(), blocks, labels);
  // The smallest tag entry: kind, name length, terminator, line, count.
  if (blocks.size() > bytes.size() / 17) std::abort();
  for (const auto& [name, index] : labels) {
    if (index < 0 || static_cast<size_t>(index) > blocks.size()) std::abort();
  }
  return 0;
}
