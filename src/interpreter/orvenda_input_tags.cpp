// Typed text and questions: [ime] (a line typed into a message layer, or a
// text field over the picture) and [dialog] (a message or input box drawn
// in the window), with the callbacks that carry their answers back.
#include <memory>
#include <string>

#include "foundation/int32.h"
#include "foundation/text_helpers.h"
#include "foundation/log_texts.h"
#include "interpreter/orvenda.h"
#include "interpreter/orvenda_ime_layer.h"
#include "interpreter/orvenda_input.h"

void COrvenda::handleImeTag(const CScriptBlock& block, bool) {
  // A debug skip runs past input, as it runs past dialogs: waiting here
  // would leave the skip with a line still taking keys.
  if (runToIndex != 0) return;
  const CAttributeMap& a = block.attributes;
  const std::string name = a.get("varname");
  imeVariable = name;
  if (a.get("type") == "field") {
    const CRect rect(atoi32(a.get("left")), atoi32(a.get("top")), atoi32(a.get("width")), atoi32(a.get("height")),
                     true);
    auto field = std::make_shared<CTextField>(gameWindow, charset);
    const CRect shown = windowRectOf(rect);
    if (field->update(shown.getX(), shown.getY(), shown.getWidth(), shown.getHeight(), a.get("default"))) {
      // Nothing to type into: the script goes on rather than wait for ever.
      logAt(tagPlace(block), LOG_TEXT_FIELD_FAILED, a.get("left").c_str(), a.get("top").c_str(),
            a.get("width").c_str(), a.get("height").c_str());
      return;
    }
    textFieldRect = rect;
    field->setOnChange([this, name](const std::string& text) { setStringVariable(name, text); });
    field->setOnEnter([this] { onInputFinished(); });
    textField = field;
    if (stage) stage->addWindowOverlay(field);
  } else {
    auto line = std::make_unique<CIme>(gameWindow, charset);
    std::shared_ptr<CTextLayer> text = stageMessageLayer();
    line->open(text ? std::make_shared<COrvendaImeLayer>(text) : nullptr, a.get("default"));
    line->setOnChange([this, name](const std::string& typed) { setStringVariable(name, typed); });
    line->setOnDecide([this] { onInputFinished(); });
    ime = std::move(line);
    placeTypingInWindow();
  }
  setStatus(WAIT);
}

CRect COrvenda::windowRectOf(const IRect& game) const {
  return stage ? stage->windowRectOf(game) : CRect(game.getX(), game.getY(), game.getWidth(), game.getHeight(), true);
}

void COrvenda::placeTypingInWindow() {
  if (textField) {
    // A window too small for it keeps the field where it was.
    const CRect shown = windowRectOf(textFieldRect);
    (void)textField->update(shown.getX(), shown.getY(), shown.getWidth(), shown.getHeight(), "");
  }
  // The input method's box goes over the message layer the line is typed
  // into.
  if (ime) {
    if (std::shared_ptr<IDisplayObject> layer = stage ? stage->getMessageLayer() : nullptr) {
      const CRect shown =
          windowRectOf(CRect(layer->getX(), layer->getY(), layer->getWidth(), layer->getHeight(), true));
      ime->setInputRect(shown.getX(), shown.getY(), shown.getWidth(), shown.getHeight());
    }
  }
}

void COrvenda::setStringVariable(const std::string& name, const std::string& value) {
  variables->setString(name, value);
}

void COrvenda::onInputFinished() {
  // The line or field is still running the code that called here; it goes
  // at the start of the next frame.
  deferredCalls.emplace_back([this] { ime.reset(); });
  deferredCalls.emplace_back([this] { textField.reset(); });
  resume();
}

void COrvenda::handleDialogTag(const CScriptBlock& block, bool) {
  if (runToIndex != 0) return;
  const CAttributeMap& a = block.attributes;
  const std::string resultName = a.get("varname");
  const bool inputMode = a.contains("textfield");
  if (!dialog) return;
  dialog->setCharset(charset);
  if (dialog->createDialog(gameWindow, a.get("title"), a.get("message"), a.contains("varname"), inputMode,
                           [this](bool ok, const std::string& text) { onDialogResult(ok ? 1 : 0, text); })) {
    // Nothing the player could press: answered as Cancel, and the script
    // goes on instead of waiting in the dialog status for ever.
    logAt(tagPlace(block), LOG_DIALOG_FAILED);
    if (!resultName.empty()) variables->setInt(resultName, 0);
    return;
  }
  dialogResultVariable = resultName;
  dialogTextVariable = a.get("textfield");
  dialogTextLength = inputMode && a.contains("textfieldsize") ? atoi32(a.get("textfieldsize")) : 0;
  if (input) input->reset();
  setStatus(DIALOG);
}

void COrvenda::onDialogResult(int32_t ok, const std::string& text) {
  if (!dialogResultVariable.empty()) variables->setInt(dialogResultVariable, ok);
  if (!dialogTextVariable.empty()) {
    variables->setString(dialogTextVariable,
                         dialogTextLength != 0 ? substrByChars(text.c_str(), 0, dialogTextLength, charset) : text);
  }
  resume();
}
