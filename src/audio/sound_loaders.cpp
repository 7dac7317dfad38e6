/*
 * Turns files and file names into sound sources. Each format loader wraps a new source around an
 * open file and fails when that source's open fails. The composite passes the file to its loaders
 * in registration order, rewinding before each. Looking up by name tries the bare name, first by
 * the extension's loaders and then by all of them, and after that the name with each loader's
 * extensions appended. Over a pack file factory, names found in no form are remembered and refused
 * at once until a loader is added.
 */
#include "audio/sound_loaders.h"

#include <algorithm>

#include "audio/vorbis.h"
#include "audio/wave.h"
#include "foundation/file.h"
#include "foundation/file_name.h"

namespace {

// Leaves a source in `sound` only when it opened; a null file fails without calling open.
template <class Source>
bool loadSource(std::shared_ptr<ISound>& sound, std::shared_ptr<CFile> file) {
  auto source = std::make_shared<Source>();
  if (!file || source->open(std::move(file))) {
    sound.reset();
    return true;
  }
  sound = std::move(source);
  return false;
}

}  // namespace

void CWaveLoader::getExtensions(std::vector<std::string>& extensions) { extensions = {"wav", "WAV"}; }

bool CWaveLoader::load(std::shared_ptr<ISound>& sound, std::shared_ptr<CFile> file) {
  return loadSource<CWave>(sound, std::move(file));
}

void CVorbisLoader::getExtensions(std::vector<std::string>& extensions) { extensions = {"ogg", "OGG"}; }

bool CVorbisLoader::load(std::shared_ptr<ISound>& sound, std::shared_ptr<CFile> file) {
  return loadSource<CVorbis>(sound, std::move(file));
}

CSoundLoaders::CSoundLoaders(std::shared_ptr<CFileFactory> factory)
    : fileFactory(std::move(factory)),
      remembersMissing(dynamic_cast<COrvendaPackFileFactory*>(fileFactory.get()) != nullptr) {}

void CSoundLoaders::getExtensions(std::vector<std::string>&) {}

bool CSoundLoaders::load(std::shared_ptr<ISound>& sound, std::shared_ptr<CFile> file) {
  for (const auto& loader : loaders) {
    // Each loader reads from the start, whatever the one before it did.
    if (file) (void)file->seek(0, 0);  // a loader that cannot read from there fails by itself
    // The first loader that succeeds wins; a later loader never sees the file.
    if (!loader->load(sound, file)) return false;
  }
  sound.reset();
  return true;
}

bool CSoundLoaders::addLoader(std::shared_ptr<ISoundLoader> loader) {
  if (!loader) return true;
  if (std::find(loaders.begin(), loaders.end(), loader) == loaders.end()) loaders.push_back(std::move(loader));
  // A new loader brings new extensions, so a name missing before may now be found in a new form.
  missing.clear();
  return false;
}

std::shared_ptr<CSoundLoaders> makeSoundLoaders(std::shared_ptr<CFileFactory> fileFactory) {
  auto loaders = std::make_shared<CSoundLoaders>(std::move(fileFactory));
  // Fresh loaders are never refused.
  (void)loaders->addLoader(std::make_shared<CVorbisLoader>());
  (void)loaders->addLoader(std::make_shared<CWaveLoader>());
  return loaders;
}

// Clears `sound` first, so any failure below leaves it empty.
bool CSoundLoaders::load(std::shared_ptr<ISound>& sound, const char* name) {
  sound.reset();
  if (!fileFactory || !name) return true;
  const std::string fileName = name;
  // A sound asked for on every turn of a loop that is nowhere is not
  // looked for in every form on every turn.
  if (remembersMissing && missing.contains(fileName)) return true;
  bool opened = false;
  std::vector<std::string> extensions;
  std::shared_ptr<CFile> file = fileFactory->create();
  // The bare name opened as it stands; it counts as found even if no loader can decode it.
  if (file && !file->open(fileName)) {
    opened = true;
    const std::string extension = CFileName(fileName).getExtension();
    if (!extension.empty()) {
      for (const auto& loader : loaders) {
        loader->getExtensions(extensions);
        // Only the loaders that list this exact extension are tried here; the match is
        // case-sensitive, which is why both cases are listed.
        if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) continue;
        (void)file->seek(0, 0);
        if (!loader->load(sound, file)) return false;
      }
    }
    // Every loader is tried next, including those already tried by extension, so content in
    // another format than its extension still loads.
    if (!load(sound, file)) return false;
  }
  // With Vorbis registered first, "voice" tries "voice.ogg", "voice.OGG", "voice.wav", then
  // "voice.WAV"; this also runs when the bare name opened but no loader took it.
  for (const auto& loader : loaders) {
    loader->getExtensions(extensions);
    for (const std::string& extension : extensions) {
      std::shared_ptr<CFile> candidate = fileFactory->create();
      if (!candidate || candidate->open(fileName + "." + extension)) continue;
      opened = true;
      if (!loader->load(sound, candidate)) return false;
    }
  }
  sound.reset();
  // Only a name that opened in no form is remembered; one that opened but failed to decode is
  // searched again next time.
  if (remembersMissing && !opened) missing.insert(fileName);
  return true;
}
