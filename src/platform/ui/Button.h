// A clickable UI element: the viewer reports a click inside its RectTransform by calling
// click(); tests and scripted runs call it directly. The label is a Text on the same object
// or a child.
#pragma once

#include <functional>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/DebugDraw.h"

namespace Engine {

class Button : public Component {
 public:
  bool interactable = true;
  Color normalColor{0.2f, 0.2f, 0.25f, 0.9f};
  Color highlightedColor{0.3f, 0.3f, 0.4f, 0.95f};

  // Listeners run in the order they were added.
  void addListener(std::function<void()> f) { onClick_.push_back(std::move(f)); }
  void removeAllListeners() { onClick_.clear(); }
  // Runs the listeners when the button is interactable and active.
  void click() {
    if (!interactable || !isActiveAndEnabled()) return;
    auto listeners = onClick_;  // a listener may change the list
    for (auto& f : listeners) f();
  }
  OSTREL_CLONEABLE(Button)

 private:
  std::vector<std::function<void()>> onClick_;
};

}  // namespace Engine
