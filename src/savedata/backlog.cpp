#include "savedata/backlog.h"

// Before any Boost.Geometry algorithm (see there).
#include <algorithm>
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <climits>
#include <cmath>
#include <limits>
#include <list>

#include "foundation/quiet_boost.h"

namespace bg = boost::geometry;

namespace {

using BoxF = bg::model::box<PointF>;

// Inclusive int range of a float: below 2^31 and not below -2^31, so that
// the conversion to int is defined.
bool fitsInt(double v) { return std::isfinite(v) && v >= -2147483648.0 && v < 2147483648.0; }

int saturateToInt(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

// The smallest box holding every corner of the polygons' outer rings; min
// above max while it holds none. Boost's envelope gives the same, but GCC 12
// cannot see that the box inside it is always filled before it is read, and
// warns.
struct CExtent {
  float minX = std::numeric_limits<float>::max(), minY = std::numeric_limits<float>::max();
  float maxX = std::numeric_limits<float>::lowest(), maxY = std::numeric_limits<float>::lowest();
  void add(const PolygonF& polygon) {
    for (const PointF& corner : polygon.outer()) {
      minX = std::min(minX, corner.x());
      minY = std::min(minY, corner.y());
      maxX = std::max(maxX, corner.x());
      maxY = std::max(maxY, corner.y());
    }
  }
};

BoxF toGeometry(const CBackLog::CPage::Box& box) {
  return BoxF(PointF(box[0], box[1]), PointF(box[2], box[3]));
}

bool hasPrint(const CBackLog::Entry& history) {
  return std::any_of(history.begin(), history.end(), [](const CScriptBlock& b) { return b.name == "print"; });
}

// "exclude_backlog" present with a value other than "" and "0".
bool excludedFromBacklog(const CScriptBlock& b) {
  auto it = b.attributes.find("exclude_backlog");
  return it != b.attributes.end() && !it->second.empty() && it->second != "0";
}

}  // namespace

// ---------------------------------------------------------------------------
// Pages

void CBackLog::CPage::serialize(CSerializer& serializer) const {
  for (int i = 0; i < 4; ++i) serializer.writeFloat(box[static_cast<size_t>(i)], i);
  serializer.writeString(annotation, 4);
}

void CBackLog::CPage::deserialize(CSerializer& serializer) {
  for (int i = 0; i < 4; ++i) serializer.readFloat(box[static_cast<size_t>(i)], i);
  serializer.readString(annotation, 4);
  // A damaged or hand-made box would make the height conversion undefined
  // or the layout run backwards: it stands as an empty box instead.
  const bool usable = std::all_of(box.begin(), box.end(), [](float v) { return fitsInt(v); }) &&
                      box[0] <= box[2] && box[1] <= box[3] &&
                      fitsInt(static_cast<double>(box[3]) - static_cast<double>(box[1]) + 1.0) &&
                      fitsInt(static_cast<double>(box[2]) - static_cast<double>(box[0]) + 1.0);
  if (!usable) box = Box{};
}

int CBackLog::CPage::getHeight() const {
  const double height = static_cast<double>(box[3]) - static_cast<double>(box[1]) + 1.0;
  if (!(height >= 1.0)) return 1;
  return height >= 2147483647.0 ? INT_MAX : static_cast<int>(height);
}

// ---------------------------------------------------------------------------
// The backlog

CBackLog::CBackLog(IBackLogHost* engine) : engine(engine) { takePageTemplate(); }

CBackLog::~CBackLog() = default;

void CBackLog::takePageTemplate() {
  std::shared_ptr<CLinkableTextLayer> current = engine ? engine->getCurrentMessageLayer() : nullptr;
  if (!current) return;
  pageTemplate = std::dynamic_pointer_cast<CLinkableTextLayer>(current->clone(true));
  // The template lends its area and font, never the text it showed.
  if (pageTemplate) pageTemplate->clearPage();
}

void CBackLog::clear() {
  // A view open on the old entries would index the emptied lists.
  if (viewLayer || displayedPageMin >= 0) hideView();
  pages.clear();
  entryFonts.clear();
  entries.clear();
}

void CBackLog::addPage(const std::shared_ptr<CTextLayer>& layer, const FontContext& fontStack, const Entry& history,
                       bool includeFont, const std::string& annotation) {
  if (!hasPrint(history)) return;
  while (pages.size() >= kMaxPages) {
    pages.pop_front();
    entryFonts.pop_front();
    entries.pop_front();
    // The page view keeps pointing at the same pages.
    if (displayedPageMin > 0) --displayedPageMin;
    if (displayedPageMax > 0) --displayedPageMax;
  }

  // The page's box: the envelope of the text on screen, its min corner at
  // (0, 0). A layer that shows nothing has no envelope: an empty box.
  CPage::Box box{};
  if (layer) {
    std::list<PolygonF> bounds;
    layer->collectBounds(bounds, CMatrix2D(), true);
    CExtent extent;
    for (const PolygonF& polygon : bounds) extent.add(polygon);
    if (extent.minX <= extent.maxX && extent.minY <= extent.maxY)
      box = {0.0f, 0.0f, extent.maxX - extent.minX, extent.maxY - extent.minY};
  }
  pages.emplace_back(box, annotation);
  entryFonts.emplace_back();

  Entry entry;
  if (includeFont) {
    entry = history;
    if (!fontStack.empty()) {
      // Fonts the entry closes without opening them were opened on an
      // earlier page: it needs them to start from.
      size_t depth = 0;
      size_t unmatched = 0;
      for (const CScriptBlock& b : entry) {
        if (b.name == "font") {
          ++depth;
        } else if (b.name == "/font") {
          if (depth > 0)
            --depth;
          else
            ++unmatched;
        }
      }
      const size_t take = std::min(unmatched + 1, fontStack.size());
      entryFonts.back().assign(fontStack.end() - static_cast<std::ptrdiff_t>(take), fontStack.end());
    }
  } else {
    std::copy_if(history.begin(), history.end(), std::back_inserter(entry),
                 [this](const CScriptBlock& b) { return engine == nullptr || !engine->isFontTag(b); });
  }
  if (!annotation.empty()) {
    for (CScriptBlock& b : entry) {
      if (b.name == "print") b.attributes.set("annotation", annotation);
    }
  }
  entries.push_back(std::move(entry));
}

void CBackLog::renderEntry(const std::shared_ptr<CTextLayer>& layer, const FontContext& fonts, const Entry& entry,
                           bool pageView) {
  if (!layer) return;
  FontContext context = fonts;
  if (pageView) {
    for (CFontProperty& font : context) font.get().top = 0;
  }
  if (!context.empty()) {
    layer->getProperty() = context.back().get();
  } else {
    // An entry recorded without fonts starts in the layer's own font; a
    // voice passage's colours must end with the passage, so that font is
    // where its close returns to.
    CFontProperty own;
    own.get() = layer->getProperty();
    if (pageView) own.get().top = 0;
    context.push_back(std::move(own));
  }
  const auto linkable = std::dynamic_pointer_cast<CLinkableTextLayer>(layer);
  auto popFont = [&] {
    if (context.size() < 2) return;
    context.pop_back();
    layer->getProperty() = context.back().get();
  };
  auto fontOf = [&](const CScriptBlock& tag) {
    CFontProperty font;
    font.get() = layer->getProperty();
    font.applyAttributes(tag.attributes);
    return font;
  };

  bool collectingRuby = false;
  std::string rubyBase;
  std::string rubyText;
  for (const CScriptBlock& tag : entry) {
    const std::string& name = tag.name;
    if (name == "print") {
      if (collectingRuby)
        rubyBase += tag.attributes.get("data");
      else
        layer->appendText(tag.attributes.get("data").c_str());
    } else if (name == "rt") {
      layer->newLine();
    } else if (name == "font") {
      CFontProperty font = fontOf(tag);
      if (pageView) font.get().top = 0;
      if (!excludedFromBacklog(tag)) layer->getProperty() = font.get();
      context.push_back(std::move(font));
    } else if (name == "/font") {
      popFont();
    } else if (name == "ruby") {
      if (!collectingRuby) {
        collectingRuby = true;
        rubyBase.clear();
        rubyText = tag.attributes.get("text");
      }
    } else if (name == "/ruby") {
      if (collectingRuby) {
        collectingRuby = false;
        layer->addUnit(rubyBase.c_str(), rubyText.c_str());
      }
    } else if (name == "voice") {
      CFontProperty font = fontOf(tag);
      layer->getProperty() = font.get();
      context.push_back(std::move(font));
      if (linkable) {
        // The link belongs to the layer: it holds the layer weakly, and
        // plays the voice as a replay so that nothing is recorded.
        std::weak_ptr<CLinkableTextLayer> clicked = linkable;
        IBackLogHost* host = engine;
        linkable->beginLink([host, clicked, voice = tag] {
          if (host) host->replayVoice(voice);
          if (auto layer = clicked.lock()) layer->enableLinks();
        });
      }
    } else if (name == "/voice") {
      if (linkable) linkable->endLink();
      popFont();
    }
  }
  layer->finishAndRelayout();
}

// ---------------------------------------------------------------------------
// Entry view

bool CBackLog::openView(const std::shared_ptr<CTextLayer>& layer) {
  if (!layer || entries.empty()) return true;
  viewLayer = layer;
  displayedPageMin = static_cast<int>(entries.size()) - 1;
  const size_t shown = static_cast<size_t>(displayedPageMin);
  renderEntry(viewLayer, entryFonts[shown], entries[shown], false);
  viewLayer->startTextTweens(getTweenList(false, false), true);
  return false;
}

bool CBackLog::scrollView(bool toOlder, bool toNewer) {
  if (!viewLayer) return true;
  const int newest = static_cast<int>(entries.size()) - 1;
  if (toOlder) {
    if (displayedPageMin <= 0) return false;
    viewLayer->clearPageWithTweens(getTweenList(false, true));
    displayedPageMin = std::min(displayedPageMin - 1, newest);
    const size_t shown = static_cast<size_t>(displayedPageMin);
    renderEntry(viewLayer, entryFonts[shown], entries[shown], false);
    viewLayer->startTextTweens(getTweenList(false, false), true);
    return false;
  }
  if (toNewer) {
    if (displayedPageMin >= newest) return true;
    viewLayer->clearPageWithTweens(getTweenList(true, true));
    ++displayedPageMin;
    const size_t shown = static_cast<size_t>(displayedPageMin);
    renderEntry(viewLayer, entryFonts[shown], entries[shown], false);
    viewLayer->startTextTweens(getTweenList(true, false), true);
    return false;
  }
  return false;
}

void CBackLog::hideView() {
  if (viewLayer) {
    viewLayer->clearPageWithTweens(getTweenList(true, true));
    viewLayer.reset();
    displayedPageMin = -1;
    return;
  }
  if (displayedPageMin >= 0) {
    const int last = std::min(displayedPageMax, static_cast<int>(pages.size()) - 1);
    for (int i = displayedPageMin; i <= last; ++i) pages[static_cast<size_t>(i)].layer.reset();
  }
  displayedPageMin = -1;
  displayedPageMax = -1;
  scrollMax = 0;
  pendingScroll.reset();
}

// ---------------------------------------------------------------------------
// Page view

bool CBackLog::prepareView() {
  if (pages.empty()) return true;
  // An entry view still open (a handler bound the page view while the
  // backlog was read page by page) gives its page back first: dropped
  // unseen, it would stay drawn over the game with nothing to clear it.
  if (viewLayer) hideView();
  // A view bound again starts from scratch: no page keeps an old layer.
  for (CPage& page : pages) page.layer.reset();
  displayedPageMin = -1;
  displayedPageMax = -1;
  scrollMax = 0;
  pendingScroll.reset();
  CDisplayObject::setY(0);
  viewLayer.reset();
  if (!pageTemplate) takePageTemplate();
  return false;
}

int CBackLog::layOutPages() {
  int64_t y = marginTop;
  for (CPage& page : pages) {
    page.offset = saturateToInt(y);
    const auto top = static_cast<float>(page.offset);
    page.layoutBox = {page.box[0], page.box[1] + top, page.box[2], page.box[3] + top};
    y += static_cast<int64_t>(page.getHeight()) + marginMiddle;
  }
  y += marginBottom;
  return saturateToInt(y);
}

void CBackLog::showPage(size_t index) {
  CPage& page = pages[index];
  if (!pageTemplate) return;
  page.layer = std::dynamic_pointer_cast<CLinkableTextLayer>(pageTemplate->clone(true));
  if (!page.layer) return;
  renderEntry(page.layer, entryFonts[index], entries[index], true);
  page.layer->setY(page.offset);
}

void CBackLog::setY(int y) {
  if (scrollMax >= 0) return;
  if (y >= getY())
    y = std::min(y, 0);
  else
    y = std::max(y, scrollMax);
  CDisplayObject::setY(y);
}

void CBackLog::onUpdate(const CMatrix2D& world, float alpha, int dirtyFlags) {
  (void)dirtyFlags;
  const CRect screen = engine ? engine->getVisibleScreenRect() : CRect();
  PolygonF visible = transformRectToPolygon(screen, CMatrix2D(world, true));
  auto intersects = [&](size_t i) { return bg::intersects(toGeometry(pages[i].layoutBox), visible); };

  if (displayedPageMin < 0 && displayedPageMax < 0) {
    if (pages.empty()) return;
    displayedPageMin = displayedPageMax = static_cast<int>(pages.size()) - 1;
    const int contentHeight = layOutPages();
    showPage(pages.size() - 1);
    CExtent bounds;
    bounds.add(visible);
    const double range = static_cast<double>(bounds.maxY) - bounds.minY + 1.0 - contentHeight;
    scrollMax = fitsInt(range) ? static_cast<int>(range) : (range < 0 ? INT_MIN : INT_MAX);
    // Scrolled to the bottom: the newest page in view (or where the view
    // stood when its slot was saved). The area moves with the backlog for
    // the rest of this pass.
    const int before = getY();
    setY(scrollMax);
    if (pendingScroll) {
      setY(*pendingScroll);
      pendingScroll.reset();
    }
    const float moved = static_cast<float>(getY()) - static_cast<float>(before);
    if (moved != 0.0f) {
      PolygonF shifted;
      bg::transform(visible, shifted, bg::strategy::transform::translate_transformer<float, 2, 2>(0.0f, -moved));
      visible = std::move(shifted);
    }
  }
  if (displayedPageMin < 0 || displayedPageMax < 0 || pages.empty()) return;
  // The lists may have shrunk under a view (a slot's backlog is new, a clear
  // hides the view first); never look past them.
  const int newest = static_cast<int>(pages.size()) - 1;
  displayedPageMax = std::min(displayedPageMax, newest);
  displayedPageMin = std::min(displayedPageMin, displayedPageMax);

  // Shrink from the front, then from the back.
  int i = displayedPageMin;
  while (i < displayedPageMax && !intersects(static_cast<size_t>(i))) {
    pages[static_cast<size_t>(i)].layer.reset();
    ++i;
  }
  displayedPageMin = i;
  i = displayedPageMax;
  while (i > displayedPageMin && !intersects(static_cast<size_t>(i))) {
    pages[static_cast<size_t>(i)].layer.reset();
    --i;
  }
  displayedPageMax = i;

  // A jump (a large scroll) leaves one page that is out of view: find the
  // first one in view and show it instead.
  if (displayedPageMin == displayedPageMax && !intersects(static_cast<size_t>(displayedPageMin))) {
    for (size_t p = 0; p < pages.size(); ++p) {
      if (!intersects(p)) continue;
      pages[static_cast<size_t>(displayedPageMin)].layer.reset();
      displayedPageMin = displayedPageMax = static_cast<int>(p);
      break;
    }
  }
  if (!pages[static_cast<size_t>(displayedPageMin)].layer) showPage(static_cast<size_t>(displayedPageMin));

  // Extend upward and downward while the neighbours are in view.
  for (int up = displayedPageMin - 1; up >= 0 && intersects(static_cast<size_t>(up)); --up) {
    displayedPageMin = up;
    showPage(static_cast<size_t>(up));
  }
  for (int down = displayedPageMax + 1; down <= newest && intersects(static_cast<size_t>(down)); ++down) {
    displayedPageMax = down;
    showPage(static_cast<size_t>(down));
  }

  for (int p = displayedPageMin; p <= displayedPageMax; ++p) {
    if (const auto& layer = pages[static_cast<size_t>(p)].layer) layer->update(world, alpha);
  }
}

void CBackLog::onDraw(const CMatrix2D& world, float alpha, int dirtyFlags) {
  (void)dirtyFlags;
  if (displayedPageMin < 0 || displayedPageMax < 0) return;
  const int last = std::min(displayedPageMax, static_cast<int>(pages.size()) - 1);
  for (int p = displayedPageMin; p <= last; ++p) {
    if (const auto& layer = pages[static_cast<size_t>(p)].layer) layer->draw(world, alpha);
  }
}

// ---------------------------------------------------------------------------
// Saved form

void CBackLog::serialize(CSerializer& serializer) const {
  serializer.writeContainer(pages, 7);
  serializer.writeContainer(entryFonts, 1);
  serializer.writeContainer(entries, 2);
  for (size_t list = 0; list < tweenLists.size(); ++list)
    serializer.writeContainer(tweenLists[list], static_cast<int>(list) + 3);
}

void CBackLog::deserialize(CSerializer& serializer) {
  serializer.readContainer(pages, 7);
  serializer.readContainer(entryFonts, 1);
  serializer.readContainer(entries, 2);
  for (size_t list = 0; list < tweenLists.size(); ++list)
    serializer.readContainer(tweenLists[list], static_cast<int>(list) + 3);
  trimToCommonLength();
}

void CBackLog::trimToCommonLength() {
  const size_t keep = std::min({pages.size(), entryFonts.size(), entries.size(), kMaxPages});
  auto trim = [keep](auto& list) {
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - keep));
  };
  trim(pages);
  trim(entryFonts);
  trim(entries);
}
