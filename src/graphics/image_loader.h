// Image loaders: one class per file format behind one interface, and the
// registry that finds the right loader for a file name.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/pack_file.h"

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

// What a load would make of a file, as its header declares it.
struct CImageHeader {
  int width = 0;
  int height = 0;
  int bytesPerPixel = 4;  // as the surface keeps it: 1 for 8-bit pictures
  // The bytes of the surface a load would make.
  int64_t bytes() const { return int64_t{width} * height * bytesPerPixel; }
};

// The width and height a PNG, JPEG or PSD file's header declares, however
// large, read from the file's start and never past its end; nothing for a
// file of another kind or a header cut short.
std::optional<CImageHeader> readDeclaredImageSize(CFile& file);

class IImageLoader {
 public:
  virtual ~IImageLoader() = default;
  // Replaces the list's content with the loader's file-name extensions,
  // without dot, in the loader's order.
  virtual void getExtensions(std::vector<std::string>& extensions) const = 0;
  // Reads the open file (from its start) into the surface, re-creating the
  // surface with the image's size and format. True on failure. Every loader
  // looks at the file's signature before it reads anything more, so a file
  // of another kind costs a few bytes, never a read of the whole file.
  [[nodiscard]] virtual bool load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) = 0;
  // The size of the picture a load of the open file would make, read from
  // its signature and header alone (from its start, never further than the
  // header); nothing when the file is not of this loader's kind or declares
  // a picture the loader refuses.
  [[nodiscard]] virtual std::optional<CImageHeader> readHeader(CFile& file) = 0;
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
  // The first header a loader recognises, asked in registration order.
  [[nodiscard]] std::optional<CImageHeader> readHeader(CFile& file) override;
  // True (refused) for an empty reference; a loader already registered is
  // kept once.
  [[nodiscard]] virtual bool addLoader(const std::shared_ptr<IImageLoader>& loader);
  // Loads the named image into the surface. True on failure.
  [[nodiscard]] virtual bool loadFile(const std::shared_ptr<ISurface>& surface, const std::string& name);
  // The header of the picture loadFile would load for the name, found as
  // loadFile finds it but reading only signatures and headers; nothing when
  // loadFile would find no picture. What a save slot's picture layers will
  // take is judged by it before anything is loaded.
  [[nodiscard]] virtual std::optional<CImageHeader> findPicture(const std::string& name);
  // The size a picture that no loader takes declares, when it is larger than
  // any picture may be, found as loadFile finds it: the author is then told
  // that size rather than that the file is missing. Nothing otherwise.
  // Asked for the name of the last loadFile, which failed, it is answered
  // from what that load saw (once), without looking the name up again.
  [[nodiscard]] std::optional<CImageHeader> findOversizePicture(const std::string& name);

 private:
  bool loadWith(IImageLoader& loader, const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file);
  // Opens the name into `file` and offers it to the loaders: the loaders
  // whose extension the name carries, then every loader; then each name
  // with a known extension appended, to the loader of that extension. The
  // visitor returns true when it is done; so does offer, false when no
  // visit was.
  // `refused` is called for each file opened that no visit took, while it
  // is open.
  template <class Visit, class Refused>
  bool offer(const std::string& name, CFile& file, Visit&& visit, Refused&& refused);
  template <class Visit>
  bool offer(const std::string& name, CFile& file, Visit&& visit);
  // The size the open file declares when it is larger than any picture may
  // be; nothing otherwise.
  static std::optional<CImageHeader> oversizeDeclared(CFile& file);

  // What the last loadFile saw when it found no picture.
  struct CMiss {
    std::string name;
    std::optional<CImageHeader> oversize;
  };

  std::shared_ptr<CFileFactory> fileFactory_;
  std::vector<std::shared_ptr<IImageLoader>> loaders_;
  std::optional<CMiss> lastMiss_;
  // Names that opened in none of their forms, while the game's files stay
  // as they were then: only for files found on disk and in packs, whose
  // changes the file layer can see (another factory's files may appear
  // without any).
  bool remembersMissing_ = false;
  CMissingNames missing_;
};
