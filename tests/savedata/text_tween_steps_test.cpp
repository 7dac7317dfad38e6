// Text-tween steps in saved data: the lists of [scetween] (per message layer
// and the backlog's four) go through the save data's serializer extension,
// nine fields each, wherever they stand in a container.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/serializer_test_tree.h"
#include "savedata/save_data.h"

namespace {

using serializer_test::bytesOf;
using serializer_test::concat;
using serializer_test::le;
using Step = CTextLayer::CTweenInfo;

// Every field away from its default, each value told apart from the others.
Step sampleStep() {
  Step step;
  step.param = 3;
  step.entire = 1;
  step.ease = 17;
  step.diff = -255;
  step.time = 400;
  step.delay = 25;
  step.randomdelay = 1;
  step.yoyo = 2;
  step.out = 1;
  return step;
}

class TextTweenStepsTest : public ::testing::Test {
 protected:
  // The extension is process-wide; the owner registers it.
  CSaveData data{nullptr};
};

TEST_F(TextTweenStepsTest, UntaggedStepsAreTheNineFieldsInTheirFixedOrder) {
  CSerializer writer;
  writer.setUntagged(true);
  writer.writeContainer(std::vector<Step>{sampleStep()}, 13);
  // Count, then param, entire, ease, diff, time, delay, randomdelay, yoyo,
  // out: an int is four bytes, a flag one.
  const std::vector<uint8_t> expected = concat({le({1, 3}), {1}, le({17, static_cast<uint32_t>(-255), 400, 25}),
                                               {1}, le({2}), {1},
                                               // the root's empty tag table, then where it starts
                                               le({1, 0, 0, 31})});
  EXPECT_EQ(expected, bytesOf(writer.toMemory()));
}

TEST_F(TextTweenStepsTest, StepsComeBackWholeInBothForms) {
  const std::map<std::string, std::vector<Step>> lists = {{"", {sampleStep(), Step()}}, {"second", {sampleStep()}}};
  for (const bool untagged : {false, true}) {
    SCOPED_TRACE(untagged ? "untagged" : "tagged");
    CSerializer writer;
    writer.setUntagged(untagged);
    writer.writeInt(7, 1);  // a nested value may not open the stream
    writer.writeContainer(lists, 13);
    CSerializer reader;
    reader.setUntagged(untagged);
    reader.beginRead(writer.toMemory(), CSerializer::kModeCurrent);
    int32_t first = 0;
    std::map<std::string, std::vector<Step>> back;
    EXPECT_FALSE(reader.readInt(first, 1));
    EXPECT_FALSE(reader.readContainer(back, 13));
    EXPECT_EQ(lists, back);
    EXPECT_EQ(0u, reader.getReadFailures());
  }
}

TEST_F(TextTweenStepsTest, AFieldTheStreamLacksKeepsItsValueAndOtherTypesAreNotTaken) {
  // A step of an older writer: only param (5) and time (7).
  CSerializer writer;
  writer.writeInt(1, 5);
  writer.writeInt(250, 7);
  CSerializer reader;
  reader.beginRead(writer.toMemory(), CSerializer::kModeCurrent);
  CSaveData::CTweenInfoSerializer extension;
  Step step = sampleStep();
  boost::any held(&step);
  EXPECT_FALSE(extension.read(reader, held));
  Step expected = sampleStep();
  expected.param = 1;
  expected.time = 250;
  EXPECT_EQ(expected, step);

  int other = 0;
  boost::any notAStep(&other);
  EXPECT_TRUE(extension.read(reader, notAStep));
  EXPECT_TRUE(extension.write(writer, notAStep));
}

}  // namespace
