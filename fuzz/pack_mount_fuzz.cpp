// Mounts arbitrary bytes as a pack archive and reads every entry it lists,
// whole (as scripts are read) and in pieces. Run the libFuzzer build with
// -malloc_limit_mb=64: no input may make a reader allocate by a claimed size.
// The scrambled versions get a plain XOR unscrambler so that their index and
// data paths are reached too.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "foundation/pack_file.h"

namespace {

struct Probe : CPackFile {
  using CPackFile::openEntry;
};

char g_name[] = "/tmp/orvenda-pack-fuzz-XXXXXX";

const std::string& archivePath() {
  static const std::string path = [] {
    char* name = g_name;
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    PackUnscramblers u;
    u.index = [](int, uint8_t* data, size_t size) {
      for (size_t i = 0; i < size; ++i) data[i] ^= 0x5A;
    };
    u.data = [](const CPackFile::CPackFileInfo&, int64_t offset, int64_t position, uint8_t* data, size_t size) {
      for (size_t i = 0; i < size; ++i) data[i] ^= static_cast<uint8_t>(offset + position + static_cast<int64_t>(i));
    };
    setPackUnscramblers(u);
    std::atexit([] { std::remove(g_name); });
    return std::string(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = archivePath();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  clearPackCache();
  // Start-up tells a pack's version before anything mounts it.
  const int version = readPackVersion(path);
  if (version > 9) std::abort();
  Probe probe;
  CFile whole;
  const int64_t fileSize = whole.open(path) ? 0 : whole.getSize();
  CPackFile::ArchivePtr archive = probe.mount(path, false);
  if (!archive) return 0;
  for (const auto& [name, info] : archive->entries) {
    Probe entry;
    // No entry may claim more than the file holds: readers size their
    // buffers by it (run under -malloc_limit_mb to catch any that do not).
    if (info.offset < 0 || info.size < 0 || info.offset + info.size > fileSize) std::abort();
    if (entry.openEntry(info, name)) continue;
    std::string bytes;
    if (readRemaining(entry, bytes) || static_cast<int64_t>(bytes.size()) > info.size) std::abort();
    // The scenario loader's read, at once into a buffer of the entry's size.
    if (entry.seek(0, 0)) std::abort();  // the start of an open entry is always there
    CFileBytes whole;
    if (readRemaining(entry, whole) || std::string_view(whole.data(), whole.size()) != bytes) std::abort();
    if (entry.seek(0, 0)) std::abort();
    char buffer[4096];
    size_t total = 0, n;
    while ((n = entry.read(buffer, sizeof buffer)) > 0 && total < (1u << 22)) total += n;
    (void)entry.seek(-1, 2);  // an empty entry refuses it
    (void)entry.seek(1, 1);
    entry.tell();
  }
  return 0;
}
