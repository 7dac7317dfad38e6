// Loaders that turn open files into sound sources, and the composite that
// finds the right one for a script's file name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/sound.h"

class CFile;
class CFileFactory;

class ISoundLoader {
 public:
  virtual ~ISoundLoader() = default;
  // Clears the vector and fills it with the extensions handled, without dot.
  virtual void getExtensions(std::vector<std::string>& extensions) = 0;
  // A new open source in `sound`; TRUE ON FAILURE, and `sound` is cleared.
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
  // True for an empty pointer; a loader already listed is not added twice.
  bool addLoader(std::shared_ptr<ISoundLoader> loader);
  // Opens `name` through the file factory and finds a loader for it: by its
  // extension, then any loader, then the name with each loader's extensions
  // appended (so "voice" finds "voice.ogg" before "voice.wav"). TRUE ON
  // FAILURE.
  [[nodiscard]] bool load(std::shared_ptr<ISound>& sound, const char* name);

 private:
  std::shared_ptr<CFileFactory> fileFactory;
  std::vector<std::shared_ptr<ISoundLoader>> loaders;
};
