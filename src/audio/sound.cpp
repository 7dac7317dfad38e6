/*
 * Derives a loop file's name from an intro file's name and opens it through a fresh file object of
 * the intro's kind, or gives null.
 */
#include "audio/sound.h"

#include "foundation/file.h"
#include "foundation/file_name.h"
#include "platform/native_path.h"

std::shared_ptr<CFile> openLoopPartFile(const CFile& intro) {
  const CFileName name(intro.getName(), '\\', getFileNameCharsetKind());
  const std::string stem = name.getPathWithoutExtension();
  if (stem.size() < 2 || stem.compare(stem.size() - 2, 2, "_a") != 0) return nullptr;
  // For "title_a.ogg" the stem "title_a" gives "title_b.ogg"; open returns true on failure, so a
  // missing loop file yields null.
  const std::string loopName = stem.substr(0, stem.size() - 2) + "_b." + name.getExtension();
  std::shared_ptr<CFile> loop = intro.clone(false);
  if (!loop || loop->open(loopName)) return nullptr;
  return loop;
}
