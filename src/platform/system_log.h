// Lines for the player's terminal ("INFO: ...", "WARN: ..."), through the
// same channel as the window system's own messages, so that both read alike
// and follow the same priority settings. For the engine's start-up and
// drawing notes; a game's own log goes through the interpreter.
#pragma once

void logInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
