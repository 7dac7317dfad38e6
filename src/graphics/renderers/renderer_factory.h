// Choosing the back-end at start-up: the OpenGL renderer unless software
// rendering is forced, the software renderer when OpenGL cannot start.
#pragma once

#include <functional>
#include <memory>

#include "graphics/renderer.h"
#include "platform/window_handle.h"

class CGpuRenderer;

// Makes a window like the given one but without OpenGL (the software
// renderer draws through the window surface, which SDL does not offer on
// OpenGL windows). It returns the new window, having destroyed the old one,
// or an empty handle without touching the old one when no window can be made.
using WindowRemaker = std::function<CWindowHandle(CWindowHandle old)>;

// Starts a renderer on window. Without forceSoftware, gpu (a fresh
// CGpuRenderer when null) is initialised on the window; when that fails, or
// with forceSoftware, window is replaced through remake if it is an OpenGL
// window, and a software renderer is started on it. The software renderer is
// returned even when its own start fails (it then draws nothing), so the
// result is never empty; window then holds the window it draws into.
std::shared_ptr<IGraphicsRenderer> createRenderer(CWindowHandle& window, bool forceSoftware,
                                                  const WindowRemaker& remake,
                                                  std::shared_ptr<CGpuRenderer> gpu = nullptr);

// The same where remake makes the game window again without OpenGL and
// gives its new handle (empty when it could not).
std::shared_ptr<IGraphicsRenderer> createRenderer(CWindowHandle& window, bool forceSoftware,
                                                  const std::function<CWindowHandle()>& remake);

// False when the renderer has a back buffer to draw into.
bool hasFailedToStart(const IGraphicsRenderer& renderer);
