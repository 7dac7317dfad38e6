// Test-only writer of pack archives, so that tests can build archives of
// every version. The engine itself never writes packs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/pack_file.h"
#include "foundation/serializer.h"

namespace pack_writer {

struct Entry {
  std::string name;
  std::string data;
};

enum class Wrap { kNone, kMzHeader, kMzTrailer };

struct Options {
  int version = 0;
  Wrap wrap = Wrap::kNone;
  // Scramblers for versions that store the index or the data scrambled.
  std::function<void(std::string& index)> scrambleIndex;
  std::function<void(int64_t entryOffset, std::string& data)> scrambleData;
};

inline void putU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline void setU32(std::string& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline void putString(std::string& out, const std::string& s) {
  putU32(out, static_cast<uint32_t>(s.size()));
  out += s;
}

// The index of versions 1 to 5 in the legacy serializer form, written by hand
// because nothing in the engine writes that form: an empty root table, then
// the map under tag 0 (count, then each name and its value). Version 1
// values are two plain ints; later ones a nested record (its length, an
// empty table, then archive path, offset and size).
inline std::string buildLegacyIndex(int version, const std::vector<Entry>& entries,
                                    const std::vector<uint32_t>& offsets) {
  std::string index;
  putU32(index, 0);
  putU32(index, static_cast<uint32_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    putString(index, entries[i].name);
    if (version == 1) {
      putU32(index, offsets[i]);
      putU32(index, static_cast<uint32_t>(entries[i].data.size()));
      continue;
    }
    std::string record;
    putU32(record, 0);                    // the record's tag table: empty
    putString(record, "elsewhere.pfs");  // stored archive path, never used
    putU32(record, offsets[i]);
    putU32(record, static_cast<uint32_t>(entries[i].data.size()));
    putU32(index, static_cast<uint32_t>(record.size()));
    index += record;
  }
  return index;
}

// The index of versions 6 to 9, written by the serializer. A list of pairs
// encodes like a map and keeps duplicate names for tests.
inline std::string buildCurrentIndex(const std::vector<Entry>& entries, const std::vector<uint32_t>& offsets) {
  std::vector<std::pair<std::string, CPackFile::CFileInfo>> table;
  for (size_t i = 0; i < entries.size(); ++i) {
    table.emplace_back(entries[i].name,
                       CPackFile::CFileInfo("elsewhere.pfs", offsets[i], static_cast<int64_t>(entries[i].data.size())));
  }
  CSerializer serializer;
  serializer.writeContainer(table, 0);
  std::shared_ptr<CMemory> memory = serializer.toMemory();
  return memory ? std::string(reinterpret_cast<const char*>(memory->getData()), static_cast<size_t>(memory->getSize()))
                : std::string();
}

inline std::string buildIndex(int version, const std::vector<Entry>& entries, const std::vector<uint32_t>& offsets) {
  return version <= 5 ? buildLegacyIndex(version, entries, offsets) : buildCurrentIndex(entries, offsets);
}

// A whole archive file.
inline std::string buildPack(const std::vector<Entry>& entries, const Options& options = Options()) {
  std::string file;
  if (options.wrap != Wrap::kNone) {
    // A stand-in executable image: "MZ", its header, some code bytes.
    file = "MZ";
    file.resize(64 + 37, '\x90');
  }
  const size_t packStart = file.size();
  if (options.wrap == Wrap::kMzHeader) setU32(file, 28, static_cast<uint32_t>(packStart));
  if (options.wrap == Wrap::kMzTrailer) setU32(file, 28, 0);
  file += "pf";
  file += static_cast<char>('0' + options.version);

  std::vector<uint32_t> offsets(entries.size());
  if (options.version == 0) {
    putU32(file, static_cast<uint32_t>(entries.size()));
    size_t dataAt = file.size() + entries.size() * 268;
    for (size_t i = 0; i < entries.size(); ++i) {
      std::string name = entries[i].name;
      name.resize(260, '\0');
      file += name;
      putU32(file, static_cast<uint32_t>(dataAt - packStart));  // relative to the pack's start
      putU32(file, static_cast<uint32_t>(entries[i].data.size()));
      offsets[i] = static_cast<uint32_t>(dataAt);
      dataAt += entries[i].data.size();
    }
  } else {
    // The index size does not depend on the offset values: size it first.
    std::string index = buildIndex(options.version, entries, offsets);
    size_t dataAt = file.size() + 4 + index.size();
    for (size_t i = 0; i < entries.size(); ++i) {
      offsets[i] = static_cast<uint32_t>(dataAt);  // absolute in the file
      dataAt += entries[i].data.size();
    }
    index = buildIndex(options.version, entries, offsets);
    if (options.scrambleIndex) options.scrambleIndex(index);
    putU32(file, static_cast<uint32_t>(index.size()));
    file += index;
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string data = entries[i].data;
    if (options.scrambleData) options.scrambleData(offsets[i], data);
    file += data;
  }
  if (options.wrap == Wrap::kMzTrailer) putU32(file, static_cast<uint32_t>(packStart));
  return file;
}

}  // namespace pack_writer
