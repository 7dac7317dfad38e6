// Reads arbitrary bytes as saved variables: as the slot form (with local
// scopes) and as the "g."/"s." string map, then writes the store back.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/serializer.h"
#include "interpreter/orvenda_variables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto memory = std::make_shared<CMemory>(data, static_cast<int32_t>(size));
  COrvendaVariables vars;
  vars.addQuoteCharacter('\'');
  vars.setInt("g.keep", 1);
  {
    CSerializer reader;
    reader.load(memory);
    reader.readObject(vars, 1);
  }
  {
    CSerializer reader;
    reader.load(memory);
    vars.deserializeStringMap(reader, 2);
  }
  CSerializer writer;
  writer.writeInt(1, 9);
  writer.writeObject(vars, 1);
  vars.serializeByPrefix(writer, "g.", 2);
  writer.toMemory();
  return 0;
}
