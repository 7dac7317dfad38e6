// The one boundary between engine file names and the Linux file system.
//
// Engine names use "\" as separator and the game's character code (Shift_JIS
// unless the game says otherwise), the way the Windows build received them.
// Every file the engine opens, creates or inspects passes through
// resolveNativePath first:
//   1. the name is split at "\" and "/" outside multibyte characters (a
//      Shift_JIS trail byte 0x5C is never a separator); a folder of the
//      system in front of it (rememberNativeFolder) stays whole,
//   2. each component is converted to UTF-8 (CCharsetConverter::toUtf8),
//   3. the components are joined with "/",
//   4. when that exact path does not exist, the same path in the bytes the
//      game gave is tried (an archive made on Windows and unpacked on Linux
//      keeps names in Shift_JIS or EUC-JP bytes); failing that, each
//      component is looked up in its folder's listing: the UTF-8 name, then
//      the game's bytes, then either without regard to case,
//      because Windows file systems ignore case and game scripts routinely
//      disagree with the files on disk. Each level is looked up on its own,
//      so a UTF-8 folder may hold a name in the game's bytes and the other
//      way round. A component that is missing keeps its UTF-8 form, so
//      that a file made there is named in UTF-8.
// Directory listings and failed look-ups are cached. The engine's own
// changes keep them true: what makes, renames or removes an entry
// (platform/native_file.h: folders made, files renamed or removed, a file
// replaced) forgets the listing of its folder (forgetNativeFolder).
// clearNativePathCache forgets everything, for what changes behind the
// engine's back (files the player or an updater put in place, folders made
// by other means) or changes what relative names mean (a change of the
// current directory), and for tests.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Charset kind of engine file names: 0 Shift_JIS (default), 1 EUC-JP, 2 UTF-8.
void setFileNameCharsetKind(int charsetKind);
int getFileNameCharsetKind();

// Splits an engine name at "\" and "/" outside multibyte characters of the
// given kind. Empty components are kept ("a\\b" gives a, "", b; a leading
// separator gives a leading empty component).
std::vector<std::string> splitEngineName(const std::string& name, int charsetKind);

// Folders the operating system named (the game folder, the save folder,
// a user folder) are never read with the game's lead-byte rules: their
// names are UTF-8, or whatever bytes the disk holds, and the last byte of a
// character such as "ブ" would swallow the "\" after it. A name that is a
// remembered folder, or one followed by "\" and an engine name (as
// joinEngineName makes them), keeps that folder as it stands and converts
// only the game's part.
// joinEngineName remembers the folders it is given; only absolute ones
// count, and a folder that already is a remembered one followed by "\" and
// a name of the game is not a folder of the system and is not remembered.
void rememberNativeFolder(const std::string& folder);

struct CNativeFolderSplit {
  std::string folder;      // the remembered native folder; "" when none
  std::string engineName;  // the rest, without the separator after the folder
};
// The longest remembered folder that `name` starts with, and the rest.
CNativeFolderSplit splitNativeFolder(const std::string& name);

// The engine name converted to a native path, without touching the disk.
// Below a remembered native folder only the rest is split and converted.
// Components of any other absolute name ("/..." or "\...") that already are valid
// UTF-8 are kept: they come from the operating system (the game and save
// folders), not from game data. A component that does not convert is kept
// as raw bytes.
std::string toNativeName(const std::string& engineName);

// toNativeName followed, when that does not exist, by the look-up of each
// component in UTF-8 and in the game's bytes, exactly and then without
// regard to case. When nothing matches, the converted name comes back
// unchanged from the first missing component on, so that creating a file
// there still works (and gets the UTF-8 name).
std::string resolveNativePath(const std::string& engineName);

// The numbers n from 0 to 999 for which the engine name `engineStem`
// followed by ".%03d" (".000" to ".999") names something on disk, ascending.
// Each is found as resolveNativePath finds it (in UTF-8 or the game's bytes,
// the exact name first, else one that differs only in case), but from one
// listing of the folder (cached like the others) instead of a look-up per
// number.
std::vector<int> findNumberedFiles(const std::string& engineStem);

// Whether the native path is the native folder or lies below it, judged on
// the two paths as the system takes them, not on the engine names they came
// from (whose separators depend on lead bytes that a folder of the system
// may end in): the path must start with the folder and a "/" and hold no
// ".." (what a ".." climbs out of may be missing, or a link elsewhere).
bool isNativePathInside(const std::string& nativePath, const std::string& nativeFolder);
// Whether a component of the native path is "..".
bool nativePathClimbs(const std::string& nativePath);
// The same question asked of the disk as it is now: the folder, which must
// exist, and the path resolved through their links (the path as far as it
// exists, the rest, which need not exist, taken as written with its "."
// and ".." resolved), then compared as isNativePathInside does. A link
// inside the folder that leads out of it leads out; a folder that is not
// there holds nothing.
bool nativePathLiesIn(const std::string& nativePath, const std::string& nativeFolder);
// Whether an engine name, joined to a folder, leaves it by its text alone:
// it is absolute ("\...", "/...", a drive "C:...") or one of its
// components, split by the file names' charset, is "..". Checked before
// anything is looked up, so that no such name reaches the disk.
bool engineNameLeavesFolder(const std::string& name);

// Forgets every cached listing and look-up result.
void clearNativePathCache();

// Forgets what the cache holds of one folder, after an entry in it was
// made, renamed or removed: its listing under any name that reaches it (a
// link to it, "a/../a"), the listings of folders that could not be read
// (one may be the folder just made) and every look-up, which the next
// resolveNativePath makes again from the listings that are left. "" is the
// current directory.
void forgetNativeFolder(const std::string& nativeFolder);

// Number of directory listings read from disk since the last clear; lets
// tests check that repeated probes use the cache.
size_t getNativeDirectoryListingCount();

// A count that grows whenever the engine itself made, renamed or removed a
// file or folder (forgetNativeFolder), forgot every cached look-up
// (clearNativePathCache: the current directory or the charset of names
// changed, the game asked for its packs to be read again): what was found
// missing before it changed may be there now.
uint64_t getNativeFilesGeneration();

// Folds a UTF-8 name for case-insensitive comparison: ASCII, Latin-1,
// Greek, Cyrillic and full-width Latin letters are lowered; other bytes stay.
std::string foldNativeName(const std::string& name);
