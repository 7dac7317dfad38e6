// Shares image surfaces by file name. The first get of a name loads the
// image; later gets share the surface; released surfaces are parked, oldest
// release first out, within a byte budget, so an image shown again soon is
// not loaded again. Parked surfaces never stand in the way of pictures in
// use: when the picture budget would refuse a picture, the oldest parked
// ones go first, whatever the cache's own limit allows.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

class CImageLoaders;
class IGraphicsRenderer;
class ISurface;

class CSurfaceManager {
 public:
  using SurfaceMap = std::map<std::string, std::shared_ptr<ISurface>>;

  // limit: bytes that may stay parked (with what is in use counted too).
  CSurfaceManager(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CImageLoaders> imageLoaders,
                  int limit);
  virtual ~CSurfaceManager();
  CSurfaceManager(const CSurfaceManager&) = delete;
  CSurfaceManager& operator=(const CSurfaceManager&) = delete;

  // The surface of the named image; empty when it cannot be loaded. Names
  // are compared as exact byte strings.
  virtual std::shared_ptr<ISurface> get(const std::string& name);
  // The bytes the picture a get of the name would give takes: one held
  // now, or the size the header of the file the loaders find declares
  // (nothing is decoded or taken). Nothing when the get would find no
  // picture.
  virtual std::optional<int64_t> pictureBytes(const std::string& name) const;
  // Gives back one get. Unknown surfaces are ignored.
  virtual void release(ISurface* surface);
  // Forgets a parked surface; anything else is left alone.
  virtual void drop(const std::string& name);
  // Forgets every parked surface.
  virtual void clearCache();
  // Outstanding gets of the surface; 0 when it is not in use.
  virtual int getReferenceCount(ISurface* surface) const;
  virtual const SurfaceMap& getActive() const { return active_; }
  virtual const SurfaceMap& getParked() const { return parked_; }
  // Evicts the oldest parked surfaces while over budget.
  virtual void trim();

  // Bytes of every surface held, in use and parked.
  int64_t getTotal() const { return total_; }
  int getLimit() const { return limit_; }

 private:
  struct CUse {
    std::string name;
    int count = 0;
  };

  void forgetParked(SurfaceMap::iterator it);
  // Lets parked surfaces that only the cache holds go, oldest first, until
  // `bytes` more fit into the picture budget.
  void giveWay(int64_t bytes);
  // Lets parked surfaces go, oldest release first, until `enough()` holds;
  // with `keepShared`, those held elsewhere too stay.
  template <typename Enough>
  void letParkedGo(Enough enough, bool keepShared);

  std::shared_ptr<IGraphicsRenderer> renderer_;
  std::shared_ptr<CImageLoaders> imageLoaders_;
  int limit_;
  int64_t total_ = 0;
  SurfaceMap active_;
  std::map<ISurface*, CUse> uses_;
  SurfaceMap parked_;
  std::deque<std::string> releaseOrder_;
  int reclaimer_ = 0;  // id with the picture budget
};
