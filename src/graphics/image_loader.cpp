#include "graphics/image_loader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "foundation/file.h"
#include "foundation/file_name.h"
#include "graphics/surface.h"

CImageLoaders::CImageLoaders(std::shared_ptr<CFileFactory> fileFactory)
    : fileFactory_(std::move(fileFactory)),
      remembersMissing_(dynamic_cast<COrvendaPackFileFactory*>(fileFactory_.get()) != nullptr) {}

CImageLoaders::~CImageLoaders() = default;

void CImageLoaders::getExtensions(std::vector<std::string>&) const {}

bool CImageLoaders::addLoader(const std::shared_ptr<IImageLoader>& loader) {
  if (!loader) return true;
  if (std::find(loaders_.begin(), loaders_.end(), loader) == loaders_.end()) loaders_.push_back(loader);
  // The new loader's extensions are forms not yet looked for.
  missing_.clear();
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

template <class Visit, class Refused>
bool CImageLoaders::offer(const std::string& name, CFile& file, Visit&& visit, Refused&& refused) {
  // A picture asked for on every turn of a loop that is nowhere is not
  // looked for in every form on every turn.
  if (remembersMissing_ && missing_.contains(name)) return false;
  std::vector<std::string> extensions;
  bool opened = false;
  if (!file.open(name)) {
    opened = true;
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
    refused();
  }
  // The name with each known extension appended: scripts may leave it out.
  for (const auto& loader : loaders_) {
    loader->getExtensions(extensions);
    for (const auto& extension : extensions) {
      if (file.open(name + "." + extension)) continue;
      opened = true;
      if (visit(*loader)) return true;
      refused();
    }
  }
  // Only a name that opened in no form: a file there that no loader takes
  // is read again, and so told again as it is.
  if (remembersMissing_ && !opened) missing_.insert(name);
  return false;
}

template <class Visit>
bool CImageLoaders::offer(const std::string& name, CFile& file, Visit&& visit) {
  return offer(name, file, std::forward<Visit>(visit), [] {});
}

bool CImageLoaders::loadFile(const std::shared_ptr<ISurface>& surface, const std::string& name) {
  lastMiss_.reset();
  // An empty name names no image ([lyc] of a plain colour, a [trans] without
  // a rule): nothing is looked up, which would otherwise try every archive
  // and every extension for nothing.
  if (name.empty() || !fileFactory_) return true;
  std::shared_ptr<CFile> file = fileFactory_->create();
  if (!file) return true;
  // A file that no loader takes may be a picture larger than any may be:
  // its declared size is read while it is open, so that the author can be
  // told so without the whole search being made again.
  std::optional<CImageHeader> oversize;
  const bool loaded = offer(
      name, *file, [&](IImageLoader& loader) { return !loadWith(loader, surface, file); },
      [&] {
        if (!oversize) oversize = oversizeDeclared(*file);
      });
  if (!loaded) lastMiss_ = CMiss{name, oversize};
  return !loaded;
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

namespace {

uint32_t bigEndian(const uint8_t* p, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | p[i];
  return value;
}

std::optional<CImageHeader> declaredSize(uint32_t width, uint32_t height) {
  if (width > INT32_MAX || height > INT32_MAX) return std::nullopt;
  CImageHeader header;
  header.width = static_cast<int>(width);
  header.height = static_cast<int>(height);
  return header;
}

// A JPEG's frame header: markers are walked by their lengths up to the first
// start-of-frame (0xC0 to 0xCF but for DHT 0xC4, JPG 0xC8 and DAC 0xCC).
std::optional<CImageHeader> jpegSize(CFile& file) {
  const int64_t size = file.getSize();
  int64_t at = 2;
  for (int markers = 0; markers < 1000 && at + 9 <= size; ++markers) {
    uint8_t head[9];
    if (file.seek(at, 0) || file.read(head, sizeof head) != sizeof head || head[0] != 0xFF) return std::nullopt;
    const uint8_t marker = head[1];
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
      return declaredSize(bigEndian(head + 7, 2), bigEndian(head + 5, 2));
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
    at += 2 + bigEndian(head + 2, 2);
  }
  return std::nullopt;
}

}  // namespace

std::optional<CImageHeader> readDeclaredImageSize(CFile& file) {
  uint8_t head[26];
  if (file.seek(0, 0) || file.read(head, 2) != 2) return std::nullopt;
  if (head[0] == 0xFF && head[1] == 0xD8) return jpegSize(file);
  if (file.seek(0, 0) || file.read(head, sizeof head) != sizeof head) return std::nullopt;
  if (std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(head + 12, "IHDR", 4) == 0)
    return declaredSize(bigEndian(head + 16, 4), bigEndian(head + 20, 4));
  if (std::memcmp(head, "8BPS", 4) == 0) return declaredSize(bigEndian(head + 18, 4), bigEndian(head + 14, 4));
  return std::nullopt;
}

std::optional<CImageHeader> CImageLoaders::oversizeDeclared(CFile& file) {
  std::optional<CImageHeader> found = readDeclaredImageSize(file);
  if (found && isImageSizeAcceptable(found->width, found->height)) found.reset();
  return found;
}

std::optional<CImageHeader> CImageLoaders::findOversizePicture(const std::string& name) {
  // Asked right after a load of the name failed (the usual case: the author
  // is told why), the load has seen every file there is to see.
  if (lastMiss_ && lastMiss_->name == name) {
    std::optional<CImageHeader> seen = lastMiss_->oversize;
    lastMiss_.reset();
    return seen;
  }
  if (name.empty() || !fileFactory_) return std::nullopt;
  std::shared_ptr<CFile> file = fileFactory_->create();
  if (!file) return std::nullopt;
  std::optional<CImageHeader> found;
  (void)offer(name, *file, [&](IImageLoader&) {
    found = oversizeDeclared(*file);
    return found.has_value();
  });
  return found;
}
