// A set of shared libraries opened the first time one of their functions is
// called, rather than by the dynamic loader before main: the program then
// starts without mapping them (and everything they pull in), and a machine
// that lacks them still runs what does not need them.
//
// Used by the forwarder files of src/platform (sdl_library.cpp,
// openssl_library.cpp, ffmpeg_library.cpp, font_libraries.cpp,
// gl_library.cpp): each defines the library's functions under their own
// names as forwarders that call through CLazyLibraries::resolve.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// What a forwarder whose library is missing leaves in the caller's output
// parameters: nothing the caller could take for a result.
namespace lazy_answers {

// Clears the output parameters that the caller gave (null ones are left).
template <class... Outputs>
void clearOutputs(Outputs*... outputs) {
  ((outputs != nullptr ? void(*outputs = Outputs{}) : void()), ...);
}

// An empty string in a text buffer of `size` characters, if it has room.
template <class Char, class Size>
void clearText(Char* text, Size size) {
  if (text != nullptr && size > 0) text[0] = Char{};
}

}  // namespace lazy_answers

class CLazyLibraries {
 public:
  struct Function {
    int library;  // index into the sonames
    const char* name;
  };

  // `what` names the set in the failure line ("SDL"), `consequence` says
  // what cannot be done without it ("the game cannot run"). The libraries
  // are opened in the order given, each after those it depends on. A set
  // that is `unloadable` can be closed again with unload(); any other stays
  // for the life of the process. `keptOnceLoaded` names libraries that the
  // set pulls in and that must never be unloaded with it (their
  // constructors keep memory they never free: each loading would leave it
  // behind); a name that is not loaded is left alone.
  CLazyLibraries(const char* what, const char* consequence, std::vector<std::string> sonames,
                 const Function* functions, size_t functionCount, bool unloadable = false,
                 std::vector<std::string> keptOnceLoaded = {});
  CLazyLibraries(const CLazyLibraries&) = delete;
  CLazyLibraries& operator=(const CLazyLibraries&) = delete;

  // The address of function `index`, opening the libraries on the first
  // call (one thread opens them, the others wait for it); null when they
  // or one of the functions are missing.
  void* resolve(size_t index) {
    const State state = m_state.load(std::memory_order_acquire);
    if (state == State::kLoaded) return m_functions[index];
    if (state == State::kFailed || load()) return nullptr;
    return m_functions[index];
  }

  // Opens them when not tried yet; true when they are there with every
  // function.
  bool isAvailable() { return resolve(0) != nullptr; }

  // Why they could not be opened, as one line ("SDL cannot be loaded
  // (libSDL2-2.0.so.0: cannot open shared object file: ...): the game
  // cannot run"); "" when they opened or nothing tried yet.
  std::string failure();
  // The same line, handed out once: "" after it was taken.
  std::string takeFailure();

  // Makes the set write its failure line on standard error the first time
  // it cannot be opened, whatever the game's log settings: for a set whose
  // users tell only the game's log, which a game without DEBUG_MODE keeps
  // silent. Set before first use.
  void tellFailureOnStderr() { m_tellsFailure = true; }

  // Runs `prepare` every time the set has been opened, with the functions
  // looked up (in the table's order), before any caller can reach them:
  // for settings that must come before every other call into the
  // libraries. Called with the set's lock held: it must not call the
  // forwarders. Set before first use.
  using Prepare = void (*)(void* const* functions);
  void prepareWith(Prepare prepare) { m_prepare = prepare; }

  // Closes an unloadable set that is open, giving back the memory of the
  // libraries and of those only they pulled in; the next call opens them
  // anew. No function of the set may be running or be called meanwhile, on
  // any thread: the caller must know it. Libraries that their own builds
  // mark as never unloaded (and those still needed by others) stay. True
  // when an open set was closed.
  bool unload();

  std::vector<std::string> names();
  // Replaces the file names (a list of another length, an empty one
  // included, restores the sonames) and forgets what was opened, so that
  // the next call opens them anew. For tests that play a machine without
  // the libraries; nothing of them may be in use meanwhile.
  void setNames(const std::vector<std::string>& names);

 private:
  enum class State { kUntried, kLoaded, kFailed };

  // Opens the set unless tried before. True on failure: a library or one
  // of the functions is missing (now or at the earlier try).
  [[nodiscard]] bool load();
  void forget();  // caller holds the lock
  void close();   // caller holds the lock

  const std::string m_what;
  const std::string m_consequence;
  const std::vector<std::string> m_sonames;
  const Function* const m_table;
  const size_t m_functionCount;
  const bool m_unloadable;
  const std::vector<std::string> m_keptOnceLoaded;

  std::mutex m_lock;
  // Read without the lock by every forwarder; the pointers are written
  // before it turns kLoaded and not touched while it stays so.
  std::atomic<State> m_state{State::kUntried};
  std::vector<std::string> m_names;
  std::unique_ptr<void*[]> m_functions;
  std::vector<void*> m_handles;  // of an unloadable set, while open
  std::string m_failure;
  bool m_failureTaken = false;
  bool m_tellsFailure = false;
  bool m_failureTold = false;
  Prepare m_prepare = nullptr;
};
