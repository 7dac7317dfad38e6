// How the game window is drawn, decided before the window is made: the
// renderers (the list of graphics/renderers, best first) are tried by name,
// and the first that starts draws; the software renderer, last, always
// starts. The shell only chooses: it sees of each renderer its name and the
// window it needs.
//
// ORVENDA_RENDERER names the renderer to begin with; the "fsr" switch and
// the game's FORCE_SOFTWARE_RENDER begin with software whatever it says.
// Without a name every renderer is tried, and an OpenGL one kept only when
// it is accelerated: a machine where OpenGL can only be a software
// rasteriser (Mesa's llvmpipe, softpipe, swrast) draws faster, starts
// sooner and holds far less memory with the engine's own software
// renderer, so there the renderers that need an OpenGL window are left out
// and the others kept in their order. ORVENDA_RENDERER=opengl keeps OpenGL
// on such a machine too.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

// The window a renderer draws into: one made for OpenGL, or a plain one
// (the software renderer draws through its surface, which SDL does not
// offer on an OpenGL window).
enum class RendererWindow { Plain, OpenGl };

// A renderer as the choice sees it.
struct CRendererKind {
  // The name ORVENDA_RENDERER takes and the renderer reports (getKind).
  const char* name;
  // The window it needs.
  RendererWindow window;
};

// The row of a name in the list, any case; null for a name not in it.
const CRendererKind* findRendererKind(std::span<const CRendererKind> kinds, const std::string& name);

struct CRendererChoice {
  // The renderers to try, in the list's order; none: the last of the list
  // (software) alone.
  std::vector<std::string> tries;
  // The window the first renderer tried needs, so that the game window is
  // made for it.
  RendererWindow window = RendererWindow::Plain;
  // A software rasteriser is kept as OpenGL as well.
  bool anyRasteriser = false;
  // When nothing asked for software and the OpenGL renderers are passed
  // over: why, for the log.
  std::string reason;
  // A value of ORVENDA_RENDERER that names no renderer (the choice is then
  // made as without it), for the log; "" otherwise.
  std::string unknownSetting;
};

// The name of the environment variable.
inline constexpr const char* kRendererVariable = "ORVENDA_RENDERER";

// The game's choice among `kinds` (best first, software last): the command
// line's switches and FORCE_SOFTWARE_RENDER as the settings store holds
// them, the environment as it is. The one place the setting is read.
CRendererChoice chooseGameRenderer(std::span<const CRendererKind> kinds);

// The same with everything given: the switches, the setting, the value of
// ORVENDA_RENDERER (null when unset) and the check for a machine whose
// OpenGL can only rasterise in software (asked only when nothing else
// decided; "" when it may be accelerated).
CRendererChoice chooseRenderer(std::span<const CRendererKind> kinds, const std::map<std::string, std::string>& arguments,
                               bool forceSoftwareSetting, const char* setting,
                               const std::function<std::string()>& softwareOnlyReason);
