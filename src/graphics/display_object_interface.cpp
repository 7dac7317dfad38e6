/*
 * Hands out process-wide change stamps, each one larger than the last.
 */
#include "graphics/display_object_interface.h"

#include <atomic>

uint64_t nextChangeStamp() {
  static std::atomic<uint64_t> counter{0};
  return ++counter;
}
