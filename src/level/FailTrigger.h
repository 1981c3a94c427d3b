// A fail zone below the course: a bicycle that falls into it ends the attempt.
#pragma once

#include "platform/core/Component.h"

namespace Engine {
class GameObject;
}

class FailTrigger : public Engine::Component {
 public:
  Engine::GameObject* player = nullptr;  // the player bicycle; frozen on failure
  void OnTriggerEnter(Engine::Collider& other) override;
  OSTREL_CLONEABLE(FailTrigger)
};
