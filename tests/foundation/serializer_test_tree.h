// Test helpers for the serializer: byte builders and a small record tree that
// uses every kind of field (values, nested objects, owned objects, containers
// of objects and of containers). Shared by the unit tests and the fuzz target.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/memory.h"
#include "foundation/serializer.h"

namespace serializer_test {

// Little-endian byte builder: le({7, 0x0A}) gives 07 00 00 00 0A 00 00 00.
inline std::vector<uint8_t> le(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  return out;
}

inline std::vector<uint8_t> text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

inline std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline std::vector<uint8_t> bytesOf(const std::shared_ptr<CMemory>& memory) {
  if (!memory) return {};
  return std::vector<uint8_t>(memory->getData(), memory->getData() + memory->size);
}

inline std::shared_ptr<CMemory> memoryOf(const std::vector<uint8_t>& bytes) {
  return std::make_shared<CMemory>(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// An object with one int field (the nested object of the worked examples).
struct IntRecord : ISerializable {
  int32_t value = -1;
  IntRecord() = default;
  explicit IntRecord(int32_t v) : value(v) {}
  void serialize(CSerializer& s) const override { s.writeInt(value, 1); }
  void deserialize(CSerializer& s) override { s.readInt(value, 1); }
  bool operator==(const IntRecord& o) const { return value == o.value; }
};

// A node of a record tree. Fields are tagged 1..12; `note` (tag 12) is only
// in tagged streams, as records with optional fields do.
struct TreeNode : ISerializable {
  int32_t id = -1;
  std::string name;
  bool flag = false;
  uint8_t level = 0;
  float weight = 0.0f;
  std::map<std::string, std::string> attributes;
  std::vector<std::string> labels;
  std::map<int32_t, std::set<int32_t>> keys;
  std::vector<TreeNode> children;
  std::deque<std::unique_ptr<TreeNode>> scopes;
  std::unordered_map<std::string, std::pair<int32_t, int32_t>> spans;
  std::string note;

  TreeNode() = default;
  TreeNode(const TreeNode& o)
      : id(o.id), name(o.name), flag(o.flag), level(o.level), weight(o.weight), attributes(o.attributes),
        labels(o.labels), keys(o.keys), children(o.children), spans(o.spans), note(o.note) {
    for (const auto& s : o.scopes) scopes.push_back(s ? std::make_unique<TreeNode>(*s) : nullptr);
  }
  TreeNode(TreeNode&&) noexcept = default;
  TreeNode& operator=(TreeNode&&) noexcept = default;

  void serialize(CSerializer& s) const override {
    s.writeInt(id, 1);
    s.writeString(name, 2);
    s.writeByte(flag, 3);
    s.writeByte(level, 4);
    s.writeFloat(weight, 5);
    s.writeContainer(attributes, 6);
    s.writeContainer(labels, 7);
    s.writeContainer(keys, 8);
    s.writeContainer(children, 9);
    s.writeContainer(scopes, 10);
    s.writeContainer(spans, 11);
    if (!s.isUntagged()) s.writeString(note, 12);
  }
  void deserialize(CSerializer& s) override {
    s.readInt(id, 1);
    s.readString(name, 2);
    s.readByte(flag, 3);
    s.readByte(level, 4);
    s.readFloat(weight, 5);
    s.readContainer(attributes, 6);
    s.readContainer(labels, 7);
    s.readContainer(keys, 8);
    s.readContainer(children, 9);
    s.readContainer(scopes, 10);
    s.readContainer(spans, 11);
    if (!s.isUntagged()) s.readString(note, 12);
  }

  bool operator==(const TreeNode& o) const {
    if (scopes.size() != o.scopes.size()) return false;
    for (size_t i = 0; i < scopes.size(); ++i) {
      if (!scopes[i] || !o.scopes[i] || !(*scopes[i] == *o.scopes[i])) return false;
    }
    return id == o.id && name == o.name && flag == o.flag && level == o.level && weight == o.weight &&
           attributes == o.attributes && labels == o.labels && keys == o.keys && children == o.children &&
           spans == o.spans && note == o.note;
  }
};

// A tree two levels deep with every field filled.
inline TreeNode makeSampleTree() {
  TreeNode root;
  root.id = 1;
  root.name = "root \x82\xa0";  // bytes pass through unchanged
  root.flag = true;
  root.level = 200;
  root.weight = 1.5f;
  root.attributes = {{"storage", "first.iet"}, {"target", "*start"}, {"B", "upper"}};
  root.labels = {"bg", "", "fg"};
  root.keys = {{0, {13, 32}}, {5, {}}, {-1, {-7}}};
  root.spans = {{"a.png", {16, 100}}, {"b.ogg", {116, 4000}}};
  root.note = "tagged only";
  for (int i = 0; i < 3; ++i) {
    TreeNode child;
    child.id = 10 + i;
    child.name = "child" + std::to_string(i);
    child.weight = -0.25f * static_cast<float>(i);
    child.labels = {"x"};
    if (i == 1) {
      TreeNode grandchild;
      grandchild.id = 100;
      grandchild.attributes = {{"k", "v"}};
      child.children.push_back(std::move(grandchild));
    }
    root.children.push_back(std::move(child));
  }
  auto scope = std::make_unique<TreeNode>();
  scope->id = 50;
  scope->scopes.push_back(std::make_unique<TreeNode>());
  scope->scopes.back()->id = 51;
  root.scopes.push_back(std::move(scope));
  return root;
}

// How a stream is read: the three reader forms.
enum class ReadForm { Current, Untagged, Legacy };

// The sample stream: int under tag 1, a tree under tag 2, a string under tag 3.
inline std::vector<uint8_t> writeSampleStream(bool untagged) {
  CSerializer writer;
  writer.setUntagged(untagged);
  writer.writeInt(42, 1);
  writer.writeObject(makeSampleTree(), 2);
  writer.writeString("end", 3);
  return bytesOf(writer.toMemory());
}

inline size_t countNodes(const TreeNode& node) {
  size_t n = 1;
  for (const auto& c : node.children) n += countNodes(c);
  for (const auto& s : node.scopes) n += s ? countNodes(*s) : 0;
  return n;
}

// What a read of the sample stream gives.
struct SampleRead {
  int32_t first = 0;
  TreeNode tree;
  std::string last;
  uint32_t failures = 0;
};

inline int modeOf(ReadForm form) {
  return form == ReadForm::Legacy ? CSerializer::kModeLegacy : CSerializer::kModeCurrent;
}

inline SampleRead readSample(const std::shared_ptr<CMemory>& memory, ReadForm form) {
  CSerializer reader;
  reader.setUntagged(form == ReadForm::Untagged);
  reader.beginRead(memory, modeOf(form));
  SampleRead result;
  reader.readInt(result.first, 1);
  reader.readObject(result.tree, 2);
  reader.readString(result.last, 3);
  result.failures = reader.getReadFailures();
  return result;
}

// Reads any bytes the way the sample stream is read, then as pack indexes of
// both kinds. Returns the number of tree nodes built.
inline size_t readSampleStream(const uint8_t* data, size_t size, ReadForm form) {
  const auto memory = std::make_shared<CMemory>(data, static_cast<int32_t>(size));
  size_t nodes = countNodes(readSample(memory, form).tree);
  CSerializer reader;
  reader.setUntagged(form == ReadForm::Untagged);
  reader.beginRead(memory, modeOf(form));
  std::unordered_map<std::string, std::pair<int32_t, int32_t>> offsets;
  reader.readContainer(offsets, 0);
  reader.beginRead(memory, modeOf(form));
  std::unordered_map<std::string, TreeNode> entries;
  reader.readContainer(entries, 0);
  for (const auto& [name, node] : entries) nodes += countNodes(node);
  return nodes;
}

}  // namespace serializer_test
