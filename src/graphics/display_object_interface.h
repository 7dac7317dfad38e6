// The property interface of everything the stage draws, and of bitmap layers.
// The classes live in the display library above this one; the stage and the
// renderers reach them only through these interfaces, so that the graphics
// library never includes a header of the display library.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>

#include "foundation/matrix2d.h"
#include "foundation/rect.h"
#include "graphics/blend_modes.h"

class ISurface;

// A process-wide counter: every change of what an object shows takes the
// next value, so a holder that remembers the stamps it drew can tell whether
// anything changed since (including the changes that set no dirty bit, such
// as alpha and visibility).
uint64_t nextChangeStamp();

// The setters of IDisplayObject below as one list, X(name, parameter type),
// for the classes that override every one of them.
#define ORVENDA_DISPLAY_OBJECT_SETTERS(X) \
  X(setX, int)                            \
  X(setY, int)                            \
  X(setAlpha, int)                        \
  X(setOriginX, int)                      \
  X(setOriginY, int)                      \
  X(setScaleX, int)                       \
  X(setScaleY, int)                       \
  X(setRotation, int)                     \
  X(setFlipX, bool)                       \
  X(setFlipY, bool)                       \
  X(setClipRect, const IRect&)            \
  X(setMode, int)                         \
  X(setVisible, bool)                     \
  X(addDirtyFlags, int)
#define ORVENDA_OVERRIDE_DISPLAY_OBJECT_SETTER(name, type) void name(type value) override;

class IDisplayObject : public virtual IRect {
 public:
  enum DIRTY_FLAGS { DIRTY_MATRIX = 1, DIRTY_REDRAW = 2, DIRTY_COLORKEY = 4 };
  // Blend modes, the numbers scripts and save data use, from the one list
  // of blend_modes.h (which says what a new mode takes); MODE_COUNT is how
  // many there are. A renderer without a mode refuses its layers with a log
  // line.
#define ORVENDA_MODE_ENUMERATOR(name, number, ...) MODE_##name = number,
  enum MODE { ORVENDA_BLEND_MODES(ORVENDA_MODE_ENUMERATOR) MODE_COUNT };
#undef ORVENDA_MODE_ENUMERATOR

  ~IDisplayObject() override = default;

  // A new object of the same class; with copyState every property too.
  virtual std::shared_ptr<IDisplayObject> clone(bool copyState) const = 0;
  // The update pass (input, events, drags) and the draw pass of the object
  // and everything below it.
  virtual void update(const CMatrix2D& parent, float alpha) = 0;
  virtual void draw(const CMatrix2D& parent, float alpha) = 0;

  virtual int getAlpha() const = 0;
  virtual int getOriginX() const = 0;
  virtual int getOriginY() const = 0;
  // 16.16 fixed point, 0x10000 = 100 %.
  virtual int getScaleX() const = 0;
  virtual int getScaleY() const = 0;
  // Degrees, clockwise on screen.
  virtual int getRotation() const = 0;
  virtual bool getFlipX() const = 0;
  virtual bool getFlipY() const = 0;
  // A window into the content; width or height 0 means the whole content.
  virtual const CRect& getClipRect() const = 0;
  virtual int getMode() const = 0;
  virtual bool isVisible() const = 0;
  virtual int getDirtyFlags() const = 0;

  virtual void setX(int x) = 0;
  virtual void setY(int y) = 0;
  virtual void setAlpha(int alpha) = 0;
  virtual void setOriginX(int x) = 0;
  virtual void setOriginY(int y) = 0;
  virtual void setScaleX(int scale) = 0;
  virtual void setScaleY(int scale) = 0;
  virtual void setRotation(int degrees) = 0;
  virtual void setFlipX(bool flip) = 0;
  virtual void setFlipY(bool flip) = 0;
  virtual void setClipRect(const IRect& clip) = 0;
  virtual void setMode(int mode) = 0;
  virtual void setVisible(bool visible) = 0;
  virtual void addDirtyFlags(int bits) = 0;
  // Appends the content rectangle mapped through parent (and, unless
  // parentOnly, the object's own transform); nothing without content.
  virtual void collectBounds(std::list<PolygonF>& polygons, const CMatrix2D& parent, bool parentOnly) const = 0;

  // The stamp of the last change to the object's own properties or content.
  virtual uint64_t getChangeStamp() const = 0;
};

class ILayer : public virtual IDisplayObject {
 public:
  enum EVENT_TYPE { CLICK = 0, ROLLOVER = 1, ROLLOUT = 2, DRAG_IN = 3, DRAG = 4, DRAG_OUT = 5 };
  static constexpr int kEventTypeCount = 6;
  using Handler = std::function<void()>;

  ~ILayer() override = default;

  virtual std::shared_ptr<ISurface> getSurface() const = 0;
  virtual std::shared_ptr<ISurface> getMaskSurface() const = 0;
  // 0xRRGGBB.
  virtual int getColorKey() const = 0;
  virtual void getRuleTransition(int& vague, int& threshold) const = 0;
  virtual int getClickableThreshold() const = 0;
  virtual bool isDraggable() const = 0;
  virtual CRect getDragArea() const = 0;
  virtual Handler getEventHandler(EVENT_TYPE type) const = 0;
  virtual bool isEventEnabled(EVENT_TYPE type) const = 0;
  virtual void setSurface(std::shared_ptr<ISurface> surface) = 0;
  // An 8-bit mask of the surface's size; empty removes it.
  virtual void setMaskSurface(std::shared_ptr<ISurface> mask) = 0;
  virtual void setColorKey(int key) = 0;
  // vague below 0 switches the rule transition off.
  virtual void setRuleTransition(int vague, int threshold) = 0;
  virtual void setClickableThreshold(int threshold) = 0;
  virtual void setDraggable(bool draggable) = 0;
  // All zero: the layer may go anywhere while dragged.
  virtual void setDragArea(const IRect& area) = 0;
  virtual void setEventHandler(EVENT_TYPE type, Handler handler) = 0;
  virtual void setEventEnabled(EVENT_TYPE type, bool enabled) = 0;
  virtual void beginDrag() = 0;
};
