/*
 * StartFollowing sets the flag that lets Update aim the agent at the target's current position
 * each frame; MakeItJump clears it for a jump.
 */
#include "level/Follow_Script.h"

#include "platform/core/ConfigError.h"
#include "platform/core/World.h"
#include "platform/navigation/NavMeshAgent.h"
#include "platform/splines/SplineWalker.h"

using Engine::require;

void Follow_Script::StartFollowing() {
  canFollow = true;
  Engine::NavMeshAgent& agent = require(myAgent, "myAgent");
  agent.setEnabled(true);
  // The agent and the walker share one object, so one is switched off as the other takes over.
  require(agent.getComponent<Engine::SplineWalker>(), "spline walker on myAgent's object").setEnabled(false);
}

void Follow_Script::Update() {
  if (!canFollow) return;
  require(myAgent, "myAgent").setDestination(require(target, "target").transform().position());
}
