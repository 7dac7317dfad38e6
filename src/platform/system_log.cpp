/*
 * Passes printf-style messages to SDL's application log at info or warning priority, so SDL's own
 * priority settings decide which appear.
 */
#include "platform/system_log.h"

#include <SDL.h>

#include <cstdarg>

void logInfo(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  SDL_LogMessageV(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_INFO, format, arguments);
  va_end(arguments);
}

void logWarning(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  SDL_LogMessageV(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_WARN, format, arguments);
  va_end(arguments);
}
