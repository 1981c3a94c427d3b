// Sends the companion's navigation agent towards `target` every frame while it may follow;
// StartFollowing takes the companion back from the spline walker after a jump.
#pragma once

#include "platform/core/Component.h"

namespace Engine {
class GameObject;
class NavMeshAgent;
}  // namespace Engine

class Follow_Script : public Engine::Component {
 public:
  Engine::GameObject* target = nullptr;
  Engine::NavMeshAgent* myAgent = nullptr;  // its object also carries the spline walker
  bool canFollow = false;

  void StartFollowing();
  void Update() override;
  OSTREL_CLONEABLE(Follow_Script)
};
