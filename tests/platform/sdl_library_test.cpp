// SDL opened on first use: the forwarders reach the one SDL of the process,
// and without SDL every call fails quietly with the reason at hand.
#include "platform/sdl_library.h"

#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/large_pages.h"
#include "platform/sdl_video.h"

namespace {

// Each test starts and ends with the real library (and nothing opened).
class SdlLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { setSdlLibraryNames({}); }
  void TearDown() override { setSdlLibraryNames({}); }
};

// How many SDL 2 libraries the process has mapped.
int mappedSdlCopies() {
  int copies = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "libSDL2") != nullptr)
          ++*static_cast<int*>(data);
        return 0;
      },
      &copies);
  return copies;
}

TEST_F(SdlLibraryTest, TheForwardersShareTheStateOfTheSdlThisProgramLinks) {
  EXPECT_EQ(std::vector<std::string>{"libSDL2-2.0.so.0"}, getSdlLibraryNames());
  ASSERT_TRUE(isSdlAvailable()) << sdlLoadFailure();
  EXPECT_EQ("", sdlLoadFailure());
  EXPECT_EQ(1, mappedSdlCopies());

  // This test program also links SDL itself; the forwarders are hidden in
  // it, so the global look-up finds the library's own functions.
  using InitFunction = int (*)(Uint32);
  using WasInitFunction = Uint32 (*)(Uint32);
  using QuitFunction = void (*)(Uint32);
  auto* directInit = reinterpret_cast<InitFunction>(dlsym(RTLD_DEFAULT, "SDL_InitSubSystem"));
  auto* directWasInit = reinterpret_cast<WasInitFunction>(dlsym(RTLD_DEFAULT, "SDL_WasInit"));
  auto* directQuit = reinterpret_cast<QuitFunction>(dlsym(RTLD_DEFAULT, "SDL_QuitSubSystem"));
  ASSERT_NE(nullptr, directInit);
  ASSERT_NE(nullptr, directWasInit);
  ASSERT_NE(nullptr, directQuit);
  ASSERT_NE(reinterpret_cast<void*>(directWasInit), reinterpret_cast<void*>(&SDL_WasInit))
      << "the test calls the library directly and through the forwarder";

  // Started through the forwarders, seen by the library directly, and the
  // other way round: one SDL, one state.
  ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_EVENTS)) << SDL_GetError();
  EXPECT_NE(0u, directWasInit(SDL_INIT_EVENTS));
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
  EXPECT_EQ(0u, directWasInit(SDL_INIT_EVENTS));
  ASSERT_EQ(0, directInit(SDL_INIT_EVENTS));
  EXPECT_NE(0u, SDL_WasInit(SDL_INIT_EVENTS));
  SDL_Event posted{};
  posted.type = SDL_RegisterEvents(1);
  posted.user.code = 4711;
  ASSERT_EQ(1, SDL_PushEvent(&posted));
  SDL_Event got{};
  ASSERT_EQ(1, SDL_PollEvent(&got));
  EXPECT_EQ(4711, got.user.code);
  directQuit(SDL_INIT_EVENTS);
  EXPECT_EQ(0u, SDL_WasInit(SDL_INIT_EVENTS));
  EXPECT_EQ(1, mappedSdlCopies());
}

// Opened, SDL allocates through the engine's functions, which put big
// blocks such as a window surface on large pages.
TEST_F(SdlLibraryTest, SdlTakesTheLargePageAllocatorWhenOpened) {
  ASSERT_TRUE(isSdlAvailable()) << sdlLoadFailure();
  SDL_malloc_func mallocFunction = nullptr;
  SDL_calloc_func callocFunction = nullptr;
  SDL_realloc_func reallocFunction = nullptr;
  SDL_free_func freeFunction = nullptr;
  SDL_GetMemoryFunctions(&mallocFunction, &callocFunction, &reallocFunction, &freeFunction);
  EXPECT_EQ(mallocFunction, &large_pages::heapMalloc);
  EXPECT_EQ(callocFunction, &large_pages::heapCalloc);
  EXPECT_EQ(reallocFunction, &large_pages::heapRealloc);
  EXPECT_EQ(freeFunction, &large_pages::heapFree);

  // A window's surface, filled, shown, replaced at another size and given
  // back with the window.
  ASSERT_FALSE(CSdlVideo::start()) << CSdlVideo::lastError();
  SDL_Window* window = SDL_CreateWindow("", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  for (int width : {640, 800}) {
    SDL_SetWindowSize(window, width, 480);
    SDL_Surface* screen = SDL_GetWindowSurface(window);
    ASSERT_NE(screen, nullptr) << SDL_GetError();
    ASSERT_EQ(screen->w, width);
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "dummy") == 0) {
      // The dummy driver's surface is SDL's own memory: a mapping, with
      // SDL's alignment a few bytes in.
      EXPECT_LT(reinterpret_cast<uintptr_t>(screen->pixels) % (uintptr_t(2) << 20), 4096u);
    }
    EXPECT_EQ(0, SDL_FillRect(screen, nullptr, 0x00336699u));
    EXPECT_EQ(0, SDL_UpdateWindowSurface(window));
    EXPECT_EQ(0x00336699u, static_cast<const Uint32*>(screen->pixels)[screen->h * screen->pitch / 4 - 1]);
  }
  SDL_DestroyWindow(window);
  CSdlVideo::release();
}

TEST_F(SdlLibraryTest, ThreadsThatCallFirstAllFindIt) {
  // Nothing opened yet: the threads race to open it.
  std::atomic<int> found{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      if (isSdlAvailable() && SDL_GetTicks() < 0xFFFFFFFFu) ++found;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(8, found.load());
  EXPECT_EQ("", sdlLoadFailure());
}

TEST_F(SdlLibraryTest, WithoutSdlEveryCallFailsQuietlyAndSaysWhy) {
  setSdlLibraryNames({"liborvenda-missing-sdl.so.0"});
  EXPECT_FALSE(isSdlAvailable());
  const std::string failure = sdlLoadFailure();
  EXPECT_EQ(0u, failure.find("SDL cannot be loaded (")) << failure;
  EXPECT_NE(std::string::npos, failure.find("liborvenda-missing-sdl.so.0")) << failure;
  EXPECT_NE(std::string::npos, failure.find("the game cannot run")) << failure;
  EXPECT_EQ(std::string::npos, failure.find('\n')) << failure;
  // Asked again: the same answer, without another attempt.
  EXPECT_FALSE(isSdlAvailable());
  EXPECT_EQ(failure, sdlLoadFailure());

  // Each call answers as the function does when it fails, outputs cleared.
  EXPECT_EQ(failure, SDL_GetError());
  EXPECT_EQ(-1, SDL_InitSubSystem(SDL_INIT_VIDEO));
  EXPECT_EQ(0u, SDL_WasInit(SDL_INIT_EVERYTHING));
  SDL_Event event{};
  EXPECT_EQ(0, SDL_PollEvent(&event)) << "an event loop must not spin on a missing SDL";
  EXPECT_EQ(-1, SDL_PushEvent(&event));
  EXPECT_EQ(nullptr, SDL_CreateWindow("x", 0, 0, 16, 16, 0));
  EXPECT_EQ(nullptr, SDL_GetCurrentVideoDriver());
  EXPECT_EQ(0u, SDL_OpenAudioDevice(nullptr, 0, nullptr, nullptr, 0));
  int x = 7, y = 7, count = 7;
  SDL_GetWindowSize(nullptr, &x, &y);
  EXPECT_EQ(0, x);
  EXPECT_EQ(0, y);
  x = y = 7;
  EXPECT_EQ(0u, SDL_GetMouseState(&x, &y));
  EXPECT_EQ(0, x);
  EXPECT_EQ(0, y);
  EXPECT_EQ(0u, SDL_GetMouseState(nullptr, nullptr));
  EXPECT_EQ(nullptr, SDL_GetKeyboardState(&count));
  EXPECT_EQ(0, count);
  EXPECT_EQ(SDL_FALSE, SDL_SetHint(SDL_HINT_POLL_SENTINEL, "0"));
  SDL_LogError(SDL_LOG_CATEGORY_RENDER, "%s %d", "nothing", 1);
  SDL_free(nullptr);

  // The video start fails the usual way, and its reason is the one above.
  EXPECT_TRUE(CSdlVideo::start());
  EXPECT_FALSE(CSdlVideo::isActive());
  EXPECT_EQ(failure, CSdlVideo::lastError());

  // The real name again: SDL is back.
  setSdlLibraryNames({});
  ASSERT_TRUE(isSdlAvailable()) << sdlLoadFailure();
  EXPECT_EQ("", sdlLoadFailure());
  ASSERT_FALSE(CSdlVideo::start()) << CSdlVideo::lastError();
  EXPECT_TRUE(CSdlVideo::isActive());
  CSdlVideo::release();
}

}  // namespace
