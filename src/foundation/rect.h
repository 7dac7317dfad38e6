// Integer points, sizes and rectangles. They are small polymorphic interfaces
// so that display objects, surfaces, windows and input code can hand anything
// with a position and a size to one another.
#pragma once

#include <cstdint>

class IPoint {
 public:
  virtual ~IPoint() = default;
  virtual int getX() const = 0;
  virtual int getY() const = 0;
};

class ISize {
 public:
  virtual ~ISize() = default;
  virtual int getWidth() const = 0;
  virtual int getHeight() const = 0;
};

// getX/getY are the left and top edges; right and bottom are inclusive.
class IRect : public IPoint, public ISize {
 public:
  ~IRect() override = default;
  virtual int getRight() const = 0;
  virtual int getBottom() const = 0;
};

class CPoint : public IPoint {
 public:
  CPoint() = default;
  CPoint(int x, int y) : x_(x), y_(y) {}
  CPoint(const CPoint&) = default;
  CPoint& operator=(const CPoint&) = default;

  int getX() const override { return x_; }
  int getY() const override { return y_; }
  virtual void setX(int x) { x_ = x; }
  virtual void setY(int y) { y_ = y; }

 private:
  int32_t x_ = 0;
  int32_t y_ = 0;
};

// A rectangle with inclusive right and bottom edges: right = left + width - 1
// and bottom = top + height - 1 hold after every operation, so a 1 x 1
// rectangle at (5, 5) has right 5. A width or height of 0 or less covers no
// pixel. Edge arithmetic wraps at 32 bits like the values it stores instead
// of overflowing, so extreme script values cannot cause undefined behaviour.
class CRect : public IRect {
 public:
  CRect() = default;
  // bySize: (c, d) are width and height; otherwise they are the inclusive
  // right and bottom edges.
  CRect(int left, int top, int c, int d, bool bySize);
  CRect(const CRect&) = default;
  CRect& operator=(const CRect&) = default;
  // Takes any rectangle's edges.
  explicit CRect(const IRect& other);

  int getX() const override { return left_; }
  int getY() const override { return top_; }
  int getRight() const override { return right_; }
  int getBottom() const override { return bottom_; }
  int getWidth() const override { return width_; }
  int getHeight() const override { return height_; }

  // Width x height; 64-bit so that a huge rectangle's area stays right.
  virtual int64_t getArea() const;
  // keepSize: the rectangle moves; otherwise the opposite edge stays.
  virtual void setLeft(int v, bool keepSize);
  virtual void setLeft(int v) { setLeft(v, false); }
  virtual void setTop(int v, bool keepSize);
  virtual void setTop(int v) { setTop(v, false); }
  virtual void setRight(int v, bool keepSize);
  virtual void setRight(int v) { setRight(v, false); }
  virtual void setBottom(int v, bool keepSize);
  virtual void setBottom(int v) { setBottom(v, false); }
  // The left and top edges stay.
  virtual void setWidth(int w);
  virtual void setHeight(int h);

  // Takes other's edges; width and height follow from them.
  void set(const IRect& other);
  bool equals(const IRect& other) const;
  bool hasArea() const { return width_ > 0 && height_ > 0; }
  // The common part of a and b; it may have no area. a or b may be *this.
  void setIntersection(const IRect& a, const IRect& b);

 private:
  int32_t left_ = 0;
  int32_t top_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t right_ = 0;
  int32_t bottom_ = 0;
};

// Where a block copy between two rectangles lands: the offsets of the common
// area inside the first and the second rectangle, and its size.
struct CBlitClip {
  int32_t firstX = 0;
  int32_t firstY = 0;
  int32_t secondX = 0;
  int32_t secondY = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool valid = false;
};

// The common area of two rectangles in one coordinate space, each optionally
// narrowed by a clip rectangle given in that rectangle's own pixel
// coordinates (relative to its top-left corner). A clip rectangle that starts
// left of or above its rectangle moves no edge: only its width and height cap
// the rectangle. The offsets are measured from the rectangles as given.
// valid is false when nothing overlaps.
CBlitClip clipBlitRects(const IRect& first, const IRect& second, const IRect* clipFirst = nullptr,
                        const IRect* clipSecond = nullptr);
