// The text layer of every message layer: text with clickable links. Between
// the opening and the closing link tag every new character gets an
// invisible white rectangle that reacts to the mouse; hovering any character
// of a link makes the whole link pulse, and a click runs the link's handler
// once and switches every link of the layer off until they are enabled again.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "text/text_layer.h"

class CLinkableTextLayer : public CTextLayer {
 public:
  using Handler = std::function<void()>;

  // A character with a highlight rectangle.
  class CLinkableOneChar : public COneChar {
   public:
    CLinkableOneChar() = default;
    ~CLinkableOneChar() override;
    std::unique_ptr<COneChar> cloneChar() const override;

    // The highlight's click, roll-over and roll-out set this character's
    // flags.
    virtual void activate();
    virtual void deactivate();
    // The pulse 0 to 128 and back, for ever, through the tween registry.
    virtual void startHover();
    // Lets the pulse run down to 0 and end there.
    virtual void endHover();
    virtual void setClicked() { clicked = true; }
    virtual void setHovered() { hovered = true; }
    virtual void clearHovered() { hovered = false; }
    bool isActive() const;

    bool clicked = false;
    bool hovered = false;
    std::shared_ptr<ILayer> highlightLayer;
    int hoverTween = 0;

   protected:
    CLinkableOneChar(const CLinkableOneChar& other);
    void onUpdate(const CMatrix2D& world, float alpha, int dirtyFlags) override;
    void onDraw(const CMatrix2D& world, float alpha, int dirtyFlags) override;
  };

  // One link: its characters (owned by their blocks) and its handler.
  class COneLink {
   public:
    COneLink(CLinkableTextLayer* owner, Handler handler) : owner(owner), handler(std::move(handler)) {}
    virtual ~COneLink() = default;
    // The frame's poll: consumes clicks and moves the hover look. Returns
    // the handler when the link was clicked; the caller runs it once it no
    // longer uses the link (the handler may clear the page and the link
    // with it).
    virtual Handler update();

    std::vector<CLinkableOneChar*> chars;
    CLinkableTextLayer* owner;
    Handler handler;
    bool hovered = false;
  };

  CLinkableTextLayer(std::shared_ptr<CFontRenderer> fontRenderer, std::shared_ptr<IGraphicsRenderer> renderer);
  ~CLinkableTextLayer() override;

  // A deep copy carries its links to its own characters: the same handlers,
  // active as in the source, neither hovered nor pulsing.
  std::shared_ptr<IDisplayObject> clone(bool copyState) const override;

  [[nodiscard]] bool placeBlock(std::unique_ptr<COneBlock> block) override;
  int addUnit(const char* unit, const char* ruby) override;
  void clearPageWithTweens(const std::vector<CTweenInfo>& tweens) override;
  void clearPage() override;
  std::unique_ptr<COneChar> createChar(uint16_t code, bool ruby) override;
  void commitLayout() override;

  virtual bool getLinkFlag() const { return linkFlag_; }
  virtual void setLinkFlag(bool flag) { linkFlag_ = flag; }
  virtual void beginLink(Handler handler);
  virtual void endLink();
  virtual void enableLinks();
  virtual void disableLinks();

  const std::vector<std::shared_ptr<COneLink>>& getLinks() const { return links_; }
  bool isLinkOpen() const { return linkOpen_; }

 protected:
  CLinkableTextLayer() = default;
  void onUpdate(const CMatrix2D& world, float alpha, int dirtyFlags) override;

 private:
  bool linkFlag_ = true;
  std::vector<std::shared_ptr<COneLink>> links_;
  bool linkOpen_ = false;
};
