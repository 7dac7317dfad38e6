// What the Lua engine API reaches of the interpreter: tags from Lua, the
// script position and status, debug skipping, and this frame's input.
#include "interpreter/orvenda.h"
#include "interpreter/orvenda_input.h"
#include "shell/orvenda_touch.h"

void COrvenda::dispatchLuaTag(const CScriptBlock& block) { dispatchTag(block, false); }

void COrvenda::enqueueLuaTag(const CScriptBlock& block) { caret.injected.push_back(block); }

std::string COrvenda::evaluateExpression(const std::string& expression) {
  // The whole text is the expression: a "$" in it begins a name.
  if (expression.find('$') != std::string::npos) tellLuaDollarName(expression);
  return variables->evaluate(expression);
}

int32_t COrvenda::nextRandom() { return randomGenerator(); }

int32_t COrvenda::getScriptStatus() { return caret.getStatus(); }

// Any number, with none of setStatus's side effects: scripts use the
// statuses 10 to 12 for their own waits.
void COrvenda::setScriptStatus(int32_t status) { caret.setStatus(static_cast<STATUS>(status)); }

std::vector<std::pair<std::string, int32_t>> COrvenda::getScriptStack() {
  std::vector<std::pair<std::string, int32_t>> frames;
  frames.reserve(callStack.size() + 1);
  for (const CCaret& frame : callStack) frames.emplace_back(frame.file, frame.index);
  frames.emplace_back(caret.file, caret.index);
  return frames;
}

bool COrvenda::setScriptPosition(const std::string* file, const int32_t* index) {
  std::string name;
  if (file) {
    // The next frame reads blocks of this file: a file that is not there
    // would end the script, so it is loaded now or nothing changes.
    name = *file;
    if (loadScript(name)) return true;
    caret.file = name;
  }
  if (index) caret.index = *index;
  return false;
}

std::optional<CScriptBlock> COrvenda::findScriptBlock(const std::string& file, int32_t index) {
  const ScriptBlocks* blocks = findScript(file);
  if (!blocks || index < 0 || static_cast<size_t>(index) >= blocks->size()) return std::nullopt;
  return blocks->block(static_cast<size_t>(index));
}

int32_t COrvenda::findBlockOfLine(int32_t line) {
  const ScriptBlocks* blocks = findScript(caret.file);
  if (!blocks) return -1;
  for (size_t i = 0; i < blocks->size(); ++i) {
    if (blocks->line(i) == line) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t COrvenda::findBlockOfLabel(const std::string& label) { return findLabel(caret.file, label); }

void COrvenda::setDebugSkipTarget(int32_t index) { runToIndex = index; }

bool COrvenda::queryKey(KEY_QUERY query, int32_t code) {
  if (!input) return false;
  switch (query) {
    case KEY_PUSH:
      return input->isPush(code);
    case KEY_DOWN:
      return input->isDown(code);
    case KEY_DOWN_EDGE:
      return input->isDownEdge(code);
    case KEY_UP_EDGE:
      return input->isUpEdge(code);
    case KEY_DECIDE:
      return input->isDecide(code);
  }
  return false;
}

void COrvenda::overrideKey(int32_t code, int32_t pattern) {
  if (!input) return;
  if (code == -1) {
    input->overrideAllKeys(pattern);
  } else {
    input->overrideKey(code, pattern);
  }
}

void COrvenda::getMousePoint(int32_t& x, int32_t& y) {
  CPoint point = input ? input->getMousePoint() : CPoint();
  x = point.getX();
  y = point.getY();
}

ILuaHost::TouchPoints COrvenda::getTouchPoints() {
  TouchPoints out;
  if (touch) {
    // Fingers touch the window; the game hears of them where its mouse
    // would be.
    for (const auto& [id, record] : touch->getTouches()) {
      const CPoint game = input ? input->gamePointOf(record.position.getX(), record.position.getY())
                                : CPoint(record.position.getX(), record.position.getY());
      out.points[id] = {game.getX(), game.getY()};
    }
  }
  return out;
}
