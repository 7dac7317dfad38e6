// Built only with -fsyntax-only by dropped_failure_result.cmake. With
// DROPPED_CASE 0 every result that reports a failure is looked at, and the
// file must build; each other case drops one such result, which must stop
// the build under the project's warnings as errors. Cases 1-3 call plain
// functions; cases 4-6 call virtual ones, whose dropped results GCC 12 does
// not report (Clang does).
#include <string>
#include <vector>

#include "foundation/file.h"
#include "graphics/image_source.h"
#include "interpreter/compiled_script.h"
#include "net/http_socket.h"
#include "text/font.h"

#ifndef DROPPED_CASE
#define DROPPED_CASE 0
#endif

int useEveryResult(CFile& file, CImageSource& source, CHttpSocket& socket, CFont& font) {
  std::vector<CScriptBlock> blocks;
  CLabelMap labels;
  std::string bytes;
  CFont::CGlyph glyph;
  int failures = 0;
#if DROPPED_CASE == 1
  appendCompiledScript("", 0, blocks, labels);
#else
  failures += appendCompiledScript("", 0, blocks, labels);
#endif
#if DROPPED_CASE == 2
  socket.get("/");
#else
  failures += socket.get("/");
#endif
#if DROPPED_CASE == 3
  readRemaining(file, bytes);
#else
  failures += readRemaining(file, bytes);
#endif
#if DROPPED_CASE == 4
  file.open("x");
#else
  failures += file.open("x");
#endif
#if DROPPED_CASE == 5
  source.goToStart();
#else
  failures += source.goToStart();
#endif
#if DROPPED_CASE == 6
  font.getGlyph(0x41, glyph);
#else
  failures += font.getGlyph(0x41, glyph);
#endif
  return failures;
}
