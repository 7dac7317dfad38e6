// FFmpeg's libraries (libavutil, libswresample, libswscale, libavcodec,
// libavformat) are opened the first time a film needs them, not when the
// program starts: linked in, they and the codec libraries they pull in cost
// every start a few hundred milliseconds of loading, games without films
// included.
//
// The FFmpeg functions the engine calls keep their own names and
// signatures (ffmpeg_library.cpp forwards each through a pointer looked up
// when the libraries are opened), so decoder code calls them as usual.
// Without the libraries every forwarded call does nothing and reports
// failure (null, a negative error code), which a film takes as "cannot be
// played".
#pragma once

#include <string>
#include <vector>

// Opens the libraries on the first call (later calls only look); true when
// they are there with every function the engine calls.
bool isFfmpegAvailable();

// Closes the libraries again, giving back the memory they and the codec
// libraries they pulled in hold (about 20 MB); the next FFmpeg call opens
// them anew. No FFmpeg function may be running or be called meanwhile, on
// any thread (CMediaDecoder::unloadLibraryIfUnused knows when none is).
// True when they were open and are closed now.
bool unloadFfmpeg();

// Whether libavformat is in the process now, whoever loaded it (a program
// linked against FFmpeg always has it).
bool isFfmpegLoaded();

// Why the libraries could not be opened, as one log line, handed out once:
// "" when they opened, when nothing tried yet, or when it was taken.
std::string takeFfmpegLoadFailure();

// The file names opened, in order (the sonames of the FFmpeg this engine
// was built against, e.g. "libavformat.so.59").
std::vector<std::string> getFfmpegLibraryNames();

// Replaces the file names (a list that does not name all five, an empty
// one included, restores the sonames) and forgets
// what was opened, so that the next FFmpeg call opens them anew. For tests
// that play a machine without FFmpeg; no film may be open meanwhile.
void setFfmpegLibraryNames(const std::vector<std::string>& names);
