// The message-text tags: scenario text into the current message layer, line
// and page breaks, ruby, links, line-breaking rules, the show and hide
// animations, switching message layers, the click-wait glyph and hiding;
// the font tags that change the current layer's font and its stack; and
// [scetween], which fills the text-tween lists.
//
// A page is saved as the tags that built it: every tag that changes what
// the page shows is appended to the layer's text-tag history unless it is
// itself being replayed, and [rp] hands that history to the backlog and
// starts a new one.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "display/fixed_point.h"
#include "display/tween.h"
#include "foundation/int32.h"
#include "foundation/log_texts.h"
#include "foundation/pack_file.h"
#include "interpreter/orvenda.h"
#include "platform/lead_bytes.h"

namespace {

// The opening of a text the log names: a long line that fills page after
// page is named by where each page's rest begins, so that its log grows
// with the line, not with its square.
std::string openingOf(const char* text, int charset) {
  constexpr int kCharacters = 24;
  const char* p = text;
  for (int n = 0; n < kCharacters && *p != '\0'; ++n) {
    int extra = 0;
    isLeadByte(static_cast<unsigned char>(*p), &extra, charset);
    ++p;
    for (; extra > 0 && *p != '\0'; --extra) ++p;
  }
  std::string opening(text, static_cast<size_t>(p - text));
  if (*p != '\0') opening += "...";
  return opening;
}

// The four text-tween lists of a message layer, in their order.
constexpr size_t kInTweens = 0;
constexpr size_t kOutTweens = 1;
constexpr size_t kShowTweens = 2;
constexpr size_t kHideTweens = 3;


// The characters of a value, multibyte characters whole in the game's
// charset; a lead byte cut short by the end of the text stands alone.
std::vector<std::string> splitCharacters(const std::string& text, int charset) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    size_t length = 1 + static_cast<size_t>(leadExtraBytes(static_cast<unsigned char>(text[i]), charset));
    if (i + length > text.size()) length = 1;
    out.push_back(text.substr(i, length));
    i += length;
  }
  return out;
}

bool isOn(const CAttributeMap& attributes, const char* name) {
  return attributes.contains(name) && attributes.get(name) != "0";
}

// The list of a [scetween] type among the interpreter's four: 0 in, 1 out,
// 2 show, 3 hide; -1 for any other name.
int layerTweenList(const std::string& type) {
  if (type == "in") return static_cast<int>(kInTweens);
  if (type == "out") return static_cast<int>(kOutTweens);
  if (type == "show") return static_cast<int>(kShowTweens);
  if (type == "hide") return static_cast<int>(kHideTweens);
  return -1;
}

// The backlog's lists by name: whether it is an up list and an out list.
bool backlogTweenList(const std::string& type, bool& up, bool& out) {
  if (type == "backlog_down_in" || type == "backlog_down_out" || type == "backlog_up_in" ||
      type == "backlog_up_out") {
    up = type.compare(8, 2, "up") == 0;
    out = type.size() > 4 && type.compare(type.size() - 4, 4, "_out") == 0;
    return true;
  }
  return false;
}

int tweenParam(const std::string& name, bool& entire) {
  static const char* const kNames[] = {"left", "top", "alpha", "xscale", "yscale", "rotate"};
  std::string plain = name;
  entire = plain.rfind("entire", 0) == 0;
  if (entire) plain.erase(0, 6);
  for (int i = 0; i < 6; ++i) {
    if (plain == kNames[i]) return i;
  }
  entire = false;
  return 6;
}

}  // namespace

// ---- Recording ----

namespace {

void record(COrvenda& engine, const CScriptBlock& block, bool replay) {
  if (replay || !engine.saveData) return;
  engine.saveData->textTagHistory[engine.messageLayer].push_back(block);
}

// Whether the row of a tag of a page's history has the fact.
bool historyTagIs(const COrvenda& engine, const CScriptBlock& tag, uint32_t fact) {
  const COrvenda::CTagRow* row = engine.findTagRow(tag.name);
  return row != nullptr && row->has(fact);
}

}  // namespace

// ---- Text ----

void COrvenda::handlePrintTag(const CScriptBlock& block, bool replay) {
  const std::string& data = block.attributes.get("data");
  if (rubyOpen) {
    // Text between [ruby] and [/ruby] is the ruby's base.
    rubyBase += data;
    record(*this, block, replay);
    return;
  }
  std::shared_ptr<CLinkableTextLayer> text = stageMessageLayer();
  if (runToIndex != 0 || !text) {
    record(*this, block, replay);
    return;
  }
  const char* rest = nullptr;
  const int status = text->addText(data.c_str(), &rest);
  if (status != CTextLayer::kTooWide && status != CTextLayer::kOverflow) {
    record(*this, block, replay);
    return;
  }
  if (rest == nullptr) rest = data.c_str() + data.size();
  const std::string shown(data.c_str(), static_cast<size_t>(rest - data.c_str()));
  CScriptBlock placed = block;
  placed.attributes.set("data", shown);
  if (status == CTextLayer::kTooWide) {
    // Waiting for a new page would not make room: the rest is dropped. What
    // was shown stays recorded, so a load shows what the player saw.
    logAt(filePlace(caret.file, block.line), LOG_TEXT_TOO_WIDE, openingOf(rest, charset).c_str());
    if (!shown.empty()) record(*this, placed, replay);
    return;
  }
  logAt(filePlace(caret.file, block.line), LOG_MESSAGE_LAYER_FULL, openingOf(rest, charset).c_str());
  variables->setInt("s.overflowed", 1);
  caret.injected.emplace_back("@", block.line);
  caret.injected.emplace_back("rp", block.line);
  CScriptBlock more = block;
  more.attributes.set("data", rest);
  caret.injected.push_back(std::move(more));
  record(*this, placed, replay);
}

void COrvenda::handleRtTag(const CScriptBlock& block, bool replay) {
  if (std::shared_ptr<CLinkableTextLayer> text = stageMessageLayer()) text->newLine();
  record(*this, block, replay);
}

void COrvenda::handleRpTag(const CScriptBlock& block, bool replay) {
  if (!replay) tellLinkWithoutStop();
  std::shared_ptr<CLinkableTextLayer> text = stageMessageLayer();
  if (!replay && saveData) {
    const bool write = block.attributes.contains("backlog") ? block.attributes.get("backlog") != "0" : backlogWrite;
    std::vector<CScriptBlock>& history = saveData->textTagHistory[messageLayer];
    if (write && backLog) {
      // A page whose text begins after a [fontinit] was played in the fonts
      // that tag put in force, whatever the page before left: it starts from
      // them, and the font tags before it are spent. (The backlog cannot
      // render [fontinit] itself: it does not know the default font.)
      const std::deque<CFontProperty>* startFonts = &saveData->pageFontStacks[messageLayer];
      auto lastInit = history.end();
      for (auto tag = history.begin();
           tag != history.end() && !historyTagIs(*this, *tag, CTagRow::kShowsText); ++tag) {
        if (tag->name == "fontinit") lastInit = tag;
      }
      std::deque<CFontProperty> initialised;
      std::vector<CScriptBlock> played;
      if (lastInit != history.end()) {
        initialised.push_back(defaultFont);
        startFonts = &initialised;
        std::copy_if(history.begin(), lastInit, std::back_inserter(played),
                     [this](const CScriptBlock& tag) { return !historyTagIs(*this, tag, CTagRow::kFontTag); });
        played.insert(played.end(), lastInit + 1, history.end());
      }
      backLog->addPage(text, *startFonts, lastInit != history.end() ? played : history, backlogIncludeFont,
                       variables->getString("s.backlog.annotation"));
    }
    history.clear();
    storePageFontStack();
    // This layer's line-breaking tags issued during the page are in force
    // when its new page begins. Another layer's stay pending: its page was
    // laid out partly before them, and a load lays it out again from its
    // own start-of-page rules.
    for (auto* pending : {&saveData->prohibit, &saveData->indent}) {
      auto issued = pending->find(messageLayer);
      if (issued == pending->end()) continue;
      (pending == &saveData->prohibit ? saveData->pageProhibit : saveData->pageIndent)[messageLayer] =
          std::move(issued->second);
      pending->erase(issued);
    }
  }
  if (!text) return;
  if (isSkipping()) {
    text->clearPage();
  } else {
    text->clearPageWithTweens(textTweensOf(kOutTweens));
  }
}

void COrvenda::handleRubyTag(const CScriptBlock& block, bool replay) {
  if (rubyOpen) {
    logAt(tagPlace(block), LOG_RUBY_NESTED);
  } else {
    rubyOpen = true;
    rubyBase.clear();
    rubyText = block.attributes.get("text");
  }
  record(*this, block, replay);
}

void COrvenda::handleEndrubyTag(const CScriptBlock& block, bool replay) {
  if (!rubyOpen) {
    logAt(tagPlace(block), LOG_RUBY_UNPAIRED);
    return;
  }
  std::shared_ptr<CLinkableTextLayer> text = stageMessageLayer();
  const int status = text ? text->addUnit(rubyBase.c_str(), rubyText.c_str()) : 0;
  if (status == CTextLayer::kOverflow) {
    // The whole ruby goes to the next page, and with it its tags: the
    // [ruby] and the base text leave this page's history and run again
    // after the page break, so each page's history holds what it shows.
    logAt(filePlace(caret.file, block.line), LOG_MESSAGE_LAYER_FULL, rubyBase.c_str());
    variables->setInt("s.overflowed", 1);
    CScriptBlock open("ruby", block.line);
    open.attributes.set("text", rubyText);
    if (!replay && saveData) {
      std::vector<CScriptBlock>& history = saveData->textTagHistory[messageLayer];
      for (size_t i = history.size(); i-- > 0;) {
        if (history[i].name != "ruby") continue;
        open = history[i];
        history.erase(history.begin() + static_cast<std::ptrdiff_t>(i), history.end());
        break;
      }
    }
    CScriptBlock base("print", block.line);
    base.attributes.set("data", rubyBase);
    rubyOpen = false;
    rubyBase.clear();
    rubyText.clear();
    caret.injected.emplace_back("@", block.line);
    caret.injected.emplace_back("rp", block.line);
    caret.injected.push_back(std::move(open));
    caret.injected.push_back(std::move(base));
    caret.injected.push_back(block);
    return;
  }
  if (status == CTextLayer::kTooWide) {
    // No page could take it: dropped once, never queued again, and nothing
    // of it stays in the page's history, as [print] keeps only what was
    // shown: a load shows the page as it was, and the backlog (whose page
    // may be wider, or in another font) does not show what the player
    // never saw. Its [ruby] and its base texts (every [print] since) go;
    // the tags between them (fonts) took effect and stay.
    logAt(filePlace(caret.file, block.line), LOG_TEXT_TOO_WIDE, rubyBase.c_str());
    if (!replay && saveData) {
      std::vector<CScriptBlock>& history = saveData->textTagHistory[messageLayer];
      size_t opened = history.size();
      for (size_t i = history.size(); i-- > 0 && history[i].name != "/ruby";) {
        if (history[i].name == "ruby") opened = i;
      }
      if (opened < history.size()) {
        history.erase(
            std::remove_if(history.begin() + static_cast<std::ptrdiff_t>(opened), history.end(),
                           [](const CScriptBlock& tag) { return tag.name == "ruby" || tag.name == "print"; }),
            history.end());
      }
    }
    rubyOpen = false;
    rubyBase.clear();
    rubyText.clear();
    return;
  }
  rubyOpen = false;
  record(*this, block, replay);
}

// ---- Links ----

void COrvenda::handleLinkTag(const CScriptBlock& block, bool replay) {
  CScriptBlock tag = handlerTag(block, replay);
  if (!tag.attributes.contains("file")) tag.attributes.set("file", caret.file);
  if (std::shared_ptr<CLinkableTextLayer> text = stageMessageLayer()) {
    text->beginLink([this, tag] { fireEventHandler(tag); });
  }
  // A link is clicked while the script waits; one the script runs past
  // until its page goes is never seen to work.
  // (One whose "]" is missing has swallowed its text and wait: told as that.)
  if (!replay && block.line >= 1 && !ranOnPastItsLine(block)) linkAwaitingStop = tagPlace(block);
  record(*this, tag, replay);
}

void COrvenda::tellLinkWithoutStop() {
  if (linkAwaitingStop.empty()) return;
  logAt(linkAwaitingStop, LOG_LINK_WITHOUT_STOP);
  linkAwaitingStop.clear();
}

void COrvenda::handleEndlinkTag(const CScriptBlock& block, bool replay) {
  std::shared_ptr<CLinkableTextLayer> text = stageMessageLayer();
  // Closes nothing, as before; the author likely lost the [link] itself.
  if (!replay && block.line >= 1 && text && !text->isLinkOpen()) logAt(tagPlace(block), LOG_ENDLINK_WITHOUT_LINK);
  if (text) text->endLink();
  record(*this, block, replay);
}

void COrvenda::handleLinkresetTag(const CScriptBlock&, bool) {
  if (std::shared_ptr<CLinkableTextLayer> text = stageMessageLayer()) text->enableLinks();
}

void COrvenda::handleLinkdisableTag(const CScriptBlock&, bool) {
  if (std::shared_ptr<CLinkableTextLayer> text = stageMessageLayer()) text->disableLinks();
}

// ---- Line breaking ----

void COrvenda::handleProhibitTag(const CScriptBlock& block, bool replay) {
  std::set<std::string> lineStart;
  std::set<std::string> lineEnd;
  for (std::string& c : splitCharacters(block.attributes.get("head"), charset)) lineStart.insert(std::move(c));
  for (std::string& c : splitCharacters(block.attributes.get("foot"), charset)) lineEnd.insert(std::move(c));
  // An empty side takes the built-in list back.
  if (std::shared_ptr<CLinkableTextLayer> text = stageMessageLayer()) text->setProhibitChars(lineStart, lineEnd);
  record(*this, block, replay);
  if (!replay && saveData) saveData->prohibit[messageLayer] = block;
}

void COrvenda::handleIndentTag(const CScriptBlock& block, bool replay) {
  const CAttributeMap& a = block.attributes;
  const std::vector<std::string> characters = splitCharacters(a.get("pair"), charset);
  std::map<std::string, std::string> pairs;
  for (size_t i = 0; i + 1 < characters.size(); i += 2) pairs[characters[i]] = characters[i + 1];
  const bool nest = isOn(a, "nest");
  const int32_t range = a.contains("range") ? atoi32(a.get("range")) : 0;
  if (std::shared_ptr<CLinkableTextLayer> text = stageMessageLayer()) text->setIndent(pairs, range, nest);
  record(*this, block, replay);
  if (!replay && saveData) saveData->indent[messageLayer] = block;
}

// ---- Show and hide animations ----

void COrvenda::handleSceinTag(const CScriptBlock& block, bool replay) {
  if (std::shared_ptr<CLinkableTextLayer> text = stageMessageLayer()) {
    text->finishAndRelayout();
    text->startTextTweens(textTweensOf(kShowTweens), false);
  }
  record(*this, block, replay);
}

void COrvenda::handleSceoutTag(const CScriptBlock& block, bool replay) {
  if (std::shared_ptr<CLinkableTextLayer> text = stageMessageLayer()) {
    text->finishAndRelayout();
    text->startTextTweens(textTweensOf(kHideTweens), false);
  }
  record(*this, block, replay);
}

// ---- Message layers ----

void COrvenda::handleChgmsgTag(const CScriptBlock& block, bool) {
  const CAttributeMap& a = block.attributes;
  if (!(a.contains("stack") && a.get("stack") == "0")) messageLayerStack.push_back(messageLayer);
  const std::string name = a.contains("id") ? a.get("id") : std::to_string(randomGenerator());
  const int placement = !a.contains("layered") ? 0 : a.get("layered") == "0" ? -1 : 1;
  // The glyph belongs to the layer it was shown on: hidden before the switch.
  hideGlyph();
  if (stage) stage->selectMessageLayer(name, placement);
  messageLayer = name;
  if (!fontStacks.contains(name)) {
    // A layer not seen before starts with the default font.
    if (std::shared_ptr<CLinkableTextLayer> text = stageMessageLayer()) text->getProperty() = defaultFont.get();
    std::deque<CFontProperty>& stack = fontStacks[name];
    stack.push_back(defaultFont);
    fontStacksShared.erase(name);
    if (saveData) saveData->pageFontStacks[name] = stack;
  }
  variables->setString("s.current_message_layer", name);
  if (isLogged(3)) logAt(tagPlace(block), LOG_MESSAGE_LAYER_CHANGED, name.c_str(), name.c_str());
}

void COrvenda::handleEndchgmsgTag(const CScriptBlock& block, bool) {
  if (messageLayerStack.empty()) {
    logAt(tagPlace(block), LOG_CHGMSG_UNPAIRED, messageLayer.c_str());
    return;
  }
  hideGlyph();
  messageLayer = messageLayerStack.back();
  messageLayerStack.pop_back();
  if (stage) stage->selectMessageLayer(messageLayer, 0);
  variables->setString("s.current_message_layer", messageLayer);
  if (isLogged(3)) logAt(tagPlace(block), LOG_MESSAGE_LAYER_CHANGED, messageLayer.c_str(), messageLayer.c_str());
}

void COrvenda::handleGlyphTag(const CScriptBlock& block, bool) {
  const CAttributeMap& a = block.attributes;
  CGlyphInfo& info = glyphs[messageLayer];
  std::shared_ptr<COrvendaLayer> root = stageRoot();
  // The glyph layers wait hidden until a click wait shows them.
  const auto hideLayer = [&root](const std::string& name) {
    if (!root || name.empty()) return;
    if (std::shared_ptr<COrvendaLayer> layer = root->findLayer(name)) layer->setVisible(false);
  };
  info.hasLayer = a.contains("layer");
  if (info.hasLayer) {
    info.layer = a.get("layer");
    hideLayer(info.layer);
  }
  if (a.contains("left")) info.position.setX(atoi32(a.get("left")));
  if (a.contains("top")) info.position.setY(atoi32(a.get("top")));
  if (!a.contains("rplayer")) {
    info.hasRpLayer = info.hasLayer;
    info.rpLayer = info.layer;
    info.rpPosition = info.position;
  } else {
    info.hasRpLayer = true;
    info.rpLayer = a.get("rplayer");
    if (a.contains("rpleft")) info.rpPosition.setX(atoi32(a.get("rpleft")));
    if (a.contains("rptop")) info.rpPosition.setY(atoi32(a.get("rptop")));
    hideLayer(info.rpLayer);
  }
  if (a.contains("homing")) info.homing = a.get("homing") != "0";
}

void COrvenda::handleHideTag(const CScriptBlock& block, bool) {
  const CAttributeMap& a = block.attributes;
  hideEnabled = a.get("allow") != "0";
  if (!a.contains("window")) return;
  hideLayers.clear();
  const std::string& names = a.get("window");
  size_t start = 0;
  while (true) {
    const size_t comma = names.find(',', start);
    hideLayers.insert(names.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

// ---- Fonts ----

void COrvenda::tellMissingFontFiles(const CScriptBlock& block, bool replay) {
  if (replay) return;
  for (const char* key : {"face", "rubyface"}) {
    const std::string& face = block.attributes.get(key);
    // Only a name written as a font file: a family name the system lacks
    // falls back to another face, which the system chooses.
    const size_t dot = face.rfind('.');
    if (dot == std::string::npos) continue;
    std::string extension = face.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (extension != "ttf" && extension != "otf" && extension != "ttc") continue;
    if (!fontFilesTold.insert(face).second) continue;
    COrvendaPackFile file;
    if (file.open(face)) {
      logAt(tagPlace(block, {key}), LOG_FONT_FILE_NOT_FOUND);
    } else {
      file.close();
    }
  }
}

void COrvenda::fontStackChangesFrom(size_t depth) {
  auto shared = fontStacksShared.find(messageLayer);
  if (shared != fontStacksShared.end()) shared->second.same = std::min(shared->second.same, depth);
}

void COrvenda::storePageFontStack() {
  std::deque<CFontProperty>& page = saveData->pageFontStacks[messageLayer];
  const std::deque<CFontProperty>& current = fontStacks[messageLayer];
  CFontStackShared& shared = fontStacksShared[messageLayer];
  // Only what the font tags changed since the last page is stored; a page
  // stack changed by anything else (a size it was not left at) is copied
  // whole.
  const size_t same = page.size() == shared.pageSize ? std::min({shared.same, page.size(), current.size()}) : 0;
  page.erase(page.begin() + static_cast<std::ptrdiff_t>(same), page.end());
  page.insert(page.end(), current.begin() + static_cast<std::ptrdiff_t>(same), current.end());
  shared = {current.size(), page.size()};
}

void COrvenda::handleFontTag(const CScriptBlock& block, bool replay) {
  tellMissingFontFiles(block, replay);
  std::shared_ptr<CLinkableTextLayer> text = stageMessageLayer();
  std::deque<CFontProperty>& stack = fontStacks[messageLayer];
  // Attributes not given keep the layer's current values.
  CFontProperty font = stack.empty() ? defaultFont : stack.back();
  if (text) font.get() = text->getProperty();
  font.applyAttributes(block.attributes);
  if (text) text->getProperty() = font.get();
  if (!stack.empty() && block.attributes.contains("stack") && block.attributes.get("stack") == "0") {
    fontStackChangesFrom(stack.size() - 1);
    stack.back() = font;
  } else {
    stack.push_back(font);
  }
  record(*this, block, replay);
}

void COrvenda::handleEndfontTag(const CScriptBlock& block, bool replay) {
  std::deque<CFontProperty>& stack = fontStacks[messageLayer];
  if (stack.size() <= 1) {
    logAt(tagPlace(block), LOG_FONT_UNPAIRED);
    return;
  }
  stack.pop_back();
  fontStackChangesFrom(stack.size());
  if (std::shared_ptr<CLinkableTextLayer> text = stageMessageLayer()) text->getProperty() = stack.back().get();
  record(*this, block, replay);
}

void COrvenda::handleFontinitTag(const CScriptBlock& block, bool replay) {
  if (std::shared_ptr<CLinkableTextLayer> text = stageMessageLayer()) text->getProperty() = defaultFont.get();
  std::deque<CFontProperty>& stack = fontStacks[messageLayer];
  stack.clear();
  stack.push_back(defaultFont);
  fontStackChangesFrom(0);
  record(*this, block, replay);
}

void COrvenda::handleFontdefaultTag(const CScriptBlock& block, bool replay) {
  tellMissingFontFiles(block, replay);
  defaultFont.applyAttributes(block.attributes);
}

// ---- Text tweens ----

void COrvenda::handleScetweenTag(const CScriptBlock& block, bool) {
  const CAttributeMap& a = block.attributes;
  const std::string& mode = a.get("mode");
  const std::string& type = a.get("type");
  const int list = layerTweenList(type);
  bool up = false;
  bool out = false;
  const bool backlogList = list < 0 && backlogTweenList(type, up, out);
  if (mode == "init") {
    if (list >= 0) {
      auto found = textTweenLists[static_cast<size_t>(list)].find(messageLayer);
      if (found != textTweenLists[static_cast<size_t>(list)].end()) found->second.clear();
    } else if (backlogList && backLog) {
      backLog->getTweenList(up, out).clear();
    }
    return;
  }
  if (mode != "add" || (list < 0 && !backlogList)) return;

  CTextLayer::CTweenInfo info;
  bool entire = false;
  info.param = tweenParam(a.get("param"), entire);
  info.entire = entire ? 1 : 0;
  const std::string& ease = a.get("ease");
  if (ease == "none") {
    info.ease = 0;
  } else if (const int found = findEaseType(ease); found > 0) {
    info.ease = found;
  }
  info.diff = atoi32(a.get("diff"));
  info.delay = atoi32(a.get("delay"));
  info.time = a.contains("time") ? atoi32(a.get("time")) : a.contains("msec") ? atoi32(a.get("msec")) : 0;
  info.randomdelay = isOn(a, "randomdelay") ? 1 : 0;
  info.out = (type == "in" || type == "show" || type == "backlog_down_in" || type == "backlog_up_in") ? 0 : 1;
  // Scales are given in percent.
  if (info.param == 3 || info.param == 4) info.diff = percentToFixed(info.diff);
  if (list >= 0) {
    textTweenLists[static_cast<size_t>(list)][messageLayer].push_back(info);
  } else if (backLog) {
    backLog->getTweenList(up, out).push_back(info);
  }
}
