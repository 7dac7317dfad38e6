// The input-method line's view of a message layer: the text layer's own
// operations behind the shell's interface.
#pragma once

#include <memory>

#include "shell/ime.h"
#include "text/text_layer.h"

class COrvendaImeLayer : public IImeTextLayer {
 public:
  explicit COrvendaImeLayer(std::shared_ptr<CTextLayer> layer) : layer_(std::move(layer)) {}

  void clearPage() override { layer_->clearPage(); }
  void appendText(const char* text) override { layer_->appendText(text); }
  void newLine() override { layer_->newLine(); }
  int getStyle() override { return layer_->getProperty().style; }
  void setStyle(int style) override { layer_->getProperty().style = style; }

  const std::shared_ptr<CTextLayer>& getTextLayer() const { return layer_; }

 private:
  std::shared_ptr<CTextLayer> layer_;
};
