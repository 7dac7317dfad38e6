// The text layer of message windows. For now it holds the record of text
// attributes that the font tags edit and the glyph renderer reads; the layer
// itself grows around it.
#pragma once

#include "text/text_layer_property.h"

class CTextLayer {
 public:
  using CProperty = CTextLayerProperty;
};
