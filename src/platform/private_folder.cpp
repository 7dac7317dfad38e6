#include "platform/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// A descriptor closed when it goes.
class CFolderHandle {
 public:
  explicit CFolderHandle(int fd = -1) : fd(fd) {}
  ~CFolderHandle() {
    if (fd >= 0) ::close(fd);
  }
  CFolderHandle(const CFolderHandle&) = delete;
  CFolderHandle& operator=(const CFolderHandle&) = delete;
  void reset(int next) {
    if (fd >= 0) ::close(fd);
    fd = next;
  }
  int get() const { return fd; }

 private:
  int fd;
};

enum class LevelKind { UsersChoice, EnginesOwn };

// Why the folder may not hold the user's files, or "".
std::string privateFolderProblem(const struct stat& st, LevelKind kind) {
  const uid_t self = ::geteuid();
  if (!S_ISDIR(st.st_mode)) return "is not a folder";
  if (kind == LevelKind::EnginesOwn) {
    if (st.st_uid != self) return "belongs to another user";
    if ((st.st_mode & 022) != 0) return "may be written by group or others";
    return "";
  }
  if (st.st_uid != self && st.st_uid != 0) return "belongs to another user";
  // In a folder everybody may write, only the sticky bit keeps others from
  // removing or renaming what this user put there.
  if ((st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0) return "may be written by group or others";
  return "";
}

// Opens the level `name` in `parent`, making it for the user alone when it
// is missing; -1 with `problem` set when it cannot be had or is refused.
int openLevel(int parent, const std::string& name, const std::string& shown, LevelKind kind, std::string& problem) {
  const int follow = kind == LevelKind::EnginesOwn ? O_NOFOLLOW : 0;
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  int fd = ::openat(parent, name.c_str(), flags | follow);
  bool made = false;
  if (fd < 0 && errno == ENOENT) {
    if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
      problem = shown + " cannot be made: " + std::strerror(errno);
      return -1;
    }
    made = true;
    // What was just made is never a link; one found here was put there.
    fd = ::openat(parent, name.c_str(), flags | O_NOFOLLOW);
  }
  if (fd < 0) {
    problem = shown + (errno == ELOOP || errno == ENOTDIR ? std::string(" is a link or not a folder")
                                                           : std::string(" cannot be opened: ") + std::strerror(errno));
    return -1;
  }
  // The umask may have taken bits of a new folder away; it is the user's.
  if (made) ::fchmod(fd, 0700);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    problem = shown + " cannot be looked at: " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  const std::string why = privateFolderProblem(st, kind);
  if (!why.empty()) {
    problem = shown + " " + why;
    ::close(fd);
    return -1;
  }
  return fd;
}

bool isSingleLevel(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

std::string preparePrivateFolder(const std::string& base, const std::vector<std::string>& levels) {
  if (base.empty() || base[0] != '/') return base + " is not an absolute path";
  CFolderHandle folder(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return std::string("/ cannot be opened: ") + std::strerror(errno);
  std::string shown;
  std::string problem;
  for (size_t at = 1; at <= base.size();) {
    size_t end = base.find('/', at);
    if (end == std::string::npos) end = base.size();
    const std::string name = base.substr(at, end - at);
    at = end + 1;
    if (name.empty() || name == ".") continue;
    shown += "/" + name;
    folder.reset(openLevel(folder.get(), name, shown, LevelKind::UsersChoice, problem));
    if (folder.get() < 0) return problem;
  }
  for (const std::string& name : levels) {
    shown += "/" + name;
    if (!isSingleLevel(name)) return shown + " is not one folder name";
    folder.reset(openLevel(folder.get(), name, shown, LevelKind::EnginesOwn, problem));
    if (folder.get() < 0) return problem;
  }
  return "";
}

bool adoptPrivateFolder(const std::string& parent, const std::string& from, const std::string& to) {
  if (!isSingleLevel(from) || !isSingleLevel(to) || from == to) return true;
  CFolderHandle folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return true;
  CFolderHandle old(::openat(folder.get(), from.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (old.get() < 0 || ::fstat(old.get(), &st) != 0 || !privateFolderProblem(st, LevelKind::EnginesOwn).empty())
    return true;
  // Never over a folder that exists, even an empty one.
  return ::renameat2(folder.get(), from.c_str(), folder.get(), to.c_str(), RENAME_NOREPLACE) != 0;
}
