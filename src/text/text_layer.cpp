/*
 * Lays text out as a page of lines, each made of blocks, where a block is one unit of text with
 * optional ruby and each character is a display object showing its clipped cell of the renderer's
 * glyph surface. addText splits text into units and addUnit places each one, keeping line-start
 * and line-end prohibitions and indentation after opening marks; a placement that runs out of page
 * is undone. Positions are applied lazily: changes clear committed_, and commitIfNeeded in update,
 * draw and bounds aligns the current line, stacks the lines and sets the pivots. Characters are
 * numbered from charCount_ in creation order, which show tweens use starting at shownCount_. A
 * page cleared with tweens moves to retiredLines_ and is drawn under the new one until the next
 * clear.
 */
#include "text/text_layer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/tween_registry.h"
#include "platform/lead_bytes.h"

// ---------------------------------------------------------------------------
// Characters

CTextLayer::COneChar::COneChar(const COneChar& other)
    : CDisplayObject(other),
      number(other.number),
      x(other.x),
      y(other.y),
      advance(other.advance),
      alpha(other.alpha),
      xscale(other.xscale),
      yscale(other.yscale),
      rotate(other.rotate) {
  // The glyph layer is cloned with its state, so the copy draws independently; the cast yields
  // null when the clone is not an ILayer.
  if (other.glyphLayer) glyphLayer = std::dynamic_pointer_cast<ILayer>(other.glyphLayer->clone(true));
}

// Gives blocks and lines an owning copy for their own deep clones.
std::unique_ptr<CTextLayer::COneChar> CTextLayer::COneChar::cloneChar() const {
  return std::unique_ptr<COneChar>(new COneChar(*this));
}

std::shared_ptr<IDisplayObject> CTextLayer::COneChar::clone(bool copyState) const {
  // Without state, the copy is a blank character with no glyph.
  if (!copyState) return std::make_shared<COneChar>();
  return std::shared_ptr<IDisplayObject>(cloneChar().release());
}

void CTextLayer::COneChar::collectBounds(std::list<PolygonF>& polygons, const CMatrix2D& parent,
                                         bool parentOnly) const {
  // A character with no glyph layer, such as a blank, adds no bounds.
  if (!glyphLayer) return;
  CMatrix2D m = parent;
  if (!parentOnly) computeLocalMatrix(m);
  glyphLayer->collectBounds(polygons, m, false);
}

// Pushes the stored layout fields into the display transform; applyPivots reaches this through the
// block after setting the origins.
void CTextLayer::COneChar::applyProperties() {
  setX(x);
  setY(y);
  setAlpha(alpha);
  setScaleX(xscale);
  setScaleY(yscale);
  setRotation(rotate);
}

void CTextLayer::COneChar::onDraw(const CMatrix2D& world, float alpha, int dirtyFlags) {
  (void)dirtyFlags;
  if (glyphLayer) glyphLayer->draw(world, alpha);
}

// ---------------------------------------------------------------------------
// Blocks

std::unique_ptr<CTextLayer::COneBlock> CTextLayer::COneBlock::cloneBlock() const {
  // A deep copy: characters, ruby characters and the attached layer are all cloned.
  auto copy = std::make_unique<COneBlock>();
  copy->CDisplayObject::operator=(*this);
  copy->width = width;
  copy->height = height;
  copy->x = x;
  copy->y = y;
  copy->flags = flags;
  for (const auto& c : chars) copy->chars.push_back(c->cloneChar());
  for (const auto& c : rubyChars) copy->rubyChars.push_back(c->cloneChar());
  copy->entireAlpha = entireAlpha;
  copy->entireXScale = entireXScale;
  copy->entireYScale = entireYScale;
  copy->entireRotate = entireRotate;
  copy->style = style;
  if (attachedLayer) copy->attachedLayer = attachedLayer->clone(true);
  return copy;
}

std::shared_ptr<IDisplayObject> CTextLayer::COneBlock::clone(bool copyState) const {
  if (!copyState) return std::make_shared<COneBlock>();
  return std::shared_ptr<IDisplayObject>(cloneBlock().release());
}

void CTextLayer::COneBlock::collectBounds(std::list<PolygonF>& polygons, const CMatrix2D& parent,
                                          bool parentOnly) const {
  // The block's own bounds, then its characters' bounds under the block's transform.
  CDisplayObject::collectBounds(polygons, parent, parentOnly);
  CMatrix2D m = parent;
  if (!parentOnly) computeLocalMatrix(m);
  for (const auto& c : chars) c->collectBounds(polygons, m, false);
  for (const auto& c : rubyChars) c->collectBounds(polygons, m, false);
}

void CTextLayer::COneBlock::applyProperties() {
  setX(x);
  setY(y);
  setAlpha(entireAlpha);
  setScaleX(entireXScale);
  setScaleY(entireYScale);
  setRotation(entireRotate);
  for (const auto& c : chars) c->applyProperties();
  for (const auto& c : rubyChars) c->applyProperties();
}

// The attached layer sits at the right end of the block, or under its start when below is set.
void CTextLayer::COneBlock::setAttachedLayer(std::shared_ptr<IDisplayObject> layer, bool below) {
  if (layer) {
    layer->setX(below ? 0 : width);
    layer->setY(below ? height : 0);
  }
  attachedLayer = std::move(layer);
}

// 0 for a block with no characters.
int CTextLayer::COneBlock::getFirstCharNumber() const { return chars.empty() ? 0 : chars.front()->number; }

int CTextLayer::COneBlock::getLastCharNumber() const {
  if (chars.empty()) return 0;
  // Ruby characters are created after the body characters in createBlock, so when there are any,
  // the last of them carries the highest number.
  return rubyChars.empty() ? chars.back()->number : rubyChars.back()->number;
}

void CTextLayer::COneBlock::onUpdate(const CMatrix2D& world, float alpha, int dirtyFlags) {
  (void)dirtyFlags;
  // Ruby first and body after, so the body is drawn on top.
  for (const auto& c : rubyChars) c->update(world, alpha);
  for (const auto& c : chars) c->update(world, alpha);
  if (attachedLayer) attachedLayer->update(world, alpha);
}

void CTextLayer::COneBlock::onDraw(const CMatrix2D& world, float alpha, int dirtyFlags) {
  (void)dirtyFlags;
  for (const auto& c : rubyChars) c->draw(world, alpha);
  for (const auto& c : chars) c->draw(world, alpha);
  if (attachedLayer) attachedLayer->draw(world, alpha);
}

// ---------------------------------------------------------------------------
// Lines

std::unique_ptr<CTextLayer::COneLine> CTextLayer::COneLine::cloneLine() const {
  // Deep copy, including the blocks and the attached layer.
  auto copy = std::make_unique<COneLine>();
  copy->CDisplayObject::operator=(*this);
  copy->width = width;
  copy->height = height;
  copy->charCount = charCount;
  for (const auto& b : blocks) copy->blocks.push_back(b->cloneBlock());
  if (attachedLayer) copy->attachedLayer = attachedLayer->clone(true);
  return copy;
}

std::shared_ptr<IDisplayObject> CTextLayer::COneLine::clone(bool copyState) const {
  if (!copyState) return std::make_shared<COneLine>();
  return std::shared_ptr<IDisplayObject>(cloneLine().release());
}

void CTextLayer::COneLine::collectBounds(std::list<PolygonF>& polygons, const CMatrix2D& parent,
                                         bool parentOnly) const {
  CMatrix2D m = parent;
  if (!parentOnly) computeLocalMatrix(m);
  for (const auto& b : blocks) b->collectBounds(polygons, m, false);
}

// Keeps the running width, the tallest height and the count of body characters.
void CTextLayer::COneLine::addBlock(std::unique_ptr<COneBlock> block) {
  width += block->width;
  height = std::max(height, block->height);
  charCount += static_cast<int>(block->chars.size());
  blocks.push_back(std::move(block));
}

std::unique_ptr<CTextLayer::COneBlock> CTextLayer::COneLine::popBlock() {
  if (blocks.empty()) return nullptr;
  std::unique_ptr<COneBlock> block = std::move(blocks.back());
  blocks.pop_back();
  width -= block->width;
  charCount -= static_cast<int>(block->chars.size());
  // A maximum cannot be taken back, so the height is recomputed from the blocks left; an empty
  // line gets 0.
  height = 0;
  for (const auto& b : blocks) height = std::max(height, b->height);
  return block;
}

namespace {

// With rubysize 10, spacetop 2, spacemiddle 1, size 24, spacebottom 3 and a shadow: 40 + 2 = 42.
// An outline adds 4.
int blockHeightOf(const CTextLayerProperty& p, int style) {
  int h = p.rubysize + p.spacetop + p.spacemiddle + p.size + p.spacebottom;
  if ((style & CTextLayerProperty::STYLE_SHADOW) != 0) h += 2;
  if ((style & CTextLayerProperty::STYLE_OUTLINE) != 0) h += 4;
  return h;
}

}  // namespace

// Modes 0 left, 1 centre, 2 right, 3 justified. Sets each block's x and bottom-aligns the blocks
// inside the line.
void CTextLayer::COneLine::align(const CProperty& p) {
  int mode = p.align;
  // Justifying needs at least two blocks to put gaps between.
  if (mode == 3 && blocks.size() < 2) mode = 0;
  if (mode == 3) {
    // Page width 100, line width 80 and 3 blocks give a gap of 10, so the last block's right edge
    // lands on 100.
    const float gap = static_cast<float>(static_cast<double>(p.width - width) / static_cast<double>(blocks.size() - 1));
    float position = 0;
    for (const auto& b : blocks) {
      b->x = static_cast<int>(std::floor(position));
      position = static_cast<float>(b->width) + gap + position;
    }
  } else {
    int x = 0;
    if (mode == 1) x = (p.width - width) / 2;
    if (mode == 2) x = p.width - width;
    for (const auto& b : blocks) {
      b->x = x;
      x += b->width;
    }
  }
  // An empty line gets the height of a standard block, so blank lines still take room.
  if (height == 0) height = blockHeightOf(p, p.style);
  for (const auto& b : blocks) b->y = height - b->height;
  // A vertical page rotates each whole line by 90 degrees.
  if (p.vertical != 0) setRotation(90);
}

// Every line pivots on the page's top-left corner: x is already property_.left, so the origin is
// (0, -y). Each block pivots on the shared entire anchor, expressed in the block's own
// coordinates, so the entire scale and rotation act about one point.
void CTextLayer::COneLine::applyPivots(const CProperty& p) {
  setOriginX(p.left - getX());
  setOriginY(p.top - getY());
  for (const auto& b : blocks) {
    b->setOriginX(p.entireanchorx - b->x);
    b->setOriginY(p.entireanchory + p.top - getY() - b->y);
    b->applyProperties();
  }
}

void CTextLayer::COneLine::setAttachedLayer(std::shared_ptr<IDisplayObject> layer) {
  if (layer) {
    // The line's layer sits at the line's own origin.
    layer->setX(0);
    layer->setY(0);
  }
  attachedLayer = std::move(layer);
}

void CTextLayer::COneLine::onUpdate(const CMatrix2D& world, float alpha, int dirtyFlags) {
  (void)dirtyFlags;
  for (const auto& b : blocks) b->update(world, alpha);
  if (attachedLayer) attachedLayer->update(world, alpha);
}

void CTextLayer::COneLine::onDraw(const CMatrix2D& world, float alpha, int dirtyFlags) {
  (void)dirtyFlags;
  for (const auto& b : blocks) b->draw(world, alpha);
  if (attachedLayer) attachedLayer->draw(world, alpha);
}

// ---------------------------------------------------------------------------
// The layer

CTextLayer::CTextLayer() = default;

// Starts with one empty line; the methods that use currentLine() and lines_[currentLine_] assume
// it exists.
CTextLayer::CTextLayer(std::shared_ptr<CFontRenderer> fontRenderer, std::shared_ptr<IGraphicsRenderer> renderer)
    : fontRenderer_(std::move(fontRenderer)), renderer_(std::move(renderer)) {
  lines_.push_back(createLine());
  resetProhibitChars();
}

// Every running tween is finished before the lines it animates are destroyed.
CTextLayer::~CTextLayer() {
  for (int id : showTweens_) finishTween(id);
  for (int id : outTweens_) finishTween(id);
  retiredLines_.clear();
  lines_.clear();
}

// The lines are deep copies. Tween ids are not copied: they animate the source's characters.
void CTextLayer::copyFrom(const CTextLayer& s) {
  CDisplayObject::operator=(s);
  fontRenderer_ = s.fontRenderer_;
  renderer_ = s.renderer_;
  property_ = s.property_;
  charset_ = s.charset_;
  lineStartProhibited_ = s.lineStartProhibited_;
  lineEndProhibited_ = s.lineEndProhibited_;
  indentPairs_ = s.indentPairs_;
  indentRange_ = s.indentRange_;
  indentNest_ = s.indentNest_;
  committed_ = s.committed_;
  skipProhibitOnce_ = s.skipProhibitOnce_;
  pullingDown_ = s.pullingDown_;
  indentClosers_ = s.indentClosers_;
  indentWidths_ = s.indentWidths_;
  currentLine_ = s.currentLine_;
  currentTop_ = s.currentTop_;
  charCount_ = s.charCount_;
  shownCount_ = s.shownCount_;
  lines_.clear();
  retiredLines_.clear();
  for (const auto& line : s.lines_) lines_.push_back(line->cloneLine());
  for (const auto& line : s.retiredLines_) retiredLines_.push_back(line->cloneLine());
  showTweens_.clear();
  outTweens_.clear();
}

std::shared_ptr<IDisplayObject> CTextLayer::clone(bool copyState) const {
  std::shared_ptr<CTextLayer> copy(new CTextLayer());
  if (copyState) {
    copy->copyFrom(*this);
  } else {
    // A clone without state gets the default constructor's null renderers, so its characters get
    // no glyph layers; it still needs its first line and the default prohibitions.
    copy->lines_.push_back(copy->createLine());
    copy->resetProhibitChars();
  }
  return copy;
}

void CTextLayer::collectBounds(std::list<PolygonF>& polygons, const CMatrix2D& parent, bool parentOnly) const {
  // Bounds are asked of the laid-out page; committing changes nothing a
  // caller can see but the stored positions reaching the display objects.
  const_cast<CTextLayer*>(this)->commitIfNeeded();
  CMatrix2D m = parent;
  if (!parentOnly) computeLocalMatrix(m);
  for (const auto& line : lines_) line->collectBounds(polygons, m, false);
}

int CTextLayer::getTextWidth() const {
  int widest = 0;
  // Only lines up to the current one count.
  for (int i = 0; i <= currentLine_ && i < static_cast<int>(lines_.size()); ++i)
    widest = std::max(widest, lines_[static_cast<size_t>(i)]->width);
  return widest;
}

int CTextLayer::getTextHeight() const {
  // currentTop_ is the sum of the closed lines' heights, so this reaches the bottom of the current
  // line.
  return currentTop_ + lines_[static_cast<size_t>(currentLine_)]->height;
}

void CTextLayer::setCharset(int kind) {
  charset_ = kind;
  if (fontRenderer_) fontRenderer_->setCharset(kind);
  // The default prohibition sets depend on the charset, so custom sets are replaced by the new
  // charset's defaults.
  resetProhibitChars();
}

void CTextLayer::setProhibitChars(const std::set<std::string>& lineStart, const std::set<std::string>& lineEnd) {
  // Copies first: the arguments may be these very sets.
  std::set<std::string> start = lineStart.empty() ? defaultLineStartProhibited(charset_) : lineStart;
  std::set<std::string> end = lineEnd.empty() ? defaultLineEndProhibited(charset_) : lineEnd;
  lineStartProhibited_ = std::move(start);
  lineEndProhibited_ = std::move(end);
}

void CTextLayer::resetProhibitChars() { setProhibitChars({}, {}); }

void CTextLayer::setIndent(const std::map<std::string, std::string>& pairs, int range, bool nest) {
  indentPairs_ = pairs;
  indentRange_ = range;
  indentNest_ = nest;
}

int CTextLayer::characterLength(const char* text) const {
  // If a lead byte promises 1 extra byte and the next byte is the terminator, the length is 1.
  int extra = leadExtraBytes(static_cast<unsigned char>(text[0]), charset_);
  // A character cut short by the end of the text is its lead byte alone:
  // the walk must never step over the terminator.
  for (int i = 1; i <= extra; ++i)
    if (text[i] == '\0') return 1;
  return 1 + extra;
}

namespace {

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

// Returns charCount_, or kTooWide or kOverflow with *rest set to the unit that was not placed, so
// the caller can resume from there. Units are one multi-byte character, a run of ASCII letters (so
// words wrap whole), or a single byte: "ab c" gives "ab", " " and "c".
int CTextLayer::addText(const char* text, const char** rest) {
  if (text == nullptr) return charCount_;
  // Holds at most 1023 letters plus the terminator.
  char unit[1024];
  const char* p = text;
  while (*p != '\0') {
    int length = 1;
    if (leadExtraBytes(static_cast<unsigned char>(*p), charset_) != 0) {
      length = characterLength(p);
    } else if (isAsciiLetter(*p)) {
      while (length < 1023 && isAsciiLetter(p[length])) ++length;
    }
    std::memcpy(unit, p, static_cast<size_t>(length));
    unit[length] = '\0';
    const int status = addUnit(unit, "");
    if (status == kTooWide || status == kOverflow) {
      if (rest != nullptr) *rest = p;
      return status;
    }
    p += length;
  }
  return charCount_;
}

int CTextLayer::addUnit(const char* unit, const char* ruby) {
  if (unit == nullptr) unit = "";
  if (ruby == nullptr) ruby = "";
  // Only the first byte is checked for a line break.
  if (unit[0] == '\n') {
    newLine();
    return charCount_;
  }
  // createBlock numbers and counts each character it makes, so the count is restored whenever the
  // block is not kept.
  const int remembered = charCount_;
  std::unique_ptr<COneBlock> block = createBlock(unit, ruby);
  // A block that could never fit, across or down, is dropped: waiting for a
  // new page would not make room for it.
  if (block->width > property_.width || block->height > property_.height) {
    charCount_ = remembered;
    return kTooWide;
  }
  // Read before the block is moved into placement.
  const int flags = block->flags;
  const COneBlock* placed = block.get();
  // Placing one block may carry, pull down and wrap others; when any of
  // them finds no room the page goes back to how it was, so every
  // character counted stays on it and the unit waits for the next page.
  markPlacement();
  const bool overflow = placeBlock(std::move(block));
  if (overflow || !refused_.empty()) {
    undoPlacement();
    charCount_ = remembered;
    return kOverflow;
  }
  setAside_.clear();
  // The line that now ends with the block: the current one, or the one
  // above when the block was hung there.
  COneLine* line = &currentLine();
  // Searched from the bottom for the line whose last block is this one.
  for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
    if (!(*it)->blocks.empty() && (*it)->blocks.back().get() == placed) {
      line = it->get();
      break;
    }
  }
  if ((flags & OPENS_INDENT) != 0) {
    // With indentRange_ 2, an opening mark as the first or second character of the line opens an
    // indentation and a third does not. The width saved includes the mark, so continuation lines
    // start under the character after it.
    const bool inRange = indentRange_ == 0 || line->charCount <= indentRange_;
    if (inRange && (indentClosers_.empty() || indentNest_)) {
      indentWidths_.push_back(line->width);
      // OPENS_INDENT is only set for keys of indentPairs_, so this lookup finds an existing entry.
      indentClosers_.push_back(indentPairs_[unit]);
    }
  } else if ((flags & CLOSES_INDENT) != 0 && !indentClosers_.empty() && indentClosers_.back() == unit) {
    // A wrap may have dropped the indentation this block closes while it
    // was placed: only one still open is closed.
    indentWidths_.pop_back();
    indentClosers_.pop_back();
  }
  return charCount_;
}

// Starts a line with an empty block as wide as the innermost open indentation.
void CTextLayer::addIndentSpacer() {
  if (indentWidths_.empty()) return;
  std::unique_ptr<COneBlock> spacer = createBlock("", "");
  spacer->width = indentWidths_.back();
  currentLine().addBlock(std::move(spacer));
}

// Aligns the finished line and adds its height to currentTop_ before a fresh line becomes current.
void CTextLayer::closeLine() {
  COneLine& line = currentLine();
  line.align(property_);
  currentTop_ += line.height;
  ++currentLine_;
  lines_.push_back(createLine());
}

void CTextLayer::newLine() {
  // skipProhibitOnce_ exempts the next block createBlock makes from the prohibition flags.
  committed_ = false;
  skipProhibitOnce_ = true;
  closeLine();
  addIndentSpacer();
}

void CTextLayer::setGlyph(std::shared_ptr<IDisplayObject> glyph) {
  for (const auto& line : lines_) {
    for (const auto& block : line->blocks) block->setAttachedLayer(nullptr, false);
    line->setAttachedLayer(nullptr);
  }
  if (!glyph) return;
  COneLine& line = currentLine();
  if (line.blocks.empty()) {
    line.setAttachedLayer(std::move(glyph));
    return;
  }
  const bool fits = property_.hung != 0 ? line.width <= property_.width
                                        : glyph->getWidth() + line.width <= property_.width;
  if (fits) {
    line.blocks.back()->setAttachedLayer(std::move(glyph), false);
  } else {
    line.blocks.front()->setAttachedLayer(std::move(glyph), true);
  }
}

void CTextLayer::deleteRetiredLines() { retiredLines_.clear(); }

void CTextLayer::clearPageWithTweens(const std::vector<CTweenInfo>& tweens) {
  // An empty page has nothing to clear.
  if (charCount_ == 0 && currentLine_ == 0) return;
  // The previous clear's out tweens finish and its retired lines go before this page can retire.
  finishShowTweens();
  for (int id : outTweens_) finishTween(id);
  deleteRetiredLines();
  outTweens_.clear();
  if (!tweens.empty()) {
    commitIfNeeded();
    // The old page plays its out tweens while the new one fills; its lines
    // are drawn until the next clear, which finishes those tweens first.
    startTweens(tweens, 0, outTweens_);
    for (auto& line : lines_) retiredLines_.push_back(std::move(line));
  }
  lines_.clear();
  committed_ = false;
  charCount_ = 0;
  shownCount_ = 0;
  currentLine_ = 0;
  currentTop_ = 0;
  lines_.push_back(createLine());
  // Open indentation carries over to the new page.
  addIndentSpacer();
}

void CTextLayer::clearPage() { clearPageWithTweens({}); }

// shownCount_ is the first number not yet animated, so only characters added since the last call
// get the tweens. A false continueFlag starts from 0 and animates the whole page again.
void CTextLayer::startTextTweens(const std::vector<CTweenInfo>& tweens, bool continueFlag) {
  commitIfNeeded();
  if (!continueFlag) shownCount_ = 0;
  startTweens(tweens, shownCount_, showTweens_);
  shownCount_ = charCount_;
}

void CTextLayer::finishShowTweens() {
  // Finishing may run on-finish calls; work on a copy.
  const std::set<int> ids = std::move(showTweens_);
  // A moved-from set has unspecified contents; clearing it makes it empty.
  showTweens_.clear();
  for (int id : ids) finishTween(id);
}

void CTextLayer::finishAndRelayout() {
  finishShowTweens();
  // Finishing tweens leaves characters at their end values; the next commit reapplies the laid-out
  // positions.
  committed_ = false;
}

bool CTextLayer::areShowTweensDone() {
  // Done once no id is still registered as a running tween.
  return std::none_of(showTweens_.begin(), showTweens_.end(), [](int id) { return hasTween(id); });
}

bool CTextLayer::areOutTweensDone() {
  return std::none_of(outTweens_.begin(), outTweens_.end(), [](int id) { return hasTween(id); });
}

std::unique_ptr<CTextLayer::COneLine> CTextLayer::createLine() { return std::make_unique<COneLine>(); }

std::unique_ptr<CTextLayer::COneBlock> CTextLayer::createBlock(const char* text, const char* ruby) {
  auto block = std::make_unique<COneBlock>();
  const CProperty& p = property_;
  block->entireAlpha = p.entirealpha;
  block->entireXScale = p.entirexscale;
  block->entireYScale = p.entireyscale;
  block->entireRotate = p.entirerotate;
  block->style = p.style;

  const size_t length = std::strlen(text);
  // Only single characters are checked; words of ASCII letters never carry prohibition or indent
  // flags.
  if (length > 0 && (length == 1 || characterLength(text) == static_cast<int>(length))) {
    const std::string key(text, length);
    if (!skipProhibitOnce_) {
      if (lineStartProhibited_.count(key) != 0) block->flags |= LINE_START_PROHIBITED;
      if (lineEndProhibited_.count(key) != 0) block->flags |= LINE_END_PROHIBITED;
    }
    // An opening mark is checked first, so a mark that both opens and closes always opens.
    if (!indentPairs_.empty() && indentPairs_.count(key) != 0) {
      block->flags |= OPENS_INDENT;
    } else if (!indentClosers_.empty() && indentClosers_.back() == key) {
      block->flags |= CLOSES_INDENT;
    }
  }
  skipProhibitOnce_ = false;

  const bool bold = (p.style & CProperty::STYLE_BOLD) != 0;
  const bool italic = (p.style & CProperty::STYLE_ITALIC) != 0;
  const bool underline = (p.style & CProperty::STYLE_UNDERLINE) != 0;
  const bool strikeout = (p.style & CProperty::STYLE_STRIKEOUT) != 0;
  // Makes the renderer draw face at size, selecting it only when it changed.
  const auto selectFace = [&](const std::string& face, int size) {
    if (!fontRenderer_) return;
    CFontRenderer& r = *fontRenderer_;
    if (r.getSize() != size || r.isBold() != bold || r.isItalic() != italic || r.isUnderline() != underline ||
        r.isStrikeout() != strikeout || r.getFaceName() != face)
      (void)r.selectFont(face, 128, size, bold, italic, underline, strikeout);  // else the old font stays
    r.setShadow((p.style & CProperty::STYLE_SHADOW) != 0);
    r.setOutline((p.style & CProperty::STYLE_OUTLINE) != 0);
  };
  // Creates the characters of s into row; returns the sum of their advances.
  const auto makeRow = [&](const char* s, bool rubyRow, std::vector<std::unique_ptr<COneChar>>& row) {
    int sum = 0;
    while (*s != '\0') {
      // Without a renderer, the byte itself is the code.
      const uint16_t code = fontRenderer_ ? fontRenderer_->getCharCode(s) : static_cast<unsigned char>(*s);
      s += characterLength(s);
      std::unique_ptr<COneChar> c = createChar(code, rubyRow);
      sum += c->getAdvance();
      row.push_back(std::move(c));
    }
    return sum;
  };

  int bodyWidth = 0;
  int rubyWidth = 0;
  if (p.size != 0 && length > 0) {
    selectFace(p.face, p.size);
    bodyWidth = makeRow(text, false, block->chars);
  }
  if (p.rubysize != 0 && ruby[0] != '\0') {
    selectFace(p.rubyface, p.rubysize);
    rubyWidth = makeRow(ruby, true, block->rubyChars);
  }

  // Drops the trailing kerning of the last character before comparing rows: 3 advances of 26 with
  // kerning 2 give 78, and base 76.
  const int base = block->chars.empty() ? bodyWidth : bodyWidth - p.kerning;
  const int top = block->rubyChars.empty() ? rubyWidth : rubyWidth - p.rubykerning;
  // Lays a row out from 0, or spread over `span` with equal gaps.
  const auto placeRow = [](std::vector<std::unique_ptr<COneChar>>& row, int spread) {
    if (spread <= 0) {
      int x = 0;
      for (auto& c : row) {
        c->x = x;
        x += c->getAdvance();
      }
      return;
    }
    // n characters get n + 1 equal gaps: spread 20 over 3 gives a gap of 5, with the first
    // character at 5.
    const float gap = static_cast<float>(spread) / static_cast<float>(row.size() + 1);
    float position = gap;
    for (auto& c : row) {
      c->x = static_cast<int>(std::floor(position));
      position += static_cast<float>(c->getAdvance()) + gap;
    }
  };
  // The wider row sets the block's width; the narrower one is spread across the difference.
  if (base < top) {
    block->width = rubyWidth;
    placeRow(block->rubyChars, 0);
    placeRow(block->chars, top - base);
  } else {
    block->width = bodyWidth;
    placeRow(block->chars, 0);
    placeRow(block->rubyChars, base - top);
  }

  block->height = blockHeightOf(p, block->style);
  // The body sits below the ruby row and its spacing; the shadow and outline shift it by half of
  // the height they add.
  const int bodyY = p.rubysize + p.spacetop + p.spacemiddle + ((block->style & CProperty::STYLE_SHADOW) != 0 ? 1 : 0) +
                    ((block->style & CProperty::STYLE_OUTLINE) != 0 ? 2 : 0);
  for (auto& c : block->chars) c->y = bodyY;
  for (auto& c : block->rubyChars) c->y = p.spacetop;
  return block;
}

std::unique_ptr<CTextLayer::COneChar> CTextLayer::createChar(uint16_t code, bool ruby) {
  auto c = std::make_unique<COneChar>();
  initChar(*c, code, ruby);
  return c;
}

void CTextLayer::initChar(COneChar& ch, uint16_t code, bool ruby) {
  COneChar* c = &ch;
  const CProperty& p = property_;
  // Numbered before the count grows, so numbers start at 0 on each page.
  c->number = charCount_;
  c->alpha = p.alpha;
  c->xscale = p.xscale;
  c->yscale = p.yscale;
  c->rotate = p.rotate;
  if (fontRenderer_ && renderer_) {
    const CFontRenderer::CClippedSurface glyph = fontRenderer_->renderGlyph(code, p.color, p.shadowcolor, p.outlinecolor);
    // No surface, as for a blank, means no layer.
    if (glyph.surface) c->glyphLayer = renderer_->createLayer();
    if (c->glyphLayer) {
      // The layer shows only its cell of the shared page.
      c->glyphLayer->setSurface(glyph.surface);
      c->glyphLayer->setClipRect(glyph.rect);
      // The origin at the centre makes the character scale and rotate about its middle.
      c->setOriginX(c->glyphLayer->getWidth() / 2);
      c->setOriginY(c->glyphLayer->getHeight() / 2);
      c->glyphLayer->setMode(p.layermode);
      // The advance includes the row's kerning, which createBlock removes again for the last
      // character.
      c->advance = c->glyphLayer->getWidth() + (ruby ? p.rubykerning : p.kerning);
    }
  }
  ++charCount_;
}

void CTextLayer::commitLayout() {
  if (committed_) return;
  // Closed lines were aligned in closeLine; only a current line with blocks still needs it.
  if (!currentLine().blocks.empty()) currentLine().align(property_);
  int y = 0;
  int widest = 0;
  for (const auto& line : lines_) {
    line->setX(property_.left);
    line->setY(property_.top + y);
    y += line->height;
    widest = std::max(widest, line->width);
  }
  if (property_.anchorcenter != 0) {
    if (property_.align == 0) {
      property_.entireanchorx = widest / 2;
    } else if (property_.align == 2) {
      property_.entireanchorx = property_.width - widest / 2;
    } else {
      property_.entireanchorx = property_.width / 2;
    }
    property_.entireanchory = y / 2;
  }
  // Pivots come last, because they depend on the anchors just computed.
  for (const auto& line : lines_) line->applyPivots(property_);
  committed_ = true;
}

void CTextLayer::onUpdate(const CMatrix2D& world, float alpha, int dirtyFlags) {
  (void)dirtyFlags;
  commitIfNeeded();
  // Retired lines are handled first, so the new page is drawn above them.
  for (const auto& line : retiredLines_) line->update(world, alpha);
  for (const auto& line : lines_) line->update(world, alpha);
}

void CTextLayer::onDraw(const CMatrix2D& world, float alpha, int dirtyFlags) {
  (void)dirtyFlags;
  commitIfNeeded();
  for (const auto& line : retiredLines_) line->draw(world, alpha);
  for (const auto& line : lines_) line->draw(world, alpha);
}
