/*
 * Passes skip queries and wheel turns on to the game's COrvenda.
 */
#include "interpreter/orvenda_game.h"

#include "interpreter/orvenda_input.h"

bool COrvendaGame::isSkipping() const { return orvenda->isSkipping(); }

void COrvendaGame::onWheel(int keyCode) {
  // Only kKeyWheelForward passes true; without input the turn is dropped.
  if (orvenda->input) orvenda->input->onWheel(keyCode == kKeyWheelForward);
}
