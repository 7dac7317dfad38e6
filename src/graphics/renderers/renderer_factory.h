// The renderers, one row each (its name, the window it needs, its start
// function), and starting the one chosen at start-up (shell/renderer_choice.h):
// each renderer the choice names is tried in turn (OpenGL on a software
// rasteriser only when named), and the first that starts draws; the
// software renderer, last, always does. The engine starts one through
// graphics/renderer.h; this form, which takes the OpenGL renderer to try,
// is for the renderers' own tests.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "graphics/renderer.h"
#include "platform/window_handle.h"

class CGpuRenderer;

// Makes a window like the given one but without OpenGL (the software
// renderer draws through the window surface, which SDL does not offer on
// OpenGL windows). It returns the new window, having destroyed the old one,
// or an empty handle without touching the old one when no window can be made.
using WindowRemaker = std::function<CWindowHandle(CWindowHandle old)>;

// Starts a renderer on window, trying the choice's renderers in order. The
// OpenGL one needs an OpenGL window and initialises gpu (a fresh
// CGpuRenderer when null) on it, refusing a software rasteriser unless the
// choice takes any; for the software one an OpenGL window is replaced
// through remake. The software renderer is returned even when its own
// start fails (it then draws nothing), so the result is never empty;
// window then holds the window it draws into. When the renderers tried
// before the one that draws did not, or OpenGL was passed over unasked, one
// log line says why, once it draws.
std::shared_ptr<IGraphicsRenderer> createRenderer(CWindowHandle& window, const CRendererChoice& choice,
                                                  const WindowRemaker& remake,
                                                  std::shared_ptr<CGpuRenderer> gpu = nullptr);
