// Reads arbitrary bytes as a serializer stream. The first byte picks the
// reader form (current, untagged, legacy); the rest is the stream.
#include <cstddef>
#include <cstdint>

#include "foundation/serializer_test_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  using serializer_test::ReadForm;
  const ReadForm forms[] = {ReadForm::Current, ReadForm::Untagged, ReadForm::Legacy};
  serializer_test::readSampleStream(data + 1, size - 1, forms[data[0] % 3]);
  return 0;
}
