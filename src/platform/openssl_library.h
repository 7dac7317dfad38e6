// OpenSSL (libssl, libcrypto) is opened for the first TLS session, not when
// the program starts: linked in, it costs every start several milliseconds
// of loading, games that never make an https request included.
//
// The OpenSSL functions the engine calls keep their own names and
// signatures (openssl_library.cpp forwards each through a pointer looked up
// when the libraries are opened), so the TLS code reads as plain OpenSSL
// code. Without the libraries every forwarded call does nothing and answers
// as the function does when it fails (null, 0), and no TLS session can be
// made: an https request then fails with the reason of
// opensslLoadFailure, while the rest of the game goes on.
#pragma once

#include <string>
#include <vector>

// Opens the libraries on the first call (later calls only look); true when
// they are there with every function the engine calls.
bool isOpensslAvailable();

// Why the libraries could not be opened, as one line ("OpenSSL cannot be
// loaded (...): https requests cannot be made"); "" when they opened or
// nothing tried yet.
std::string opensslLoadFailure();

// The file names opened, in order ("libcrypto.so.3", "libssl.so.3").
std::vector<std::string> getOpensslLibraryNames();

// Replaces the file names (a list that does not name both, an empty one
// included, restores the sonames) and forgets what was opened, so that the
// next OpenSSL call opens them anew. For tests that play a machine without
// OpenSSL; no TLS session may be open meanwhile.
void setOpensslLibraryNames(const std::vector<std::string>& names);
