/*
 * The companion's entry moves it from agent to spline walker, and the player's entry cues the
 * matching animation; jumpCount selects both the spline and the trigger.
 * Follow_Script::StartFollowing later reverses the handover.
 */
#include "level/MakeItJump.h"

#include "level/Follow_Script.h"
#include "level/LevelTrace.h"
#include "platform/animation/Animator.h"
#include "platform/core/ConfigError.h"
#include "platform/core/World.h"
#include "platform/navigation/NavMeshAgent.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/splines/SplineWalker.h"

using Engine::require;

void MakeItJump::OnTriggerEnter(Engine::Collider& other) {
  const Engine::GameObject& who = other.gameObject();
  if (who.compareTag("Companion") || who.compareTag("Player"))
    LevelTrace::note(world(), "trigger", gameObject().name() + " <- " + who.name());
  if (who.compareTag("Companion")) {
    world().log().info("Jump");
    Engine::SplineWalker& walker = require(myWalker, "myWalker");
    // Rewinds the walker, which may still stand where an earlier jump left it.
    walker.setNormalizedT(0);
    require(walker.getComponent<Engine::NavMeshAgent>(), "navigation agent on myWalker's object")
        .setEnabled(false);
    // Without this, Follow_Script would go on sending destinations to the disabled agent every
    // frame.
    require(walker.getComponent<Follow_Script>(), "Follow_Script on myWalker's object").canFollow = false;
    if (jumpCount == 2 || jumpCount == 1) {
      // The spline is set before the walker is enabled, so it doesn't start out on the previous
      // jump's path.
      walker.setSpline(jumpCount == 2 ? jumpSpline2 : jumpSpline1);
      walker.setEnabled(true);
    }
  }
  if (who.compareTag("Player") && (jumpCount == 1 || jumpCount == 2)) {
    require(who.getComponent<Engine::Rigidbody>(), "rigid body on the entering object")
        .setVelocity(Engine::Vector3::zero());
    Engine::Animator& anim = require(companionAnimatior, "companionAnimatior");
    // The animator may be off since an earlier landing, so it is enabled before it gets its
    // trigger: "Jump" for zone 1, "SecondJump" for zone 2.
    anim.setEnabled(true);
    anim.setTrigger(jumpCount == 1 ? "Jump" : "SecondJump");
  }
}
