#include "platform/shared_channel.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <string>
#include <thread>

namespace {

std::string eventName(const char* what) { return "orvenda-test-" + std::to_string(::getpid()) + "-" + what; }

// A peer that keeps cutting the semaphore file to nothing and growing it
// back, as a broken or hostile debugger may, while this process signals
// and polls the event it opened. The cut can fall between the engine's
// check of the file's size and its use of the semaphore; the calls then
// fail (the channel is gone) and the process lives on. Run in a child, so
// that a fault ends the child and shows as a failure here.
TEST(SharedEventTest, APeerFlippingTheFileSizeNeverEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string name = eventName("flip");
  const std::string file = "/dev/shm/sem." + name;
  EXPECT_EXIT(
      {
        CSharedEvent owner;
        if (owner.create(name)) std::_Exit(3);
        std::atomic<bool> stop{false};
        std::thread peer([&] {
          while (!stop.load()) {
            if (::truncate(file.c_str(), 0) != 0 || ::truncate(file.c_str(), 32) != 0) break;
          }
        });
        int failures = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < end) {
          CSharedEvent engine;
          if (engine.open(name, processEffectiveUser())) continue;
          for (int i = 0; i < 200; ++i) {
            const bool setFailed = engine.set();
            const CSharedEvent::TAKE taken = engine.take();
            if (setFailed || taken == CSharedEvent::FAILED) {
              ++failures;
              break;
            }
          }
        }
        stop = true;
        peer.join();
        CSharedEvent::unlink(name);
        std::_Exit(failures > 0 ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
  CSharedEvent::unlink(name);
}

// The handler that keeps the channel alive takes only faults on its own
// pages: any other bus error still ends the process as before (by the
// signal, or through a sanitizer's report of it).
TEST(SharedEventTest, ABusErrorElsewhereStillEndsTheProcess) {
  const std::string name = eventName("elsewhere");
  EXPECT_EXIT(
      {
        CSharedEvent owner;
        if (owner.create(name)) std::_Exit(3);
        CSharedEvent::unlink(name);
        ::raise(SIGBUS);
        std::_Exit(0);
      },
      [](int status) {
        return WIFSIGNALED(status) ? WTERMSIG(status) == SIGBUS : WIFEXITED(status) && WEXITSTATUS(status) != 0;
      },
      "");
  CSharedEvent::unlink(name);
}

}  // namespace
