// One HUD bar inside a 200-unit container it is anchored to on both sides. Centred bars grow
// from the middle towards either end; the others fill from the left. Only the horizontal
// insets are ever set.
#pragma once

#include "platform/core/Component.h"

namespace Engine {
class RectTransform;
}

namespace Ostrel {

class UIBar : public Engine::Component {
 public:
  bool centered = false;
  Engine::RectTransform* rt = nullptr;  // found on the same object at start

  void Awake() override;
  // value is meant to lie in [-1, 1]; beyond it the bar passes the 10-unit margin.
  void SetValue(float value);
  OSTREL_CLONEABLE(UIBar)

 private:
  void SetLeft(float val);
  void SetRight(float val);
};

}  // namespace Ostrel
