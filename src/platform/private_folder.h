// Folders that hold one user's files, made and checked so that nobody else
// can see into them, write into them or swap them for something else.
#pragma once

#include <string>
#include <vector>

// Makes or opens `base`, then each of `levels` below it in turn, every
// missing level made with mode 0700 (the user alone), and checks each:
//   - the levels of `base` itself (links in it followed: the user chose
//     where that folder lies) must belong to this user or to root, and be
//     writable by nobody else unless only the owner of an entry may remove
//     or rename it (the sticky bit, as /tmp has);
//   - each of `levels` is opened without following a link and must be a
//     folder that belongs to this user and that group and others cannot
//     write.
// "" on success; otherwise a text that names the refused or failing level
// and why, for a line on standard error.
std::string preparePrivateFolder(const std::string& base, const std::vector<std::string>& levels);

// Inside `parent` (a folder preparePrivateFolder accepted), gives the
// folder `from` the name `to`, once `to` does not exist and `from` is a real
// folder (not a link) of this user that group and others cannot write.
// Nothing is replaced. True on failure: nothing was renamed (no such
// folder, one that is not private to this user, or `to` exists).
[[nodiscard]] bool adoptPrivateFolder(const std::string& parent, const std::string& from, const std::string& to);
