/*
 * Keeps the remembered layer tags in layerTags, one list per tag "id": recordLayerTagByKeys merges
 * a tag into the first matching entry or appends it, and removeLayerTagsByKeys erases matching
 * entries. Both helpers test attributes against keys: matchesKeys compares two tags, hasValues
 * compares a tag with given values. The text-tween step extension writes and reads one CTweenInfo
 * field by field under fixed field numbers.
 */
#include "savedata/save_data.h"

#include <algorithm>

namespace {

// The entry carries every key attribute of `tag` with the same value (and
// `tag` has it too).
bool matchesKeys(const CScriptBlock& entry, const CScriptBlock& tag, const std::set<std::string>& keys) {
  // With no keys, all_of is true, so any entry of the same name matches. A key missing from either
  // tag fails the match, even when both lack it.
  return std::all_of(keys.begin(), keys.end(), [&](const std::string& key) {
    auto mine = entry.attributes.find(key);
    auto theirs = tag.attributes.find(key);
    return mine != entry.attributes.end() && theirs != tag.attributes.end() && mine->second == theirs->second;
  });
}

bool hasValues(const CScriptBlock& entry, const std::map<std::string, std::string>& keys) {
  return std::all_of(keys.begin(), keys.end(), [&](const auto& key) {
    auto mine = entry.attributes.find(key.first);
    return mine != entry.attributes.end() && mine->second == key.second;
  });
}

}  // namespace

void CSaveData::recordLayerTagByKeys(const CScriptBlock& tag, const std::set<std::string>& keys, bool append) {
  auto id = tag.attributes.find("id");
  if (id == tag.attributes.end()) return;
  std::vector<CScriptBlock>& list = layerTags[id->second];
  for (CScriptBlock& entry : list) {
    if (entry.name != tag.name || !matchesKeys(entry, tag, keys)) continue;
    // Only the tag's attributes are set, each overwriting the entry's value. Other attributes, the
    // name and the line stay. The return merges into one entry at most.
    for (const auto& [name, value] : tag.attributes) entry.attributes.set(name, value);
    return;
  }
  if (append) list.push_back(tag);
}

void CSaveData::removeLayerTagsByKeys(const std::string& layer, const std::string& tagName,
                                      const std::map<std::string, std::string>& keys, bool all) {
  auto found = layerTags.find(layer);
  if (found == layerTags.end()) return;
  std::vector<CScriptBlock>& list = found->second;
  for (auto it = list.begin(); it != list.end();) {
    if (it->name == tagName && hasValues(*it, keys)) {
      // erase gives the element after the removed one, so the loop does not increment here and
      // skips nothing.
      it = list.erase(it);
      if (!all) return;
    } else {
      ++it;
    }
  }
}

bool CSaveData::CTweenInfoSerializer::write(CSerializer& serializer, const boost::any& value) {
  auto* const* held = boost::any_cast<CTextLayer::CTweenInfo*>(&value);
  // Only a non-null CTweenInfo pointer is written. Any other value gives true with nothing
  // written.
  if (!held || !*held) return true;
  const CTextLayer::CTweenInfo& info = **held;
  serializer.writeInt(info.param, 5);
  serializer.writeByte(info.entire, 8);
  serializer.writeInt(info.ease, 4);
  serializer.writeInt(info.diff, 3);
  serializer.writeInt(info.time, 7);
  serializer.writeInt(info.delay, 6);
  serializer.writeByte(info.randomdelay, 9);
  serializer.writeInt(info.yoyo, 2);
  serializer.writeByte(info.out, 1);
  return false;
}

bool CSaveData::CTweenInfoSerializer::read(CSerializer& serializer, boost::any& value) {
  auto* const* held = boost::any_cast<CTextLayer::CTweenInfo*>(&value);
  if (!held || !*held) return true;
  CTextLayer::CTweenInfo& info = **held;
  // Same field numbers as write, read in the same order.
  serializer.readInt(info.param, 5);
  serializer.readByte(info.entire, 8);
  serializer.readInt(info.ease, 4);
  serializer.readInt(info.diff, 3);
  serializer.readInt(info.time, 7);
  serializer.readInt(info.delay, 6);
  serializer.readByte(info.randomdelay, 9);
  serializer.readInt(info.yoyo, 2);
  serializer.readByte(info.out, 1);
  return false;
}
