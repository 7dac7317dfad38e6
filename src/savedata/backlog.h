// The backlog: the text of past pages, so that the player can read them
// again. Every page [rp] ends (while recording is on) becomes one entry: its
// text tags, the font context they start in, and the box the text took on
// screen. Two views show it:
//   - the entry view: one entry at a time rendered into a message layer,
//     stepped older and newer by the frame step, each change animated by the
//     four backlog text-tween lists;
//   - the page view: the backlog itself placed in the layer tree; every page
//     stands below the one before, only the pages that meet the visible part
//     of the screen hold a text layer, and the script scrolls by moving the
//     backlog vertically (its y stays within the scroll range).
// Voice passages of an entry become links that play the voice again.
//
// Main thread only; no lock protects it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/display_object.h"
#include "foundation/rect.h"
#include "foundation/script_block.h"
#include "foundation/serializer.h"
#include "text/font_property.h"
#include "text/linkable_text_layer.h"

// What the backlog needs of the engine that owns it. The interpreter
// implements it; the backlog never looks up at the interpreter's headers.
class IBackLogHost {
 public:
  virtual ~IBackLogHost() = default;
  // The message layer scripts write into now; empty when there is none.
  virtual std::shared_ptr<CLinkableTextLayer> getCurrentMessageLayer() = 0;
  // The part of the back buffer that shows the game (the letterbox bars
  // left out), in back-buffer pixels.
  virtual CRect getVisibleScreenRect() = 0;
  // Plays the voice of a [voice] tag again, as a replay: nothing is recorded
  // for the save data.
  virtual void replayVoice(const CScriptBlock& voice) = 0;
  // Whether the tag is a font tag of a page's history, which an entry
  // leaves out unless it keeps the fonts: the engine's tag table says.
  virtual bool isFontTag(const CScriptBlock& tag) const = 0;
};

class CBackLog : public CDisplayObject, public ISerializable {
 public:
  // Never more pages than this: recording one more drops the oldest.
  static constexpr size_t kMaxPages = 101;

  // One recorded page: where its text stood and how it is annotated.
  class CPage : public ISerializable {
   public:
    // Min x, min y, max x, max y.
    using Box = std::array<float, 4>;

    CPage() = default;
    // The layout box stays unset until the page view lays the page out.
    CPage(const Box& box, std::string annotation) : box(box), annotation(std::move(annotation)) {}
    CPage(const CPage&) = default;
    CPage& operator=(const CPage&) = default;
    ~CPage() override = default;

    // Fields 0 to 3 the box as raw little-endian float bytes, 4 the
    // annotation. A box that is not finite or does not fit an int reads as
    // (0, 0, 0, 0).
    void serialize(CSerializer& serializer) const override;
    void deserialize(CSerializer& serializer) override;

    // max y - min y + 1, at least 1.
    int getHeight() const;

    // The bounds of the page's text, moved so that the min corner is (0, 0).
    Box box{};
    // The box moved down by `offset`: where the page stands in the page view.
    Box layoutBox{};
    std::string annotation;
    // The text layer showing the page in the page view; empty while the page
    // is not shown.
    std::shared_ptr<CLinkableTextLayer> layer;
    // y of the page's top in the page view.
    int offset = 0;
  };

  using FontContext = std::deque<CFontProperty>;
  using Entry = std::vector<CScriptBlock>;
  using TweenList = std::vector<CTextLayer::CTweenInfo>;

  // Keeps a state-copying clone of the host's current message layer as the
  // template of the page view's text layers (taken again at the first page
  // view when there was none yet).
  explicit CBackLog(IBackLogHost* engine);
  // Takes the template again from the host's current message layer (the
  // engine's boot makes its message layers anew); kept when there is none.
  void takePageTemplate();
  ~CBackLog() override;
  CBackLog(const CBackLog&) = delete;
  CBackLog& operator=(const CBackLog&) = delete;

  // Empties pages, entry fonts and entries. A page view that shows pages is
  // closed first, so nothing is left pointing into the emptied lists.
  void clear();

  // Records the page of `layer`: its box from the layer's content, the
  // text-tag history as the entry (without the host's font tags unless
  // includeFont; a backlog without a host keeps every tag),
  // the fonts of `fontStack` the entry closes without opening as its font
  // context, and the annotation on every "print" tag. A history without a
  // "print" tag records nothing.
  void addPage(const std::shared_ptr<CTextLayer>& layer, const FontContext& fontStack, const Entry& history,
               bool includeFont, const std::string& annotation);

  // ---- Entry view (the frame step) ----
  // Shows the newest entry in `layer` with the down/in tweens. True on
  // failure: there is nothing to show (no layer or no entry), and nothing
  // changes.
  [[nodiscard]] virtual bool openView(const std::shared_ptr<CTextLayer>& layer);
  // One entry older or newer. True when the view should end: there is no
  // view layer, or the newest entry is shown and a newer one is asked for.
  virtual bool scrollView(bool toOlder, bool toNewer);
  // Closes the entry view (with the up/out tweens) or drops the page view's
  // text layers.
  virtual void hideView();

  // ---- Page view ([backloglayer bind=1]) ----
  // Resets the page view so that the next update lays the pages out. True
  // on failure: there is no page.
  [[nodiscard]] bool prepareView();
  int getDisplayedPageMin() const { return displayedPageMin; }
  int getDisplayedPageMax() const { return displayedPageMax; }
  int getScrollMax() const { return scrollMax; }
  void setMarginTop(int margin) { marginTop = margin; }
  void setMarginMiddle(int margin) { marginMiddle = margin; }
  void setMarginBottom(int margin) { marginBottom = margin; }
  [[nodiscard]] int getMarginTop() const { return marginTop; }
  [[nodiscard]] int getMarginMiddle() const { return marginMiddle; }
  [[nodiscard]] int getMarginBottom() const { return marginBottom; }
  // The page view prepared for a load scrolls to `y` (kept within range)
  // once it is laid out, instead of to the newest page.
  void scrollWhenLaidOut(int y) { pendingScroll = y; }
  // A scroll position still waiting for the first layout (see above).
  std::optional<int> getPendingScroll() const { return pendingScroll; }

  const std::deque<CPage>& getPages() const { return pages; }
  const std::deque<Entry>& getEntries() const { return entries; }
  const std::deque<FontContext>& getEntryFonts() const { return entryFonts; }
  // (false, false) down/in, (false, true) down/out, (true, false) up/in,
  // (true, true) up/out: the lists [scetween] fills.
  TweenList& getTweenList(bool up, bool out) { return tweenLists[(up ? 2 : 0) + (out ? 1 : 0)]; }
  const std::shared_ptr<CLinkableTextLayer>& getPageTemplate() const { return pageTemplate; }
  const std::shared_ptr<CTextLayer>& getViewLayer() const { return viewLayer; }

  // Writes one entry into `layer` with the font context `fonts`; pageView
  // puts every font's top at 0 (pages stand at their own offsets).
  void renderEntry(const std::shared_ptr<CTextLayer>& layer, const FontContext& fonts, const Entry& entry,
                   bool pageView);

  // Kept within the scroll range while the pages do not fit the screen;
  // ignored while they do.
  void setY(int y) override;

  // Fields 7 pages, 1 entry fonts, 2 entries, 3 to 6 the tween lists. Lists
  // of unequal length, or more than kMaxPages, keep the newest entries
  // common to all three.
  void serialize(CSerializer& serializer) const override;
  void deserialize(CSerializer& serializer) override;

 protected:
  void onUpdate(const CMatrix2D& world, float alpha, int dirtyFlags) override;
  void onDraw(const CMatrix2D& world, float alpha, int dirtyFlags) override;

 private:
  // A new text layer for page i of the page view, its entry rendered in.
  void showPage(size_t index);
  // Lays every page out below the one before; returns the content height.
  int layOutPages();
  // Trims the three lists to their newest common length.
  void trimToCommonLength();

  IBackLogHost* engine;
  std::shared_ptr<CLinkableTextLayer> pageTemplate;
  std::deque<CPage> pages;
  std::deque<FontContext> entryFonts;
  std::deque<Entry> entries;
  int marginTop = 0;
  int marginMiddle = 0;
  int marginBottom = 0;
  int displayedPageMin = -1;
  int displayedPageMax = -1;
  int scrollMax = 0;
  std::optional<int> pendingScroll;
  std::shared_ptr<CTextLayer> viewLayer;
  std::array<TweenList, 4> tweenLists;
};
