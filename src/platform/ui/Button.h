// A clickable UI element: the viewer reports a click inside its RectTransform by calling
// click(); tests and scripted runs call it directly. The label is a Text on the same object
// or a child.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/DebugDraw.h"

namespace Engine {

class Button : public Component {
 public:
  bool interactable = true;
  Color normalColor{0.2f, 0.2f, 0.25f, 0.9f};
  Color highlightedColor{0.3f, 0.3f, 0.4f, 0.95f};

  // Listeners run in the order they were added. `name` is what the log calls the listener if
  // it fails (by default its place in the list, "listener 1" for the first).
  void addListener(std::function<void()> f, std::string name = {});
  void removeAllListeners() { onClick_.clear(); }
  // Runs the listeners when the button is interactable and active. Each runs as a hook does:
  // one that fails is logged as a configuration error naming the button's object and the
  // listener, and the others still run.
  void click();
  OSTREL_CLONEABLE(Button)

 private:
  struct Listener {
    std::function<void()> call;
    std::string name;
  };
  std::vector<Listener> onClick_;
};

}  // namespace Engine
