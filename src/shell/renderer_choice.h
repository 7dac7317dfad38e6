// How the game window is drawn, decided before the window is made: the
// renderers are tried by name from a list, best first, and the first that
// starts draws; the software renderer, last, always starts.
//
// ORVENDA_RENDERER names the renderer to begin with; the "fsr" switch and
// the game's FORCE_SOFTWARE_RENDER begin with software whatever it says.
// Without a name OpenGL is tried, and kept only when it is accelerated: a
// machine where OpenGL can only be a software rasteriser (Mesa's llvmpipe,
// softpipe, swrast) draws faster, starts sooner and holds far less memory
// with the engine's own software renderer. ORVENDA_RENDERER=opengl keeps
// OpenGL on such a machine too.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

struct CRendererKind {
  // The name ORVENDA_RENDERER takes and the renderer reports (getKind).
  const char* name;
  // Whether it draws into a window made for OpenGL; the others need a
  // window without it.
  bool openGlWindow;
};

inline constexpr const char* kOpenGlRenderer = "opengl";
inline constexpr const char* kSoftwareRenderer = "software";

// Every renderer, best first. A new one is a row here and its starter in
// graphics/renderers/renderer_factory.cpp.
inline constexpr CRendererKind kRendererKinds[] = {
    {kOpenGlRenderer, true},
    {kSoftwareRenderer, false},
};

// The row of a name, any case; null for a name not in the list.
const CRendererKind* findRendererKind(const std::string& name);

struct CRendererChoice {
  // The renderers to try, in the list's order; the last is always the
  // software renderer.
  std::vector<std::string> tries = {kSoftwareRenderer};
  // A software rasteriser is kept as OpenGL as well.
  bool anyRasteriser = false;
  // When nothing asked for software and OpenGL is passed over: why, for
  // the log.
  std::string reason;
  // A value of ORVENDA_RENDERER that names no renderer (the choice is then
  // made as without it), for the log; "" otherwise.
  std::string unknownSetting;

  // Whether the first renderer tried draws into an OpenGL window, so that
  // the window is made for it.
  bool wantsOpenGlWindow() const;
};

// The name of the environment variable.
inline constexpr const char* kRendererVariable = "ORVENDA_RENDERER";

// The choice for the command line's switches and the game's
// FORCE_SOFTWARE_RENDER, with the environment as it is.
CRendererChoice chooseRenderer(const std::map<std::string, std::string>& arguments, bool forceSoftwareSetting);

// The same with the environment given: the value of ORVENDA_RENDERER (null
// when unset) and the check for a machine whose OpenGL can only rasterise
// in software (asked only when nothing else decided; "" when it may be
// accelerated).
CRendererChoice chooseRenderer(const std::map<std::string, std::string>& arguments, bool forceSoftwareSetting,
                               const char* setting, const std::function<std::string()>& softwareOnlyReason);
