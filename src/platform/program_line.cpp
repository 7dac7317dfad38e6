/*
 * Prints the prefixed line to standard error and flushes it at once.
 */
#include "platform/program_line.h"

#include <cstdio>

void writeProgramLine(std::string_view text) {
  // The precision limits printing to the view's bytes, since a string_view need not end in a null
  // byte.
  std::fprintf(stderr, "orvenda: %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}
