// The text layer of message windows: one page of text as lines of blocks of
// characters. Text arrives in pieces, is cut into units (a character, an
// ASCII word), each unit becomes a block, and blocks are placed on lines with
// the wrapping, prohibited-character, hanging and indentation rules. Every
// character is drawn by a small layer that shows its glyph's rectangle of a
// shared glyph page.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "display/display_object.h"
#include "graphics/renderer.h"
#include "text/font_renderer.h"
#include "text/text_layer_property.h"

class CTextLayer : public CDisplayObject {
 public:
  using CProperty = CTextLayerProperty;

  // One step of a text animation, as [scetween] describes it and save data
  // keeps it. The tweens themselves are made by the character-tween code.
  struct CTweenInfo {
    int param = 6;  // 0 left, 1 top, 2 alpha, 3 xscale, 4 yscale, 5 rotate, 6 none
    uint8_t entire = 0;
    int ease = 31;
    int diff = 0;
    int time = 0;
    int delay = 0;
    uint8_t randomdelay = 0;
    int yoyo = 0;
    uint8_t out = 0;

    bool operator==(const CTweenInfo&) const = default;
  };

  // Block flags.
  enum BLOCK_FLAGS {
    LINE_START_PROHIBITED = 1,
    LINE_END_PROHIBITED = 2,
    OPENS_INDENT = 4,
    CLOSES_INDENT = 8,
  };

  // Results of the text operations besides charCount.
  static constexpr int kTooWide = -1;
  static constexpr int kOverflow = -2;

  class COneLine : public CDisplayObject {
   public:
    class COneBlock : public CDisplayObject {
     public:
      class COneChar : public CDisplayObject {
       public:
        COneChar() = default;
        ~COneChar() override = default;
        std::shared_ptr<IDisplayObject> clone(bool copyState) const override;
        void collectBounds(std::list<PolygonF>& polygons, const CMatrix2D& parent, bool parentOnly) const override;
        virtual void applyProperties();
        virtual int getAdvance() const { return advance; }
        // A deep copy as the character's own class.
        virtual std::unique_ptr<COneChar> cloneChar() const;

        int number = 0;
        int x = 0;
        int y = 0;
        std::shared_ptr<ILayer> glyphLayer;
        int advance = 0;
        int alpha = 255;
        int xscale = 0x10000;
        int yscale = 0x10000;
        int rotate = 0;

       protected:
        COneChar(const COneChar& other);
        void onDraw(const CMatrix2D& world, float alpha, int dirtyFlags) override;
      };

      COneBlock() = default;
      ~COneBlock() override = default;
      int getWidth() const override { return width; }
      int getHeight() const override { return height; }
      std::shared_ptr<IDisplayObject> clone(bool copyState) const override;
      void collectBounds(std::list<PolygonF>& polygons, const CMatrix2D& parent, bool parentOnly) const override;
      void applyProperties();
      void setAttachedLayer(std::shared_ptr<IDisplayObject> layer, bool below);
      int getFirstCharNumber() const;
      int getLastCharNumber() const;
      std::unique_ptr<COneBlock> cloneBlock() const;
      // No body and no ruby characters: an indentation spacer.
      bool isSpacer() const { return chars.empty() && rubyChars.empty(); }
      // One tween per record on the block (whole-block record) or on each
      // of its characters with a glyph; ranks come from the fronts of the
      // order lists, which are consumed whether a tween is made or not.
      virtual void startCharTweens(const CTweenInfo& info, std::deque<int>& order, std::deque<float>& rubyOrder,
                                   std::set<int>& ids);

      int width = 0;
      int height = 0;
      int x = 0;
      int y = 0;
      int flags = 0;
      std::vector<std::unique_ptr<COneChar>> chars;
      std::vector<std::unique_ptr<COneChar>> rubyChars;
      int entireAlpha = 255;
      int entireXScale = 0x10000;
      int entireYScale = 0x10000;
      int entireRotate = 0;
      int style = 0;
      std::shared_ptr<IDisplayObject> attachedLayer;

     protected:
      void onUpdate(const CMatrix2D& world, float alpha, int dirtyFlags) override;
      void onDraw(const CMatrix2D& world, float alpha, int dirtyFlags) override;
    };

    COneLine() = default;
    ~COneLine() override = default;
    std::shared_ptr<IDisplayObject> clone(bool copyState) const override;
    void collectBounds(std::list<PolygonF>& polygons, const CMatrix2D& parent, bool parentOnly) const override;
    void applyPivots(const CProperty& property);
    void addBlock(std::unique_ptr<COneBlock> block);
    std::unique_ptr<COneBlock> popBlock();
    void align(const CProperty& property);
    void setAttachedLayer(std::shared_ptr<IDisplayObject> layer);
    std::unique_ptr<COneLine> cloneLine() const;
    // The record's tweens on every block whose first character is numbered
    // `start` or later.
    virtual void startCharTweens(int start, const CTweenInfo& info, std::deque<int>& order,
                                 std::deque<float>& rubyOrder, std::set<int>& ids);

    int width = 0;
    int height = 0;
    int charCount = 0;
    std::vector<std::unique_ptr<COneBlock>> blocks;
    std::shared_ptr<IDisplayObject> attachedLayer;

   protected:
    void onUpdate(const CMatrix2D& world, float alpha, int dirtyFlags) override;
    void onDraw(const CMatrix2D& world, float alpha, int dirtyFlags) override;
  };
  using COneBlock = COneLine::COneBlock;
  using COneChar = COneBlock::COneChar;

  CTextLayer(std::shared_ptr<CFontRenderer> fontRenderer, std::shared_ptr<IGraphicsRenderer> renderer);
  ~CTextLayer() override;
  CTextLayer(const CTextLayer&) = delete;
  CTextLayer& operator=(const CTextLayer&) = delete;

  std::shared_ptr<IDisplayObject> clone(bool copyState) const override;
  void collectBounds(std::list<PolygonF>& polygons, const CMatrix2D& parent, bool parentOnly) const override;

  virtual int getTextWidth() const;
  virtual int getTextHeight() const;
  virtual int getCharset() const { return charset_; }
  virtual void setCharset(int kind);
  // An empty set takes the built-in list of the current charset.
  virtual void setProhibitChars(const std::set<std::string>& lineStart, const std::set<std::string>& lineEnd);
  virtual void resetProhibitChars();
  virtual void setIndent(const std::map<std::string, std::string>& pairs, int range, bool nest);
  // True on overflow; the block is then kept among the refused ones until
  // the unit being added is settled.
  [[nodiscard]] virtual bool placeBlock(std::unique_ptr<COneBlock> block);
  // The status: kTooWide, kOverflow, else charCount. On either failure
  // *rest (when given) points at the first byte of the unit that failed.
  virtual int addText(const char* text, const char** rest = nullptr);
  virtual int appendText(const char* text) { return addText(text, nullptr); }
  virtual int addUnit(const char* unit, const char* ruby);
  virtual void newLine();
  // The homing glyph after the last character; empty detaches it.
  virtual void setGlyph(std::shared_ptr<IDisplayObject> glyph);
  virtual void clearPageWithTweens(const std::vector<CTweenInfo>& tweens);
  virtual void clearPage();
  virtual void startTextTweens(const std::vector<CTweenInfo>& tweens, bool continueFlag);
  virtual void finishShowTweens();
  virtual void finishAndRelayout();
  virtual bool areShowTweensDone();
  virtual bool areOutTweensDone();
  virtual std::unique_ptr<COneLine> createLine();
  virtual std::unique_ptr<COneBlock> createBlock(const char* text, const char* ruby);
  virtual std::unique_ptr<COneChar> createChar(uint16_t code, bool ruby);
  virtual void commitLayout();

  // The rank of each character numbered `start` or later (body characters
  // 0, 1, 2... in reading order; ruby characters spread evenly over their
  // base) and of every block (the body characters before it).
  virtual void buildOrderLists(int start, std::deque<int>& chars, std::deque<float>& ruby,
                               std::deque<int>& blocks) const;
  // The generator behind random-delay records; tests seed it.
  std::mt19937& getShuffleRandom() { return shuffleRandom_; }

  CProperty& getProperty() { return property_; }
  const CProperty& getProperty() const { return property_; }

  // Read access for the interpreter's callers and the tests.
  const std::vector<std::unique_ptr<COneLine>>& getLines() const { return lines_; }
  const std::vector<std::unique_ptr<COneLine>>& getRetiredLines() const { return retiredLines_; }
  int getCharCount() const { return charCount_; }
  int getShownCount() const { return shownCount_; }
  int getCurrentLineIndex() const { return currentLine_; }
  int getCurrentTop() const { return currentTop_; }
  bool isCommitted() const { return committed_; }
  const std::set<std::string>& getLineStartProhibited() const { return lineStartProhibited_; }
  const std::set<std::string>& getLineEndProhibited() const { return lineEndProhibited_; }
  const std::deque<std::string>& getIndentClosers() const { return indentClosers_; }
  const std::deque<int>& getIndentWidths() const { return indentWidths_; }
  const std::shared_ptr<CFontRenderer>& getFontRenderer() const { return fontRenderer_; }
  const std::shared_ptr<IGraphicsRenderer>& getGraphicsRenderer() const { return renderer_; }

  // The built-in prohibited characters of a charset, encoded in it.
  static std::set<std::string> defaultLineStartProhibited(int charset);
  static std::set<std::string> defaultLineEndProhibited(int charset);

 protected:
  // For clone: no renderers, no line.
  CTextLayer();
  // Copies every field of source and deep copies of its lines (retired
  // lines too); the tween-id sets stay empty.
  void copyFrom(const CTextLayer& source);

  void onUpdate(const CMatrix2D& world, float alpha, int dirtyFlags) override;
  void onDraw(const CMatrix2D& world, float alpha, int dirtyFlags) override;

  COneLine& currentLine() { return *lines_[static_cast<size_t>(currentLine_)]; }
  // The number of bytes of the character that starts at text (1 for a single
  // byte, or a lead byte cut short by the end of the text).
  int characterLength(const char* text) const;
  void commitIfNeeded() {
    if (!committed_) commitLayout();
  }
  // Character creation into a character the factory made: number,
  // properties, glyph layer and advance; counts the character.
  void initChar(COneChar& c, uint16_t code, bool ruby);
  // The spacer of the innermost open indentation on the current line.
  void addIndentSpacer();
  // Closes the current line and opens the next.
  void closeLine();
  // What placing one unit may change, to be put back when it overflows.
  struct CPlacementMark {
    struct CLine {
      std::vector<const COneBlock*> blocks;
      int width = 0;
      int height = 0;
    };
    size_t firstLine = 0;
    size_t lineCount = 0;
    std::vector<CLine> lines;
    int currentLine = 0;
    int currentTop = 0;
    bool pullingDown = false;
    std::deque<int> indentWidths;
    std::deque<std::string> indentClosers;
  };
  // Records the page into placementMark_; undoPlacement puts it back.
  void markPlacement();
  void undoPlacement();
  bool refuse(std::unique_ptr<COneBlock> block);
  void deleteRetiredLines();
  // Every record of the list on every character from `start` on.
  void startTweens(const std::vector<CTweenInfo>& tweens, int start, std::set<int>& ids);

  std::shared_ptr<CFontRenderer> fontRenderer_;
  std::shared_ptr<IGraphicsRenderer> renderer_;
  CProperty property_;
  int charset_ = 0;
  std::set<std::string> lineStartProhibited_;
  std::set<std::string> lineEndProhibited_;
  std::map<std::string, std::string> indentPairs_;
  int indentRange_ = 0;
  bool indentNest_ = false;
  bool committed_ = false;
  bool skipProhibitOnce_ = false;
  bool pullingDown_ = false;
  std::deque<std::string> indentClosers_;
  std::deque<int> indentWidths_;
  int currentLine_ = 0;
  int currentTop_ = 0;
  int charCount_ = 0;
  int shownCount_ = 0;
  std::vector<std::unique_ptr<COneLine>> lines_;
  std::vector<std::unique_ptr<COneLine>> retiredLines_;
  // Blocks that found no room, and spacers a wrap took away, while one unit
  // is placed: the unit's overflow puts the page back from them.
  std::vector<std::unique_ptr<COneBlock>> refused_;
  std::vector<std::unique_ptr<COneBlock>> setAside_;
  CPlacementMark placementMark_;
  std::set<int> showTweens_;
  std::set<int> outTweens_;
  std::mt19937 shuffleRandom_{std::random_device{}()};
};

// A tween of one property of a display object: param 0 x, 1 y, 2 alpha,
// 3 x scale, 4 y scale, 5 rotation. An "in" tween (out false) puts the
// object at current value + diff at once and runs back to the current
// value; an "out" tween runs from the current value to value + diff. The
// registered id, or 0 (nothing made) for any other param. The target must
// outlive the tween or finish or stop it first.
int createPropertyTween(IDisplayObject* target, int param, int ease, int diff, int duration, int delay, int yoyo,
                        bool out);
