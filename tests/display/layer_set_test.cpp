// The layer tree: child order, paths, the two sides and commit, forwarding
// of the property setters, and what the script layer adds (properties,
// tweens, busy state, dragging, players, cache references).
#include "display/layer_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <string>
#include <vector>

#include "display/layer.h"
#include "display/orvenda_layer.h"
#include "display_fixtures.h"
#include "foundation/text_helpers.h"

using namespace display_fixtures;

namespace {

using Journal = std::vector<std::string>;

// A display object that logs its draws under a name.
class CountingObject : public CDisplayObject {
 public:
  // The journal may be null, as in the single-buffered and empty-group cases; the object then only
  // counts its draws.
  CountingObject(Journal* journal, std::string name) : journal_(journal), name_(std::move(name)) {}
  // A copy logs under the name with an apostrophe appended, so a draw by a copy would show in the
  // journal apart from the original. With copyState, only the position is carried over.
  std::shared_ptr<IDisplayObject> clone(bool copyState) const override {
    auto copy = std::make_shared<CountingObject>(journal_, name_ + "'");
    if (copyState) {
      copy->setX(getX());
      copy->setY(getY());
    }
    return copy;
  }
  // Raised once per onDraw call, whatever the matrix, alpha or mode.
  int draws = 0;

 protected:
  void onDraw(const CMatrix2D&, float, int) override {
    ++draws;
    if (journal_ != nullptr) journal_->push_back(name_);
  }

 private:
  Journal* journal_;
  std::string name_;
};

// Leaf node whose content is a counting object. Both leading constructor arguments are null,
// because these nodes only log and never touch a surface.
std::shared_ptr<COrvendaLayer> objectNode(Journal* journal, const std::string& name) {
  return std::make_shared<COrvendaLayer>(nullptr, nullptr, std::make_shared<CountingObject>(journal, name));
}

// Node with no content of its own. Nodes made on the way down a dotted path report KIND_GROUP.
std::shared_ptr<COrvendaLayer> group() { return std::make_shared<COrvendaLayer>(nullptr, nullptr); }

// Names that read as numbers come before all others and compare by value. The cases expect neither
// "01" nor "1" to precede the other, which is why setting "1" replaces "01" in the draw-order
// case. "Z" before "a", and "a" before a byte above 0x7F, show that other names compare byte by
// byte, with high bytes unsigned.
TEST(LayerNames, OrderIsStrictAndPutsNumbersFirst) {
  struct Case {
    std::string a, b;
    bool less;
  };
  const std::vector<Case> cases = {
      {"2", "10", true},   {"10", "2", false}, {"-5", "0", true},  {"10", "a", true},
      {"01", "1", false},  {"1", "01", false}, {"", "0", false},   {"-", "0", false},
      {"-", "1", true},    {"2", "1a", true},  {"10", "1a", true}, {"1a", "2", false},
      {"a", "b", true},    {"b", "a", false},  {"Z", "a", true},   {"a", "\xE3\x83\x8B", true},
      {"99999999999", "2147483647", false},   {"2147483646", "99999999999", true},
  };
  for (const Case& c : cases) EXPECT_EQ(layerNameLess(c.a, c.b), c.less) << c.a << " < " << c.b;
  // Transitivity over a mixed set: sorting must give one consistent order.
  std::vector<std::string> names = {"a", "1a", "10", "2", "-1", "01", "b0", ""};
  // std::sort requires a strict weak ordering. Checking only adjacent pairs is enough to show that
  // the output never goes backwards under the same comparator.
  std::sort(names.begin(), names.end(), layerNameLess);
  for (size_t i = 0; i + 1 < names.size(); ++i) EXPECT_FALSE(layerNameLess(names[i + 1], names[i])) << i;
}

TEST(LayerTree, ChildrenDrawInNameOrder) {
  Journal journal;
  auto root = group();
  for (const char* name : {"10", "a", "2", "-1", "1a", "01"}) root->setLayer(name, objectNode(&journal, name));
  // "1" replaces "01": the same name.
  root->setLayer("1", objectNode(&journal, "1"));
  // Draws read the front side, which setLayer leaves unchanged until commit.
  root->commit();
  root->draw(CMatrix2D(), 255);
  // The negative number comes first, then numbers by value (1, 2, 10). "1a" is no number, so it
  // follows them and precedes "a" by bytes. The entry "1" comes from the replacing node, not from
  // "01".
  EXPECT_EQ(journal, (Journal{"-1", "1", "2", "10", "1a", "a"}));
  EXPECT_EQ(root->getFrontChildren().size(), 6u);
}

TEST(LayerTree, PathsAndSides) {
  Journal journal;
  auto root = group();
  // This node wraps a plain CLayer and no group, so any path running through "x" must stop there.
  auto image = std::make_shared<COrvendaLayer>(nullptr, nullptr, std::shared_ptr<ILayer>(std::make_shared<CLayer>(nullptr)));
  const auto frontHas = [&](const std::string& name) {
    return root->getFrontChildren().count(CLayerName(name)) != 0;
  };
  // a.b.c on an empty tree makes a and a.b of the root's class.
  root->setLayer("a.b.c", objectNode(&journal, "c"));
  ASSERT_TRUE(root->findLayer("a.b.c"));
  EXPECT_TRUE(std::dynamic_pointer_cast<COrvendaLayer>(root->findLayer("a.b")));
  EXPECT_EQ(root->findLayer("a")->getKind(), CLayerSet::KIND_GROUP);
  EXPECT_FALSE(frontHas("a")) << "only after commit";
  root->commit();
  EXPECT_TRUE(frontHas("a"));
  // Once committed, the front and back sides hold the same children map again.
  EXPECT_FALSE(root->hasSeparateBackChildren());

  // Paths through missing nodes or nodes that are no group end silently.
  root->setLayer("x", image);
  EXPECT_FALSE(root->findLayer("x.y"));
  root->setLayer("x.y", objectNode(&journal, "y"));
  EXPECT_FALSE(root->findLayer("x.y"));
  EXPECT_FALSE(root->findLayer("missing.c"));
  // Removing along a missing path must not create the intermediate group.
  root->setLayer("missing.c", nullptr);
  EXPECT_FALSE(root->findLayer("missing"));
  root->commit();

  // Removal reaches the back side only until commit.
  root->setLayer("a", nullptr);
  EXPECT_FALSE(root->findLayer("a"));
  EXPECT_TRUE(frontHas("a"));
  root->commit();
  EXPECT_FALSE(frontHas("a"));
}

TEST(LayerTree, UnchangedChildrenAreSharedBySides) {
  Journal journal;
  auto root = group();
  root->setLayer("one", objectNode(&journal, "one"));
  root->setLayer("two", objectNode(&journal, "two"));
  root->commit();
  auto one = root->findLayer("one");
  // Only the back side gains "three". It gets its own map, which still holds the same child
  // objects.
  root->setLayer("three", objectNode(&journal, "three"));
  ASSERT_TRUE(root->hasSeparateBackChildren());
  EXPECT_EQ(root->getFrontChildren().at(CLayerName("one")), one);
  EXPECT_EQ(root->getBackChildren().at(CLayerName("one")), one) << "the child itself is not copied";
  EXPECT_EQ(root->getFrontChildren().size(), 2u);
  EXPECT_EQ(root->getBackChildren().size(), 3u);
  root->draw(CMatrix2D(), 255);
  root->drawBack(CMatrix2D(), 255);
  // draw walks the front (one, two), and drawBack walks the back, where "three" sorts between
  // "one" and "two" by bytes. No journal entry carries an apostrophe, so no clone was drawn.
  EXPECT_EQ(journal, (Journal{"one", "two", "one", "three", "two"}));
}

TEST(LayerTree, PathsSplitWithTheGamesCharset) {
  Journal journal;
  // "ニ" in UTF-8 ends in 0x8B, a Shift_JIS lead byte that would swallow
  // the dot after it.
  const std::string ni = "\xE3\x83\x8B";
  auto root = group();
  // Set before any path is split, so that the groups created below pick it up.
  root->setCharsetKind(kCharsetUtf8);
  root->setLayer(ni + ".x", objectNode(&journal, "x"));
  ASSERT_TRUE(root->findLayer(ni));
  EXPECT_TRUE(root->findLayer(ni + ".x"));
  EXPECT_EQ(root->findLayer(ni)->getCharsetKind(), kCharsetUtf8) << "groups made on the way inherit it";
  auto joined = group();
  root->setLayer("joined", joined);
  EXPECT_EQ(joined->getCharsetKind(), kCharsetUtf8) << "a group put into the tree splits as the tree does";
  // A Shift_JIS name whose second byte is a backslash-like trail byte still
  // splits only at real dots.
  auto sjis = group();
  // This group's charset is left at its default.
  const std::string so = "\x83\x5C";
  sjis->setLayer(so + ".y", objectNode(&journal, "y"));
  EXPECT_TRUE(sjis->findLayer(so + ".y"));
}

TEST(LayerTree, SettersReachBothSides) {
  auto layer = std::make_shared<CLayer>(nullptr);
  auto node = std::make_shared<COrvendaLayer>(nullptr, nullptr, std::shared_ptr<ILayer>(layer));
  // The back content is a separate CLayer copy, made on the first call and returned again on later
  // ones.
  auto back = std::dynamic_pointer_cast<CLayer>(node->makeBackContent());
  ASSERT_TRUE(back);
  ASSERT_NE(back, layer);
  EXPECT_EQ(node->makeBackContent(), back) << "made once";
  node->setX(7);
  node->setAlpha(100);
  node->setDraggable(true);
  node->setColorKey(0x123456);
  // Each forwarded setter must land on the front layer and on the back copy alike.
  for (const auto& side : {layer, back}) {
    EXPECT_EQ(side->getX(), 7);
    EXPECT_EQ(side->getAlpha(), 100);
    EXPECT_TRUE(side->isDraggable());
    EXPECT_EQ(side->getColorKey(), 0x123456);
  }
  // The property tags edit the back side only.
  node->setProperties(CAttributeMap{{"left", "30"}});
  EXPECT_EQ(node->getX(), 7);
  EXPECT_EQ(back->getX(), 30);
  // Commit promotes the back copy to the front. After that, one object serves both sides until the
  // next back-only edit.
  node->commit();
  EXPECT_EQ(node->getX(), 30);
  EXPECT_EQ(node->getFrontLayer(), back);
  EXPECT_FALSE(node->hasSeparateBackContent());
}

TEST(LayerTree, SingleBufferedNodesChangeAtOnce) {
  auto object = std::make_shared<CountingObject>(nullptr, "text");
  // The fourth argument makes the node single-buffered: property tags write straight into the
  // object, and no back copy is made.
  auto node = std::make_shared<COrvendaLayer>(nullptr, nullptr, object, true);
  node->setProperties(CAttributeMap{{"left", "12"}});
  EXPECT_EQ(object->getX(), 12);
  EXPECT_FALSE(node->hasSeparateBackContent());
}

TEST(LayerTree, IteratorWalksInPreOrder) {
  Journal journal;
  auto root = group();
  root->setLayer("b", objectNode(&journal, "b"));
  root->setLayer("a.y", objectNode(&journal, "y"));
  root->setLayer("a.x", objectNode(&journal, "x"));
  root->commit();
  std::vector<IDisplayObject*> seen;
  // Pre-order: the root's own content comes first, then "a", then a's children in name order (x
  // before y, though y was added first), then "b".
  for (CLayerSet::CIterator it = root->getIterator(false); it.isValid(); it.next()) seen.push_back(it.current().get());
  const auto a = root->findLayer("a");
  const std::vector<IDisplayObject*> expected = {
      root->getFrontContent().get(), a->getFrontContent().get(), a->findLayer("x")->getFrontContent().get(),
      a->findLayer("y")->getFrontContent().get(), root->findLayer("b")->getFrontContent().get()};
  EXPECT_EQ(seen, expected);
}

TEST(LayerTree, DragReachesTheFrontLayerAndTheBackCopy) {
  ScriptedInput input;
  auto renderer = windowlessRenderer(64, 64);
  auto layer = std::make_shared<CLayer>(renderer);
  layer->setInput(&input);
  layer->setSurface(surfaceOf(8, 8, ISurface::PIXEL_BITS_24, {0xFFFFFF}));
  int dragIns = 0;
  auto node = std::make_shared<COrvendaLayer>(renderer, nullptr, std::shared_ptr<ILayer>(layer));
  node->setDraggable(true);
  node->setEventHandler(ILayer::DRAG_IN, [&] { ++dragIns; });
  auto back = std::dynamic_pointer_cast<CLayer>(node->makeBackContent());
  back->setInput(&input);
  // The pointer starts inside the 8x8 surface at the origin. update lets the layer see it there
  // before the drag begins.
  input.at(2, 2);
  node->update(CMatrix2D(), 255);
  node->beginDrag();
  // DRAG_IN is registered on the node, but only one side may fire it.
  EXPECT_EQ(dragIns, 1) << "the back copy does not fire a second time";
  input.down = true;
  // The button goes down and the pointer moves by (10, 20) from the grab point. The layer started
  // at (0, 0), so it should end at (10, 20).
  input.at(12, 22);
  node->update(CMatrix2D(), 255);
  EXPECT_EQ(layer->getX(), 10);
  EXPECT_EQ(back->getX(), 10);
  EXPECT_EQ(back->getY(), 20);
  node->commit();
  EXPECT_EQ(node->getX(), 10) << "the commit keeps the dragged position";
}

}  // namespace

// ---- Groups drawn through an intermediate picture ----

namespace {

// A bitmap layer that counts its draws.
class CountingLayer : public CLayer {
 public:
  using CLayer::CLayer;
  // Counts first, then draws as a plain layer, so the scene can tell a real draw from a reused
  // picture.
  void draw(const CMatrix2D& m, float alpha) override {
    ++draws;
    CLayer::draw(m, alpha);
  }
  int draws = 0;
};

// A picture passes through the 32-bit intermediate target and back onto the
// 24-bit screen: the 32-to-24 kernel's integer blend may take one level off
// per group on the way.
bool near(uint32_t got, uint32_t want, int levels) {
  // Compares only the low three bytes, blue, green and red; alpha is ignored. Example: 0x7F0000
  // against 0x800000 passes with levels 1, but fails with levels 0.
  for (int shift = 0; shift < 24; shift += 8) {
    const int g = static_cast<int>((got >> shift) & 0xFF), w = static_cast<int>((want >> shift) & 0xFF);
    if (std::abs(g - w) > levels) return false;
  }
  return true;
}

// Group "g" composes two 8x8 children into one picture: red at (4, 6) and green at (14, 6).
// Together they span x 4 to 21, so the picture is 18 pixels wide.
struct GroupScene {
  GroupScene() {
    installLayers();
    root = std::make_shared<COrvendaLayer>(renderer, nullptr);
    root->setLayer("g", std::make_shared<COrvendaLayer>(renderer, nullptr));
    g = root->findLayer("g");
    g->setIntermediateRender(true);
    for (int i = 0; i < 2; ++i) {
      layers[i] = std::make_shared<CountingLayer>(renderer);
      layers[i]->setSurface(surfaceOf(8, 8, ISurface::PIXEL_BITS_24, {i == 0 ? 0xFF0000u : 0x00FF00u}));
      layers[i]->setX(4 + 10 * i);
      layers[i]->setY(6);
      // Names "0" and "1" sort as numbers, so red draws below green.
      g->setLayer(std::to_string(i), std::make_shared<COrvendaLayer>(renderer, nullptr,
                                                                     std::shared_ptr<ILayer>(layers[i])));
    }
    // Without this commit, the front side that draw reads would still be empty.
    root->commit();
  }
  void frame() {
    // The qualified call runs CSurface's own fill and skips any override in the renderer. It
    // clears the screen to black, so each frame's pixels come from this draw alone.
    renderer->CSurface::fill(0);
    root->draw(CMatrix2D(), 255);
  }
  // Sum of real child draws. It stays flat while the group reuses its picture.
  int childDraws() const { return layers[0]->draws + layers[1]->draws; }

  std::shared_ptr<CSoftwareRenderer> renderer = windowlessRenderer(64, 32);
  std::shared_ptr<COrvendaLayer> root;
  std::shared_ptr<COrvendaLayer> g;
  std::shared_ptr<CountingLayer> layers[2];
};

}  // namespace

TEST(IntermediateGroup, UnchangedGroupDrawsItsOldPicture) {
  GroupScene s;
  s.frame();
  EXPECT_EQ(s.childDraws(), 2);
  EXPECT_TRUE(near(word(*s.renderer, 4, 6), 0xFF0000u, 1));
  EXPECT_TRUE(near(word(*s.renderer, 14, 6), 0x00FF00u, 1));
  s.frame();
  s.frame();
  EXPECT_EQ(s.childDraws(), 2) << "the children are not drawn again";
  EXPECT_EQ(s.g->getIntermediateRedraws(), 1);
  // Row 13 is the bottom row of the green child (6 + 7), drawn from the reused picture.
  EXPECT_TRUE(near(word(*s.renderer, 14, 13), 0x00FF00u, 1));
  ASSERT_TRUE(s.g->getSurface());
  EXPECT_EQ(s.g->getSurface()->getWidth(), 18) << "the picture covers the children's bounds";
}

TEST(IntermediateGroup, EachChangeForcesExactlyOneRedraw) {
  struct Case {
    std::string name;
    std::function<void(GroupScene&)> change;
  };
  const std::vector<Case> cases = {
      {"move", [](GroupScene& s) { s.g->findLayer("0")->setX(20); }},
      {"fade", [](GroupScene& s) { s.g->findLayer("1")->setAlpha(100); }},
      {"hide", [](GroupScene& s) { s.g->findLayer("1")->setVisible(false); }},
      {"remove",
       [](GroupScene& s) {
         s.root->setLayer("g.1", nullptr);
         s.root->commit();
       }},
      {"add",
       [](GroupScene& s) {
         auto extra = std::make_shared<CLayer>(s.renderer);
         extra->setSurface(surfaceOf(2, 2, ISurface::PIXEL_BITS_24, {0x0000FF}));
         s.root->setLayer("g.2", std::make_shared<COrvendaLayer>(s.renderer, nullptr, std::shared_ptr<ILayer>(extra)));
         s.root->commit();
       }},
      {"commit of a property",
       [](GroupScene& s) {
         s.g->findLayer("0")->setProperties(CAttributeMap{{"top", "9"}});
         s.root->commit();
       }},
      {"pixel edit",
       [](GroupScene& s) {
         // Writing through getLine between lock and unlock changes the pixels without any setter.
         // The case expects the group to notice it anyway.
         std::shared_ptr<ISurface> surface = s.layers[0]->getSurface();
         surface->lock();
         surface->getLine(0)[0] = 0x7F;
         surface->unlock();
       }},
      {"redraw flag", [](GroupScene& s) { s.g->findLayer("0")->addDirtyFlags(IDisplayObject::DIRTY_REDRAW); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GroupScene s;
    s.frame();
    c.change(s);
    s.frame();
    s.frame();
    // Two means the first composition plus exactly one after the change. The third frame must add
    // nothing.
    EXPECT_EQ(s.g->getIntermediateRedraws(), 2);
  }
}

TEST(IntermediateGroup, ChangesOfTheGroupItselfKeepThePicture) {
  GroupScene s;
  s.frame();
  s.g->setX(5);
  s.g->setAlpha(128);
  s.frame();
  EXPECT_EQ(s.g->getIntermediateRedraws(), 1) << "the group's own move and fade apply to the picture";
  // The red child now starts at x 9 (4 + 5). At alpha 128 over black, red reads about 0x80.
  EXPECT_TRUE(near(word(*s.renderer, 9, 6), 0x800000u, 2)) << std::hex << word(*s.renderer, 9, 6);
}

TEST(IntermediateGroup, NestedGroupsEqualAFlatRender) {
  installLayers();
  // Both screens start from the same background colour, so blending against it can be compared.
  auto nestedRenderer = windowlessRenderer(48, 40, 0x203040);
  auto flatRenderer = windowlessRenderer(48, 40, 0x203040);
  auto nested = std::make_shared<COrvendaLayer>(nestedRenderer, nullptr);
  auto flat = std::make_shared<COrvendaLayer>(flatRenderer, nullptr);
  struct Piece {
    std::string path;
    int x, y;
    uint32_t colour;
    int mode;
  };
  const std::vector<Piece> pieces = {
      {"a.1", 2, 3, 0xFF8040, IDisplayObject::MODE_NORMAL},
      {"a.b.1", 6, 9, 0x10A0F0, IDisplayObject::MODE_NORMAL},
      {"a.b.2", 20, 12, 0x404040, IDisplayObject::MODE_NORMAL},
      {"a.c", 30, 25, 0xC0C0C0, IDisplayObject::MODE_NORMAL},
  };
  for (const Piece& p : pieces) {
    // Each piece is built twice, once into each tree, each with its own renderer.
    for (auto& [tree, renderer] : {std::pair{nested, nestedRenderer}, std::pair{flat, flatRenderer}}) {
      auto layer = std::make_shared<CLayer>(renderer);
      // surfaceOf repeats the listed words across the pixels, as the edit tests' expected vectors
      // assume. Two words keep the picture from being one flat colour.
      layer->setSurface(surfaceOf(10, 7, ISurface::PIXEL_BITS_24, {p.colour, p.colour ^ 0x0F0F0F}));
      layer->setX(p.x);
      layer->setY(p.y);
      layer->setMode(p.mode);
      // The flat tree names its layers so that they draw in the same order.
      std::string path = p.path;
      // "a.b.1" becomes "a_b_1". Byte order gives a_1, a_b_1, a_b_2, a_c, the same as the nested
      // order: 1, then b's 1 and 2, then c.
      if (tree == flat) std::replace(path.begin(), path.end(), '.', '_');
      tree->setLayer(path, std::make_shared<COrvendaLayer>(renderer, nullptr, std::shared_ptr<ILayer>(layer)));
    }
  }
  nested->findLayer("a")->setIntermediateRender(true);
  nested->findLayer("a.b")->setIntermediateRender(true);
  nested->commit();
  flat->commit();
  // The second frame draws from the cached pictures, not freshly composed ones.
  for (int frame = 0; frame < 2; ++frame) {
    nestedRenderer->CSurface::fill(0x203040);
    flatRenderer->CSurface::fill(0x203040);
    nested->draw(CMatrix2D(), 255);
    flat->draw(CMatrix2D(), 255);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 48; ++x)
        ASSERT_TRUE(near(word(*nestedRenderer, x, y), word(*flatRenderer, x, y), 2))
            << x << "," << y << " frame " << frame << ": " << std::hex << word(*nestedRenderer, x, y) << " "
            << word(*flatRenderer, x, y);
  }
}

TEST(IntermediateGroup, AMaskReplacedAtTheSameSizeTakesEffect) {
  GroupScene s;
  // Fully opaque mask, the same size as the screen region the test reads.
  auto mask = surfaceOf(32, 16, ISurface::PIXEL_BITS_8, {0xFF});
  s.g->setMaskSurface(mask);
  s.frame();
  EXPECT_TRUE(near(word(*s.renderer, 5, 7), 0xFF0000u, 1));
  // The replacement has the same size, so only a check of the content can tell it has changed.
  s.g->setMaskSurface(surfaceOf(32, 16, ISurface::PIXEL_BITS_8, {0x00}));
  s.frame();
  EXPECT_EQ(word(*s.renderer, 5, 7) & 0xFFFFFF, 0u) << "the new mask hides the group";
  // An edit of the mask's pixels counts too.
  std::shared_ptr<ISurface> current = s.g->getMaskSurface();
  // The mask's pixels are edited in place, with no new surface set.
  current->lock();
  current->fill(0xFF);
  current->unlock();
  s.frame();
  EXPECT_TRUE(near(word(*s.renderer, 5, 7), 0xFF0000u, 1));
}

TEST(IntermediateGroup, AnEmptyGroupMakesNoPicture) {
  installLayers();
  auto renderer = windowlessRenderer(16, 16, 0x112233);
  auto root = std::make_shared<COrvendaLayer>(renderer, nullptr);
  // The group's only child is a counting object with no pixels.
  root->setLayer("g.text", std::make_shared<COrvendaLayer>(renderer, nullptr, std::make_shared<CountingObject>(nullptr, "t")));
  root->findLayer("g")->setIntermediateRender(true);
  root->commit();
  root->draw(CMatrix2D(), 255);
  EXPECT_FALSE(root->findLayer("g")->getSurface());
  // With no picture, the background 0x112233 must survive at a point inside the group's area.
  EXPECT_EQ(word(*renderer, 3, 3) & 0xFFFFFF, 0x112233u);
}

TEST(IntermediateGroup, ABackSideThatDiffersKeepsItsOwnPicture) {
  GroupScene s;
  s.frame();
  // A property tag edits only the back side of child "0", moving it to x 30.
  s.g->findLayer("0")->setProperties(CAttributeMap{{"left", "30"}});
  // A transition: the front and the back side every frame.
  for (int i = 0; i < 3; ++i) {
    s.root->draw(CMatrix2D(), 255);
    s.root->drawBack(CMatrix2D(), 255);
  }
  // Three transition frames give one picture per side, not one per frame.
  EXPECT_EQ(s.g->getIntermediateRedraws(), 2) << "one front picture, one back picture";
  s.root->commit();
  s.frame();
  s.frame();
  EXPECT_EQ(s.g->getIntermediateRedraws(), 2) << "the back side's picture becomes the front's";
  // Red now starts at x 30, and the old area at (5, 7) is black.
  EXPECT_TRUE(near(word(*s.renderer, 30, 6), 0xFF0000u, 1));
  EXPECT_EQ(word(*s.renderer, 5, 7) & 0xFFFFFF, 0u) << "the old place is left";
}

// A group moved or faded by its own properties edits its back side, and a
// flip or a transition commits it: its children are the same, so their
// picture is not composed again, before the commit or after it, whether
// or not a transition drew the back side meanwhile. The picture shows at
// the group's new place with the group's alpha.
TEST(IntermediateGroup, AGroupMovedOrFadedByItsOwnPropertiesKeepsItsPicture) {
  struct Case {
    std::string name;
    CAttributeMap properties;
    bool transition;
    int x, y;       // where the red child's top left corner lands
    uint32_t red;  // its colour there, over black
  };
  const std::vector<Case> cases = {
      {"moved, flipped", {{"left", "7"}, {"top", "3"}}, false, 11, 9, 0xFF0000},
      {"moved, in a transition", {{"left", "7"}, {"top", "3"}}, true, 11, 9, 0xFF0000},
      {"faded, flipped", {{"alpha", "128"}}, false, 4, 6, 0x800000},
      {"moved and faded, in a transition", {{"left", "-2"}, {"alpha", "64"}}, true, 2, 6, 0x400000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GroupScene s;
    s.frame();
    s.g->setProperties(c.properties);
    s.frame();
    // The props edit the back side, so the front still shows the old picture in place.
    EXPECT_TRUE(near(word(*s.renderer, 4, 6), 0xFF0000u, 1)) << "the front side stands until the commit";
    for (int i = 0; c.transition && i < 3; ++i) {
      s.root->draw(CMatrix2D(), 255);
      s.root->drawBack(CMatrix2D(), 255);
    }
    s.root->commit();
    s.frame();
    s.frame();
    EXPECT_EQ(s.g->getIntermediateRedraws(), 1);
    EXPECT_EQ(s.childDraws(), 2) << "the children were drawn once, into the picture";
    EXPECT_TRUE(near(word(*s.renderer, c.x, c.y), c.red, 2)) << std::hex << word(*s.renderer, c.x, c.y);
    // The green child, 10 pixels right of the red one.
    const uint32_t green = (c.red >> 16) << 8;
    // The green child covers x + 10 to x + 17 and y to y + 7, so this is its bottom-right pixel.
    EXPECT_TRUE(near(word(*s.renderer, c.x + 17, c.y + 7), green, 2)) << std::hex << word(*s.renderer, c.x + 17, c.y + 7);
    // The picture spans x to x + 17, so one column beyond it on each side must stay black.
    EXPECT_EQ(word(*s.renderer, c.x - 1, c.y) & 0xFFFFFF, 0u) << "left of the picture";
    EXPECT_EQ(word(*s.renderer, c.x + 18, c.y) & 0xFFFFFF, 0u) << "right of the picture";
  }
}

// A group that appears with a transition is composed for the transition's
// back side; the commit makes that picture the front's instead of
// composing the group once more.
TEST(IntermediateGroup, AGroupShownByATransitionIsComposedOnce) {
  GroupScene s;
  auto extra = std::make_shared<CountingLayer>(s.renderer);
  extra->setSurface(surfaceOf(6, 4, ISurface::PIXEL_BITS_24, {0x0000FF}));
  extra->setX(2);
  extra->setY(20);
  // Setting "h.0" creates group "h" on the way.
  s.root->setLayer("h.0", std::make_shared<COrvendaLayer>(s.renderer, nullptr, std::shared_ptr<ILayer>(extra)));
  auto h = s.root->findLayer("h");
  h->setIntermediateRender(true);
  // The left value 30 shifts h's child from x 2 to 32. Its 6x4 surface then covers x 32 to 37 and
  // y 20 to 23.
  h->setProperties(CAttributeMap{{"left", "30"}});
  // Each round draws the front, where h is not yet committed, and then the back, where it is.
  for (int i = 0; i < 3; ++i) {
    s.frame();
    s.root->drawBack(CMatrix2D(), 255);
  }
  EXPECT_EQ(h->getIntermediateRedraws(), 1);
  s.root->commit();
  s.frame();
  s.frame();
  EXPECT_EQ(h->getIntermediateRedraws(), 1) << "the transition's picture is the front's";
  EXPECT_EQ(extra->draws, 1);
  EXPECT_EQ(s.g->getIntermediateRedraws(), 1) << "the group beside it did not change";
  ASSERT_TRUE(h->getSurface()) << "the group's picture is the one it shows";
  // The picture is only as wide as its single child.
  EXPECT_EQ(h->getSurface()->getWidth(), 6);
  EXPECT_TRUE(near(word(*s.renderer, 32, 20), 0x0000FFu, 1)) << std::hex << word(*s.renderer, 32, 20);
  EXPECT_TRUE(near(word(*s.renderer, 37, 23), 0x0000FFu, 1));
  EXPECT_EQ(word(*s.renderer, 31, 20) & 0xFFFFFF, 0u);
  EXPECT_EQ(word(*s.renderer, 38, 20) & 0xFFFFFF, 0u);
  // A later change of its contents still composes it again.
  extra->setY(22);
  s.frame();
  EXPECT_EQ(h->getIntermediateRedraws(), 2);
  EXPECT_TRUE(near(word(*s.renderer, 32, 25), 0x0000FFu, 1));
  EXPECT_EQ(word(*s.renderer, 32, 21) & 0xFFFFFF, 0u);
}
