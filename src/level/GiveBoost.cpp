/*
 * An entering object tagged Player starts the effects and gains pedalling power at once; a delayed
 * call later stops the effects and takes the same amount back. Nothing is stored in the pad
 * between the two, as the delayed call carries the boosted controller itself.
 */
#include "level/GiveBoost.h"

#include "level/LevelTrace.h"
#include "platform/bicycle/BicycleController.h"
#include "platform/core/ConfigError.h"
#include "platform/core/World.h"
#include "platform/effects/ParticleSystem.h"
#include "platform/effects/TrailRenderer.h"
#include "platform/physics/Collider.h"
#include "platform/tween/Tweens.h"

using Engine::require;

void GiveBoost::OnTriggerEnter(Engine::Collider& other) {
  if (!other.gameObject().compareTag("Player")) return;
  LevelTrace::note(world(), "trigger", gameObject().name() + " <- " + other.gameObject().name());
  require(glowPart, "glowPart").stop();
  require(hitPart, "hitPart").play();
  require(boostParticles, "boostParticles").play();
  world().log().info("Hit Player");
  // The tag alone isn't enough: the controller must sit on the same object as the collider that
  // entered.
  Engine::BicycleController& bike = require(other.gameObject().getComponent<Engine::BicycleController>(),
                                            "bicycle controller on the entering object");
  bike.pedallingPower += kBoost;
  for (size_t i = 0; i < boostTrails.size(); ++i)
    require(boostTrails[i], "boostTrails element").setEmitting(true);
  // Bound to the pad: a reload ends the level, and the boost with it.
  Engine::BicycleController* boosted = &bike;
  world().system<Engine::Tweens>().delayedCall(
      kSeconds,
      [this, boosted] {
        require(boostParticles, "boostParticles").stop();
        for (size_t i = 0; i < boostTrails.size(); ++i)
          require(boostTrails[i], "boostTrails element").setEmitting(false);
        // Subtracts instead of restoring a saved value, so overlapping boosts add up. With entries
        // at 0 s and 3 s, a power of 20 goes to 25, then 30, back to 25 at 4 s and to 20 at 7 s.
        boosted->pedallingPower -= kBoost;
      },
      &gameObject());
}
