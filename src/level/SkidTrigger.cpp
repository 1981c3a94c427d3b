/*
 * OnTriggerEnter notes either bicycle, then isSkidTrigger decides the path: drift cues an
 * animation for whichever bicycle entered, while finish runs a timed sequence for the companion.
 * From entry, pedalling fades out until 1 s, the rear brake goes on, the body is frozen at about
 * 1.5 s and the continue screen opens at 4 s.
 */
#include "level/SkidTrigger.h"

#include "level/LevelTrace.h"
#include "level/Ui_Manager.h"
#include "level/controlHub.h"
#include "platform/animation/Animator.h"
#include "platform/bicycle/BicycleController.h"
#include "platform/core/ConfigError.h"
#include "platform/core/World.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/tween/Tweens.h"

using Engine::require;

void SkidTrigger::OnTriggerEnter(Engine::Collider& other) {
  const int layer = other.gameObject().layer();
  const int player = world().layers().nameToLayer("Player"),
            companion = world().layers().nameToLayer("Companion");
  if (layer == player || layer == companion)
    LevelTrace::note(world(), "trigger", gameObject().name() + " <- " + other.gameObject().name());
  if (isSkidTrigger) return drift(layer);
  // The player reaching the finish zone is traced but ends nothing.
  if (layer == companion) finish();
}

void SkidTrigger::drift(int layer) {
  // The layer decides whose animator is used, so the other bicycle's reference may stay unset
  // until that bicycle enters. Other layers match neither test.
  if (layer == world().layers().nameToLayer("Player")) {
    Engine::Animator& a = require(playerCycle, "playerCycle");
    a.setEnabled(true);
    a.setTrigger("Drift");
    world().log().info("Player Drift");
  }
  if (layer == world().layers().nameToLayer("Companion")) {
    Engine::Animator& a = require(companionCycle, "companionCycle");
    a.setEnabled(true);
    a.setTrigger("Drift");
    world().log().info("Companion Drift");
  }
}

void SkidTrigger::finish() {
  auto& tweens = world().system<Engine::Tweens>();
  Engine::GameObject* self = &gameObject();
  // Read once at entry as the start of the ramp, because each step below overwrites the field.
  const float from = require(cycleCode, "cycleCode").pedallingPower;
  tweens.tweenValue(
      from, 0.0f, 1.0f,
      [this](float v) {
        require(cycleCode, "cycleCode").pedallingPower = v;
        // Repeated on each step of the ramp, though the confetti is already active after the
        // first.
        require(confetti, "confetti").setActive(true);
      },
      [this, self] {
        require(outsideControls, "outsideControls").rearBrakeOn = true;
        // Nested in the completion callback, so the half second counts from the end of the ramp
        // and the brake acts before the body is frozen.
        world().system<Engine::Tweens>().delayedCall(
            0.5f,
            [this] {
              Engine::Animator& c = require(companionCycle, "companionCycle");
              // A kinematic body can't roll on, so the companion stays put while the continue
              // screen is awaited.
              require(c.getComponent<Engine::Rigidbody>(), "rigid body on companionCycle's object")
                  .setIsKinematic(true);
            },
            self);
      },
      self);
  // Scheduled beside the ramp, not after it, so the 4 s count from entry. Like the other calls
  // here it is bound to this object and ends with it.
  tweens.delayedCall(
      4.0f, [] { require(Ui_Manager::instance, "Ui_Manager.instance").ShowContinueMenu(); }, self);
}
