// A jump zone: the companion entering it leaves its navigation agent for the spline walker on
// this zone's jump spline; the player entering it stops and cues the companion's jump animation.
#pragma once

#include "platform/core/Component.h"

namespace Engine {
class Animator;
class BezierSpline;
class SplineWalker;
class Transform;
}  // namespace Engine

class MakeItJump : public Engine::Component {
 public:
  Engine::BezierSpline* jumpSpline1 = nullptr;
  Engine::BezierSpline* jumpSpline2 = nullptr;
  Engine::SplineWalker* myWalker = nullptr;  // on the companion, beside its agent and Follow_Script
  Engine::Animator* companionAnimatior = nullptr;
  int jumpCount = 0;                       // which jump this zone is: 1 or 2
  Engine::Transform* fallPoint = nullptr;  // not read
  float fallSpeed = 0;                     // not read

  void OnTriggerEnter(Engine::Collider& other) override;
  OSTREL_CLONEABLE(MakeItJump)
};
