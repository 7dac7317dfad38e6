// [slider] makes a slider bound to an integer script variable and puts it
// among the stage's sliders; [uidel] takes one away.
#include "display/ui_slider.h"
#include "foundation/int32.h"
#include "foundation/log_texts.h"
#include "interpreter/orvenda.h"

void COrvenda::handleSliderTag(const CScriptBlock& block, bool) {
  // Without a stage the tag makes nothing and the variable is left as it is.
  if (!stage) return;
  const CAttributeMap& a = block.attributes;
  auto slider = std::make_shared<CUISlider>(stage->getRenderer(), stage->getImageLoaders());
  CUISlider::Parameters parameters;
  parameters["x"] = static_cast<int>(atoi32(a.get("x")));
  parameters["y"] = static_cast<int>(atoi32(a.get("y")));
  // Width and height go in only when the tag gives them, so the slider can use its own size
  // otherwise.
  if (a.contains("width")) parameters["width"] = static_cast<int>(atoi32(a.get("width")));
  if (a.contains("height")) parameters["height"] = static_cast<int>(atoi32(a.get("height")));
  parameters["background_path"] = a.get("background_path");
  parameters["controller_path"] = a.get("controller_path");
  parameters["var_min"] = static_cast<int>(atoi32(a.get("var_min")));
  parameters["var_max"] = static_cast<int>(atoi32(a.get("var_max")));
  const std::string name = a.get("var_name");
  // The slider starts at the variable's value as it stands when the tag runs.
  parameters["var_now"] = static_cast<int>(variables->getInt(name));
  // Held weakly, so the slider's callback does not keep the variables alive; once they are gone,
  // sliding changes nothing.
  std::weak_ptr<COrvendaVariables> weakVariables = variables;
  parameters["onslide"] = CUISlider::SlideFunction([weakVariables, name](int value) {
    if (auto held = weakVariables.lock()) held->setInt(name, value);
  });
  // A true result means the parameters were refused.
  if (slider->setParameters(parameters)) {
    // An older slider of the same id stays.
    logAt(tagPlace(block), LOG_BAD_PARAMETERS);
    return;
  }
  // Stored under the tag's id, replacing any slider already kept under it.
  stage->getSliders()[a.get("id")] = slider;
}

void COrvenda::handleUidelTag(const CScriptBlock& block, bool) {
  if (stage) stage->getSliders().erase(block.attributes.get("id"));
}
