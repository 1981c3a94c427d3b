/*
 * A collider on the Player or Companion layer freezes the player's body and opens the failed
 * screen through Ui_Manager, which must be registered by then.
 */
#include "level/FailTrigger.h"

#include "level/LevelTrace.h"
#include "level/Ui_Manager.h"
#include "platform/core/ConfigError.h"
#include "platform/core/World.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"

using Engine::require;

void FailTrigger::OnTriggerEnter(Engine::Collider& other) {
  const int layer = other.gameObject().layer();
  if (layer != world().layers().nameToLayer("Player") && layer != world().layers().nameToLayer("Companion"))
    return;
  LevelTrace::note(world(), "trigger", gameObject().name() + " <- " + other.gameObject().name());
  world().log().info("Failed");
  // The body frozen is that of `player`, not of the entering object, so a falling companion stops
  // the player as well.
  require(require(player, "player").getComponent<Engine::Rigidbody>(), "rigid body of player")
      .setIsKinematic(true);
  require(Ui_Manager::instance, "Ui_Manager.instance").ShowFailedMainu();
}
