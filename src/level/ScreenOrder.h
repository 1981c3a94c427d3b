// Which of the menu screens the player sees. The flow may keep several screens up at once (an
// attempt started with Insert leaves the main menu up under the failed or the continue screen);
// only the one that came up last is drawn and takes clicks while it is up. The others stay
// active, as the flow left them, and are only hidden from view through their CanvasGroup.
#pragma once

#include <vector>

#include "platform/core/Component.h"

namespace Engine {
class GameObject;
}

class ScreenOrder : public Engine::Component {
 public:
  // Each carries a CanvasGroup. Of two that came up in the same frame the later one is in front.
  std::vector<Engine::GameObject*> screens;

  // The screen drawn now, or none while no screen is up (as of the last LateUpdate).
  Engine::GameObject* front() const { return front_; }

  void LateUpdate() override;
  OSTREL_CLONEABLE(ScreenOrder)

 private:
  std::vector<long> upSince_;  // frame each screen was first seen up since it last came up; -1 down
  Engine::GameObject* front_ = nullptr;
};
