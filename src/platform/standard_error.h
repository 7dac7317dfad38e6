// File descriptor 2 as the engine writes it. Standard error is where an
// author hears of mistakes, but whoever started the game decides what it
// is: a terminal, a file, a pipe of a launcher that never reads it, a pipe
// whose reader has gone, a socket of the system's journal, or nothing.
//
// A write never waits for the reader: a frame never stops for it, a write
// never raises SIGPIPE (a reader that went away never ends the game before
// it saves), and a closed descriptor costs nothing. What the reader has no
// room for now (a terminal held by Ctrl-S, a pipe whose reader starts late
// or is slow, a disk full for a moment) waits in memory, whole lines in
// order, and goes out as the reader takes it: at the next write, at each
// frame and, at the end, for as long as the reader keeps taking bytes.
// Only lines past a bound of a few megabytes, or still waiting when the
// reader took nothing for a while at the end, are dropped; they are counted
// and, at the end, said in one line where it can be read (a pipe keeps room
// for that line).
//
// File descriptor 1 is written the same way, with its own lines waiting and
// its own count: the log goes there, and whoever reads it (`orvenda GAME |
// head -1`, a launcher's pipe) is in the same position as standard error's
// reader. When both are the same terminal or pipe, a line one of them began
// is finished before the other writes, so that two lines never run into
// each other.
#pragma once

#include <chrono>
#include <string_view>

// Looks at what file descriptors 1 and 2 are and readies the writes.
// Standard input, output and error that were closed when the program
// started are opened on the null device, so that no file the engine opens
// later takes one of their numbers and receives the lines meant for them;
// a standard output or error that was closed stays silent. Once, at
// start-up, before a second thread writes; later calls change nothing.
void prepareStandardError();

// Writes the bytes to file descriptor 2: now as far as the reader has room,
// the rest later, in order. A line that would make the waiting lines pass
// their bound is dropped from there on and counted; one whose start waits
// already is ended by a line feed. After the reader has gone (or the
// descriptor failed for good) nothing is tried any more. Any thread, the
// close timer's included; not from a signal handler.
void writeStandardError(std::string_view bytes);

// As writeStandardError, to file descriptor 1. The bytes go out as they
// are, so a file or a reader that keeps up gets exactly what was written.
void writeStandardOutput(std::string_view bytes);

// Writes what waits on either stream, as far as the readers take it now,
// never waiting. Called at each frame; costs nothing when nothing waits.
void flushStandardStreams();

// The end of the program: what waits goes out while the readers take it,
// until everything is out, every waiting reader has gone, or the readers
// have taken nothing for over a second (when the program must end by a
// given time, a short while before it, and a reader that stalls for a
// moment is left); with `wait` false, only what fits at once. Then what
// still waits is given up and a stream that lost lines says how many, on
// itself or, when it took nothing of that line, on the other stream. Once;
// later calls do nothing.
void finishStandardStreams(bool wait);

// The end of the program must come by this time (the close after a
// termination request is ended at a fixed time): the last wait of
// finishStandardStreams ends early enough.
void finishStandardStreamsBy(std::chrono::steady_clock::time_point deadline);
