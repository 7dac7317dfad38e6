// Finding the installed font file for a face name that a game gives, the way
// the Windows font mapper found one: our own table maps the Windows Japanese
// faces to the IPA fonts, fontconfig finds the file, and a face that is not
// installed (or cannot show Japanese) gives way to the best Japanese font.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct FontFileMatch {
  std::string file;    // absolute path of the font file
  int index = 0;       // face index inside the file
  std::string family;  // fontconfig's first family name of the match
  bool japanese = false;
};

struct FontRequest {
  std::string family;     // UTF-8, after resolveFontAlias
  bool japanese = false;  // Shift_JIS charset asked for (GDI charset 128)
  bool bold = false;
  bool italic = false;
};

// A face name from game text as UTF-8: valid UTF-8 stays as it is, anything
// else is read as code page 932 (the default face is Shift_JIS bytes even in
// UTF-8 games).
std::string fontFaceNameToUtf8(const std::string& face);
// How alias names are compared: full-width ASCII folded to ASCII, spaces
// (also the ideographic space) dropped, ASCII lower-cased.
std::string foldFontName(const std::string& utf8Name);
// The installed family that stands in for a Windows face ("ＭＳ ゴシック" and
// "MS Gothic" give IPAGothic); the name itself when the table has no entry.
std::string resolveFontAlias(const std::string& utf8Name);

// The font file for the request; none only when no font is installed at
// all. Cached per request.
std::optional<FontFileMatch> matchFontFile(const FontRequest& request);
// The first face, in fontconfig's order of preference for the request, that
// has the character; none when no installed font has it. Cached per
// request and character.
std::optional<FontFileMatch> findFontForCharacter(const FontRequest& request, uint32_t codePoint);

// Uses the fontconfig configuration file at `path` from now on ("" goes back
// to the system's configuration) and forgets every cached match.
void setFontMatchConfiguration(const std::string& path);
// Forgets every cached match (the configuration stays).
void resetFontMatchCache();
