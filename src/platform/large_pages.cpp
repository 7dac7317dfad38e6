#include "platform/large_pages.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

namespace large_pages {

namespace {

constexpr size_t kLargePage = size_t(2) << 20;

// The mapping is a whole number of large pages and starts on one, so that
// every part of it can be a large page. The bytes before the aligned start
// are given back at once; the mapping's size is worked out again on
// release from the size asked for.
size_t mappedBytes(size_t bytes) { return (bytes + kLargePage - 1) & ~(kLargePage - 1); }

}  // namespace

void* allocate(size_t bytes) {
  if (bytes < kThreshold) return ::operator new(bytes);
  const size_t wanted = mappedBytes(bytes);
  if (wanted < bytes || wanted + kLargePage < wanted) throw std::bad_alloc();
  void* raw = mmap(nullptr, wanted + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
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

void release(void* p, size_t bytes) noexcept {
  if (p == nullptr) return;
  if (bytes < kThreshold) {
    ::operator delete(p);
    return;
  }
  munmap(p, mappedBytes(bytes));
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
