// What this build of the engine calls itself: the release version and the
// moment it was built. "--version" and the scripts' "s.builddate" show the
// same date because both read it here.
#pragma once

#include <string>

// The release version, "major.minor.patch".
std::string engineReleaseVersion();

// The moment this build was compiled, as asctime writes it without the
// newline ("Wed Nov 25 20:20:40 2015").
std::string engineBuildDate();
