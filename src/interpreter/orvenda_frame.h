// Status helpers shared by the frame step and the flow tags.
//
// STAND-IN: the status change with its side effects (autosave, glyph, Lua
// click-wait handlers) and the skip test belong to the caret and mode
// switches; until those are in the build, these plain forms keep the
// status machine correct: RUN clears the wait conditions, nothing else
// happens.
#pragma once

#include "interpreter/orvenda.h"

inline bool interpreterSkipping(const COrvenda& orvenda) {
  return orvenda.skipAllowed && (orvenda.commandSkip || orvenda.controlSkip || orvenda.runToIndex != 0);
}

inline void changeStatus(COrvenda& orvenda, COrvenda::STATUS status) {
  COrvenda::CCaret& caret = orvenda.caret;
  caret.setStatus(status);
  if (status == COrvenda::RUN) {
    caret.waitUntil = 0;
    caret.waitTimed = caret.waitTextShown = caret.waitPageTweens = caret.waitSound = caret.waitVideo = false;
  }
}

// The status before the last change comes back; wait conditions stay.
inline void resumeStatus(COrvenda& orvenda) { orvenda.caret.restoreStatus(); }
