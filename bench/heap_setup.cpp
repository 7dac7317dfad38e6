// Every benchmark program runs with the heap set as the engine's program
// sets it at start, so that allocation costs are the ones a game sees.
#include "platform/large_pages.h"

namespace {

const bool heapTuned = (large_pages::tuneHeap(), true);

}  // namespace
