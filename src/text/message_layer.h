// Message layers as the stage makes them: each with its own glyph renderer
// over the three font sources (game font files, pre-rendered fonts, system
// fonts), in the stage's charset.
#pragma once

#include <memory>

#include "text/linkable_text_layer.h"

class CStage;

std::shared_ptr<CLinkableTextLayer> createMessageLayer(CStage& stage);
