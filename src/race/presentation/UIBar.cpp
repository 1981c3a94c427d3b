/*
 * Turns a value into insets of the bar's rectangle, which Awake must have found first.
 */
#include "race/presentation/UIBar.h"

#include "platform/core/ConfigError.h"
#include "platform/core/GameObject.h"
#include "platform/ui/RectTransform.h"

namespace Ostrel {

void UIBar::Awake() { rt = getComponent<Engine::RectTransform>(); }

void UIBar::SetValue(float value) {
  if (centered) {
    // At 0.5 the insets are 100 and 55, at -0.5 they are 55 and 100, and at 0 the bar has no
    // width.
    SetLeft(value > 0 ? 100.0f : 100.0f + 90.0f * value);
    SetRight(value < 0 ? 100.0f : 100.0f - 90.0f * value);
  } else {
    SetRight((value + 1.0f) * -0.5f * 180.0f + 190.0f);
  }
}

void UIBar::SetLeft(float val) {
  Engine::require(rt, "UIBar.rt (no RectTransform on the bar)").setLeftInset(val);
}
void UIBar::SetRight(float val) {
  Engine::require(rt, "UIBar.rt (no RectTransform on the bar)").setRightInset(val);
}

}  // namespace Ostrel
