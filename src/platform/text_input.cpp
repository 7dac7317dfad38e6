/*
 * Keeps one process-wide list of claims, newest last, with at most one per owner: open moves an
 * owner to the back, close removes it, and setRect stores its rectangle with negative sizes raised
 * to 0. SDL's text input starts when a claim opens and stops when the last one closes, and only
 * the back claim's rectangle reaches SDL. While SDL video is not running the list still changes
 * but SDL is left alone.
 */
#include "platform/text_input.h"

#include <SDL.h>

#include <algorithm>
#include <vector>

namespace {

struct Claim {
  const void* owner = nullptr;
  SDL_Rect rect{0, 0, 0, 0};
  bool hasRect = false;
};

std::vector<Claim>& claims() {
  static std::vector<Claim> list;
  return list;
}

bool videoUp() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

void applyFrontRect() {
  const auto& list = claims();
  // A back claim without a rectangle leaves SDL's earlier rectangle in place.
  if (list.empty() || !list.back().hasRect || !videoUp()) return;
  SDL_Rect rect = list.back().rect;
  SDL_SetTextInputRect(&rect);
}

}  // namespace

void CTextInput::open(const void* owner) {
  auto& list = claims();
  Claim claim;
  // A repeated open keeps the owner's stored rectangle; only its place in the list moves.
  auto found = std::find_if(list.begin(), list.end(), [owner](const Claim& c) { return c.owner == owner; });
  if (found != list.end()) {
    claim = *found;
    list.erase(found);
  }
  claim.owner = owner;
  list.push_back(claim);
  if (!videoUp()) return;
  // Compositions arrive whole, however long, instead of being cut at SDL's
  // fixed event buffer.
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  // Also restarts SDL's text input when it is off although other claims are open.
  if (list.size() == 1 || !SDL_IsTextInputActive()) SDL_StartTextInput();
  applyFrontRect();
}

void CTextInput::close(const void* owner) {
  auto& list = claims();
  auto found = std::find_if(list.begin(), list.end(), [owner](const Claim& c) { return c.owner == owner; });
  if (found == list.end()) return;
  list.erase(found);
  if (!videoUp()) return;
  if (list.empty()) {
    SDL_StopTextInput();
  } else {
    applyFrontRect();
  }
}

void CTextInput::setRect(const void* owner, int x, int y, int width, int height) {
  auto& list = claims();
  auto found = std::find_if(list.begin(), list.end(), [owner](const Claim& c) { return c.owner == owner; });
  if (found == list.end()) return;
  found->rect = SDL_Rect{x, y, std::max(width, 0), std::max(height, 0)};
  found->hasRect = true;
  if (found + 1 == list.end()) applyFrontRect();
}

int CTextInput::count() { return static_cast<int>(claims().size()); }

bool CTextInput::isActive() { return videoUp() && SDL_IsTextInputActive() == SDL_TRUE; }

std::string CTextInput::clipboardFirstLine() {
  if (!videoUp() || !SDL_HasClipboardText()) return {};
  char* text = SDL_GetClipboardText();
  if (text == nullptr) return {};
  std::string line(text);
  SDL_free(text);
  // Cut at the first CR or LF, so "ab\r\ncd" gives "ab".
  const size_t end = line.find_first_of("\r\n");
  if (end != std::string::npos) line.resize(end);
  return line;
}

void CTextInput::stopUnclaimed() {
  if (claims().empty() && videoUp()) SDL_StopTextInput();
}
