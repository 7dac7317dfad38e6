#include "savedata/save_data.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <set>
#include <unordered_set>
#include <vector>

#include "foundation/dynamic_variables.h"
#include "foundation/file.h"
#include "foundation/log_texts.h"
#include "foundation/save_folder_gate.h"
#include "platform/native_clock.h"
#include "platform/native_file.h"
#include "platform/native_path.h"
#include "platform/program_line.h"

namespace {

constexpr size_t kHeaderSize = 8;
constexpr size_t kCompressedHeaderSize = 12;
constexpr uint32_t kFirstCompressedVersion = 1002;
constexpr uint32_t kLegacyLayoutVersion = 1000;

void putU32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getU32(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
         static_cast<uint32_t>(in[3]) << 24;
}

// Inflates one zlib stream that must give exactly `expected` bytes. The
// declared length comes from the file and is believed only as far as the
// data bears it out: the buffer starts small and grows while inflate keeps
// producing, up to the declared length and one byte more, which catches a
// stream longer than declared. True on failure (damaged, truncated, or not
// of the declared length).
bool inflateExactly(const uint8_t* in, size_t inSize, uint32_t expected, std::shared_ptr<CMemory>& out) {
  if (expected > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return true;
  if (inSize > std::numeric_limits<uInt>::max()) return true;
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return true;
  const size_t limit = static_cast<size_t>(expected) + 1;
  std::vector<uint8_t> buffer(std::min(limit, std::max<size_t>(inSize * 4, 64 * 1024)));
  stream.next_in = const_cast<Bytef*>(in);
  stream.avail_in = static_cast<uInt>(inSize);
  int result = Z_OK;
  for (;;) {
    stream.next_out = buffer.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(buffer.size() - stream.total_out);
    result = inflate(&stream, Z_NO_FLUSH);
    if (result == Z_STREAM_END) break;
    if (result != Z_OK && result != Z_BUF_ERROR) break;
    // Room left over means the input ran out before the stream ended.
    if (stream.avail_out != 0) break;
    if (buffer.size() >= limit) break;
    buffer.resize(std::min(limit, buffer.size() * 2));
  }
  const size_t produced = stream.total_out;
  inflateEnd(&stream);
  if (result != Z_STREAM_END || produced != expected) return true;
  out = std::make_shared<CMemory>(buffer.data(), static_cast<int32_t>(expected));
  return false;
}

void writeProblem(const std::string& message) { writeProgramLine(message); }

// A lost save must never go unnoticed: the line goes to standard error and
// to the engine's log.
void reportProblem(ISaveHost* engine, const std::string& message) {
  if (engine) {
    engine->reportSaveProblem(message);
  } else {
    writeProblem(message);
  }
}

}  // namespace

void ISaveHost::reportSaveProblem(const std::string& message) { writeProblem(message); }

CSaveData::CSaveData(ISaveHost* engine) : engine(engine) {
  // One per kind in the process: a later owner takes the entry over.
  CSerializer::registerSerializerExtension(std::make_shared<CTweenInfoSerializer>());
}

CSaveData::~CSaveData() = default;

void CSaveData::clearRecords() { static_cast<CSaveRecords&>(*this) = CSaveRecords(); }

std::string CSaveData::pathOf(const std::string& name) {
  // Unlike a look-up, a write never falls back to the game folder.
  return joinEngineName(CDynamicVariables::getInstance()->getString("SaveDataPath"), name);
}

bool CSaveData::save(const std::string& name, bool withBacklog, bool force) {
  if (!engine || !engine->hasSaveVariables()) return false;
  if (name.empty() && !force && !engine->isGlobalsDirty()) return false;
  // While another engine has the save folder nothing of this save is
  // written, and the handler is not told of a save that does not happen;
  // the globals stay changed, so that the first save once the folder is
  // free writes them.
  // Only a slot of the player's is told when kept out; the globals and the
  // autosave are what the game writes by itself.
  const bool asked = !name.empty() && name != "autosave.dat";
  if (!(asked ? CSaveFolderGate::get().admits() : CSaveFolderGate::get().admitsQuietly())) return true;
  bool failed = false;
  if (!name.empty()) {
    engine->onSaving(name);
    CSerializer slot(slotSizeHint);
    serializeGameState(slot, withBacklog);
    failed = writeFile(name, slot, kTypeSlot, slotSizeHint);
  }
  if (force || engine->isGlobalsDirty()) failed = saveGlobals() || failed;
  return failed;
}

bool CSaveData::readGlobalFile(const char* name, char type, const std::string& prefix, int32_t field,
                               VariableTexts& texts, ReadMarks* marks) const {
  CSerializer reader;
  char found = 0;
  if (readFile(name, reader, found) || found != type) return false;
  if (marks) reader.readContainer(*marks, 1);
  VariableTexts all;
  reader.readContainer(all, field);
  for (auto& [variable, text] : all)
    if (variable.starts_with(prefix)) texts.emplace(variable, std::move(text));
  return true;
}

bool CSaveData::saveGlobals() {
  const bool globalFailed =
      writeGlobalFile(kGlobalFileName, kTypeGlobal, "g.", 2, globalFileSeen_, globalSizeHint);
  engine->setGlobalsDirty(false);
  const bool systemFailed =
      writeGlobalFile(kSystemFileName, kTypeSystem, "s.", 1, systemFileSeen_, systemSizeHint);
  return systemFailed || globalFailed;
}

bool CSaveData::writeGlobalFile(const char* name, char type, const char* prefix, int32_t field,
                                std::optional<NativeFileStamp>& seen, int32_t& hint) {
  const bool global = type == kTypeGlobal;
  const std::string native = resolveNativePath(pathOf(name));
  // Another copy of the game may have written the file since this engine
  // last read or wrote it (it held the save folder while this one was kept
  // out, or a sync brought another machine's): only then is it read back.
  // What the other writer changed stays, with this engine's own changes on
  // top, and the game takes the result over, so that what it reads from
  // now on is what the file holds.
  NativeFileStamp now;
  if (getNativeFileStamp(native, now) && (!seen || *seen != now)) {
    VariableTexts onDisk;
    ReadMarks marksOnDisk;
    if (readGlobalFile(name, type, prefix, field, onDisk, global ? &marksOnDisk : nullptr)) {
      engine->mergeFileVariables(prefix, onDisk, now.modifiedNanoseconds);
      // Marks are only ever added, but those a load of a kept copy
      // replaced stay replaced.
      if (global && !readMarksReplaced_) {
        std::map<std::string, std::unordered_set<int32_t>>& own = engine->getReadBlocks();
        for (const auto& [file, blocks] : marksOnDisk) own[file].insert(blocks.begin(), blocks.end());
      }
      seen = now;
    }
  }

  CSerializer writer(hint);
  if (global) {
    // Ascending file names and block indices, so that equal state gives
    // equal bytes.
    ReadMarks readBlocks;
    for (const auto& [file, blocks] : engine->getReadBlocks()) readBlocks[file].insert(blocks.begin(), blocks.end());
    writer.writeContainer(readBlocks, 1);
  }
  engine->writeVariables(writer, prefix, field);
  if (writeFile(name, writer, type, hint)) return true;
  engine->fileVariablesWritten(prefix);
  if (global) readMarksReplaced_ = false;
  NativeFileStamp written;
  seen = getNativeFileStamp(native, written) ? std::optional<NativeFileStamp>(written) : std::nullopt;
  return false;
}

bool CSaveData::isGlobalFile(const char* fileName, const NativeFileStamp& read) const {
  NativeFileStamp file;
  return getNativeFileStamp(resolveNativePath(pathOf(fileName)), file) && file.device == read.device &&
         file.inode == read.inode;
}

bool CSaveData::load(const std::string& name, bool saveGlobalsFirst) {
  if (!engine || !engine->hasSaveVariables()) return true;
  if (saveGlobalsFirst) save("", false, true);
  // Which file is read: "saveg.dat" and "system.dat" themselves, or a copy
  // of one kept under another name.
  NativeFileStamp stamp;
  const bool stamped = getNativeFileStamp(resolveNativePath(pathOf(name)), stamp);
  CSerializer reader;
  char type = 0;
  if (readFile(name, reader, type)) return true;
  switch (type) {
    case kTypeGlobal:
      applyGlobals(reader, stamped && isGlobalFile(kGlobalFileName, stamp) ? &stamp : nullptr);
      break;
    case kTypeSystem:
      applySystem(reader, stamped && isGlobalFile(kSystemFileName, stamp) ? &stamp : nullptr);
      break;
    case kTypeSlot:
      if (applySlot(reader)) return true;
      break;
    default:
      // Any other type byte has nothing to read.
      break;
  }
  engine->onLoaded(name);
  return false;
}

void CSaveData::loadAtStart(const std::string& name) {
  if (!load(name, false)) return;
  const std::string native = resolveNativePath(pathOf(name));
  if (!isNativeRegularFile(native)) return;  // a first start: nothing to keep
  // A damaged file would be overwritten at the next save and the player's
  // read marks and unlocked extras with it: keep it aside for a rescue.
  char stamp[32];
  const time_t now = std::time(nullptr);
  struct tm local {};
  (void)nativeLocalTime(now, local);  // zero fields still make a unique name below
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string aside = native + ".damaged-" + stamp;
  for (int n = 2; renameNativeFile(native, aside) && n < 100; ++n) {
    aside = native + ".damaged-" + stamp + "-" + std::to_string(n);
  }
  if (isNativeRegularFile(native)) {
    reportProblem(engine, formatLogRow(LOG_SAVE_FILE_NOT_MOVED, native.c_str(), std::strerror(errno ? errno : EIO)));
    return;
  }
  reportProblem(engine, formatLogRow(LOG_SAVE_FILE_MOVED, native.c_str(), aside.c_str()));
}

void CSaveData::applyGlobals(CSerializer& reader, const NativeFileStamp* itself) {
  std::map<std::string, std::set<int32_t>> readBlocks;
  const uint32_t failuresBefore = reader.getReadFailures();
  const bool absent = reader.readContainer(readBlocks, 1) && reader.getReadFailures() == failuresBefore;
  // A field that is there replaces the sets, even when damaged part-way:
  // what was read before the damage is kept, as for the variables.
  if (!absent) {
    std::map<std::string, std::unordered_set<int32_t>>& target = engine->getReadBlocks();
    target.clear();
    for (const auto& [file, blocks] : readBlocks)
      target[file] = std::unordered_set<int32_t>(blocks.begin(), blocks.end());
    readMarksReplaced_ = !itself;
  }
  adoptLoadedVariables(reader, 2, "g.", itself != nullptr);
  if (itself) globalFileSeen_ = *itself;
}

void CSaveData::applySystem(CSerializer& reader, const NativeFileStamp* itself) {
  adoptLoadedVariables(reader, 1, "s.", itself != nullptr);
  if (itself) systemFileSeen_ = *itself;
}

void CSaveData::adoptLoadedVariables(CSerializer& reader, int32_t field, const std::string& prefix, bool inStep) {
  // Partly damaged data still gives the pairs read before the damage.
  VariableTexts loaded;
  reader.readContainer(loaded, field);
  engine->takeFileVariables(prefix, loaded, inStep);
}

bool CSaveData::writeFile(const std::string& name, CSerializer& serializer, char type, int32_t& hint) {
  // The gate was asked once for the whole save (`save`), and the file layer
  // asks it for the entry it replaces.
  const std::shared_ptr<CMemory> payload = serializer.toMemory();
  const size_t payloadSize = payload && payload->size > 0 ? static_cast<size_t>(payload->size) : 0;
  const Bytef* source = payloadSize > 0 ? payload->getData() : reinterpret_cast<const Bytef*>("");

  uLongf compressedSize = compressBound(static_cast<uLong>(payloadSize));
  std::vector<uint8_t> compressed(compressedSize);
  if (compress2(compressed.data(), &compressedSize, source, static_cast<uLong>(payloadSize), 9) != Z_OK) return true;

  uint8_t header[kCompressedHeaderSize];
  std::memcpy(header, "BOW", 3);
  header[3] = static_cast<uint8_t>(type);
  putU32(header + 4, kFileVersion);
  putU32(header + 8, static_cast<uint32_t>(payloadSize));

  const std::string path = pathOf(name);
  const std::string native = resolveNativePath(path);
  auto fail = [&](int error) {
    reportProblem(engine, formatLogRow(LOG_SAVE_FILE_NOT_WRITTEN, native.c_str(), std::strerror(error)));
  };
  errno = 0;
  CEngineFileReplacement file(path);
  // The old file stays as it was until the new one is whole on the disk.
  const bool failed = file.open() || file.write(header, sizeof(header)) || file.write(compressed.data(), compressedSize) ||
                      file.commit();
  const int error = errno ? errno : EIO;
  if (failed) {
    fail(error);
    return true;
  }

  while (hint > 0 && static_cast<size_t>(hint) < payloadSize && hint <= std::numeric_limits<int32_t>::max() / 2)
    hint *= 2;
  return false;
}

bool CSaveData::readFile(const std::string& name, CSerializer& reader, char& type) const {
  CFile file;
  if (file.open(pathOf(name))) return true;
  const int64_t size = file.getSize();
  if (size < static_cast<int64_t>(kHeaderSize) || size > std::numeric_limits<int32_t>::max()) return true;
  std::vector<uint8_t> bytes;
  if (readRemaining(file, bytes)) return true;
  file.close();
  // The size is measured again for the read: a file cut short since the
  // look above can no longer hold a header.
  const size_t got = bytes.size();
  if (got < kHeaderSize) return true;
  const uint8_t* data = bytes.data();
  if (std::memcmp(data, "BOW", 3) != 0) return true;
  const uint32_t version = getU32(data + 4);
  if (version / 100 != 10) return true;

  std::shared_ptr<CMemory> payload;
  int mode = CSerializer::kModeCurrent;
  if (version < kFirstCompressedVersion) {
    payload = std::make_shared<CMemory>(data + kHeaderSize, static_cast<int32_t>(got - kHeaderSize));
    if (version == kLegacyLayoutVersion) mode = CSerializer::kModeLegacy;
  } else {
    if (got < kCompressedHeaderSize) return true;
    if (inflateExactly(data + kCompressedHeaderSize, got - kCompressedHeaderSize, getU32(data + 8), payload))
      return true;
  }
  type = static_cast<char>(data[3]);
  reader.beginRead(std::move(payload), mode);
  return false;
}
