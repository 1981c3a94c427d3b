// Small helpers beside the bicycles' animations: the animator holder, the companion's
// animation-event receiver (landing, level end) and the pedalling animation that stops above
// 7 m/s.
#pragma once

#include <string_view>

#include "platform/animation/Animator.h"
#include "platform/core/Component.h"

namespace Engine {
class GameObject;
class ParticleSystem;
class Rigidbody;
class SkidMarks;
}  // namespace Engine

class AnimationTriggers : public Engine::Component {
 public:
  Engine::GameObject* cycleParent = nullptr;  // not read
  Engine::Animator* myAnimator = nullptr;     // the animator on this object, found at start
  void Start() override;
  OSTREL_CLONEABLE(AnimationTriggers)
};

class AnimationTriggersCompaninon : public Engine::Component, public Engine::AnimationEventReceiver {
 public:
  Engine::Animator* myAnimator = nullptr;
  Engine::Animator* playerAnimatior = nullptr;
  Engine::Animator* companionAnimator = nullptr;
  Engine::Animator* peddalAnimatior1 = nullptr;  // not read
  Engine::Animator* peddalAnimatior2 = nullptr;  // not read
  Engine::SkidMarks* skidmarks = nullptr;
  Engine::ParticleSystem* tyreSmoke = nullptr;

  // Animation events.
  void Landed();
  void levelComplete();
  bool onAnimationEvent(std::string_view operation) override;
  OSTREL_CLONEABLE(AnimationTriggersCompaninon)
};

class AutoPeddleStop : public Engine::Component {
 public:
  static constexpr float kMaxPedallingSpeed = 7.0f;  // m/s
  Engine::Rigidbody* rb = nullptr;                   // the body on this object, found at start
  Engine::Animator* myAnimator = nullptr;
  void Start() override;
  void Update() override;
  OSTREL_CLONEABLE(AutoPeddleStop)
};
