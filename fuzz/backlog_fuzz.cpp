// Reads arbitrary bytes as a slot's backlog (the first byte picks the current
// or the legacy layout), checks that the three lists came out of equal
// length and at most 101 long, then lays the page view out and scrolls it
// over a 320 x 240 screen, boxes taken as read, and walks the entry view
// from the newest entry to the oldest and back. Entries go through the
// backlog's own walk of their tags (fonts, ruby, voice links) into a layer
// that lays nothing out, and the page view has no message layer to copy:
// text layout has fuzz targets of its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "foundation/memory.h"
#include "savedata/backlog.h"

namespace {

struct Screen : IBackLogHost {
  std::shared_ptr<CLinkableTextLayer> getCurrentMessageLayer() override { return nullptr; }
  CRect getVisibleScreenRect() override { return CRect(0, 0, 320, 240, true); }
  void replayVoice(const CScriptBlock&) override {}
  // No page is added here: no tag is asked about.
  bool isFontTag(const CScriptBlock&) const override { return false; }
};

// Takes the backlog's calls and lays nothing out.
class NoLayout : public CLinkableTextLayer {
 public:
  NoLayout() : CLinkableTextLayer(nullptr, nullptr) {}
  int addText(const char*, const char**) override { return 0; }
  int addUnit(const char*, const char*) override { return 0; }
  void newLine() override {}
  void clearPageWithTweens(const std::vector<CTweenInfo>&) override {}
  void startTextTweens(const std::vector<CTweenInfo>&, bool) override {}
  void finishAndRelayout() override {}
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

  if (!log.openView(std::make_shared<NoLayout>())) {
    size_t steps = 0;
    while (log.getDisplayedPageMin() > 0 && ++steps <= CBackLog::kMaxPages) log.scrollView(true, false);
    while (!log.scrollView(false, true) && ++steps <= 3 * CBackLog::kMaxPages) {
    }
    log.hideView();
  }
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
