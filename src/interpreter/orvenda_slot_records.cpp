// What a slot replays: one row per kind of record the save data keeps,
// with the tags and font states it holds and how a load rebuilds the game
// from it. The rows stand in the order a load replays them. The checks of a
// slot (the names it would open, the pictures it would make) walk the same
// rows, so a kind is checked wherever it is replayed.
//
// To change what a kind replays: its row and its replay function here, and
// the handler that records it. A new kind is a record of the save data
// (a line of ORVENDA_SAVE_RECORDS), a field of the slot of the same name
// (orvenda_slot_fields.cpp) and a row here; a record without its field or
// its row, or with two, does not build.
#include <cstddef>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graphics/stage.h"
#include "interpreter/orvenda_slot_sync.h"

namespace {

using TagVisit = CSlotRecordKind::TagVisit;
using FontVisit = CSlotRecordKind::FontVisit;

// The text tweens are in, out, show and hide; a load ends each page with
// its show or hide.
constexpr size_t kShowTextTweenList = 2;
constexpr size_t kHideTextTweenList = 3;

// The tags and font states of a record, whatever container holds them.
bool visitRecordTags(const std::string& owner, const CScriptBlock& tag, const TagVisit& visit) {
  return visit(owner, tag);
}

bool visitRecordTags(const std::string& owner, const std::vector<CScriptBlock>& tags, const TagVisit& visit) {
  for (const CScriptBlock& tag : tags) {
    if (visit(owner, tag)) return true;
  }
  return false;
}

bool visitRecordTags(const std::string&, const std::deque<CFontProperty>&, const TagVisit&) { return false; }

template <class Held>
bool visitRecordTags(const std::string&, const std::map<std::string, Held>& records, const TagVisit& visit) {
  for (const auto& [owner, held] : records) {
    if (visitRecordTags(owner, held, visit)) return true;
  }
  return false;
}

template <class Held>
void visitRecordFonts(const Held&, const FontVisit&) {}

void visitRecordFonts(const std::deque<CFontProperty>& fonts, const FontVisit& visit) {
  for (const CFontProperty& font : fonts) visit(font);
}

template <class Held>
void visitRecordFonts(const std::map<std::string, Held>& records, const FontVisit& visit) {
  for (const auto& [owner, held] : records) visitRecordFonts(held, visit);
}

// The row of the record `Member`.
template <auto Member>
constexpr CSlotRecordKind recordKind(const char* name, void (*replay)(COrvenda&)) {
  return {name,
          [](const CSaveRecords& records, const TagVisit& visit) { return visitRecordTags("", records.*Member, visit); },
          [](const CSaveRecords& records, const FontVisit& visit) { visitRecordFonts(records.*Member, visit); },
          replay};
}

// The fonts in force where each page began, on its message layer.
void replayPageFonts(COrvenda& engine) {
  engine.fontStacks = engine.saveData->pageFontStacks;
  engine.fontStacksShared.clear();
  for (const auto& [name, stack] : engine.fontStacks) {
    if (stack.empty() || !engine.stage) continue;
    engine.stage->selectMessageLayer(name, 0);
    if (std::shared_ptr<CLinkableTextLayer> text = engine.stageMessageLayer(name))
      text->getProperty() = stack.back().get();
  }
}

// One tag per message layer, run on that layer.
template <auto Member>
void replayOnMessageLayers(COrvenda& engine) {
  for (const auto& [name, tag] : (*engine.saveData).*Member) {
    if (engine.stage) engine.stage->selectMessageLayer(name, 0);
    engine.replaySlotTag(tag);
  }
}

// Each message layer's page, shown or hidden as it was, then the layer the
// script writes to selected again.
void replayPageText(COrvenda& engine) {
  const std::string current = engine.messageLayer;
  for (const auto& [name, tags] : engine.saveData->textTagHistory) {
    if (engine.stage) engine.stage->selectMessageLayer(name, 0);
    engine.messageLayer = name;
    bool hidden = false;
    for (const CScriptBlock& tag : tags) {
      if (tag.name == "scein") {
        hidden = false;
      } else if (tag.name == "sceout") {
        hidden = true;
      } else {
        engine.replaySlotTag(tag);
      }
    }
    std::shared_ptr<CLinkableTextLayer> text = engine.stageMessageLayer(name);
    if (!text) continue;
    // A lambda may not name a structured binding in every compiler we build with.
    const std::string& layerName = name;
    auto tweensOf = [&](size_t list) {
      auto found = engine.textTweenLists[list].find(layerName);
      return found == engine.textTweenLists[list].end() ? std::vector<CTextLayer::CTweenInfo>() : found->second;
    };
    if (hidden) {
      text->startTextTweens(tweensOf(kHideTextTweenList), false);
      text->finishShowTweens();
    } else {
      text->startTextTweens(tweensOf(kShowTextTweenList), false);
    }
  }
  if (engine.stage) engine.stage->selectMessageLayer(current, 0);
  engine.messageLayer = current;
  engine.variables->setString("s.current_message_layer", current);
}

// Every creating tag first (the backlog's page view among them), so that no
// property, tween, event or film tag meets a layer that is not there yet.
void replayLayers(COrvenda& engine) {
  engine.replayingLayerTags = true;
  for (const bool creating : {true, false}) {
    for (const auto& [name, tags] : engine.saveData->layerTags) {
      for (const CScriptBlock& tag : tags) {
        const COrvenda::CTagRow* row = engine.findTagRow(tag.name);
        const bool makes = row && row->has(COrvenda::CTagRow::kMakesLayer);
        if (makes == creating) engine.replaySlotTag(tag);
      }
    }
  }
  engine.replayingLayerTags = false;
}

void replayMusic(COrvenda& engine) {
  if (engine.saveData->hasMusicTag) engine.replaySlotTag(engine.saveData->musicTag);
}

// The looping sounds, by id.
void replayLoopingSounds(COrvenda& engine) {
  for (const auto& [id, tag] : engine.saveData->loopingSounds) engine.replaySlotTag(tag);
}

// A row: the record of CSaveRecords of that name and how a load replays it.
#define RECORD_KIND(record, replay) recordKind<&CSaveRecords::record>(#record, replay)

// The line-breaking tags issued during a page take effect at the next page
// and are not replayed; the page's own come back with it.
constexpr CSlotRecordKind kRecordKinds[] = {
    RECORD_KIND(pageFontStacks, replayPageFonts),
    RECORD_KIND(pageProhibit, replayOnMessageLayers<&CSaveRecords::pageProhibit>),
    RECORD_KIND(pageIndent, replayOnMessageLayers<&CSaveRecords::pageIndent>),
    RECORD_KIND(textTagHistory, replayPageText),
    RECORD_KIND(layerTags, replayLayers),
    // Its tag is held (and checked) even while no tune is remembered.
    RECORD_KIND(musicTag, replayMusic),
    RECORD_KIND(loopingSounds, replayLoopingSounds),
    RECORD_KIND(prohibit, nullptr),
    RECORD_KIND(indent, nullptr),
};

#undef RECORD_KIND

// Records that are no kind of their own: the musicTag row holds the
// music's flag with the tune's tag.
constexpr std::string_view kHeldByAnotherKind[] = {"hasMusicTag"};

// Stands for a value of any type in an aggregate's braces; never made.
struct CAnyMember {
  template <class T>
  operator T() const;  // NOLINT(google-explicit-constructor)
};

// How many members the aggregate T has: the most values its braces take.
template <class T, class... Values>
constexpr size_t memberCount() {
  if constexpr (requires { T{std::declval<Values>()..., CAnyMember{}}; })
    return memberCount<T, Values..., CAnyMember>();
  else
    return sizeof...(Values);
}

constexpr size_t kindsNamed(std::string_view name) {
  size_t kinds = 0;
  for (const CSlotRecordKind& kind : kRecordKinds) kinds += name == kind.name;
  return kinds;
}

constexpr bool isHeldByAnotherKind(std::string_view name) {
  for (std::string_view held : kHeldByAnotherKind) {
    if (held == name) return true;
  }
  return false;
}

// A slot's field saves a record only as a member of CSaveRecords (see
// recordField in orvenda_slot_fields.cpp), and a record without a row here
// would be saved but never checked, sized or replayed: every record has
// its row, found by its name, and only one. A row names its record itself
// (RECORD_KIND), so a row of no record does not compile.
constexpr bool everyRecordHasOneKind() {
  for (std::string_view name : kSaveRecordNames) {
    if (kindsNamed(name) != (isHeldByAnotherKind(name) ? 0 : 1)) return false;
  }
  return true;
}

static_assert(everyRecordHasOneKind(),
              "a record of CSaveRecords has no row in kRecordKinds, or two rows (or a row and kHeldByAnotherKind)");
// A member declared beside ORVENDA_SAVE_RECORDS instead of in it has no
// name the checks could find.
static_assert(std::size(kSaveRecordNames) == memberCount<CSaveRecords>(),
              "a member of CSaveRecords is not a line of ORVENDA_SAVE_RECORDS");

}  // namespace

std::span<const CSlotRecordKind> slotRecordKinds() { return kRecordKinds; }
