#include "foundation/serializer.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <typeinfo>

namespace {

std::vector<std::shared_ptr<ISerializerExtension>>& extensionRegistry() {
  static std::vector<std::shared_ptr<ISerializerExtension>> registry;
  return registry;
}

// Positions of the legacy form are relative; a damaged one must still land
// inside the data (or just past it, where every read fails).
int32_t clampPosition(int64_t position, size_t size) {
  if (position < 0) return 0;
  const int64_t limit = static_cast<int64_t>(std::min<size_t>(size, std::numeric_limits<int32_t>::max()));
  return static_cast<int32_t>(std::min(position, limit));
}

}  // namespace

// ---------------------------------------------------------------------------
// CSerializerContext

void CSerializerContext::setTag(int32_t tag, int32_t position) {
  auto it = std::lower_bound(tags.begin(), tags.end(), tag,
                             [](const std::pair<int32_t, int32_t>& entry, int32_t t) { return entry.first < t; });
  if (it != tags.end() && it->first == tag)
    it->second = position;
  else
    tags.insert(it, {tag, position});
}

void CSerializerContext::adoptTable(std::vector<std::pair<int32_t, int32_t>> pairs) {
  // Stable sort keeps stream order among equal tags, so unique keeps the first.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  pairs.erase(std::unique(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
              pairs.end());
  tags = std::move(pairs);
}

bool CSerializerContext::findTag(int32_t tag, int32_t& position) const {
  auto it = std::lower_bound(tags.begin(), tags.end(), tag,
                             [](const std::pair<int32_t, int32_t>& entry, int32_t t) { return entry.first < t; });
  if (it == tags.end() || it->first != tag) return false;
  position = it->second;
  return true;
}

// ---------------------------------------------------------------------------
// Registry

void CSerializer::registerSerializerExtension(std::shared_ptr<ISerializerExtension> extension) {
  if (!extension) return;
  auto& registry = extensionRegistry();
  for (auto& entry : registry) {
    if (entry == extension) return;
    const ISerializerExtension& registered = *entry;
    const ISerializerExtension& candidate = *extension;
    if (typeid(registered) == typeid(candidate)) {
      // A newer owner of the same kind of extension takes the slot over.
      entry = std::move(extension);
      return;
    }
  }
  registry.push_back(std::move(extension));
}

const std::vector<std::shared_ptr<ISerializerExtension>>& CSerializer::getSerializerExtensions() {
  return extensionRegistry();
}

void CSerializer::clearSerializerExtensions() { extensionRegistry().clear(); }

// ---------------------------------------------------------------------------
// Construction and control

CSerializer::CSerializer() : CSerializer(CBinaryStream::kDefaultMinimumChunk) {}

CSerializer::CSerializer(int32_t minimumChunk) : stream_(std::make_shared<CBinaryStream>(minimumChunk)) {
  openContexts_.emplace_back();
}

void CSerializer::reset() {
  stream_->clear();
  openContexts_.clear();
  closedContexts_.clear();
  openContexts_.emplace_back();
  readFailures_ = 0;
  readDepth_ = 0;
  readBudget_ = std::numeric_limits<size_t>::max();
}

std::shared_ptr<CMemory> CSerializer::toMemory() {
  if (!openContexts_.empty()) {
    const int32_t payloadLength = stream_->getPosition();
    // Normally only the root is still open; a writer that forgot to close a
    // context still gets a complete list.
    while (!openContexts_.empty()) closeContext();
    writeRaw32(static_cast<uint32_t>(closedContexts_.size()));
    for (const auto& context : closedContexts_) {
      writeRaw32(static_cast<uint32_t>(context.start));
      writeRaw32(static_cast<uint32_t>(context.tags.size()));
      for (const auto& [tag, position] : context.tags) {
        writeRaw32(static_cast<uint32_t>(tag));
        writeRaw32(static_cast<uint32_t>(position));
      }
    }
    writeRaw32(static_cast<uint32_t>(payloadLength));
  }
  return stream_->getMemory();
}

void CSerializer::beginRead(std::shared_ptr<CMemory> memory, int mode) {
  mode_ = mode;
  // Tables may point many fields at the same bytes (and legacy tables may
  // point nested values back at their parents), so the work a stream can
  // cause is capped in proportion to its size. Well-formed streams are read
  // about once.
  const size_t size = memory && memory->size > 0 ? static_cast<size_t>(memory->size) : 0;
  readBudget_ = kReadBudgetFactor * size + kReadBudgetBase;
  openContexts_.clear();
  closedContexts_.clear();
  readFailures_ = 0;
  readDepth_ = 0;
  if (mode == kModeCurrent) {
    stream_->setMemory(std::move(memory));
    beginReadCurrent();
  } else if (mode == kModeLegacy) {
    stream_->setMemory(std::move(memory));
    beginReadLegacy();
  } else {
    stream_->clear();
  }
}

std::vector<std::pair<int32_t, int32_t>> CSerializer::readTable(size_t end, bool relative, int64_t base) {
  std::vector<std::pair<int32_t, int32_t>> pairs;
  uint32_t count = 0;
  if (readRaw32(count)) {
    ++readFailures_;
    return pairs;
  }
  // Each pair takes 8 bytes: never trust a count the data cannot hold.
  const size_t position = static_cast<size_t>(stream_->getPosition());
  const size_t room = std::min(position < end ? (end - position) / 8 : 0, readBudget_ / 8);
  if (count > room) {
    count = static_cast<uint32_t>(room);
    ++readFailures_;
  }
  pairs.reserve(count);
  const size_t size = stream_->getReadBuffer() ? static_cast<size_t>(stream_->getReadBuffer()->size) : 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t tag = 0;
    uint32_t where = 0;
    if (readRaw32(tag) || readRaw32(where)) break;
    const int32_t offset = static_cast<int32_t>(where);
    pairs.emplace_back(static_cast<int32_t>(tag), relative ? clampPosition(base + offset, size) : offset);
  }
  return pairs;
}

void CSerializer::beginReadCurrent() {
  const size_t size = stream_->remaining();
  // The trailer: payload length N in the last 4 bytes, the context list from N
  // up to them. A list that cannot even hold its count means no contexts, so
  // every tagged read is absent.
  if (size < 8) return;
  const size_t listEnd = size - 4;
  stream_->seek(static_cast<int32_t>(listEnd));
  uint32_t payloadLength = 0;
  readRaw32(payloadLength);
  stream_->seek(0);
  if (payloadLength > listEnd || listEnd - payloadLength < 4) {
    ++readFailures_;
    return;
  }
  stream_->seek(static_cast<int32_t>(payloadLength));
  uint32_t count = 0;
  readRaw32(count);

  std::vector<CSerializerContext> contexts;
  // Sized once: a context takes at least 8 bytes of the list.
  const size_t listed = static_cast<size_t>(stream_->getPosition());
  contexts.reserve(std::min<size_t>(count, listed < listEnd ? (listEnd - listed) / 8 : 0));
  for (uint32_t i = 0; i < count; ++i) {
    const size_t position = static_cast<size_t>(stream_->getPosition());
    if (position > listEnd || listEnd - position < 8) {
      ++readFailures_;
      break;
    }
    uint32_t start = 0;
    readRaw32(start);
    CSerializerContext context;
    context.start = static_cast<int32_t>(start);
    context.adoptTable(readTable(listEnd, false, 0));
    contexts.push_back(std::move(context));
  }
  // Contexts are entered in ascending start order; of several with one start
  // the first listed stays.
  const auto before = [](const CSerializerContext& a, const CSerializerContext& b) {
    return static_cast<uint32_t>(a.start) < static_cast<uint32_t>(b.start);
  };
  // A writer lists them in closing order: nested values by ascending start,
  // the root (start 0) last. Moving the root to the front then sorts them,
  // without the sort's copy of every table (a pack index holds one per
  // entry); anything else is sorted.
  if (contexts.size() > 1 && std::is_sorted(contexts.begin(), contexts.end() - 1, before) &&
      before(contexts.back(), contexts.front())) {
    std::rotate(contexts.begin(), contexts.end() - 1, contexts.end());
  } else {
    std::stable_sort(contexts.begin(), contexts.end(), before);
  }
  contexts.erase(std::unique(contexts.begin(), contexts.end(),
                             [](const auto& a, const auto& b) { return a.start == b.start; }),
                 contexts.end());
  for (auto& context : contexts) closedContexts_.push_back(std::move(context));
  if (!closedContexts_.empty()) {
    openContexts_.push_back(std::move(closedContexts_.front()));
    closedContexts_.pop_front();
  }
  // Values live in the payload only: a damaged count or position then runs
  // out of data at the payload's end instead of reading the context list as
  // values.
  auto whole = stream_->getReadBuffer();
  stream_->setMemory(std::make_shared<CMemory>(whole->bytes, whole->offset, static_cast<int32_t>(payloadLength)));
}

void CSerializer::beginReadLegacy() {
  CSerializerContext root;
  root.adoptTable(readTable(stream_->remaining(), false, 0));
  openContexts_.push_back(std::move(root));
}

// ---------------------------------------------------------------------------
// Tags and contexts

void CSerializer::writeTag(int tag, bool nested) {
  if (openContexts_.empty()) return;  // written after toMemory: nothing to record into
  const int32_t position = stream_->getPosition();
  if (tag != 0) openContexts_.back().setTag(tag, position);
  if (nested) {
    // Two contexts with one start cannot be told apart by a reader.
    assert(position != openContexts_.back().start && "a nested value may not open its parent");
    CSerializerContext context;
    context.start = position;
    openContexts_.push_back(std::move(context));
  }
}

void CSerializer::closeContext() {
  if (openContexts_.empty()) return;
  closedContexts_.push_back(std::move(openContexts_.back()));
  openContexts_.pop_back();
}

bool CSerializer::readTag(int tag, bool nested) {
  if (tag != 0) {
    int32_t position = 0;
    if (openContexts_.empty() || !openContexts_.back().findTag(tag, position)) return true;
    stream_->seek(position);
  }
  if (!nested) return false;

  if (mode_ == kModeLegacy) {
    // i32 E, then the table; positions are relative to the byte after E.
    const int64_t base = static_cast<int64_t>(stream_->getPosition()) + 4;
    uint32_t length = 0;
    if (stream_->remaining() < 8 || readRaw32(length)) {
      ++readFailures_;
      return true;
    }
    const size_t size = static_cast<size_t>(stream_->getReadBuffer()->size);
    CSerializerContext context;
    context.start = clampPosition(base + static_cast<int32_t>(length), size);
    context.adoptTable(readTable(size, true, base));
    openContexts_.push_back(std::move(context));
    return false;
  }

  if (openContexts_.empty() || closedContexts_.empty()) {
    ++readFailures_;
    return true;
  }
  openContexts_.push_back(std::move(closedContexts_.front()));
  closedContexts_.pop_front();
  stream_->seek(openContexts_.back().start);
  return false;
}

void CSerializer::closeReadContext() {
  if (openContexts_.size() <= 1) return;
  if (mode_ == kModeLegacy) stream_->seek(openContexts_.back().start);
  openContexts_.pop_back();
}

// ---------------------------------------------------------------------------
// Raw values

void CSerializer::writeRaw32(uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  stream_->write(bytes, 4);
}

bool CSerializer::readBytes(void* destination, size_t n) {
  if (n > readBudget_) {
    readBudget_ = 0;
    return true;
  }
  if (stream_->read(destination, n)) return true;
  readBudget_ -= n;
  return false;
}

bool CSerializer::spendReadBudget(size_t units) {
  if (units > readBudget_) {
    readBudget_ = 0;
    return true;
  }
  readBudget_ -= units;
  return false;
}

bool CSerializer::readRaw32(uint32_t& value) {
  uint8_t bytes[4];
  if (readBytes(bytes, 4)) return true;
  value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
          static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return false;
}

void CSerializer::writeByteRaw(uint8_t value, int tag) {
  if (!untagged_) writeTag(tag, false);
  stream_->write(&value, 1);
}

bool CSerializer::readByteRaw(uint8_t& value, int tag) {
  if (!untagged_ && readTag(tag, false)) return true;
  if (readBytes(&value, 1)) {
    ++readFailures_;
    return true;
  }
  return false;
}

void CSerializer::writeIntRaw(uint32_t value, int tag) {
  if (!untagged_) writeTag(tag, false);
  writeRaw32(value);
}

bool CSerializer::readIntRaw(uint32_t& value, int tag) {
  if (!untagged_ && readTag(tag, false)) return true;
  if (readRaw32(value)) {
    ++readFailures_;
    return true;
  }
  return false;
}

void CSerializer::writeFloat(float value, int tag) {
  static_assert(sizeof(float) == 4);
  uint32_t bits = 0;
  std::memcpy(&bits, &value, 4);
  writeIntRaw(bits, tag);
}

bool CSerializer::readFloat(float& value, int tag) {
  uint32_t bits = 0;
  if (readIntRaw(bits, tag)) return true;
  std::memcpy(&value, &bits, 4);
  return false;
}

void CSerializer::writeString(const std::string& value, int tag) {
  if (!untagged_) writeTag(tag, false);
  writeRaw32(static_cast<uint32_t>(value.size()));
  stream_->write(value.data(), value.size());
}

bool CSerializer::readString(std::string& value, int tag) {
  if (!untagged_ && readTag(tag, false)) return true;
  uint32_t length = 0;
  // Only allocate what the data can fill: a damaged length gives "".
  if (readRaw32(length) || length > stream_->remaining() || length > readBudget_) {
    value.clear();
    ++readFailures_;
    return true;
  }
  value.resize(length);
  if (length > 0) readBytes(value.data(), length);
  return false;
}

// ---------------------------------------------------------------------------
// Objects and extension values

void CSerializer::writeObject(const ISerializable& object, int tag) {
  if (untagged_) {
    object.serialize(*this);
    return;
  }
  writeTag(tag, true);
  object.serialize(*this);
  closeContext();
}

bool CSerializer::readObject(ISerializable& object, int tag) {
  if (readDepth_ >= kMaxReadDepth || spendReadBudget(kNestedReadCost)) {
    ++readFailures_;
    return true;
  }
  if (!untagged_ && readTag(tag, true)) return true;
  ++readDepth_;
  object.deserialize(*this);
  --readDepth_;
  if (!untagged_) closeReadContext();
  return false;
}

void CSerializer::writeAnyValue(const boost::any& value, int tag) {
  if (!untagged_) writeTag(tag, true);
  const auto& registry = extensionRegistry();
  for (size_t i = 0; i < registry.size(); ++i) {
    if (!registry[i]->write(*this, value)) break;
  }
  if (!untagged_) closeContext();
}

bool CSerializer::readAnyValue(boost::any& value, int tag) {
  if (readDepth_ >= kMaxReadDepth || spendReadBudget(kNestedReadCost)) {
    ++readFailures_;
    return true;
  }
  if (!untagged_ && readTag(tag, true)) return true;
  ++readDepth_;
  const auto& registry = extensionRegistry();
  for (size_t i = 0; i < registry.size(); ++i) {
    if (!registry[i]->read(*this, value)) break;
  }
  --readDepth_;
  if (!untagged_) closeReadContext();
  return false;
}
