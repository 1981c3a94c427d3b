/*
 * Runs click listeners from a copy of the list, reporting each std::exception so that the rest
 * still run.
 */
#include "platform/ui/Button.h"

#include <exception>

#include "platform/core/World.h"

namespace Engine {

void Button::addListener(std::function<void()> f, std::string name) {
  if (name.empty()) name = "listener " + std::to_string(onClick_.size() + 1);
  onClick_.push_back({std::move(f), std::move(name)});
}

void Button::click() {
  // Checked once per click, so a listener that disables the button does not stop those after it.
  if (!interactable || !isActiveAndEnabled()) return;
  const auto listeners = onClick_;  // a listener may change the list
  for (const Listener& l : listeners) {
    try {
      l.call();
    } catch (const std::exception& e) {
      world().reportHookFailure(*this, ("onClick " + l.name).c_str(), e.what());
    }
  }
}

}  // namespace Engine
