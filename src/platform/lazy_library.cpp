#include "platform/lazy_library.h"

#include <dlfcn.h>

#include <utility>

#include "platform/program_line.h"

CLazyLibraries::CLazyLibraries(const char* what, const char* consequence, std::vector<std::string> sonames,
                               const Function* functions, size_t functionCount, bool unloadable,
                               std::vector<std::string> keptOnceLoaded)
    : m_what(what),
      m_consequence(consequence),
      m_sonames(std::move(sonames)),
      m_table(functions),
      m_functionCount(functionCount),
      m_unloadable(unloadable),
      m_keptOnceLoaded(std::move(keptOnceLoaded)),
      m_names(m_sonames),
      m_functions(new void*[functionCount]()) {}

bool CLazyLibraries::load() {
  std::lock_guard<std::mutex> guard(m_lock);
  const State state = m_state.load(std::memory_order_acquire);
  if (state != State::kUntried) return state != State::kLoaded;
  std::vector<void*> handles(m_names.size(), nullptr);
  const auto fail = [&](const std::string& why) {
    m_failure = m_what + " cannot be loaded (" + why + "): " + m_consequence;
    m_failureTaken = false;
    if (m_tellsFailure && !m_failureTold) {
      m_failureTold = true;
      writeProgramLine(m_failure);
    }
    forget();
    // Nothing of a set that failed is ever called: an unloadable one is
    // closed at once.
    if (m_unloadable) {
      m_handles = std::move(handles);
      close();
    }
    m_state.store(State::kFailed, std::memory_order_release);
    return true;
  };
  for (size_t i = 0; i < m_names.size(); ++i) {
    // Local: their names never stand in for anything else in the process
    // (a program that also links one of them directly gets that same
    // library back: a soname already loaded is not loaded twice).
    // Otherwise never unloaded, even after a failed set: the libraries they
    // pull in may keep process-wide state made by their constructors, which
    // an unload would leave dangling. Only a set whose whole use the caller
    // can see start and end is made unloadable.
    const int keep = m_unloadable ? 0 : RTLD_NODELETE;
    handles[i] = dlopen(m_names[i].c_str(), RTLD_NOW | RTLD_LOCAL | keep);
    if (handles[i] == nullptr) {
      const char* why = dlerror();
      return fail(why != nullptr ? why : m_names[i]);
    }
  }
  for (size_t f = 0; f < m_functionCount; ++f) {
    const Function& function = m_table[f];
    m_functions[f] = dlsym(handles[static_cast<size_t>(function.library)], function.name);
    if (m_functions[f] == nullptr)
      return fail(m_names[static_cast<size_t>(function.library)] + " has no " + function.name);
  }
  if (m_unloadable) m_handles = std::move(handles);
  if (m_prepare != nullptr) m_prepare(m_functions.get());
  m_state.store(State::kLoaded, std::memory_order_release);
  return false;
}

void CLazyLibraries::forget() {
  for (size_t f = 0; f < m_functionCount; ++f) m_functions[f] = nullptr;
}

void CLazyLibraries::close() {
  if (m_handles.empty()) return;
  // Made never to be unloaded while they are still loaded; the handle
  // this takes is never given back.
  for (const std::string& name : m_keptOnceLoaded)
    (void)dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
  // Last opened first: each before the libraries it depends on.
  for (auto handle = m_handles.rbegin(); handle != m_handles.rend(); ++handle)
    if (*handle != nullptr) dlclose(*handle);
  m_handles.clear();
}

bool CLazyLibraries::unload() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_unloadable || m_state.load(std::memory_order_acquire) != State::kLoaded) return false;
  m_state.store(State::kUntried, std::memory_order_release);
  forget();
  close();
  return true;
}

std::string CLazyLibraries::failure() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_failure;
}

std::string CLazyLibraries::takeFailure() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_failureTaken) return "";
  m_failureTaken = true;
  return m_failure;
}

std::vector<std::string> CLazyLibraries::names() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_names;
}

void CLazyLibraries::setNames(const std::vector<std::string>& names) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_state.store(State::kUntried, std::memory_order_release);
  // Libraries opened before stay open (they keep state of their own), those
  // of an unloadable set excepted; the look-ups are forgotten.
  forget();
  close();
  m_failure.clear();
  m_failureTaken = false;
  m_failureTold = false;
  m_names = names.size() == m_sonames.size() ? names : m_sonames;
}
