#include "foundation/rect.h"

#include <algorithm>
#include <limits>

namespace {

// Sums and differences of edges are formed in 64 bits and stored with 32-bit
// wrap-around, which is well defined, where plain int arithmetic would not be.
int32_t wrap(int64_t v) { return static_cast<int32_t>(v); }

}  // namespace

CRect::CRect(int left, int top, int c, int d, bool bySize) : left_(left), top_(top) {
  if (bySize) {
    setWidth(c);
    setHeight(d);
  } else {
    right_ = c;
    bottom_ = d;
    width_ = wrap(int64_t{c} - left + 1);
    height_ = wrap(int64_t{d} - top + 1);
  }
}

CRect::CRect(const IRect& other)
    : CRect(other.getX(), other.getY(), other.getRight(), other.getBottom(), false) {}

int64_t CRect::getArea() const { return int64_t{width_} * height_; }

void CRect::setLeft(int v, bool keepSize) {
  left_ = v;
  if (keepSize)
    right_ = wrap(int64_t{v} + width_ - 1);
  else
    width_ = wrap(int64_t{right_} - v + 1);
}

void CRect::setTop(int v, bool keepSize) {
  top_ = v;
  if (keepSize)
    bottom_ = wrap(int64_t{v} + height_ - 1);
  else
    height_ = wrap(int64_t{bottom_} - v + 1);
}

void CRect::setRight(int v, bool keepSize) {
  right_ = v;
  if (keepSize)
    left_ = wrap(int64_t{v} + 1 - width_);
  else
    width_ = wrap(int64_t{v} - left_ + 1);
}

void CRect::setBottom(int v, bool keepSize) {
  bottom_ = v;
  if (keepSize)
    top_ = wrap(int64_t{v} + 1 - height_);
  else
    height_ = wrap(int64_t{v} - top_ + 1);
}

void CRect::setWidth(int w) {
  width_ = w;
  right_ = wrap(int64_t{left_} + w - 1);
}

void CRect::setHeight(int h) {
  height_ = h;
  bottom_ = wrap(int64_t{top_} + h - 1);
}

void CRect::set(const IRect& other) {
  const int l = other.getX(), t = other.getY(), r = other.getRight(), b = other.getBottom();
  setLeft(l);
  setTop(t);
  setRight(r);
  setBottom(b);
}

bool CRect::equals(const IRect& other) const {
  return left_ == other.getX() && top_ == other.getY() && right_ == other.getRight() &&
         bottom_ == other.getBottom();
}

void CRect::setIntersection(const IRect& a, const IRect& b) {
  // Read everything first: a or b may be this rectangle.
  const int l = std::max(a.getX(), b.getX());
  const int t = std::max(a.getY(), b.getY());
  const int r = std::min(a.getRight(), b.getRight());
  const int btm = std::min(a.getBottom(), b.getBottom());
  setLeft(l);
  setTop(t);
  setRight(r);
  setBottom(btm);
}

namespace {

// The blit clipping works on 64-bit edges so that rectangles near the ends
// of the 32-bit range neither overflow nor wrap into a false overlap.
struct WideRect {
  int64_t left, top, right, bottom;
  explicit WideRect(const IRect& r)
      : left(r.getX()), top(r.getY()), right(r.getRight()), bottom(r.getBottom()) {}
  int64_t width() const { return right - left + 1; }
  int64_t height() const { return bottom - top + 1; }
};

// Narrows r by a clip rectangle in r's own coordinates; false when nothing of
// r is left.
bool applyClip(WideRect& r, const IRect& clip) {
  const int64_t cl = clip.getX(), ct = clip.getY();
  if (cl >= r.width() || ct >= r.height() || clip.getRight() < 0 || clip.getBottom() < 0) return false;
  if (cl > 0) r.left += cl;
  if (ct > 0) r.top += ct;
  if (clip.getWidth() < r.width()) r.right = r.left + clip.getWidth() - 1;
  if (clip.getHeight() < r.height()) r.bottom = r.top + clip.getHeight() - 1;
  return true;
}

int32_t clampToInt(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

CBlitClip clipBlitRects(const IRect& first, const IRect& second, const IRect* clipFirst,
                        const IRect* clipSecond) {
  CBlitClip result;
  WideRect a(first), b(second);
  if (clipSecond && !applyClip(b, *clipSecond)) return result;
  if (clipFirst && !applyClip(a, *clipFirst)) return result;
  const int64_t left = std::max(a.left, b.left), top = std::max(a.top, b.top);
  const int64_t right = std::min(a.right, b.right), bottom = std::min(a.bottom, b.bottom);
  if (right < left || bottom < top) return result;
  result.secondX = clampToInt(left - second.getX());
  result.secondY = clampToInt(top - second.getY());
  result.firstX = clampToInt(left - first.getX());
  result.firstY = clampToInt(top - first.getY());
  result.width = clampToInt(right - left + 1);
  result.height = clampToInt(bottom - top + 1);
  result.valid = true;
  return result;
}
