// Starting the back-end chosen at start-up (shell/renderer_choice.h): the
// OpenGL renderer when chosen and it starts (on a software rasteriser only
// when forced), else the software renderer. The engine starts one through
// graphics/renderer.h; this form, which takes the OpenGL renderer to try,
// is for the renderers' own tests.
#pragma once

#include <functional>
#include <memory>

#include "graphics/renderer.h"
#include "platform/window_handle.h"
#include "shell/renderer_choice.h"

class CGpuRenderer;

// Makes a window like the given one but without OpenGL (the software
// renderer draws through the window surface, which SDL does not offer on
// OpenGL windows). It returns the new window, having destroyed the old one,
// or an empty handle without touching the old one when no window can be made.
using WindowRemaker = std::function<CWindowHandle(CWindowHandle old)>;

// Starts a renderer on window. When the choice is OpenGL and the window is
// an OpenGL window, gpu (a fresh CGpuRenderer when null) is initialised on
// it, refusing a software rasteriser unless the choice takes any; when that
// fails, or the choice is software, window is replaced through remake if it
// is an OpenGL window, and a software renderer is started on it. The
// software renderer is returned even when its own start fails (it then
// draws nothing), so the result is never empty; window then holds the
// window it draws into. When OpenGL was not asked away but does not draw,
// one log line says why.
std::shared_ptr<IGraphicsRenderer> createRenderer(CWindowHandle& window, const CRendererChoice& choice,
                                                  const WindowRemaker& remake,
                                                  std::shared_ptr<CGpuRenderer> gpu = nullptr);
