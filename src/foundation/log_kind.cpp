/*
 * Formats a table row's printf text into a string, and builds the "file(line): " prefix of lines
 * about a file.
 */
#include "foundation/log_kind.h"

#include <cstdarg>
#include <cstdio>

std::string formatLogRow(CLogKind, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list measure;
  // vsnprintf uses up a va_list, so the measuring pass runs on a copy and the writing pass on the
  // original.
  va_copy(measure, arguments);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // The format is a row of the table; the compiler checked it at the call.
  const int size = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string text;
  // A size of 0 or below (an encoding error) leaves the text empty.
  if (size > 0) {
    text.resize(static_cast<size_t>(size));
    // The + 1 makes room for the terminating zero that vsnprintf writes at data()[size()].
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
  }
#pragma GCC diagnostic pop
  va_end(arguments);
  return text;
}

std::string filePlace(const std::string& file, int32_t line) {
  std::string place = file;
  // A line of 0 or below leaves out the parenthesis: "main.iet: ".
  if (line > 0) {
    place += '(';
    place += std::to_string(line);
    place += ')';
  }
  place += ": ";
  return place;
}
