// Reads arbitrary bytes as a slot's backlog (the first byte picks the current
// or the legacy layout), then shows what was read in both views: the entry
// view stepped to its ends and the page view laid out and scrolled over a
// 320 x 240 screen, rendering every entry the views reach.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "display/layer.h"
#include "foundation/memory.h"
#include "graphics/gdi_renderer.h"
#include "savedata/backlog.h"
#include "support/box_font.h"

namespace {

struct Screen : IBackLogHost {
  Screen() {
    installSoftwareLayers();
    renderer = std::make_shared<CGdiRenderer>();
    renderer->CSurface::create(320, 240, ISurface::PIXEL_BITS_24, 0);
    fontRenderer = std::make_shared<CFontRenderer>(std::vector<std::shared_ptr<CFont>>{std::make_shared<CBoxFont>()},
                                                   renderer);
  }
  std::shared_ptr<CLinkableTextLayer> makeLayer() {
    auto layer = std::make_shared<CLinkableTextLayer>(fontRenderer, renderer);
    layer->setCharset(2);
    layer->getProperty().face = "box";
    layer->getProperty().size = 10;
    layer->getProperty().width = 200;
    layer->getProperty().height = 100;
    return layer;
  }
  std::shared_ptr<CLinkableTextLayer> getCurrentMessageLayer() override { return makeLayer(); }
  CRect getVisibleScreenRect() override { return CRect(0, 0, 320, 240, true); }
  void replayVoice(const CScriptBlock&) override {}

  std::shared_ptr<CGdiRenderer> renderer;
  std::shared_ptr<CFontRenderer> fontRenderer;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Screen screen;
  if (size < 1) return 0;
  auto memory = std::make_shared<CMemory>(data + 1, static_cast<int32_t>(size - 1));
  CSerializer reader;
  reader.beginRead(memory, data[0] & 1);
  CBackLog log(&screen);
  log.deserialize(reader);
  const size_t pages = log.getPages().size();
  if (pages > CBackLog::kMaxPages || log.getEntries().size() != pages || log.getEntryFonts().size() != pages) abort();

  std::shared_ptr<CLinkableTextLayer> view = screen.makeLayer();
  if (!log.openView(view)) {
    for (int i = 0; i < 3; ++i) log.scrollView(true, false);
    while (!log.scrollView(false, true)) {
    }
  }
  log.hideView();

  if (!log.prepareView()) {
    log.update(CMatrix2D(), 255);
    for (int y : {-200, -100000, 40, -1, 0}) {
      log.setY(y);
      log.update(CMatrix2D(), 255);
    }
    log.draw(CMatrix2D(), 255);
    log.clear();
    log.update(CMatrix2D(), 255);
  }
  return 0;
}
