// What a line of the table of messages is (see foundation/log_texts.h): its
// kind, the macros that make a row, and the helpers that write a row's line
// outside the log. The log's own code needs only this.
#pragma once

#include <cstdint>
#include <string>

struct CLogKind {
  // Told on standard error as well as in the log.
  bool mistake;
  // The log's level of the line.
  int32_t level;
};

#define LOG_ROW(mistake, level, format) (CLogKind{mistake, level}), format
#define LOG_MISTAKE(japanese, english) LOG_ROW(true, 1, japanese " (" english ")")
#define LOG_NOTE(level, japanese, english) LOG_ROW(false, level, japanese " (" english ")")
#define LOG_FORMAT_MISTAKE(format) LOG_ROW(true, 1, format)
#define LOG_FORMAT_NOTE(level, format) LOG_ROW(false, level, format)

// The parts of a row.
#define LOG_KIND_OF(row) LOG_KIND_OF_(row)
#define LOG_KIND_OF_(kind, format) kind
#define LOG_TEXT_OF(row) LOG_TEXT_OF_(row)
#define LOG_TEXT_OF_(kind, format) format

// The place of a line about a file: "main.iet(3): ", or "main.iet: " where
// no line is known (0, or the -1 of a block the engine made). The lines
// about a tag add the tag after it (COrvenda::tagPlace).
std::string filePlace(const std::string& file, int32_t line = 0);

// A row with its arguments, for the code that writes its lines itself:
//     formatLogRow(LOG_SAVE_FILE_MOVED, name.c_str(), aside.c_str())
std::string formatLogRow(CLogKind kind, const char* format, ...) __attribute__((format(printf, 2, 3)));

