// What the machine tells about its graphics hardware before any OpenGL
// library is loaded. Loading Mesa to find that it can only rasterise in
// software costs tens of megabytes and a good part of a second, after which
// the engine draws in software all the same.
#pragma once

#include <string>

// Why OpenGL here can only be a software rasteriser, as one phrase; "" when
// a graphics device may be there (only a context can tell then). Mesa
// rasterises in software when LIBGL_ALWAYS_SOFTWARE is set to a true value
// ("1", "true", "yes", "y"), and no driver reaches hardware without a device
// node under deviceFolder: a DRM card or render node in "dri", NVIDIA's
// "nvidiactl" or "nvidia0", or "dxg" (WSL).
std::string openGlSoftwareOnlyReason(const std::string& deviceFolder = "/dev");
