// The stage's message layers as the interpreter has them: made at boot in
// the game's charset, current by name, updated and drawn outside the layer
// tree, and their links answering the player's mouse.
#include <gtest/gtest.h>

#include <memory>

#include "display/orvenda_layer.h"
#include "graphics/stage.h"
#include "graphics/surface.h"
#include "interpreter/orvenda.h"
#include "support/scenario_harness.h"
#include "text/linkable_text_layer.h"

namespace {

// Adds to the scenario harness a way to ask whether the last frame drew anything in a rectangle.
// The tests then only need to know that a message layer was drawn, not its exact pixels.
class MessageLayerTest : public ScenarioHarness {
 protected:
  // Lit pixels of the last frame inside the rectangle.
  int litPixels(int left, int top, int width, int height) {
    // A new surface is filled by the renderer with the whole last frame; the loops below read it
    // back pixel by pixel.
    auto shot = std::make_shared<CSurface>();
    orvenda->stage->getRenderer()->captureScreen(shot);
    int lit = 0;
    // Counts each pixel of the rectangle whose low 24 bits are not zero. The top byte is masked
    // away, so a black pixel stays unlit whatever that byte holds. For the 40 × 40 box used below,
    // 1600 pixels are tested.
    for (int y = top; y < top + height; ++y)
      for (int x = left; x < left + width; ++x)
        if ((static_cast<uint32_t>(shot->getPixel(CPoint(x, y))) & 0xFFFFFF) != 0) ++lit;
    return lit;
  }
};

TEST_F(MessageLayerTest, BootMakesTheMessageLayersAnew) {
  ASSERT_FALSE(boot(script("main.iet", "[stop]")));
  frame();
  auto stage = orvenda->stage;
  ASSERT_NE(stage, nullptr);
  auto current = std::dynamic_pointer_cast<CLinkableTextLayer>(stage->getMessageLayer());
  ASSERT_NE(current, nullptr);
  // An empty name finds the current layer, so boot left the current layer reachable both ways.
  EXPECT_EQ(current, stage->findMessageLayer(""));
  ASSERT_NE(std::dynamic_pointer_cast<CLinkableTextLayer>(stage->findMessageLayer("backlog")), nullptr);
  EXPECT_EQ(current->getCharset(), kCharsetUtf8) << "the harness's game is in UTF-8";
  EXPECT_EQ(stage->getMessageLayers().size(), 2u);

  // Leaves state behind before the second boot: a third layer named "extra", text in the old
  // current layer, and a tween filed under "extra" in the stage's message tweens.
  stage->selectMessageLayer("extra", 0);
  current->appendText("あ");
  // The tween's callback does nothing; only whether its id still resolves after the reboot
  // matters.
  const int tween = registerTween(std::make_unique<TTween<int>>([](int) {}, 0, 1, 100000, 0));
  stage->getMessageTweens()["extra"].insert(tween);
  ASSERT_FALSE(orvenda->boot(true));
  EXPECT_EQ(stage->getMessageLayers().size(), 2u) << "only the two of boot";
  // The current layer is a new object, not the one that was given text.
  EXPECT_NE(stage->getMessageLayer(), current);
  EXPECT_EQ(stage->getMessageLayer(), stage->findMessageLayer(""));
  EXPECT_TRUE(stage->getMessageTweens().empty());
  frame();
  // The check comes after a frame has run since the reboot, so the tween has had an update in
  // which it could still run.
  EXPECT_FALSE(hasTween(tween)) << "the old layers' tweens were stopped";
}

TEST_F(MessageLayerTest, LinkAnswersTheMouseOnce) {
  ASSERT_FALSE(boot(script("main.iet", "[stop]")));
  frame();
  auto text = std::dynamic_pointer_cast<CLinkableTextLayer>(orvenda->stage->getMessageLayer());
  ASSERT_NE(text, nullptr);
  // The layer's text starts at (100, 50); the cursor below is placed from this origin.
  CTextLayer::CProperty& p = text->getProperty();
  p.left = 100;
  p.top = 50;
  int clicks = 0;
  // Everything appended between beginLink and endLink becomes one link, one entry per character:
  // two for "はい". Its callback only counts.
  text->beginLink([&] { ++clicks; });
  text->appendText("はい");
  text->endLink();
  ASSERT_EQ(text->getLinks().size(), 1u);
  ASSERT_EQ(text->getLinks()[0]->chars.size(), 2u);
  // The first character's cell: below the ruby row (8) and 24 high.
  devices->cursorX = 100 + 5;
  // Together with the line above, this puts the cursor at (105, 70). That is 5 pixels into the
  // first character and 12 into its 24-high cell, which starts at 58.
  devices->cursorY = 50 + 8 + 12;
  frame();
  frame();
  EXPECT_TRUE(text->getLinks()[0]->hovered);
  // The first click runs the callback; the second, with no enableLinks between, does not.
  click();
  frame();
  EXPECT_EQ(clicks, 1);
  click();
  frame();
  EXPECT_EQ(clicks, 1) << "one click per page until the links are enabled again";
  text->enableLinks();
  click();
  frame();
  EXPECT_EQ(clicks, 2);
  // Off the text the link does nothing.
  text->enableLinks();
  devices->cursorX = 10;
  devices->cursorY = 10;
  frame();
  click();
  frame();
  EXPECT_EQ(clicks, 2);
}

TEST_F(MessageLayerTest, PlacedInAScriptLayerTheTreeDrawsIt) {
  ASSERT_FALSE(boot(script("main.iet", "[stop]")));
  frame();
  auto stage = orvenda->stage;
  std::shared_ptr<COrvendaLayer> root = orvenda->stageRoot();
  ASSERT_NE(root, nullptr);
  // With 1 as the second argument the layer goes into the script layer tree (inTree below); -1
  // later takes it out. The root's commit makes the change visible to findLayer.
  stage->selectMessageLayer("win", 1);
  root->commit();
  auto text = std::dynamic_pointer_cast<CLinkableTextLayer>(stage->getMessageLayer());
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(stage->getMessageLayers().at("win").inTree);
  std::shared_ptr<COrvendaLayer> node = root->findLayer("win");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->getFrontContent(), text) << "the script layer shows the message layer itself";
  text->getProperty().left = 100;
  text->getProperty().top = 50;
  text->appendText("あ");
  frame();
  // The stage is drawn after the frame so that captureScreen in litPixels reads a picture holding
  // the new character.
  stage->draw();
  EXPECT_GT(litPixels(100, 50, 40, 40), 0) << "drawn by the tree";

  // Taken out of the tree, a copy goes on where the stage draws it.
  stage->selectMessageLayer("win", -1);
  root->commit();
  EXPECT_EQ(root->findLayer("win"), nullptr);
  // Taken out of the tree, the current layer is a different object. It still holds the one
  // character, so the text was carried over.
  auto outside = std::dynamic_pointer_cast<CLinkableTextLayer>(stage->getMessageLayer());
  ASSERT_NE(outside, nullptr);
  EXPECT_NE(outside, text);
  EXPECT_EQ(outside->getCharCount(), 1);
  EXPECT_FALSE(stage->getMessageLayers().at("win").inTree);
  frame();
  stage->draw();
  EXPECT_GT(litPixels(100, 50, 40, 40), 0) << "drawn by the stage";
}

}  // namespace
