// The layer tree: child order, paths, the two sides and commit, forwarding
// of the property setters, and what the script layer adds (properties,
// tweens, busy state, dragging, players, cache references).
#include "display/layer_set.h"

#include <gtest/gtest.h>

#include <algorithm>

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
  CountingObject(Journal* journal, std::string name) : journal_(journal), name_(std::move(name)) {}
  std::shared_ptr<IDisplayObject> clone(bool copyState) const override {
    auto copy = std::make_shared<CountingObject>(journal_, name_ + "'");
    if (copyState) {
      copy->setX(getX());
      copy->setY(getY());
    }
    return copy;
  }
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

std::shared_ptr<COrvendaLayer> objectNode(Journal* journal, const std::string& name) {
  return std::make_shared<COrvendaLayer>(nullptr, nullptr, std::make_shared<CountingObject>(journal, name));
}

std::shared_ptr<COrvendaLayer> group() { return std::make_shared<COrvendaLayer>(nullptr, nullptr); }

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
  std::sort(names.begin(), names.end(), layerNameLess);
  for (size_t i = 0; i + 1 < names.size(); ++i) EXPECT_FALSE(layerNameLess(names[i + 1], names[i])) << i;
}

TEST(LayerTree, ChildrenDrawInNameOrder) {
  Journal journal;
  auto root = group();
  for (const char* name : {"10", "a", "2", "-1", "1a", "01"}) root->setLayer(name, objectNode(&journal, name));
  // "1" replaces "01": the same name.
  root->setLayer("1", objectNode(&journal, "1"));
  root->commit();
  root->draw(CMatrix2D(), 255);
  EXPECT_EQ(journal, (Journal{"-1", "1", "2", "10", "1a", "a"}));
  EXPECT_EQ(root->getFrontChildren().size(), 6u);
}

TEST(LayerTree, PathsAndSides) {
  Journal journal;
  auto root = group();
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
  EXPECT_FALSE(root->hasSeparateBackChildren());

  // Paths through missing nodes or nodes that are no group end silently.
  root->setLayer("x", image);
  EXPECT_FALSE(root->findLayer("x.y"));
  root->setLayer("x.y", objectNode(&journal, "y"));
  EXPECT_FALSE(root->findLayer("x.y"));
  EXPECT_FALSE(root->findLayer("missing.c"));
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
  root->setLayer("three", objectNode(&journal, "three"));
  ASSERT_TRUE(root->hasSeparateBackChildren());
  EXPECT_EQ(root->getFrontChildren().at(CLayerName("one")), one);
  EXPECT_EQ(root->getBackChildren().at(CLayerName("one")), one) << "the child itself is not copied";
  EXPECT_EQ(root->getFrontChildren().size(), 2u);
  EXPECT_EQ(root->getBackChildren().size(), 3u);
  root->draw(CMatrix2D(), 255);
  root->drawBack(CMatrix2D(), 255);
  EXPECT_EQ(journal, (Journal{"one", "two", "one", "three", "two"}));
}

TEST(LayerTree, PathsSplitWithTheGamesCharset) {
  Journal journal;
  // "ニ" in UTF-8 ends in 0x8B, a Shift_JIS lead byte that would swallow
  // the dot after it.
  const std::string ni = "\xE3\x83\x8B";
  auto root = group();
  root->setCharsetKind(kCharsetUtf8);
  root->setLayer(ni + ".x", objectNode(&journal, "x"));
  ASSERT_TRUE(root->findLayer(ni));
  EXPECT_TRUE(root->findLayer(ni + ".x"));
  EXPECT_EQ(root->findLayer(ni)->getCharsetKind(), kCharsetUtf8) << "groups made on the way inherit it";
  // A Shift_JIS name whose second byte is a backslash-like trail byte still
  // splits only at real dots.
  auto sjis = group();
  const std::string so = "\x83\x5C";
  sjis->setLayer(so + ".y", objectNode(&journal, "y"));
  EXPECT_TRUE(sjis->findLayer(so + ".y"));
}

TEST(LayerTree, SettersReachBothSides) {
  auto layer = std::make_shared<CLayer>(nullptr);
  auto node = std::make_shared<COrvendaLayer>(nullptr, nullptr, std::shared_ptr<ILayer>(layer));
  auto back = std::dynamic_pointer_cast<CLayer>(node->makeBackContent());
  ASSERT_TRUE(back);
  ASSERT_NE(back, layer);
  EXPECT_EQ(node->makeBackContent(), back) << "made once";
  node->setX(7);
  node->setAlpha(100);
  node->setDraggable(true);
  node->setColorKey(0x123456);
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
  node->commit();
  EXPECT_EQ(node->getX(), 30);
  EXPECT_EQ(node->getFrontLayer(), back);
  EXPECT_FALSE(node->hasSeparateBackContent());
}

TEST(LayerTree, SingleBufferedNodesChangeAtOnce) {
  auto object = std::make_shared<CountingObject>(nullptr, "text");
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
  input.at(2, 2);
  node->update(CMatrix2D(), 255);
  node->beginDrag();
  EXPECT_EQ(dragIns, 1) << "the back copy does not fire a second time";
  input.down = true;
  input.at(12, 22);
  node->update(CMatrix2D(), 255);
  EXPECT_EQ(layer->getX(), 10);
  EXPECT_EQ(back->getX(), 10);
  EXPECT_EQ(back->getY(), 20);
  node->commit();
  EXPECT_EQ(node->getX(), 10) << "the commit keeps the dragged position";
}

}  // namespace
