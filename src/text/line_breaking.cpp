// Placing blocks on lines: wrapping with the characters that must not end a
// line, hanging or pulling down the characters that must not begin one,
// indentation over lines, and the overflow that ends a page.
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/charset_converter.h"
#include "platform/lead_bytes.h"
#include "text/text_layer.h"

namespace {

const char* const kAsciiLineStart[] = {"!", "?", "%", ")", "]", "}", ",", ".", ":", ";"};
const char* const kWideLineStart[] = {"、", "。", "，", "．", "・", "：", "；", "！",
                                      "？", "」", "』", "）", "｝", "〕", "］", "】"};
const char* const kAsciiLineEnd[] = {"(", "[", "{"};
const char* const kWideLineEnd[] = {"「", "『", "（", "｛", "〔", "［", "【"};

template <size_t A, size_t B>
std::set<std::string> buildSet(const char* const (&ascii)[A], const char* const (&wide)[B], int charset) {
  std::set<std::string> set(std::begin(ascii), std::end(ascii));
  if (charset == kCharsetUtf8) {
    set.insert(std::begin(wide), std::end(wide));
  } else if (charset == kCharsetShiftJis) {
    for (const char* w : wide) set.insert(CCharsetConverter::utf8ToSjis(w));
  }
  return set;
}

struct DefaultSets {
  std::set<std::string> start[3];
  std::set<std::string> end[3];
};

// Converted once: every layer of a Shift_JIS game asks for them.
const DefaultSets& defaultSets() {
  static const DefaultSets sets = [] {
    DefaultSets s;
    for (int charset = 0; charset < 3; ++charset) {
      s.start[charset] = buildSet(kAsciiLineStart, kWideLineStart, charset);
      s.end[charset] = buildSet(kAsciiLineEnd, kWideLineEnd, charset);
    }
    return s;
  }();
  return sets;
}

int charsetIndex(int charset) { return charset >= 0 && charset <= 2 ? charset : kCharsetEucJp; }

bool hasCharacters(const CTextLayer::COneBlock& block) { return !block.isSpacer(); }

}  // namespace

std::set<std::string> CTextLayer::defaultLineStartProhibited(int charset) {
  return defaultSets().start[charsetIndex(charset)];
}

std::set<std::string> CTextLayer::defaultLineEndProhibited(int charset) {
  return defaultSets().end[charsetIndex(charset)];
}

bool CTextLayer::refuse(std::unique_ptr<COneBlock> block) {
  refused_.push_back(std::move(block));
  return true;
}

void CTextLayer::markPlacement() {
  // Runs for every unit added: the mark's storage is kept from one unit to
  // the next.
  CPlacementMark& mark = placementMark_;
  mark.firstLine = currentLine_ > 0 ? static_cast<size_t>(currentLine_ - 1) : 0;
  mark.lineCount = lines_.size();
  mark.lines.resize(lines_.size() - std::min(mark.firstLine, lines_.size()));
  for (size_t k = 0; k < mark.lines.size(); ++k) {
    const COneLine& from = *lines_[mark.firstLine + k];
    CPlacementMark::CLine& line = mark.lines[k];
    line.width = from.width;
    line.height = from.height;
    line.blocks.clear();
    for (const auto& b : from.blocks) line.blocks.push_back(b.get());
  }
  mark.currentLine = currentLine_;
  mark.currentTop = currentTop_;
  mark.pullingDown = pullingDown_;
  mark.indentWidths = indentWidths_;
  mark.indentClosers = indentClosers_;
}

void CTextLayer::undoPlacement() {
  const CPlacementMark& mark = placementMark_;
  // Every block the placement moved is on a line from the mark's first on,
  // or among the refused ones; spacers and lines it opened go.
  std::map<const COneBlock*, std::unique_ptr<COneBlock>> loose;
  for (size_t i = mark.firstLine; i < lines_.size(); ++i)
    while (!lines_[i]->blocks.empty()) {
      std::unique_ptr<COneBlock> b = lines_[i]->popBlock();
      loose[b.get()] = std::move(b);
    }
  for (auto& b : refused_) loose[b.get()] = std::move(b);
  for (auto& b : setAside_) loose[b.get()] = std::move(b);
  refused_.clear();
  setAside_.clear();
  lines_.resize(mark.lineCount);
  currentLine_ = mark.currentLine;
  currentTop_ = mark.currentTop;
  pullingDown_ = mark.pullingDown;
  indentWidths_ = mark.indentWidths;
  indentClosers_ = mark.indentClosers;
  for (size_t k = 0; k < mark.lines.size(); ++k) {
    const size_t i = mark.firstLine + k;
    COneLine& line = *lines_[i];
    for (const COneBlock* raw : mark.lines[k].blocks) line.addBlock(std::move(loose.at(raw)));
    if (static_cast<int>(i) < currentLine_) line.align(property_);
    line.width = mark.lines[k].width;
    line.height = mark.lines[k].height;
  }
}

bool CTextLayer::placeBlock(std::unique_ptr<COneBlock> block) {
  committed_ = false;
  COneLine& cur = currentLine();
  const int W = property_.width;
  const int H = property_.height;

  if (cur.width + block->width > W) {
    // A line that holds only an indentation spacer would be closed blank:
    // the indentation gives up its room instead, as it does at a wrap.
    if (!cur.blocks.empty() && std::none_of(cur.blocks.begin(), cur.blocks.end(),
                                            [](const auto& b) { return hasCharacters(*b); })) {
      while (!cur.blocks.empty()) setAside_.push_back(cur.popBlock());
      if (!indentWidths_.empty()) {
        indentWidths_.pop_back();
        indentClosers_.pop_back();
      }
      return placeBlock(std::move(block));
    }
    // Line-end prohibited blocks go along to the new line, but only while a
    // block with characters stays behind: carrying everything but a spacer
    // would only repeat the same line below.
    const size_t n = cur.blocks.size();
    size_t carry = 0;
    while (n - carry >= 2 && (cur.blocks[n - 1 - carry]->flags & LINE_END_PROHIBITED) != 0 &&
           std::any_of(cur.blocks.begin(), cur.blocks.begin() + static_cast<std::ptrdiff_t>(n - 1 - carry),
                       [](const auto& b) { return hasCharacters(*b); }))
      ++carry;
    // The new line must fit below the closed one before anything moves:
    // placed text never leaves the page.
    int closedHeight = 0;
    for (size_t i = 0; i < n - carry; ++i) closedHeight = std::max(closedHeight, cur.blocks[i]->height);
    int newHeight = block->height;
    for (size_t i = n - carry; i < n; ++i) newHeight = std::max(newHeight, cur.blocks[i]->height);
    const bool spacer = !indentWidths_.empty() && indentWidths_.back() + block->width <= W;
    if (spacer) newHeight = std::max(newHeight, createBlock("", "")->height);
    if (closedHeight == 0) {
      const int style = property_.style;
      closedHeight = property_.rubysize + property_.spacetop + property_.spacemiddle + property_.size +
                     property_.spacebottom + ((style & CProperty::STYLE_SHADOW) != 0 ? 2 : 0) +
                     ((style & CProperty::STYLE_OUTLINE) != 0 ? 4 : 0);
    }
    if (currentTop_ + closedHeight + newHeight > H) return refuse(std::move(block));

    std::vector<std::unique_ptr<COneBlock>> carried(carry);
    for (size_t i = carry; i > 0; --i) carried[i - 1] = cur.popBlock();
    closeLine();
    if (!indentWidths_.empty()) {
      if (indentWidths_.back() + block->width > W) {
        indentWidths_.pop_back();
        indentClosers_.pop_back();
      } else {
        addIndentSpacer();
      }
    }
    // Their room was checked above; a block that overflowed anyway would be
    // kept among the refused ones, not lost.
    for (auto& b : carried) (void)placeBlock(std::move(b));
    return placeBlock(std::move(block));
  }

  if (currentTop_ + block->height > H) return refuse(std::move(block));

  const bool onlySpacer = cur.blocks.empty() || (!indentWidths_.empty() && cur.blocks.size() == 1 &&
                                                 cur.blocks.front()->isSpacer());
  if (currentLine_ != 0 && (block->flags & LINE_START_PROHIBITED) != 0 && onlySpacer) {
    COneLine& previous = *lines_[static_cast<size_t>(currentLine_ - 1)];
    if (property_.hung != 0 && !pullingDown_ && previous.width != 0 && previous.width <= W) {
      previous.addBlock(std::move(block));
      previous.align(property_);
      return false;
    }
    if (previous.blocks.size() >= 2) {
      // The block pulled down must fit below as well, or K overflows and
      // the previous line keeps it.
      int height = std::max(cur.height, block->height);
      height = std::max(height, previous.blocks.back()->height);
      if (currentTop_ + height > H) return refuse(std::move(block));
      pullingDown_ = true;
      (void)placeBlock(previous.popBlock());  // fits: checked just above
      previous.align(property_);
      return placeBlock(std::move(block));
    }
  }

  pullingDown_ = false;
  cur.addBlock(std::move(block));
  return false;
}
