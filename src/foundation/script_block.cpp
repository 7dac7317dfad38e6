#include "foundation/script_block.h"

#include <algorithm>

CAttributeMap::CAttributeMap(std::initializer_list<value_type> pairs) {
  for (const auto& p : pairs) set(p.first, p.second);
}

std::vector<CAttributeMap::value_type>::iterator CAttributeMap::lowerBound(std::string_view key) {
  return std::lower_bound(pairs_.begin(), pairs_.end(), key,
                          [](const value_type& p, std::string_view k) { return std::string_view(p.first) < k; });
}

std::vector<CAttributeMap::value_type>::const_iterator CAttributeMap::lowerBound(std::string_view key) const {
  return std::lower_bound(pairs_.begin(), pairs_.end(), key,
                          [](const value_type& p, std::string_view k) { return std::string_view(p.first) < k; });
}

CAttributeMap::const_iterator CAttributeMap::find(std::string_view key) const {
  auto it = lowerBound(key);
  return (it != pairs_.end() && it->first == key) ? it : pairs_.end();
}

const std::string& CAttributeMap::get(std::string_view key) const {
  static const std::string kEmpty;
  auto it = find(key);
  return it == pairs_.end() ? kEmpty : it->second;
}

std::string& CAttributeMap::operator[](std::string_view key) {
  auto it = lowerBound(key);
  if (it == pairs_.end() || it->first != key) it = pairs_.emplace(it, std::string(key), std::string());
  return it->second;
}

void CAttributeMap::set(std::string key, std::string value) {
  // Names arriving in order (the parser sorts them first) are appended.
  if (pairs_.empty() || pairs_.back().first < key) {
    pairs_.emplace_back(std::move(key), std::move(value));
    return;
  }
  auto it = lowerBound(key);
  if (it != pairs_.end() && it->first == key)
    it->second = std::move(value);
  else
    pairs_.emplace(it, std::move(key), std::move(value));
}

std::pair<CAttributeMap::const_iterator, bool> CAttributeMap::emplace(std::string key, std::string value) {
  auto it = lowerBound(key);
  if (it != pairs_.end() && it->first == key) return {it, false};
  return {pairs_.emplace(it, std::move(key), std::move(value)), true};
}

bool CAttributeMap::erase(std::string_view key) {
  auto it = lowerBound(key);
  if (it == pairs_.end() || it->first != key) return false;
  pairs_.erase(it);
  return true;
}

CScriptBlock::CScriptBlock(std::string name, std::string attributeName, std::string value, int32_t line)
    : name(std::move(name)), line(line) {
  attributes.set(std::move(attributeName), std::move(value));
}

void CScriptBlock::clear() {
  name.clear();
  attributes.clear();
  line = 0;
}

bool CScriptBlock::equals(const CScriptBlock& other) const {
  return line == other.line && name == other.name && attributes == other.attributes;
}

std::string CScriptBlock::toString(const std::string& fileName, const std::string& suffix) const {
  std::string out;
  out.reserve(fileName.size() + name.size() + suffix.size() + 24);
  out += fileName;
  out += '(';
  out += std::to_string(line);
  out += "): [";
  out += name;
  for (const auto& [key, value] : attributes) {
    out += ' ';
    out += key;
    out += "=\"";
    out += value;
    out += '"';
  }
  out += "] ";
  out += suffix;
  return out;
}

namespace {

void appendCommaEscaped(std::string& out, const std::string& text, int charsetKind) {
  const char* p = text.data();
  const char* end = p + text.size();
  const char* run = p;
  while (p < end) {
    auto c = static_cast<unsigned char>(*p);
    int extra = leadExtraBytes(c, charsetKind);
    if (extra > 0) {
      p += 1 + std::min<ptrdiff_t>(extra, end - p - 1);
      continue;
    }
    if (c == ',' || c == '\\') {
      out.append(run, p);
      out += '\\';
      run = p;  // the byte itself goes out with the next run
    }
    ++p;
  }
  out.append(run, end);
}

}  // namespace

std::string CScriptBlock::toCommaString(int charsetKind) const {
  std::string out;
  appendCommaEscaped(out, name, charsetKind);
  for (const auto& [key, value] : attributes) {
    out += ',';
    appendCommaEscaped(out, key, charsetKind);
    out += ',';
    appendCommaEscaped(out, value, charsetKind);
  }
  return out;
}

void CScriptBlock::serialize(CSerializer& serializer) const {
  serializer.writeInt(line, 2);
  serializer.writeString(name, 3);
  serializer.writeContainer(attributes, 4);
}

void CScriptBlock::deserialize(CSerializer& serializer) {
  serializer.readInt(line, 2);
  serializer.readString(name, 3);
  serializer.readContainer(attributes, 4);
  if (serializer.isUntagged()) return;
  int32_t kind = -1;
  serializer.readInt(kind, 1);
  if (kind == 0) {
    attributes.set("data", std::move(name));
    name = "print";
  }
}
