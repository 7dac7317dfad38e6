#include "platform/shared_channel.h"

#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace {

std::string objectName(const std::string& name) { return "/" + name; }

// Only the owner may have any access: a mode with group or other bits would
// let another user read the log or forge replies.
bool isPrivateTo(const struct stat& st, uint32_t owner) {
  return st.st_uid == owner && (st.st_mode & 077) == 0;
}

}  // namespace

uint32_t processEffectiveUser() { return static_cast<uint32_t>(::geteuid()); }

CSharedMemory::~CSharedMemory() { close(); }

bool CSharedMemory::create(const std::string& name, size_t size) {
  close();
  if (name.empty() || name.find('/') != std::string::npos || size == 0) return true;
  std::string object = objectName(name);
  ::shm_unlink(object.c_str());
  fd_ = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd_ < 0) return true;
  // The umask may have taken bits away, never added them; make sure.
  ::fchmod(fd_, 0600);
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    close();
    ::shm_unlink(object.c_str());
    return true;
  }
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (p == MAP_FAILED) {
    close();
    ::shm_unlink(object.c_str());
    return true;
  }
  data_ = static_cast<unsigned char*>(p);
  size_ = size;
  return false;
}

bool CSharedMemory::open(const std::string& name, uint32_t owner, size_t minimumSize) {
  close();
  if (name.empty() || name.find('/') != std::string::npos) return true;
  fd_ = ::shm_open(objectName(name).c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd_ < 0) return true;
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || !isPrivateTo(st, owner) || st.st_size < 0 ||
      static_cast<uint64_t>(st.st_size) < minimumSize) {
    close();
    return true;
  }
  size_t size = static_cast<size_t>(st.st_size);
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (p == MAP_FAILED) {
    close();
    return true;
  }
  data_ = static_cast<unsigned char*>(p);
  size_ = size;
  return false;
}

bool CSharedMemory::isGone() const {
  if (fd_ < 0) return true;
  struct stat st {};
  return ::fstat(fd_, &st) != 0 || st.st_nlink == 0 || st.st_size < 0 ||
         static_cast<uint64_t>(st.st_size) < size_;
}

namespace {

// Moves `length` bytes at `offset` of the descriptor with pread or pwrite,
// however many calls that takes. True on failure.
template <typename Byte, typename Transfer>
bool transferAll(int fd, size_t offset, Byte* bytes, size_t length, Transfer transfer) {
  while (length > 0) {
    const ssize_t n = transfer(fd, bytes, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    bytes += n;
    offset += static_cast<size_t>(n);
    length -= static_cast<size_t>(n);
  }
  return false;
}

}  // namespace

bool CSharedMemory::readAt(size_t offset, void* out, size_t length) const {
  if (offset > size_ || length > size_ - offset || isGone()) return true;
  return transferAll(fd_, offset, static_cast<unsigned char*>(out), length, ::pread);
}

bool CSharedMemory::writeAt(size_t offset, const void* in, size_t length) {
  if (offset > size_ || length > size_ - offset || isGone()) return true;
  return transferAll(fd_, offset, static_cast<const unsigned char*>(in), length, ::pwrite);
}

void CSharedMemory::close() {
  if (data_) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void CSharedMemory::unlink(const std::string& name) {
  if (!name.empty()) ::shm_unlink(objectName(name).c_str());
}

namespace {

// The semaphore file can be cut by the other process at any moment, also
// between the check of its size and the semaphore operation that follows;
// touching its mapped page then raises SIGBUS, and no lock stops another
// process from truncating a file it may write. So the page is watched: a
// fault inside it puts private zeroed memory in its place, the operation
// completes on that harmlessly, and the event that owns the page learns
// that its channel is gone.
constexpr int kWatchedPages = 32;
std::atomic<uintptr_t> watchedPages[kWatchedPages];
std::atomic<bool> cutPages[kWatchedPages];
uintptr_t pageSize = 4096;
struct sigaction previousBusAction;

void passOnBusError(int signal, siginfo_t* info, void* context) {
  if ((previousBusAction.sa_flags & SA_SIGINFO) != 0 && previousBusAction.sa_sigaction != nullptr) {
    previousBusAction.sa_sigaction(signal, info, context);
    return;
  }
  if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
    previousBusAction.sa_handler(signal);
    return;
  }
  // A real fault elsewhere ends the process as it would have without us.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(SIGBUS, &fallback, nullptr);
  ::raise(SIGBUS);
}

void onBusError(int signal, siginfo_t* info, void* context) {
  // Only a fault the kernel raised names an address; a SIGBUS sent by a
  // process carries its sender there instead.
  const uintptr_t page =
      info != nullptr && info->si_code > 0 ? reinterpret_cast<uintptr_t>(info->si_addr) & ~(pageSize - 1) : 0;
  for (int i = 0; i < kWatchedPages; ++i) {
    if (page == 0 || watchedPages[i].load(std::memory_order_acquire) != page) continue;
    void* replaced = ::mmap(reinterpret_cast<void*>(page), pageSize, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (replaced == MAP_FAILED) break;
    cutPages[i].store(true, std::memory_order_release);
    return;
  }
  passOnBusError(signal, info, context);
}

void installBusHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    const long size = ::sysconf(_SC_PAGESIZE);
    if (size > 0) pageSize = static_cast<uintptr_t>(size);
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &previousBusAction);
  });
}

// The slot watching the page, or -1 when every slot is taken (the page is
// then not mapped at all).
int watchPage(void* page) {
  installBusHandler();
  for (int i = 0; i < kWatchedPages; ++i) {
    uintptr_t free = 0;
    if (!watchedPages[i].compare_exchange_strong(free, reinterpret_cast<uintptr_t>(page))) continue;
    // Nothing has touched the page yet, so no fault can have flagged it.
    cutPages[i].store(false, std::memory_order_release);
    return i;
  }
  return -1;
}

void unwatchPage(int slot) {
  if (slot < 0) return;
  watchedPages[slot].store(0, std::memory_order_release);
  cutPages[slot].store(false, std::memory_order_relaxed);
}

bool pageWasCut(int slot) { return slot >= 0 && cutPages[slot].load(std::memory_order_acquire); }

}  // namespace

CSharedEvent::~CSharedEvent() { close(); }

bool CSharedEvent::create(const std::string& name) {
  close();
  if (name.empty() || name.find('/') != std::string::npos) return true;
  std::string object = objectName(name);
  ::sem_unlink(object.c_str());
  sem_t* s = ::sem_open(object.c_str(), O_CREAT | O_EXCL, 0600, 0);
  if (s == SEM_FAILED) return true;
  // From here on the owner uses the semaphore as an opener does.
  ::sem_close(s);
  if (open(name, processEffectiveUser())) {
    ::sem_unlink(object.c_str());
    return true;
  }
  drain();
  return false;
}

bool CSharedEvent::open(const std::string& name, uint32_t owner) {
  close();
  if (name.empty() || name.find('/') != std::string::npos) return true;
  // glibc keeps a named semaphore as the file "sem." + name in /dev/shm,
  // holding the semaphore itself; mapping that file is what sem_open does.
  // Mapped here, the file stays open, so that it can be checked before
  // every use as the shared memory is.
  std::string file = "/dev/shm/sem." + name;
  fd_ = ::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0) return true;
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || !isPrivateTo(st, owner) || st.st_size < 0 ||
      static_cast<uint64_t>(st.st_size) < sizeof(sem_t)) {
    close();
    return true;
  }
  void* p = ::mmap(nullptr, sizeof(sem_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (p == MAP_FAILED) {
    close();
    return true;
  }
  semaphore_ = p;
  watchSlot_ = watchPage(p);
  if (watchSlot_ < 0) {
    close();
    return true;
  }
  return false;
}

bool CSharedEvent::wasCut() {
  if (!pageWasCut(watchSlot_)) return false;
  close();
  return true;
}

bool CSharedEvent::isGone() const {
  if (!semaphore_ || fd_ < 0) return true;
  struct stat st {};
  return ::fstat(fd_, &st) != 0 || st.st_nlink == 0 || st.st_size < 0 ||
         static_cast<uint64_t>(st.st_size) < sizeof(sem_t);
}

bool CSharedEvent::set() {
  if (isGone()) return true;
  sem_t* s = static_cast<sem_t*>(semaphore_);
  int value = 0;
  const bool failed = ::sem_getvalue(s, &value) != 0;
  if (wasCut() || failed) return true;
  // An auto-reset event is signalled or not; it never counts up.
  if (value > 0) return false;
  const bool postFailed = ::sem_post(s) != 0;
  return wasCut() || postFailed;
}

CSharedEvent::TAKE CSharedEvent::take() {
  if (isGone()) return FAILED;
  const int result = ::sem_trywait(static_cast<sem_t*>(semaphore_));
  const int error = errno;
  if (wasCut()) return FAILED;
  if (result == 0) return TAKEN;
  if (error == EAGAIN || error == EINTR) return NOT_YET;
  return FAILED;
}

void CSharedEvent::drain() {
  if (isGone()) return;
  // A bounded loop: a peer posting all the while cannot hold us here.
  for (int i = 0; i < 1024; ++i) {
    const bool stop = ::sem_trywait(static_cast<sem_t*>(semaphore_)) != 0 && errno != EINTR;
    if (wasCut() || stop) break;
  }
}

void CSharedEvent::close() {
  // Unwatched first: the page's address may be handed out again at once.
  unwatchPage(watchSlot_);
  watchSlot_ = -1;
  if (semaphore_) ::munmap(semaphore_, sizeof(sem_t));
  semaphore_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void CSharedEvent::unlink(const std::string& name) {
  if (!name.empty()) ::sem_unlink(objectName(name).c_str());
}
