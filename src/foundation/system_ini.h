// Loading of "system.ini", the game's one configuration file, into the
// settings store: built-in defaults first, then the keys of [WINDOWS].
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class CDynamicVariables;
class CIni;

// Reads "system.ini" through the pack layer and fills the store. A missing
// or unreadable file leaves the defaults and is not an error.
void loadSystemIni();

// Copies the known keys of one section into the store, each with the
// store's current value as default.
void applyIniSection(CDynamicVariables* store, const CIni& ini, const char* section);

// Decides whether "system.ini" text is UTF-8: a UTF-8 byte-order mark says
// yes; ISO-2022-JP escape sequences say no; otherwise yes exactly when the
// whole text is valid UTF-8 with at least one multibyte sequence.
bool isUtf8Text(const char* text, size_t length);

// The charset kind of the game's scripts and file names as "ini.Charset"
// names it: UTF-8 for "utf-8" in any case, Shift_JIS for anything else.
int gameCharsetKind();

// What in "system.ini" text the engine does not read, one line of UTF-8 for
// each place ("system.ini(3): ..."): a section other than [WINDOWS], a key
// outside it, a key of [WINDOWS] the engine does not know (a misspelt WIDTH
// is the commonest), a line without "=". The text is in the charset kind
// given.
std::vector<std::string> unusedSystemSettings(const char* text, int charsetKind);
