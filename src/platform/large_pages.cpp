#include "platform/large_pages.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace large_pages {

namespace {

constexpr size_t kLargePage = size_t(2) << 20;

// The mapping is a whole number of large pages and starts on one, so that
// every part of it can be a large page. The bytes before the aligned start
// are given back at once; the mapping's size is worked out again on
// release from the size asked for.
size_t mappedBytes(size_t bytes) { return (bytes + kLargePage - 1) & ~(kLargePage - 1); }

bool startsLargePage(const void* p) { return (reinterpret_cast<uintptr_t>(p) & (kLargePage - 1)) == 0; }

// The blocks heapMalloc mapped, with the sizes asked for: free and realloc
// get only the address. A library keeps a handful of blocks this large (a
// surface per window); past the table's room blocks come from the C heap.
// Constant-initialised and trivially destroyed, so that a library freeing
// from an exit handler still finds it.
class CMappedBlocks {
 public:
  bool add(void* p, size_t bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    for (CBlock& block : blocks_) {
      if (block.at != nullptr) continue;
      block = {p, bytes};
      return true;
    }
    return false;
  }
  // The size of a mapped block; 0 for any other address.
  size_t sizeOf(const void* p) {
    std::lock_guard<std::mutex> guard(lock_);
    const CBlock* block = find(p);
    return block != nullptr ? block->bytes : 0;
  }
  void resize(const void* p, size_t bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    if (CBlock* block = find(p)) block->bytes = bytes;
  }
  // Forgets a mapped block and gives its size; 0 for any other address.
  size_t take(const void* p) {
    std::lock_guard<std::mutex> guard(lock_);
    CBlock* block = find(p);
    if (block == nullptr) return 0;
    const size_t bytes = block->bytes;
    *block = {};
    return bytes;
  }

 private:
  struct CBlock {
    void* at = nullptr;
    size_t bytes = 0;
  };
  CBlock* find(const void* p) {
    if (p == nullptr) return nullptr;
    for (CBlock& block : blocks_)
      if (block.at == p) return &block;
    return nullptr;
  }

  std::mutex lock_;
  CBlock blocks_[64];
};

constinit CMappedBlocks mappedBlocks;

// Mapped and recorded, or null.
void* mapBlock(size_t bytes) {
  void* p = map(bytes);
  if (p == nullptr || mappedBlocks.add(p, bytes)) return p;
  unmap(p, bytes);
  return nullptr;
}

// The size of a mapped block; 0 for a block of the C heap. Mapped blocks
// start on a large page and the C heap's never do, so most frees are told
// apart without the lock.
size_t mappedSize(const void* p) { return startsLargePage(p) ? mappedBlocks.sizeOf(p) : 0; }

}  // namespace

void* map(size_t bytes) noexcept {
  if (bytes == 0) return nullptr;
  const size_t wanted = mappedBytes(bytes);
  if (wanted < bytes || wanted + kLargePage < wanted) return nullptr;
  void* raw = mmap(nullptr, wanted + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kLargePage - 1) & ~uintptr_t(kLargePage - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t end = aligned + wanted;
  const uintptr_t mappedEnd = start + wanted + kLargePage;
  if (mappedEnd > end) munmap(reinterpret_cast<void*>(end), mappedEnd - end);
  // Only advice: without large pages the memory works the same.
  madvise(reinterpret_cast<void*>(aligned), wanted, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void unmap(void* p, size_t bytes) noexcept {
  if (p != nullptr && bytes != 0) munmap(p, mappedBytes(bytes));
}

void* allocate(size_t bytes) {
  if (bytes < kThreshold) return ::operator new(bytes);
  void* p = map(bytes);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void release(void* p, size_t bytes) noexcept {
  if (p == nullptr) return;
  if (bytes < kThreshold) {
    ::operator delete(p);
    return;
  }
  unmap(p, bytes);
}

void* heapMalloc(size_t bytes) noexcept {
  if (bytes >= kWindowBufferThreshold) {
    if (void* p = mapBlock(bytes)) return p;
  }
  return std::malloc(bytes);
}

void* heapCalloc(size_t count, size_t size) noexcept {
  if (size != 0 && count > size_t(-1) / size) return nullptr;
  // A fresh mapping is zero-filled already.
  if (count * size >= kWindowBufferThreshold) {
    if (void* p = mapBlock(count * size)) return p;
  }
  return std::calloc(count, size);
}

void* heapRealloc(void* p, size_t bytes) noexcept {
  if (p == nullptr) return heapMalloc(bytes);
  if (bytes == 0) {
    // As the C heap's realloc does.
    heapFree(p);
    return nullptr;
  }
  const size_t old = mappedSize(p);
  if (old == 0) {
    if (bytes < kWindowBufferThreshold) return std::realloc(p, bytes);
    void* moved = heapMalloc(bytes);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, p, std::min(malloc_usable_size(p), bytes));
    std::free(p);
    return moved;
  }
  if (bytes >= kWindowBufferThreshold && mappedBytes(bytes) <= mappedBytes(old)) {
    // Stays where it is; large pages no longer needed go back.
    if (mappedBytes(bytes) < mappedBytes(old))
      munmap(static_cast<char*>(p) + mappedBytes(bytes), mappedBytes(old) - mappedBytes(bytes));
    mappedBlocks.resize(p, bytes);
    return p;
  }
  void* moved = heapMalloc(bytes);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, p, std::min(old, bytes));
  heapFree(p);
  return moved;
}

void heapFree(void* p) noexcept {
  if (p == nullptr) return;
  if (startsLargePage(p)) {
    if (const size_t bytes = mappedBlocks.take(p)) {
      unmap(p, bytes);
      return;
    }
  }
  std::free(p);
}

void releaseTail(void* p, size_t capacityBytes, size_t usedBytes) noexcept {
  if (p == nullptr || capacityBytes < kThreshold || usedBytes >= capacityBytes) return;
  constexpr uintptr_t kPage = 4096;
  const auto start = reinterpret_cast<uintptr_t>(p);
  const uintptr_t from = (start + usedBytes + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = start + mappedBytes(capacityBytes);
  // Only advice: memory kept is merely held longer.
  if (from < end) (void)madvise(reinterpret_cast<void*>(from), end - from, MADV_DONTNEED);
}

void tuneHeap() {
  // Both are only advice to the allocator; one that ignores them (a
  // sanitizer's) works the same.
  (void)mallopt(M_MMAP_THRESHOLD, static_cast<int>(kThreshold));
  (void)mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptFreeBytes));
}

void returnFreeMemory() { (void)malloc_trim(0); }

}  // namespace large_pages
