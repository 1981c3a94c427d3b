#include "race/agents/MotorcycleAgentBasic.h"

#include <cmath>
#include <limits>

#include "platform/core/ConfigError.h"
#include "platform/core/GameObject.h"
#include "platform/core/World.h"

namespace Ostrel {

using Engine::Key;

void MotorcycleAgentBasic::Initialize() {
  // The snapshot comes first, so objects the wheels create while initialising are not in it.
  resetter = std::make_unique<Ostrel::Resetter>(transform());
  resetPressesSeen_ = world().input().pressCount(Key::R);
  physics = getComponent<ArcadePhysics>();
  Engine::require(physics, "ArcadePhysics on the motorcycle agent's object").Initialize();
}

void MotorcycleAgentBasic::Heuristic(std::span<float> actionsOut) {
  if (actionsOut.size() < 3) return;
  Engine::Input& input = world().input();
  const float vertical = input.getAxis("Vertical");
  actionsOut[0] = std::fabs(vertical) <= std::numeric_limits<float>::denorm_min() ? 0.0f : vertical;
  actionsOut[1] = input.getKey(Key::LeftShift) ? 1.0f : 0.0f;
  actionsOut[2] = input.getAxis("Horizontal");
  // Pressed since the last call, even in a frame that ran no physics step; taken once.
  const bool resetPressed = input.pressCount(Key::R) != resetPressesSeen_;
  resetPressesSeen_ = input.pressCount(Key::R);
  if (input.getKey(Key::Space)) {
    actionsOut[0] = -1.0f;
    actionsOut[1] = 1.0f;
  } else if (resetPressed) {
    ResetAgent(true);
  }
}

void MotorcycleAgentBasic::OnActionReceived(std::span<const float> actions) {
  ArcadePhysics& body = Engine::require(physics, "MotorcycleAgentBasic.physics");
  body.OnAgentAction(actions, world().time().fixedDeltaTime());
  body.Stabilize();
}

void MotorcycleAgentBasic::ResetAgent(bool initPos) {
  Engine::require(physics, "MotorcycleAgentBasic.physics").OnReset();
  if (initPos) Engine::require(resetter.get(), "MotorcycleAgentBasic.resetter").Reset();
}

}  // namespace Ostrel
