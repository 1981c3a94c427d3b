/*
 * Named events from an animation reach onAnimationEvent, which maps them to Landed or
 * levelComplete and runs them through the world's invoke. Both handlers switch animators off and
 * clear their pending triggers. AutoPeddleStop works apart from this, setting its animator from
 * the body's speed every frame.
 */
#include "level/AnimationTriggers.h"

#include "platform/bicycle/BicycleController.h"
#include "platform/core/ConfigError.h"
#include "platform/core/World.h"
#include "platform/effects/ParticleSystem.h"
#include "platform/physics/Rigidbody.h"

using Engine::require;

void AnimationTriggers::Start() { myAnimator = getComponent<Engine::Animator>(); }

void AnimationTriggersCompaninon::Landed() {
  Engine::Animator& a = require(myAnimator, "myAnimator");
  a.setEnabled(false);
  // Clears both jump cues, whichever jump this was, so that none is left pending when the animator
  // is enabled again.
  a.resetTrigger("Jump");
  a.resetTrigger("SecondJump");
  require(getComponent<Engine::Rigidbody>(), "rigid body on this object")
      .setVelocity(Engine::Vector3::zero());
}

void AnimationTriggersCompaninon::levelComplete() {
  require(myAnimator, "myAnimator").setEnabled(false);
  require(playerAnimatior, "playerAnimatior").setEnabled(false);
  require(companionAnimator, "companionAnimator").setEnabled(false);
  // References are checked one by one as they are reached: if this one is missing, the three
  // animators above are already off but the smoke keeps running.
  require(skidmarks, "skidmarks").setEnabled(false);
  require(tyreSmoke, "tyreSmoke").stop();
  myAnimator->resetTrigger("Jump");
  myAnimator->resetTrigger("SecondJump");
  myAnimator->resetTrigger("Drift");
}

bool AnimationTriggersCompaninon::onAnimationEvent(std::string_view op) {
  // Same rule as a hook: a missing reference abandons this event only.
  auto run = [&](void (AnimationTriggersCompaninon::*fn)()) {
    // The lambda is called for two names, so anything but "Landed" is "levelComplete" here. The
    // result true means the name was recognised, even if the handler was abandoned.
    world().invoke(*this, op == "Landed" ? "Landed" : "levelComplete", [&] { (this->*fn)(); });
    return true;
  };
  if (op == "Landed") return run(&AnimationTriggersCompaninon::Landed);
  if (op == "levelComplete") return run(&AnimationTriggersCompaninon::levelComplete);
  return false;
}

void AutoPeddleStop::Start() { rb = getComponent<Engine::Rigidbody>(); }

void AutoPeddleStop::Update() {
  const float speed = require(rb, "rb").velocity().magnitude();
  // Exactly 7 m/s still pedals, 7.1 doesn't. The magnitude covers every direction, so a fast fall
  // stops the pedalling too.
  require(myAnimator, "myAnimator").setEnabled(speed <= kMaxPedallingSpeed);
}
