/*
 * Packs heading, deviation, speed, look-ahead directions and ray ranges into one flat vector,
 * passes it to the autopilot and writes the three returned values to the world's input. The index
 * layout is a contract with the autopilot, so a slot moved here must move there too.
 */
#include "race/play/ScriptedDriver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "platform/core/ConfigError.h"
#include "platform/core/GameObject.h"
#include "platform/core/World.h"
#include "platform/physics/Physics.h"
#include "race/agents/MotorcycleAgent.h"
#include "race/play/PlayerMotorcycle.h"

namespace Ostrel {

using Engine::Vector3;

namespace {
constexpr int kForwardRays = 5;  // the long rays ahead, the only ones the autopilot reads
}

void ScriptedDriver::FixedUpdate() {
  PlayerMotorcycle& p = Engine::require(player, "ScriptedDriver.player");
  ArcadePhysics& body = Engine::require(p.Physics(), "ScriptedDriver.player.physics");
  const IVehicleInfo& info = p.Info();
  const Frame& frame = Engine::require(info.Frame(), "ScriptedDriver.player.Info.Frame");
  const Road& road = Engine::require(p.road, "ScriptedDriver.player.road");

  // The autopilot's view, laid out as a rider's observation row; what it does not read stays 0.
  const int L = static_cast<int>(autopilot.lookAhead.size());
  std::vector<float> obs(static_cast<size_t>(autopilot.observationSize()), 0.0f);
  obs[0] = info.Angle() / 180.0f;
  obs[1] = std::clamp(info.Deviation() * 0.2f, -1.0f, 1.0f);
  const float forward = body.Localize(body.Velocity()).z;
  // The square root spreads out low speeds: 0 m/s reads -1, 6.25 m/s reads 0, and 25 m/s or more
  // reads 1. Rolling backwards counts as 0, which keeps the root real.
  obs[7] = std::min(2.0f * std::sqrt(std::max(forward, 0.0f) * 0.04f) - 1.0f, 1.0f);
  Vector3 local = frame.LocalPosition(info.Position());
  local.y = MotorcycleAgent::rayHeight;
  const Vector3 origin = frame.WorldPosition(local);
  for (int k = 0; k < L; ++k) {
    const Vector3 d =
        (road.GetFrame(frame.Index() + autopilot.lookAhead[static_cast<size_t>(k)]).Position() - origin)
            .normalized();
    obs[static_cast<size_t>(17 + 3 * k)] = d.x;
    obs[static_cast<size_t>(18 + 3 * k)] = d.y;
    obs[static_cast<size_t>(19 + 3 * k)] = d.z;
  }
  // Only the heading turns the fan, so the body's lean and pitch do not tilt the rays.
  const Engine::Quaternion turn =
      frame.Rotation() * Engine::Quaternion::angleAxis(info.Angle(), Vector3::up());
  std::array<Vector3, kForwardRays> dirs;
  std::array<float, kForwardRays> ranges;
  for (int i = 0; i < kForwardRays; ++i) {
    dirs[static_cast<size_t>(i)] = turn * MotorcycleAgent::rays()[static_cast<size_t>(i)].direction;
    ranges[static_cast<size_t>(i)] = MotorcycleAgent::rays()[static_cast<size_t>(i)].range;
  }
  std::array<Engine::RaycastHit, kForwardRays> hits;
  std::array<bool, kForwardRays> found{};
  Engine::Physics::sphereCastFan(world(), origin, MotorcycleAgent::rayRadius, dirs, ranges, hits, found,
                                 MotorcycleAgent::rayMask);
  // Rays that hit nothing, and those not cast here, keep 1, the same as a hit at full range. A hit
  // at a quarter of the range gives 0.25 * 2 - 1 = -0.5.
  const size_t current = static_cast<size_t>(17 + 3 * L + MotorcycleAgent::rayCount);
  for (size_t i = 0; i < static_cast<size_t>(MotorcycleAgent::rayCount); ++i) obs[current + i] = 1.0f;
  for (size_t i = 0; i < static_cast<size_t>(kForwardRays); ++i)
    if (found[i]) obs[current + i] = hits[i].distance / ranges[i] * 2.0f - 1.0f;

  std::array<float, 3> act{};
  autopilot.Decide(obs, act);
  Engine::Input& input = world().input();
  input.setAxis("Vertical", act[0]);
  const float scale = p.SteerScale(body.Velocity().magnitude());
  // Dividing cancels the player's scaling: a wish of 0.3 at scale 0.5 needs the axis at 0.6, while
  // 0.8 would need 1.6 and is held at 1.
  input.setAxis("Horizontal", std::clamp(act[2] / scale, -1.0f, 1.0f));
  input.setKey(Engine::Key::LeftShift, act[1] > frontBrakeKey);
}

}  // namespace Ostrel
