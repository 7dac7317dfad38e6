// File descriptor 2 as the engine writes it. Standard error is where an
// author hears of mistakes, but whoever started the game decides what it
// is: a terminal, a file, a pipe of a launcher that never reads it, a pipe
// whose reader has gone, a socket of the system's journal, or nothing. A
// line is therefore written now or not at all: a write never waits for the
// reader (a frame never stops for it), never raises SIGPIPE (a reader that
// went away never ends the game before it saves), and a closed descriptor
// costs nothing. Lines that could not be written are counted and, at the
// end, said in one line when the reader takes it.
//
// File descriptor 1 is written the same way, with its own route and count:
// the log goes there, and whoever reads it (`orvenda GAME | head -1`, a
// launcher's pipe) is in the same position as standard error's reader.
#pragma once

#include <string_view>

// Looks at what file descriptors 1 and 2 are and readies the writes.
// Standard input, output and error that were closed when the program
// started are opened on the null device, so that no file the engine opens
// later takes one of their numbers and receives the lines meant for them;
// a standard output or error that was closed stays silent. Once, at
// start-up, before a second thread writes; later calls change nothing.
void prepareStandardError();

// Writes the bytes to file descriptor 2, all that the reader has room for
// now. A line that does not fit is dropped whole; one that fitted only in
// part has the rest of it dropped and is ended by a line feed before the
// next line written. After the reader has gone (or the descriptor failed)
// nothing is tried any more. Any thread, the close timer's included; not
// from a signal handler.
void writeStandardError(std::string_view bytes);

// When lines were dropped and the reader is still there, one line says how
// many; tried once, as standard error is written.
void sayStandardErrorLinesDropped();

// As writeStandardError, to file descriptor 1. The bytes go out as they
// are, so a file or a reader that keeps up gets exactly what was written.
void writeStandardOutput(std::string_view bytes);

// As sayStandardErrorLinesDropped, for standard output's dropped lines,
// said on standard output.
void sayStandardOutputLinesDropped();
