#include "graphics/image_loader.h"

#include <algorithm>

#include "foundation/file.h"
#include "foundation/file_name.h"
#include "graphics/surface.h"

CImageLoaders::CImageLoaders(std::shared_ptr<CFileFactory> fileFactory) : fileFactory_(std::move(fileFactory)) {}

CImageLoaders::~CImageLoaders() = default;

void CImageLoaders::getExtensions(std::vector<std::string>&) const {}

bool CImageLoaders::addLoader(const std::shared_ptr<IImageLoader>& loader) {
  if (!loader) return true;
  if (std::find(loaders_.begin(), loaders_.end(), loader) == loaders_.end()) loaders_.push_back(loader);
  return false;
}

bool CImageLoaders::loadWith(IImageLoader& loader, const std::shared_ptr<ISurface>& surface,
                             const std::shared_ptr<CFile>& file) {
  // Every loader starts by seeking to the start itself; this only makes sure
  // a loader that forgot cannot be confused by the one before it.
  (void)file->seek(0, 0);
  return loader.load(surface, file);
}

bool CImageLoaders::load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) {
  if (!file) return true;
  for (const auto& loader : loaders_)
    if (!loadWith(*loader, surface, file)) return false;
  return true;
}

std::optional<CImageHeader> CImageLoaders::readHeader(CFile& file) {
  for (const auto& loader : loaders_) {
    if (std::optional<CImageHeader> header = loader->readHeader(file)) return header;
  }
  return std::nullopt;
}

template <class Visit>
bool CImageLoaders::offer(const std::string& name, CFile& file, Visit&& visit) {
  std::vector<std::string> extensions;
  if (!file.open(name)) {
    // The loader the extension names first (case-sensitive), then every
    // loader whatever the name says: a JPEG named ".png" still loads.
    const std::string extension = CFileName(name).getExtension();
    if (!extension.empty()) {
      for (const auto& loader : loaders_) {
        loader->getExtensions(extensions);
        if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end() && visit(*loader))
          return true;
      }
    }
    for (const auto& loader : loaders_) {
      if (visit(*loader)) return true;
    }
  }
  // The name with each known extension appended: scripts may leave it out.
  for (const auto& loader : loaders_) {
    loader->getExtensions(extensions);
    for (const auto& extension : extensions) {
      if (file.open(name + "." + extension)) continue;
      if (visit(*loader)) return true;
    }
  }
  return false;
}

bool CImageLoaders::loadFile(const std::shared_ptr<ISurface>& surface, const std::string& name) {
  // An empty name names no image ([lyc] of a plain colour, a [trans] without
  // a rule): nothing is looked up, which would otherwise try every archive
  // and every extension for nothing.
  if (name.empty() || !fileFactory_) return true;
  std::shared_ptr<CFile> file = fileFactory_->create();
  if (!file) return true;
  return !offer(name, *file, [&](IImageLoader& loader) { return !loadWith(loader, surface, file); });
}

std::optional<CImageHeader> CImageLoaders::findPicture(const std::string& name) {
  if (name.empty() || !fileFactory_) return std::nullopt;
  std::shared_ptr<CFile> file = fileFactory_->create();
  if (!file) return std::nullopt;
  std::optional<CImageHeader> found;
  (void)offer(name, *file, [&](IImageLoader& loader) {
    found = loader.readHeader(*file);
    return found.has_value();
  });
  return found;
}
