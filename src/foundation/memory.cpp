/*
 * Each constructor either takes a view of an existing shared array or allocates a new one. The
 * copying constructor builds on the allocating one, so a size of zero or less copies nothing and
 * leaves bytes null.
 */
#include "foundation/memory.h"

#include <cstring>

CMemory::CMemory(Bytes b, int32_t o, int32_t s) : bytes(std::move(b)), offset(o), size(s) {}

CMemory::CMemory(Bytes b, int32_t s) : bytes(std::move(b)), offset(0), size(s) {}

CMemory::CMemory(int32_t s) : size(s > 0 ? s : 0) {
  if (size > 0) bytes = std::make_shared_for_overwrite<uint8_t[]>(static_cast<size_t>(size));
}

CMemory::CMemory(const void* data, int32_t s) : CMemory(s) {
  if (size > 0) std::memcpy(bytes.get(), data, static_cast<size_t>(size));
}

CMemory::~CMemory() = default;
