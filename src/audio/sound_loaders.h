// Loaders that turn open files into sound sources, the composite that finds
// the right one for a script's file name, and the engine's set of them. A
// new sound format is an ISound (sound.h), a loader here and one line in
// makeSoundLoaders.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "foundation/pack_file.h"

class CFile;
class CFileFactory;

class ISoundLoader {
 public:
  virtual ~ISoundLoader() = default;
  // Clears the vector and fills it with the extensions handled, without dot.
  virtual void getExtensions(std::vector<std::string>& extensions) = 0;
  // A new open source in `sound`; true on failure, and `sound` is cleared.
  [[nodiscard]] virtual bool load(std::shared_ptr<ISound>& sound, std::shared_ptr<CFile> file) = 0;
};

class CWaveLoader : public ISoundLoader {
 public:
  void getExtensions(std::vector<std::string>& extensions) override;
  [[nodiscard]] bool load(std::shared_ptr<ISound>& sound, std::shared_ptr<CFile> file) override;
};

class CVorbisLoader : public ISoundLoader {
 public:
  void getExtensions(std::vector<std::string>& extensions) override;
  [[nodiscard]] bool load(std::shared_ptr<ISound>& sound, std::shared_ptr<CFile> file) override;
};

class CSoundLoaders : public ISoundLoader {
 public:
  explicit CSoundLoaders(std::shared_ptr<CFileFactory> fileFactory);

  // Leaves the vector untouched: the composite has no extensions of its own.
  void getExtensions(std::vector<std::string>& extensions) override;
  // Offers the open file to each loader in registration order.
  [[nodiscard]] bool load(std::shared_ptr<ISound>& sound, std::shared_ptr<CFile> file) override;
  // True (refused) for an empty pointer; a loader already listed is not
  // added twice.
  [[nodiscard]] bool addLoader(std::shared_ptr<ISoundLoader> loader);
  // Opens `name` through the file factory and finds a loader for it: by its
  // extension, then any loader, then the name with each loader's extensions
  // appended (so "voice" finds "voice.ogg" before "voice.wav"). True on
  // failure.
  [[nodiscard]] bool load(std::shared_ptr<ISound>& sound, const char* name);

 private:
  std::shared_ptr<CFileFactory> fileFactory;
  std::vector<std::shared_ptr<ISoundLoader>> loaders;
  // Names that opened in none of their forms, as the picture loaders keep
  // them (CImageLoaders): only for the game's own files.
  bool remembersMissing = false;
  CMissingNames missing;
};

// The engine's loaders over the game's files (loose, packed, patched): Ogg
// Vorbis, then WAVE, so a name without extension finds its Ogg file first.
std::shared_ptr<CSoundLoaders> makeSoundLoaders(std::shared_ptr<CFileFactory> fileFactory);
