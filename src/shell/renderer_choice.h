// How the game window is drawn, decided before the window is made: OpenGL
// where it is accelerated, the software renderer elsewhere.
//
// Software is drawn when anything asks for it: the "fsr" switch, the game's
// FORCE_SOFTWARE_RENDER, or ORVENDA_RENDERER=software in the environment.
// Otherwise OpenGL is tried, and kept only when it is accelerated: a
// machine where OpenGL can only be a software rasteriser (Mesa's llvmpipe,
// softpipe, swrast) draws faster, starts sooner and holds far less memory
// with the engine's own software renderer. ORVENDA_RENDERER=opengl keeps
// OpenGL on such a machine too.
#pragma once

#include <functional>
#include <map>
#include <string>

struct CRendererChoice {
  bool openGl = false;
  // With openGl: a context on a software rasteriser is kept as well.
  bool anyRasteriser = false;
  // Without openGl, when nothing asked for software: why OpenGL is not
  // tried, for the log.
  std::string reason;
  // A value of ORVENDA_RENDERER that is neither "opengl" nor "software"
  // (the choice is then made as without it), for the log; "" otherwise.
  std::string unknownSetting;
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
