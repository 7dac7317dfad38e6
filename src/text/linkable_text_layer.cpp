/*
 * Gives characters made while a link is open a highlight layer, gathers them into links, and polls
 * those links every frame. createChar builds the highlight only while linkOpen_ is set: a white
 * surface drawn additively at alpha 0. placeBlock adds newly placed highlighted characters to the
 * last link, and addUnit takes back those of a unit that overflowed. Each frame onUpdate has every
 * link read its characters' flags, start or wind down the pulse, and hand back a clicked handler,
 * which runs after the loop. beginLink and endLink bracket the characters, commitLayout closes an
 * open link, and clearing the page drops every link.
 */
#include "text/linkable_text_layer.h"

#include <algorithm>
#include <map>

#include "display/tween.h"
#include "display/tween_registry.h"

namespace {

// The highest alpha the hover pulse reaches and the time value each hover tween is built with.
constexpr int kPulseTop = 128;
constexpr int kPulseTime = 500;

}  // namespace

// ---------------------------------------------------------------------------
// Characters with a highlight

CLinkableTextLayer::CLinkableOneChar::CLinkableOneChar(const CLinkableOneChar& other)
    : COneChar(other) {
  if (!other.highlightLayer) return;
  // If the clone is not an ILayer the cast yields null, and the copy goes on without a highlight.
  highlightLayer = std::dynamic_pointer_cast<ILayer>(other.highlightLayer->clone(true));
  if (!highlightLayer) return;
  // The copied handlers point at the source character: this one starts idle
  // and reacts only when the source did.
  highlightLayer->setAlpha(0);
  for (ILayer::EVENT_TYPE type : {ILayer::CLICK, ILayer::ROLLOVER, ILayer::ROLLOUT})
    highlightLayer->setEventHandler(type, nullptr);
  // clicked, hovered and hoverTween are not copied and keep their defaults, so the copy carries no
  // pending click or pulse; handlers are bound to it only when the source's click handler was set.
  if (other.isActive()) activate();
}

CLinkableTextLayer::CLinkableOneChar::~CLinkableOneChar() {
  // Clearing the handlers drops the lambdas that capture this pointer, so a highlight layer kept
  // alive by another shared owner cannot call into the destroyed character.
  if (hoverTween != 0) stopTween(hoverTween);
  if (highlightLayer)
    for (ILayer::EVENT_TYPE type : {ILayer::CLICK, ILayer::ROLLOVER, ILayer::ROLLOUT})
      highlightLayer->setEventHandler(type, nullptr);
}

std::unique_ptr<CTextLayer::COneChar> CLinkableTextLayer::CLinkableOneChar::cloneChar() const {
  return std::unique_ptr<COneChar>(new CLinkableOneChar(*this));
}

bool CLinkableTextLayer::CLinkableOneChar::isActive() const {
  // The click handler stands for the whole state: activate sets all three handlers together, and
  // deactivate clears all three together.
  return highlightLayer && static_cast<bool>(highlightLayer->getEventHandler(ILayer::CLICK));
}

void CLinkableTextLayer::CLinkableOneChar::activate() {
  if (!highlightLayer) return;
  // The handlers only set flags; COneLink::update reads them, and clears clicked, at the next
  // poll.
  highlightLayer->setEventHandler(ILayer::CLICK, [this] { setClicked(); });
  highlightLayer->setEventHandler(ILayer::ROLLOVER, [this] { setHovered(); });
  highlightLayer->setEventHandler(ILayer::ROLLOUT, [this] { clearHovered(); });
}

void CLinkableTextLayer::CLinkableOneChar::deactivate() {
  // Pending flags and the pulse go, and the highlight drops to alpha 0, so a switched-off link
  // looks idle at once.
  clicked = false;
  hovered = false;
  if (hoverTween != 0) stopTween(hoverTween);
  if (!highlightLayer) return;
  highlightLayer->setAlpha(0);
  for (ILayer::EVENT_TYPE type : {ILayer::CLICK, ILayer::ROLLOVER, ILayer::ROLLOUT})
    highlightLayer->setEventHandler(type, ILayer::Handler());
}

void CLinkableTextLayer::CLinkableOneChar::startHover() {
  // Stopping any earlier pulse first keeps one character from driving two tweens on the same
  // alpha.
  if (hoverTween != 0) stopTween(hoverTween);
  if (!highlightLayer) return;
  // The tween may outlive the character by a frame (a stopped tween is
  // deleted by the next pump): it holds the layer weakly.
  std::weak_ptr<ILayer> weak = highlightLayer;
  // Alpha rises from 0 to kPulseTop, and the yoyo count of -1 keeps it reversing until endHover or
  // stopTween.
  auto tween = std::make_unique<TTween<int>>(
      [weak](int value) {
        if (auto layer = weak.lock()) layer->setAlpha(value);
      },
      0, kPulseTop, kPulseTime, 0);
  tween->setYoyoCount(-1);
  hoverTween = registerTween(std::move(tween));
}

void CLinkableTextLayer::CLinkableOneChar::endHover() {
  // A tween that has already ended, or was never started, cannot be found, and there is then
  // nothing to wind down.
  auto* tween = dynamic_cast<TTween<int>*>(findTween(hoverTween));
  if (tween == nullptr) return;
  // When it is already heading back down, no further reversal (0) lets it end at 0; when heading
  // up, one more reversal (1) brings it down to 0 and then it ends.
  tween->setYoyoCount(tween->isReversed() ? 0 : 1);
}

void CLinkableTextLayer::CLinkableOneChar::onUpdate(const CMatrix2D& world, float alpha, int dirtyFlags) {
  COneChar::onUpdate(world, alpha, dirtyFlags);
  if (highlightLayer) highlightLayer->update(world, alpha);
}

void CLinkableTextLayer::CLinkableOneChar::onDraw(const CMatrix2D& world, float alpha, int dirtyFlags) {
  COneChar::onDraw(world, alpha, dirtyFlags);
  // The highlight is drawn after the glyph with the same matrix and alpha, so its additive white
  // lies over the character.
  if (highlightLayer) highlightLayer->draw(world, alpha);
}

// ---------------------------------------------------------------------------
// Links

CLinkableTextLayer::Handler CLinkableTextLayer::COneLink::update() {
  // clicked is cleared on every character, so one click is handled only once; hovered stays as the
  // last roll-over or roll-out left it.
  bool anyClicked = false;
  bool anyHovered = false;
  for (CLinkableOneChar* c : chars) {
    anyClicked = anyClicked || c->clicked;
    anyHovered = anyHovered || c->hovered;
    c->clicked = false;
  }
  // A click wins over hover: disableLinks deactivates every character of every link, which also
  // clears the flags that links polled later in the same frame would read.
  if (anyClicked) {
    owner->disableLinks();
    hovered = false;
    return handler;
  }
  // The look changes only on an edge. When the pointer moves between two characters of the link
  // before one poll, anyHovered stays true and the pulse runs on without restarting.
  if (!hovered && anyHovered) {
    for (CLinkableOneChar* c : chars) c->startHover();
    hovered = true;
  } else if (hovered && !anyHovered) {
    for (CLinkableOneChar* c : chars) c->endHover();
    hovered = false;
  }
  return Handler();
}

// ---------------------------------------------------------------------------
// The layer

CLinkableTextLayer::CLinkableTextLayer(std::shared_ptr<CFontRenderer> fontRenderer,
                                       std::shared_ptr<IGraphicsRenderer> renderer)
    : CTextLayer(std::move(fontRenderer), std::move(renderer)) {}

CLinkableTextLayer::~CLinkableTextLayer() {
  // The links point into the lines, which the base destructor deletes.
  links_.clear();
}

// Without copyState the copy is empty but usable: one fresh line and the default prohibited
// characters.
std::shared_ptr<IDisplayObject> CLinkableTextLayer::clone(bool copyState) const {
  std::shared_ptr<CLinkableTextLayer> copy(new CLinkableTextLayer());
  if (!copyState) {
    copy->lines_.push_back(copy->createLine());
    copy->resetProhibitChars();
    return copy;
  }
  copy->copyFrom(*this);
  copy->linkFlag_ = linkFlag_;
  copy->linkOpen_ = linkOpen_;
  // The copy's characters stand where the source's do: pair them up.
  std::map<const CLinkableOneChar*, CLinkableOneChar*> counterpart;
  // Characters are paired by position, line by line and block by block, over both body and ruby
  // rows; a position where either side is not a linkable character is skipped.
  for (size_t l = 0; l < lines_.size(); ++l) {
    const COneLine& from = *lines_[l];
    const COneLine& to = *copy->lines_[l];
    for (size_t b = 0; b < from.blocks.size(); ++b) {
      const auto pair = [&](const std::vector<std::unique_ptr<COneChar>>& a,
                            const std::vector<std::unique_ptr<COneChar>>& z) {
        for (size_t i = 0; i < a.size(); ++i) {
          auto* source = dynamic_cast<const CLinkableOneChar*>(a[i].get());
          auto* target = dynamic_cast<CLinkableOneChar*>(z[i].get());
          if (source != nullptr && target != nullptr) counterpart[source] = target;
        }
      };
      pair(from.blocks[b]->chars, to.blocks[b]->chars);
      pair(from.blocks[b]->rubyChars, to.blocks[b]->rubyChars);
    }
  }
  // Each link is rebuilt with the same handler and the counterparts of its characters; a character
  // without a counterpart is left out, and hovered starts false.
  for (const auto& link : links_) {
    auto copied = std::make_shared<COneLink>(copy.get(), link->handler);
    for (CLinkableOneChar* c : link->chars) {
      auto found = counterpart.find(c);
      if (found != counterpart.end()) copied->chars.push_back(found->second);
    }
    copy->links_.push_back(std::move(copied));
  }
  return copy;
}

bool CLinkableTextLayer::placeBlock(std::unique_ptr<COneBlock> block) {
  // The pointer is taken before the move, because the line or the refused list owns the block
  // afterwards; it is read only after a false return, when the block was placed.
  COneBlock* placed = block.get();
  if (CTextLayer::placeBlock(std::move(block))) return true;
  // Carried and pulled-down blocks pass through here again; only new
  // characters (those of no link yet) join the open link.
  if (linkOpen_ && !links_.empty()) {
    COneLink& link = *links_.back();
    const auto linked = [&](const CLinkableOneChar* c) {
      return std::any_of(links_.begin(), links_.end(), [c](const auto& l) {
        return std::find(l->chars.begin(), l->chars.end(), c) != l->chars.end();
      });
    };
    const auto join = [&](const std::vector<std::unique_ptr<COneChar>>& row) {
      for (const auto& c : row) {
        auto* linkable = dynamic_cast<CLinkableOneChar*>(c.get());
        if (linkable != nullptr && linkable->highlightLayer && !linked(linkable)) link.chars.push_back(linkable);
      }
    };
    join(placed->chars);
    join(placed->rubyChars);
  }
  return false;
}

int CLinkableTextLayer::addUnit(const char* unit, const char* ruby) {
  // The open link's size before the unit is kept: when it held 5 characters and the overflowing
  // unit added 2 (7), the list is cut back to 5.
  const size_t linked = links_.empty() ? 0 : links_.back()->chars.size();
  const int status = CTextLayer::addUnit(unit, ruby);
  // A unit that overflowed after its block was placed for a moment is
  // deleted: the open link lets go of its characters.
  if ((status == kOverflow || status == kTooWide) && !links_.empty() && links_.back()->chars.size() > linked)
    links_.back()->chars.resize(linked);
  return status;
}

void CLinkableTextLayer::clearPageWithTweens(const std::vector<CTweenInfo>& tweens) {
  CTextLayer::clearPageWithTweens(tweens);
  // The links point at characters of the page being cleared, so they go with it, and the next
  // characters start outside any link.
  links_.clear();
  linkOpen_ = false;
}

// Going through clearPageWithTweens makes a plain clear drop the links as well.
void CLinkableTextLayer::clearPage() { clearPageWithTweens({}); }

std::unique_ptr<CTextLayer::COneChar> CLinkableTextLayer::createChar(uint16_t code, bool ruby) {
  auto c = std::make_unique<CLinkableOneChar>();
  initChar(*c, code, ruby);
  // Outside a link, or with no renderer, the character gets no highlight, so placeBlock never adds
  // it to a link.
  if (!linkOpen_ || !renderer_) return c;
  const CProperty& p = property_;
  std::shared_ptr<ISurface> surface = renderer_->createSurface();
  // For example, size 24, spacemiddle 2 and spacebottom 4 give a body rectangle 30 high; a ruby
  // one is rubysize + spacetop.
  const int height = ruby ? p.rubysize + p.spacetop : p.size + p.spacemiddle + p.spacebottom;
  // create returns true on failure; any failure here leaves a plain character rather than failing
  // the character.
  if (!surface || surface->create(c->advance, height, ISurface::PIXEL_BITS_32, 0)) return c;
  surface->lock();
  // Opaque white in MODE_ADD adds nothing at alpha 0, and brightens the glyph under it as the
  // pulse raises the alpha.
  surface->fill(static_cast<int>(0xFFFFFFFFu));
  surface->unlock();
  c->highlightLayer = renderer_->createLayer();
  if (!c->highlightLayer) return c;
  c->highlightLayer->setSurface(surface);
  // Shifting up by the spacing counted above the character makes the rectangle span that spacing,
  // the character and, for body text, spacebottom below.
  c->highlightLayer->setY(ruby ? -p.spacetop : -p.spacemiddle);
  c->highlightLayer->setAlpha(0);
  c->highlightLayer->setMode(IDisplayObject::MODE_ADD);
  // Handlers are bound last, once the highlight is complete.
  c->activate();
  return c;
}

void CLinkableTextLayer::commitLayout() {
  // With the link closed first, no character created after the commit can join it.
  if (linkOpen_) endLink();
  CTextLayer::commitLayout();
}

void CLinkableTextLayer::beginLink(Handler handler) {
  // Links do not nest: opening one closes the one before it.
  if (linkOpen_) endLink();
  links_.push_back(std::make_shared<COneLink>(this, std::move(handler)));
  linkOpen_ = true;
}

void CLinkableTextLayer::endLink() { linkOpen_ = false; }

// This undoes the disableLinks that a click triggers, binding the handlers again on every linked
// character.
void CLinkableTextLayer::enableLinks() {
  for (const auto& link : links_)
    for (CLinkableOneChar* c : link->chars) c->activate();
}

void CLinkableTextLayer::disableLinks() {
  for (const auto& link : links_)
    for (CLinkableOneChar* c : link->chars) c->deactivate();
}

void CLinkableTextLayer::onUpdate(const CMatrix2D& world, float alpha, int dirtyFlags) {
  CTextLayer::onUpdate(world, alpha, dirtyFlags);
  // A handler may clear the page (and these links): it runs after the loop,
  // on a list that keeps every link alive meanwhile.
  const std::vector<std::shared_ptr<COneLink>> links = links_;
  Handler clicked;
  for (const auto& link : links) {
    Handler h = link->update();
    // At most one handler runs per frame: the first one returned.
    if (h && !clicked) clicked = std::move(h);
  }
  if (clicked) clicked();
}
