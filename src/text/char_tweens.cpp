// Character tweens: every character (or block) of a page gets its own tween
// per record of a text-tween list, delayed by its rank on the page times the
// record's delay, so text appears, leaves or moves character by character.
//
// Lines own their blocks and blocks their characters, and the tweens hold
// plain pointers to them: the layer finishes every tween it started before
// it deletes what the tweens move (page clears, destruction), and a finished
// tween never calls its setter again.
#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

#include "display/tween.h"
#include "display/tween_registry.h"
#include "text/text_layer.h"

namespace {

// A rank times a script's delay; a huge product saturates instead of
// wrapping into a negative delay.
int scaledDelay(double rank, int delay) {
  const double value = std::trunc(rank * static_cast<double>(delay));
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

int createPropertyTween(IDisplayObject* target, int param, int ease, int diff, int duration, int delay, int yoyo,
                        bool out) {
  if (target == nullptr) return 0;
  int current = 0;
  TTween<int>::Setter setter;
  switch (param) {
    case 0:
      current = target->getX();
      setter = [target](int v) { target->setX(v); };
      break;
    case 1:
      current = target->getY();
      setter = [target](int v) { target->setY(v); };
      break;
    case 2:
      current = target->getAlpha();
      setter = [target](int v) { target->setAlpha(v); };
      break;
    case 3:
      current = target->getScaleX();
      setter = [target](int v) { target->setScaleX(v); };
      break;
    case 4:
      current = target->getScaleY();
      setter = [target](int v) { target->setScaleY(v); };
      break;
    case 5:
      current = target->getRotation();
      setter = [target](int v) { target->setRotation(v); };
      break;
    default:
      return 0;
  }
  // The sum wraps like the int arithmetic of the values it moves.
  const int displaced = static_cast<int>(static_cast<unsigned>(current) + static_cast<unsigned>(diff));
  int from = current;
  int to = displaced;
  if (!out) {
    // The character waits for its delay already in its start state.
    from = displaced;
    to = current;
    setter(displaced);
  }
  auto tween = std::make_unique<TTween<int>>(std::move(setter), from, to, duration, delay);
  tween->setEaseType(ease);
  tween->setYoyoCount(yoyo);
  return registerTween(std::move(tween));
}

void CTextLayer::COneBlock::startCharTweens(const CTweenInfo& info, std::deque<int>& order,
                                            std::deque<float>& rubyOrder, std::set<int>& ids) {
  const bool out = info.out != 0;
  if (info.entire != 0) {
    const int rank = order.empty() ? 0 : order.front();
    // An indentation spacer shows nothing, and placement may delete it
    // while the page is still filling: it keeps its rank but no tween.
    const int id = isSpacer() ? 0 : createPropertyTween(this, info.param, info.ease, info.diff, info.time, scaledDelay(rank, info.delay),
                                       info.yoyo, out);
    if (id != 0) ids.insert(id);
    if (!order.empty()) order.pop_front();
    return;
  }
  for (const auto& c : chars) {
    const int rank = order.empty() ? 0 : order.front();
    if (c->glyphLayer) {
      const int id = createPropertyTween(c.get(), info.param, info.ease, info.diff, info.time, scaledDelay(rank, info.delay),
                                         info.yoyo, out);
      if (id != 0) ids.insert(id);
    }
    if (!order.empty()) order.pop_front();
  }
  for (const auto& c : rubyChars) {
    const float rank = rubyOrder.empty() ? 0.0f : rubyOrder.front();
    if (c->glyphLayer) {
      const int delay = scaledDelay(rank, info.delay);
      const int id = createPropertyTween(c.get(), info.param, info.ease, info.diff, info.time, delay, info.yoyo, out);
      if (id != 0) ids.insert(id);
    }
    if (!rubyOrder.empty()) rubyOrder.pop_front();
  }
}

void CTextLayer::COneLine::startCharTweens(int start, const CTweenInfo& info, std::deque<int>& order,
                                           std::deque<float>& rubyOrder, std::set<int>& ids) {
  for (const auto& block : blocks) {
    if (block->getFirstCharNumber() >= start) block->startCharTweens(info, order, rubyOrder, ids);
  }
}

void CTextLayer::buildOrderLists(int start, std::deque<int>& chars, std::deque<float>& ruby,
                                 std::deque<int>& blocks) const {
  chars.clear();
  ruby.clear();
  blocks.clear();
  int n = 0;
  for (const auto& line : lines_) {
    for (const auto& block : line->blocks) {
      if (block->getFirstCharNumber() < start) continue;
      float p = static_cast<float>(n);
      for (size_t i = 0; i < block->chars.size(); ++i) chars.push_back(n++);
      if (!block->rubyChars.empty()) {
        const auto step = static_cast<float>(static_cast<double>(block->chars.size()) /
                                             static_cast<double>(block->rubyChars.size()));
        for (size_t i = 0; i < block->rubyChars.size(); ++i) {
          ruby.push_back(p);
          p += step;
        }
      }
    }
  }
  n = 0;
  for (const auto& line : lines_) {
    for (const auto& block : line->blocks) {
      blocks.push_back(n);
      n += static_cast<int>(block->chars.size());
    }
  }
}

void CTextLayer::startTweens(const std::vector<CTweenInfo>& tweens, int start, std::set<int>& ids) {
  if (tweens.empty()) return;
  std::deque<int> chars;
  std::deque<float> ruby;
  std::deque<int> blocks;
  buildOrderLists(start, chars, ruby, blocks);
  const bool anyRandom = std::any_of(tweens.begin(), tweens.end(), [](const CTweenInfo& t) { return t.randomdelay; });
  std::deque<int> shuffledChars;
  std::deque<float> shuffledRuby;
  std::deque<int> shuffledBlocks;
  if (anyRandom) {
    shuffledChars = chars;
    shuffledRuby = ruby;
    shuffledBlocks = blocks;
    std::shuffle(shuffledChars.begin(), shuffledChars.end(), shuffleRandom_);
    std::shuffle(shuffledRuby.begin(), shuffledRuby.end(), shuffleRandom_);
    std::shuffle(shuffledBlocks.begin(), shuffledBlocks.end(), shuffleRandom_);
  }
  for (const CTweenInfo& info : tweens) {
    const bool random = info.randomdelay != 0;
    // One copy per record, consumed across the lines in reading order.
    std::deque<int> order = info.entire != 0 ? (random ? shuffledBlocks : blocks) : (random ? shuffledChars : chars);
    std::deque<float> rubyOrder = random ? shuffledRuby : ruby;
    for (const auto& line : lines_) line->startCharTweens(start, info, order, rubyOrder, ids);
  }
}
