// A drift zone (isSkidTrigger) plays the drift animation of the bicycle that enters; the finish
// zone (not isSkidTrigger) brings the companion to a halt and opens the continue screen 4 s later.
#pragma once

#include "platform/core/Component.h"

namespace Engine {
class Animator;
class BicycleController;
class GameObject;
}  // namespace Engine
class controlHub;

class SkidTrigger : public Engine::Component {
 public:
  Engine::Animator* playerCycle = nullptr;
  Engine::Animator* companionCycle = nullptr;      // its object carries the companion's body
  Engine::BicycleController* cycleCode = nullptr;  // whose pedalling the finish ramps down
  controlHub* outsideControls = nullptr;           // whose rear brake the finish sets
  bool isSkidTrigger = false;
  Engine::GameObject* confetti = nullptr;

  void OnTriggerEnter(Engine::Collider& other) override;
  OSTREL_CLONEABLE(SkidTrigger)

 private:
  void drift(int layer);
  void finish();
};
