#include "interpreter/orvenda_game.h"

#include "interpreter/orvenda_frame.h"

bool COrvendaGame::isSkipping() const { return interpreterSkipping(*orvenda); }
