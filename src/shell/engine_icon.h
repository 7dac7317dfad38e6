// The engine's own window icon, drawn in code: a speech bubble with three
// dots on a rounded indigo square. Linux programs carry no icon resource, so
// the main window is given this picture when it is made.
#pragma once

#include "platform/native_window.h"

// A size x size picture (size at least 16), transparent outside the square.
CNativeWindow::Icon makeEngineIcon(int size = 64);
