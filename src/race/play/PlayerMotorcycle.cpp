#include "race/play/PlayerMotorcycle.h"

#include <algorithm>
#include <cmath>

#include "platform/core/ConfigError.h"
#include "platform/core/GameObject.h"
#include "platform/core/World.h"

namespace Ostrel {

using Engine::Vector3;

namespace {
// Put back this far above the road, as the riders are placed.
constexpr float kPlaceHeight = 0.25f;  // m
// Where on the road a recovery puts it: its own side, but well within the edges.
constexpr float kRecoverWithin = 0.6f;  // of the half width
// Below the road's plane by this much it has fallen out of the world.
constexpr float kFellThrough = 5.0f;  // m
}  // namespace

Road& PlayerMotorcycle::requireRoad() const { return Engine::require(road, "PlayerMotorcycle.road"); }

float PlayerMotorcycle::SteerScale(float speed) const {
  if (speed <= fullSteerSpeed) return 1.0f;
  return std::max(minSteerScale, fullSteerSpeed / speed);
}

void PlayerMotorcycle::Initialize() {
  MotorcycleAgentBasic::Initialize();
  requireRoad().Initialize();
  info_.setPhysicsInfo(physics);
  initialised_ = true;
  locate();
}

// Finds the nearest frame over the whole road: the scene (or a restart) may have put it anywhere.
void PlayerMotorcycle::locate() {
  const Road& r = requireRoad();
  info_.setPosition(transform().position());
  info_.setForward(transform().forward());
  r.UpdateInfo(info_, r.NearestFrame(transform().position()), Road::disqualifyThreshold);
}

void PlayerMotorcycle::Heuristic(std::span<float> actionsOut) {
  MotorcycleAgentBasic::Heuristic(actionsOut);
  if (actionsOut.size() < 3 || !physics) return;
  actionsOut[2] *= SteerScale(physics->Velocity().magnitude());
}

void PlayerMotorcycle::ResetAgent(bool initPos) {
  if (initPos)
    Recover();
  else
    MotorcycleAgentBasic::ResetAgent(false);
}

void PlayerMotorcycle::Recover() {
  Road& r = requireRoad();
  track();
  const Frame& f = Engine::require(info_.Frame(), "PlayerMotorcycle.Info.Frame");
  MotorcycleAgentBasic::ResetAgent(false);
  const float half = f.Bounds().extents.x;
  const float lateral =
      std::clamp(f.LocalPosition(transform().position()).x, -kRecoverWithin * half, kRecoverWithin * half);
  transform().setPositionAndRotation(f.Position() + f.Up() * kPlaceHeight + f.Right() * lateral,
                                     f.Rotation());
  info_.setPosition(transform().position());
  info_.setForward(transform().forward());
  r.UpdateInfo(info_, f, Road::disqualifyThreshold);
  onSide_ = 0;
  ++placements_;
}

void PlayerMotorcycle::BackToStart() {
  MotorcycleAgentBasic::ResetAgent(true);
  locate();
  onSide_ = 0;
  ++placements_;
}

void PlayerMotorcycle::track() {
  info_.setPosition(transform().position());
  info_.setForward(transform().forward());
  requireRoad().UpdateInfo(info_);
}

void PlayerMotorcycle::FixedUpdate() {
  if (!initialised_) return;
  track();
  const Frame& f = Engine::require(info_.Frame(), "PlayerMotorcycle.Info.Frame");
  const Vector3 local = f.LocalPosition(transform().position());
  const float lean = Vector3::angle(transform().up(), f.Up());
  onSide_ = lean >= fallAngle ? onSide_ + world().time().fixedDeltaTime() : 0.0f;
  const bool beyondBarriers =
      barrierDistance > 0 && std::fabs(local.x) > f.Bounds().extents.x + barrierDistance;
  if (onSide_ >= fallSeconds || beyondBarriers || local.y < -kFellThrough) Recover();
}

}  // namespace Ostrel
