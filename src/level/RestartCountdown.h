// The countdown between a continue press and the next attempt: for the 2 s of real time in
// which the level has reloaded but the player bicycle stays frozen, `screen` is up and `count`
// shows the whole seconds left (2, then 1), so the player sees why pedalling does nothing yet.
#pragma once

#include "platform/core/Component.h"

namespace Engine {
class GameObject;
class Text;
}  // namespace Engine

class RestartCountdown : public Engine::Component {
 public:
  Engine::GameObject* screen = nullptr;
  Engine::Text* count = nullptr;

  // Runs after the frame's delayed calls: the frame that starts the attempt hides it.
  void LateUpdate() override;
  OSTREL_CLONEABLE(RestartCountdown)
};
