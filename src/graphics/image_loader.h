// Image loaders: one class per file format behind one interface, and the
// registry that finds the right loader for a file name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CFile;
class CFileFactory;
class ISurface;

// The largest picture any loader accepts. A surface's byte size is an int,
// and a hostile header must not be able to make us allocate gigabytes before
// the first pixel is checked.
inline constexpr int64_t kMaxImageSide = 16384;
inline constexpr int64_t kMaxImagePixels = int64_t{64} * 1024 * 1024;

inline bool isImageSizeAcceptable(int64_t width, int64_t height) {
  return width >= 0 && height >= 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
         width * height <= kMaxImagePixels;
}

class IImageLoader {
 public:
  virtual ~IImageLoader() = default;
  // Replaces the list's content with the loader's file-name extensions,
  // without dot, in the loader's order.
  virtual void getExtensions(std::vector<std::string>& extensions) const = 0;
  // Reads the open file (from its start) into the surface, re-creating the
  // surface with the image's size and format. True on failure.
  [[nodiscard]] virtual bool load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) = 0;
};

// The registry. Images are opened by name through the file factory (loose
// files, packs and patches) and offered to the loaders: first the loader
// whose extension the name carries, then every loader, then the name with
// each known extension appended, so scripts may leave the extension out.
class CImageLoaders : public IImageLoader {
 public:
  explicit CImageLoaders(std::shared_ptr<CFileFactory> fileFactory);
  ~CImageLoaders() override;

  // The registry has no extensions of its own: the list stays as it is.
  void getExtensions(std::vector<std::string>& extensions) const override;
  // Asks each loader in registration order; false at the first success.
  [[nodiscard]] bool load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) override;
  // True (refused) for an empty reference; a loader already registered is
  // kept once.
  [[nodiscard]] virtual bool addLoader(const std::shared_ptr<IImageLoader>& loader);
  // Loads the named image into the surface. True on failure.
  [[nodiscard]] virtual bool loadFile(const std::shared_ptr<ISurface>& surface, const std::string& name);
  // Whether loadFile would find a file for the name (opened, not decoded):
  // what a save slot's picture layers will be made from is judged by it
  // before anything is loaded.
  virtual bool findsFile(const std::string& name);

 private:
  bool loadWith(IImageLoader& loader, const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file);

  std::shared_ptr<CFileFactory> fileFactory_;
  std::vector<std::shared_ptr<IImageLoader>> loaders_;
};
