#include "foundation/text_helpers.h"
