// The remembered layer tags: merging a tag into the remembered one it
// matches (by name, or by name and key attributes), appending otherwise, and
// forgetting the first or every match.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "savedata/save_data.h"

namespace {

CScriptBlock recordTag(const std::string& name, CAttributeMap attributes, int line = 1) {
  CScriptBlock block(name, line);
  block.attributes = std::move(attributes);
  return block;
}

// "name k=v k=v" for each remembered tag of the layer.
std::vector<std::string> listed(const CSaveData& data, const std::string& layer) {
  std::vector<std::string> out;
  auto it = data.layerTags.find(layer);
  if (it == data.layerTags.end()) return out;
  for (const CScriptBlock& b : it->second) {
    std::string s = b.name + "@" + std::to_string(b.line);
    for (const auto& [k, v] : b.attributes) s += " " + k + "=" + v;
    out.push_back(s);
  }
  return out;
}

TEST(LayerRecords, RecordingMergesIntoTheFirstTagOfTheSameNameLaterValuesWinning) {
  CSaveData data(nullptr);
  data.layerTags["bg"].push_back(recordTag("lyc", {{"id", "bg"}, {"file", "a"}}, 1));
  data.recordLayerTag(recordTag("lyprop", {{"id", "bg"}, {"left", "100"}, {"top", "20"}}, 2), true);
  data.recordLayerTag(recordTag("lyprop", {{"id", "bg"}, {"left", "150"}, {"alpha", "9"}}, 3), true);
  // Without append a tag that matches nothing is dropped.
  data.recordLayerTag(recordTag("lytween", {{"id", "bg"}}, 4), false);
  EXPECT_EQ(listed(data, "bg"), (std::vector<std::string>{"lyc@1 file=a id=bg",
                                                          "lyprop@2 alpha=9 id=bg left=150 top=20"}));
  // Without "id" nothing is remembered anywhere.
  data.recordLayerTag(recordTag("lyprop", {{"left", "1"}}), true);
  EXPECT_EQ(data.layerTags.size(), 1u);
}

TEST(LayerRecords, KeyAttributesMustBePresentInBothAndEqual) {
  CSaveData data(nullptr);
  const std::set<std::string> keys = {"mode", "type"};
  data.recordLayerTagByKeys(recordTag("lyevent", {{"id", "b"}, {"mode", "disable"}, {"type", "click"}}, 1), keys, true);
  // Same keys: merged.
  data.recordLayerTagByKeys(recordTag("lyevent", {{"id", "b"}, {"mode", "disable"}, {"type", "click"}, {"x", "1"}}, 2),
                            keys, true);
  // Another type: appended.
  data.recordLayerTagByKeys(recordTag("lyevent", {{"id", "b"}, {"mode", "disable"}, {"type", "drag"}}, 3), keys, true);
  // A key missing from the new tag matches nothing, even where the entry
  // lacks it too.
  data.recordLayerTagByKeys(recordTag("lyevent", {{"id", "b"}, {"mode", "disable"}}, 4), keys, true);
  EXPECT_EQ(listed(data, "b"), (std::vector<std::string>{"lyevent@1 id=b mode=disable type=click x=1",
                                                         "lyevent@3 id=b mode=disable type=drag",
                                                         "lyevent@4 id=b mode=disable"}));
}

TEST(LayerRecords, RemovingTakesTheFirstMatchOrEveryMatch) {
  CSaveData data(nullptr);
  auto fill = [&] {
    data.layerTags["b"] = {recordTag("lytween", {{"id", "b"}, {"param", "left"}}, 1),
                           recordTag("lyprop", {{"id", "b"}}, 2),
                           recordTag("lytween", {{"id", "b"}, {"param", "top"}}, 3),
                           recordTag("lytween", {{"id", "b"}, {"param", "left"}}, 4)};
  };
  fill();
  data.removeLayerTags("b", "lytween", false);
  EXPECT_EQ(listed(data, "b"), (std::vector<std::string>{"lyprop@2 id=b", "lytween@3 id=b param=top",
                                                         "lytween@4 id=b param=left"}));
  fill();
  data.removeLayerTags("b", "lytween", true);
  EXPECT_EQ(listed(data, "b"), (std::vector<std::string>{"lyprop@2 id=b"}));
  fill();
  data.removeLayerTagsByKeys("b", "lytween", {{"param", "left"}}, true);
  EXPECT_EQ(listed(data, "b"), (std::vector<std::string>{"lyprop@2 id=b", "lytween@3 id=b param=top"}));
  // Nothing matching, or no such layer: nothing changes and nothing is made.
  data.removeLayerTagsByKeys("b", "lytween", {{"param", "alpha"}}, true);
  data.removeLayerTags("none", "lytween", true);
  EXPECT_EQ(listed(data, "b").size(), 2u);
  EXPECT_EQ(data.layerTags.count("none"), 0u);
}

}  // namespace
