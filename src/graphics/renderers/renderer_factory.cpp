#include "graphics/renderers/renderer_factory.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "graphics/renderers/gdi_renderer.h"
#include "graphics/renderers/gpu_renderer.h"
#include "platform/native_window.h"
#include "platform/sdl_video.h"
#include "platform/system_log.h"

namespace {

// One try of the choice: a starter returns its renderer, or null having
// said in reason why it does not draw (fault when that is something to
// mend rather than a slow machine passed over).
struct CAttempt {
  CWindowHandle& window;
  const CRendererChoice& choice;
  const WindowRemaker& remake;
  std::shared_ptr<CGpuRenderer> gpu;
  std::string reason;
  bool fault = false;
};

std::shared_ptr<IGraphicsRenderer> startOpenGl(CAttempt& attempt) {
  if (!attempt.window) return nullptr;
  std::shared_ptr<CGpuRenderer> gpu = std::move(attempt.gpu);
  if (!attempt.window.hasOpenGl()) {
    const std::string failure = CNativeWindow::lastOpenGlFailure();
    attempt.reason =
        "no OpenGL window (" + (failure.empty() ? std::string("the window was made without it") : failure) + ")";
    attempt.fault = true;
    return nullptr;
  }
  if (gpu == nullptr) gpu = std::make_shared<CGpuRenderer>();
  gpu->acceptSoftwareRasteriser(attempt.choice.anyRasteriser);
  if (!gpu->initialize(attempt.window)) return gpu;
  attempt.reason = gpu->getFailureReason();
  // A software rasteriser passed over is no fault (the software renderer
  // is the better choice there); the rest are.
  attempt.fault = !gpu->refusedSoftwareRasteriser();
  if (!attempt.fault) attempt.reason += " (" + std::string(kRendererVariable) + "=opengl keeps it)";
  // The failed renderer lets go of its context here, before the window can
  // be made again.
  return nullptr;
}

// Never null: without a picture of its own the game still runs (sound,
// saves, the debugger), so the renderer is kept; the player is told why the
// window stays blank.
std::shared_ptr<IGraphicsRenderer> startSoftware(CAttempt& attempt) {
  // SDL offers no window surface on an OpenGL window.
  if (attempt.window.hasOpenGl() && attempt.remake) {
    if (const CWindowHandle remade = attempt.remake(attempt.window)) attempt.window = remade;
  }
  auto software = std::make_shared<CGdiRenderer>();
  if (software->initialize(attempt.window)) logWarning("Software drawing cannot start: %s", CSdlVideo::lastError().c_str());
  return software;
}

// A renderer: its name and the window it needs, as the choice sees them,
// and how it starts.
struct CRendererRow {
  CRendererKind kind;
  std::shared_ptr<IGraphicsRenderer> (*start)(CAttempt& attempt);
};

// Every renderer, best first; a new one is a row here and its start
// function. The software renderer, last, always starts.
constexpr CRendererRow kRenderers[] = {
    {{kOpenGlRenderer, RendererWindow::OpenGl}, startOpenGl},
    {{kSoftwareRenderer, RendererWindow::Plain}, startSoftware},
};

template <size_t N>
constexpr std::array<CRendererKind, N> kindsOf(const CRendererRow (&rows)[N]) {
  std::array<CRendererKind, N> kinds{};
  for (size_t i = 0; i < N; ++i) kinds[i] = rows[i].kind;
  return kinds;
}

constexpr std::array kKinds = kindsOf(kRenderers);
static_assert(std::string_view(kKinds.back().name) == kSoftwareRenderer && kKinds.back().window == RendererWindow::Plain,
              "the list ends with the software renderer, which needs no OpenGL window");

const CRendererRow* findRow(const std::string& name) {
  for (const CRendererRow& row : kRenderers) {
    if (name == row.kind.name) return &row;
  }
  return nullptr;
}

}  // namespace

std::span<const CRendererKind> rendererKinds() { return kKinds; }

std::shared_ptr<IGraphicsRenderer> createRenderer(CWindowHandle& window, const CRendererChoice& choice,
                                                  const WindowRemaker& remake,
                                                  std::shared_ptr<CGpuRenderer> gpu) {
  if (!choice.unknownSetting.empty()) {
    std::string names;
    for (const CRendererKind& kind : kKinds) names += std::string(names.empty() ? "" : ", ") + kind.name;
    logWarning("%s=%s names no renderer (%s); it is left aside", kRendererVariable, choice.unknownSetting.c_str(),
               names.c_str());
  }
  CAttempt attempt{window, choice, remake, std::move(gpu), choice.reason, false};
  std::vector<std::string> tries = choice.tries;
  // Whatever the list holds, the game gets a renderer.
  if (tries.empty() || tries.back() != kKinds.back().name) tries.emplace_back(kKinds.back().name);
  // Why the renderers before the one that draws do not: one line, said
  // once one draws.
  std::string passedOver;
  bool fault = false;
  for (const std::string& name : tries) {
    const CRendererRow* row = findRow(name);
    if (row == nullptr) continue;
    if (!attempt.reason.empty()) {
      passedOver += (passedOver.empty() ? "" : "; ") + attempt.reason;
      fault = fault || attempt.fault;
      attempt.reason.clear();
      attempt.fault = false;
    }
    std::shared_ptr<IGraphicsRenderer> renderer = row->start(attempt);
    if (!renderer) continue;
    if (passedOver.empty()) return renderer;
    if (fault) {
      logWarning("Drawing in %s: %s", row->kind.name, passedOver.c_str());
    } else {
      logInfo("Drawing in %s: %s", row->kind.name, passedOver.c_str());
    }
    return renderer;
  }
  return startSoftware(attempt);
}

std::shared_ptr<IGraphicsRenderer> createRenderer(CWindowHandle& window, const CRendererChoice& choice,
                                                  const std::function<CWindowHandle()>& remake) {
  WindowRemaker remakeWindow;
  if (remake) remakeWindow = [&remake](CWindowHandle) { return remake(); };
  return createRenderer(window, choice, remakeWindow);
}

std::shared_ptr<IGraphicsRenderer> createWindowlessRenderer(int width, int height) {
  auto renderer = std::make_shared<CGdiRenderer>();
  // A size the memory cannot hold leaves an empty back buffer, into which
  // nothing is drawn.
  (void)renderer->CSurface::create(std::max(1, width), std::max(1, height), ISurface::PIXEL_BITS_24, 0);
  renderer->CSurface::clear();
  return renderer;
}

bool hasFailedToStart(const IGraphicsRenderer& renderer) { return renderer.getWidth() < 1 || renderer.getHeight() < 1; }
