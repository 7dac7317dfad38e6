// Memory for large buffers that are filled once from start to end, such as
// the lists a 100 MB scenario is loaded into. Touching fresh memory costs a
// page fault per 4 KiB page, and faults are dear (under a hypervisor they
// cost more than the parse itself); these buffers ask the system for 2 MiB
// pages instead. Room that is never written is never backed either.
#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace large_pages {

// Buffers from this size on get their own mapping.
constexpr size_t kThreshold = size_t(4) << 20;

// At least `bytes` (any size; below the threshold it is plain operator
// new). Throws std::bad_alloc.
void* allocate(size_t bytes);
// Gives back what allocate(bytes) returned, with the same size.
void release(void* p, size_t bytes) noexcept;

// Buffers that live as long as a window (its back buffer, its surface)
// take large pages from this size on. They are made once and dropped once,
// so a mapping of their own costs nothing later; a screen's worth of fresh
// 4 KiB pages cost as much at start as the rest of the first frame.
constexpr size_t kWindowBufferThreshold = size_t(1) << 20;

// A mapping of its own on large pages holding at least `bytes`, starting on
// a large page, zero-filled; null when the system has no room (or bytes is
// 0). Whatever the size, it takes whole large pages of address space and,
// where the system grants them, of memory.
void* map(size_t bytes) noexcept;
// Gives back what map(bytes) returned, with the same size.
void unmap(void* p, size_t bytes) noexcept;

// malloc, calloc, realloc and free over the C heap, for a library that
// lets its allocator be replaced (SDL): blocks of kWindowBufferThreshold
// bytes or more are mappings on large pages, everything else is the C
// heap's. Any block of the C heap may be handed to heapFree and
// heapRealloc, those made before the library was given these functions
// included. Thread-safe.
void* heapMalloc(size_t bytes) noexcept;
void* heapCalloc(size_t count, size_t size) noexcept;
void* heapRealloc(void* p, size_t bytes) noexcept;
void heapFree(void* p) noexcept;

// How many elements of T to reserve for a buffer expected to hold about
// `count` of them and to be filled once from start to end. From kWorthwhile
// bytes on the room is rounded up to the threshold, so that the buffer gets
// its own mapping on large pages: a megabyte on small pages is 256 faults,
// far dearer than a large page, and most of that page gets used (whatever
// is not, releaseTail() gives back once loading is over). Smaller buffers
// stay on the heap's pages: a large page would be mostly held for nothing
// while loading.
constexpr size_t kWorthwhile = size_t(1) << 20;
template <class T>
size_t reservation(size_t count) {
  if (count < (kWorthwhile + sizeof(T) - 1) / sizeof(T)) return count;
  const size_t onLargePages = (kThreshold + sizeof(T) - 1) / sizeof(T);
  return count > onLargePages ? count : onLargePages;
}

// Gives back the pages of a buffer from allocate(capacityBytes) that lie
// wholly past its first usedBytes: a large page of which a buffer filled
// only the start is otherwise held whole for as long as the buffer lives.
// The bytes past usedBytes read as zeros afterwards; the buffer stays
// usable in full. Does nothing for a buffer of the heap.
void releaseTail(void* p, size_t capacityBytes, size_t usedBytes) noexcept;
template <class Container>
void releaseTail(Container& c) noexcept {
  // One element more: a string's terminating zero is part of what it uses.
  releaseTail(const_cast<void*>(static_cast<const void*>(c.data())), c.capacity() * sizeof(*c.data()),
              (c.size() + 1) * sizeof(*c.data()));
}

// Sets the process's heap to match: buffers below the threshold always come
// from the heap (never a mapping of their own, which is handed back when
// freed), and up to kKeptFreeBytes freed at the heap's top stays for the
// next allocations instead of going back to the system. Loading a scenario
// frees and takes again megabytes of lists; given back, they were faulted
// in afresh at every load, and under a hypervisor that cost more than the
// parse itself. Call once, before the first allocation that matters.
constexpr size_t kKeptFreeBytes = size_t(16) << 20;
void tuneHeap();

// Hands the heap's free pages back to the system, those kept by the setting
// above and those of the heaps of other threads included. For the end of a
// stretch that freed a lot at once and will not soon take it again (a film
// closed); it walks the whole heap, so never per frame.
void returnFreeMemory();

// A standard allocator on top of it, for std::vector and std::basic_string.
template <class T>
struct Allocator {
  using value_type = T;
  Allocator() = default;
  template <class U>
  Allocator(const Allocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > size_t(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(large_pages::allocate(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { large_pages::release(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const Allocator<U>&) const noexcept {
    return true;
  }
};

// The same for buffers that a read fills at once: growing one leaves its new
// elements uninitialised (no pass of zeros over memory the read is about to
// write, which would also back every page of it before the read).
template <class T>
struct UninitialisedAllocator : Allocator<T> {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <class U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

}  // namespace large_pages

// The bytes of a whole file as one buffer on large pages; resize() leaves
// new bytes unset.
using CFileBytes = std::vector<char, large_pages::UninitialisedAllocator<char>>;
