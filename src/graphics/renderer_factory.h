// Choosing the back-end at start-up: the OpenGL renderer unless software
// rendering is forced, the software renderer when OpenGL cannot start.
#pragma once

#include <functional>
#include <memory>

#include "graphics/renderer.h"
#include "platform/window_handle.h"

struct SDL_Window;
class CGpuRenderer;

// Makes a window like the given one but without SDL_WINDOW_OPENGL (the
// software renderer draws through the window surface, which SDL does not
// offer on OpenGL windows). It returns the new window, having destroyed the
// old one, or null without touching the old one when no window can be made.
using WindowRemaker = std::function<SDL_Window*(SDL_Window* old)>;

// Starts a renderer on window. Without forceSoftware, gpu (a fresh
// CGpuRenderer when null) is initialised on the window; when that fails, or
// with forceSoftware, window is replaced through remake if it is an OpenGL
// window, and a software renderer is started on it. The software renderer is
// returned even when its own start fails (it then draws nothing), so the
// result is never empty.
std::shared_ptr<IGraphicsRenderer> createRenderer(SDL_Window*& window, bool forceSoftware,
                                                  const WindowRemaker& remake,
                                                  std::shared_ptr<CGpuRenderer> gpu = nullptr);

// The same for the engine's window handle: remake makes the game window
// again without OpenGL and gives its new handle (empty when it could not).
// window then holds the window the renderer draws into.
std::shared_ptr<IGraphicsRenderer> createRenderer(CWindowHandle& window, bool forceSoftware,
                                                  const std::function<CWindowHandle()>& remake);

// False when the renderer has a back buffer to draw into.
bool hasFailedToStart(const IGraphicsRenderer& renderer);
