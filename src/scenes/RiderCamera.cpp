/*
 * Moves a camera with a target, either from behind it or from spots beside the road, and switches
 * between these views and FollowCam. Update changes the mode on a key; LateUpdate places the
 * camera unless the mode is Follow, when the FollowCam is enabled instead. The target is read from
 * follow even while that is disabled, so without it nothing moves here. Both placing methods run
 * their wanted place through clearPlace and finish with lookAt.
 */
#include "scenes/RiderCamera.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/core/World.h"
#include "platform/physics/Physics.h"
#include "race/agents/MotorcycleAgent.h"
#include "race/play/PlayerMotorcycle.h"
#include "race/presentation/FollowCam.h"
#include "race/track/Road.h"

namespace Ostrel::Scenes {

using Engine::Vector3;

// ModeNames and ModeNamed walk the modes up to Count through this switch, so a new mode needs a
// case here or its name is "?".
const char* CameraModes::ModeName(Mode m) {
  switch (m) {
    case Mode::Follow:
      return "follow";
    case Mode::Chase:
      return "chase";
    case Mode::Trackside:
      return "trackside";
    default:
      return "?";
  }
}

std::vector<std::string> CameraModes::ModeNames() {
  std::vector<std::string> names;
  for (int m = 0; m < static_cast<int>(Mode::Count); ++m) names.emplace_back(ModeName(static_cast<Mode>(m)));
  return names;
}

CameraModes::Mode CameraModes::ModeNamed(const std::string& name) {
  for (int m = 0; m < static_cast<int>(Mode::Count); ++m)
    if (name == ModeName(static_cast<Mode>(m))) return static_cast<Mode>(m);
  throw std::invalid_argument("no camera mode named \"" + name + "\"");
}

// fresh_ makes the next chase frame jump straight to its place, and the cleared spot makes
// trackside pick a new one, so neither view starts from where it last left off.
void CameraModes::setMode(Mode m) {
  mode_ = m;
  fresh_ = true;
  haveSpot_ = false;
  if (follow) follow->setEnabled(m == Mode::Follow);
}

void CameraModes::Update() {
  if (world().input().getKeyDown(switchKey))
    setMode(static_cast<Mode>((static_cast<int>(mode_) + 1) % static_cast<int>(Mode::Count)));
}

// Sweeps a sphere from `from` towards `wanted` and stops 0.05 short of the first hit: a hit at 2
// gives 1.95, one at 0.03 gives `from` itself.
Vector3 CameraModes::clearPlace(const Vector3& from, const Vector3& wanted) const {
  const Vector3 d = wanted - from;
  const float length = d.magnitude();
  if (length < 1e-4f) return wanted;
  const Vector3 dir = d / length;
  Engine::RaycastHit hit;
  if (!Engine::Physics::sphereCast(const_cast<Engine::World&>(world()), from, radius, dir, hit, length,
                                   geometryMask, Engine::QueryTriggers::Ignore))
    return wanted;
  // The sphere's centre where it touched, a little short of it.
  return from + dir * std::max(hit.distance - 0.05f, 0.0f);
}

void CameraModes::lookAt(const Vector3& point) {
  const Vector3 d = point - transform().position();
  if (d.sqrMagnitude() > 1e-6f) transform().setRotation(Engine::Quaternion::lookRotation(d));
}

void CameraModes::chase(const Engine::Transform& target, float dt) {
  Vector3 ahead = target.forward();
  ahead.y = 0;
  // A target pointing straight up or down has no flat heading, so the last yaw is kept.
  const float heading =
      ahead.sqrMagnitude() > 1e-6f ? std::atan2(ahead.x, ahead.z) * Engine::Mathf::Rad2Deg : yaw_;
  // The share of the gap closed in this frame; the upper clamp keeps a long frame from
  // overshooting.
  const float k = fresh_ ? 1.0f : std::clamp(chaseLag * dt, 0.0f, 1.0f);
  yaw_ = Engine::Mathf::lerpAngle(yaw_, heading, k);
  const float r = yaw_ * Engine::Mathf::Deg2Rad;
  const Vector3 behind{-std::sin(r), 0, -std::cos(r)};
  const Vector3 pivot = target.position() + Vector3{0, lookHeight, 0};
  const Vector3 wanted = target.position() + behind * chaseDistance + Vector3{0, chaseHeight, 0};
  const Vector3 free = clearPlace(pivot, wanted);
  // Pulled in at once by what is in the way, let out again gently.
  const float allowed = (free - pivot).magnitude();
  // With k 0.1, going from 6 to an allowed 3 gives min(3, 5.7) = 3 at once, while going from 3 to
  // an allowed 6 gives min(6, 3.3) = 3.3.
  distance_ = fresh_ ? allowed : std::min(allowed, distance_ + (allowed - distance_) * k);
  fresh_ = false;
  const Vector3 toWanted = (wanted - pivot).normalized();
  transform().setPosition(pivot + toWanted * distance_);
  lookAt(pivot);
}

void CameraModes::trackside(const Engine::Transform& target) {
  // Where the watched motorcycle is tracked on its road: a rider's record, or the player's.
  Road* road = nullptr;
  const Frame* at = nullptr;
  if (auto* agent = target.gameObject().getComponent<MotorcycleAgent>()) {
    road = agent->road;
    if (agent->StepCount() > 0) at = agent->Info().Frame();
  } else if (auto* player = target.gameObject().getComponent<PlayerMotorcycle>()) {
    road = player->road;
    at = player->Info().Frame();
  }
  const Vector3 p = target.position();
  // A spot is done with once the target is more than tracksidePassed beyond it along the spot's
  // forward direction, or over 150 away on any side, as after a jump elsewhere. With no road frame
  // to hand, the old spot stays.
  const bool passed = haveSpot_ && (Vector3::dot(p - spot_, spotForward_) > tracksidePassed ||
                                    Vector3::distance(p, spot_) > 150.0f);
  if ((!haveSpot_ || passed) && road && road->isBuilt() && at) {
    const Frame& f = road->GetFrame(at->Index() + tracksideLead);
    spotSide_ = -spotSide_;  // the two sides of the road in turn
    spot_ = f.Position() +
            f.Right() * (static_cast<float>(spotSide_) * (f.Bounds().extents.x + tracksideAside)) +
            f.Up() * tracksideHeight;
    spotForward_ = f.Forward();
    haveSpot_ = true;
  }
  if (!haveSpot_) {
    // Not on a road (yet): keep a fixed place beside the target.
    spot_ = p + target.right() * 8.0f + Vector3{0, tracksideHeight, 0};
    spotForward_ = target.forward();
    haveSpot_ = true;
  }
  const Vector3 pivot = p + Vector3{0, lookHeight, 0};
  transform().setPosition(clearPlace(pivot, spot_));
  lookAt(pivot);
}

void CameraModes::LateUpdate() {
  if (mode_ == Mode::Follow) return;
  const Engine::Transform* target = follow ? follow->target : nullptr;
  if (!target) return;
  const float dt = world().time().unscaledDeltaTime();
  if (mode_ == Mode::Chase)
    chase(*target, dt);
  else
    trackside(*target);
}

}  // namespace Ostrel::Scenes
