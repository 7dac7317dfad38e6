/*
 * Builds a message layer for the stage: a new glyph renderer over three font sources (FreeType
 * faces, pre-rendered files, system fonts, in that order), wrapped in a linkable text layer set to
 * the stage's charset.
 */
#include "text/message_layer.h"

#include <vector>

#include "graphics/image_loader.h"
#include "graphics/stage.h"
#include "text/free_type_font.h"
#include "text/rendered_font.h"
#include "text/system_font.h"

std::shared_ptr<CLinkableTextLayer> createMessageLayer(CStage& stage) {
  std::vector<std::shared_ptr<CFont>> fonts{
      std::make_shared<CFreeTypeFont>(stage.getFileFactory()),
      std::make_shared<CRenderedFont>(stage.getImageLoaders(), stage.getFileFactory()),
      std::make_shared<CSystemFont>(),
  };
  auto fontRenderer = std::make_shared<CFontRenderer>(std::move(fonts), stage.getRenderer());
  auto layer = std::make_shared<CLinkableTextLayer>(fontRenderer, stage.getRenderer());
  layer->setCharset(stage.getCharsetKind());
  return layer;
}
