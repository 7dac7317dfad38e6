// Named shared memory and named semaphores, the objects two processes of
// one user share for a message channel. Names are given without the leading
// "/" ("Game_map" is "/Game_map", found in /dev/shm). /dev/shm is shared by
// every user of the machine, so an opener accepts only objects that belong
// to the expected user and that nobody else may read or write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The effective user of this process.
uint32_t processEffectiveUser();

// A mapped block of shared memory.
class CSharedMemory {
 public:
  CSharedMemory() = default;
  ~CSharedMemory();
  CSharedMemory(const CSharedMemory&) = delete;
  CSharedMemory& operator=(const CSharedMemory&) = delete;

  // Owner: removes a stale object of the name, then creates it afresh
  // (exclusive, mode 0600) with `size` bytes and maps it. True on failure.
  [[nodiscard]] bool create(const std::string& name, size_t size);
  // Opener: opens the existing object read-write and maps all of it, once it
  // is at least `minimumSize` bytes, belongs to `owner` and grants nothing to
  // group or others. True on failure (nothing stays open).
  [[nodiscard]] bool open(const std::string& name, uint32_t owner, size_t minimumSize);
  unsigned char* data() const { return data_; }
  size_t size() const { return size_; }
  // Copies bytes out of and into the object through its descriptor, once
  // the object is seen still to hold the size mapped and still to have its
  // name: the other process may shrink it at any time, and touching a
  // mapped page past its new end would end this process. A shrink between
  // the check and the copy shows as a short read or grows the object again;
  // it never faults. True on failure (shrunk, removed, closed, or a failing
  // copy).
  [[nodiscard]] bool readAt(size_t offset, void* out, size_t length) const;
  [[nodiscard]] bool writeAt(size_t offset, const void* in, size_t length);
  // The object is smaller now than when it was mapped, or its name was
  // removed (the other process left or made a new one).
  bool isGone() const;
  // Unmaps and closes (the name stays).
  void close();
  static void unlink(const std::string& name);

 private:
  int fd_ = -1;
  unsigned char* data_ = nullptr;
  size_t size_ = 0;
};

// A named counting semaphore used as an auto-reset event: `set` raises it
// to 1 at most, `take` lowers it without waiting. The semaphore lives in a
// small file the other process may shrink or remove at any time; each use
// first checks that the file still holds it and still has its name, so
// that a broken semaphore fails the call instead of ending this process. A
// cut between the check and the use faults on the mapped page; that fault
// is caught, the page is replaced by private memory, and the call fails
// and closes the event as a cut found by the check would.
class CSharedEvent {
 public:
  enum TAKE { TAKEN, NOT_YET, FAILED };

  CSharedEvent() = default;
  ~CSharedEvent();
  CSharedEvent(const CSharedEvent&) = delete;
  CSharedEvent& operator=(const CSharedEvent&) = delete;

  // Owner: removes a stale semaphore of the name, creates it afresh
  // (exclusive, mode 0600) at 0. True on failure.
  [[nodiscard]] bool create(const std::string& name);
  // Opener: opens the existing semaphore (its file not through a link) once
  // the file belongs to `owner`, grants nothing to group or others and holds
  // a semaphore. True on failure.
  [[nodiscard]] bool open(const std::string& name, uint32_t owner);
  // Signals unless already signalled. True on failure (the file shrunk or
  // removed included).
  [[nodiscard]] bool set();
  // Takes the signal when it is there: TAKEN, NOT_YET (also after an
  // interruption), or FAILED (the file shrunk or removed included).
  TAKE take();
  // The file no longer holds the semaphore or no longer has its name.
  bool isGone() const;
  // Takes every pending signal (a count left over from an earlier session).
  void drain();
  void close();
  static void unlink(const std::string& name);

 private:
  // Closes the event and answers true when its page faulted since it was
  // mapped: the other side cut the file under a semaphore operation.
  bool wasCut();

  int fd_ = -1;
  void* semaphore_ = nullptr;
  int watchSlot_ = -1;  // the watched page's slot, -1 when none
};
