/*
 * Runs a racing rider's episodes, from placement on the road to the end that restarts it.
 * Observing first refreshes the tracking record info_, and the rewards, ray fan, view of rivals
 * and later disqualification test all work from that record. An end passes through ResetAgent,
 * which settles the cause, moves the rider if needed and only then calls EndEpisode.
 * OnEpisodeBegin casts a first ray pass, which the next observation needs because it reports the
 * previous pass before the new one. Initialize must run before the other hooks, since it creates
 * info_.
 */
#include "race/agents/MotorcycleAgent.h"

#include <algorithm>
#include <cmath>

#include "platform/core/ConfigError.h"
#include "platform/core/GameObject.h"
#include "platform/core/World.h"
#include "platform/physics/Collision.h"
#include "platform/physics/Physics.h"
#include "race/agents/AgentRanker.h"
#include "race/agents/Normalization.h"
#include "wheel/VexaWheelComponent.h"

namespace Ostrel {

using Engine::Quaternion;
using Engine::Vector3;

namespace {

// The order is part of the observation: Autopilot::Decide reads entries 0-1 as left, 2 as centre
// and 3-4 as right. Angles turn from straight ahead towards +x, so 0 gives (0, 0, 1) and 90 gives
// (1, 0, 0).
std::array<MotorcycleAgent::Ray, 17> InitRays() {
  std::array<MotorcycleAgent::Ray, 17> table{};
  auto at = [](float degrees, float range) {
    const float a = degrees * Engine::Mathf::Deg2Rad;
    return MotorcycleAgent::Ray{Vector3(std::sin(a), 0, std::cos(a)), range};
  };
  size_t i = 0;
  for (int a = -20; a <= 20; a += 10) table[i++] = at(static_cast<float>(a), 15);
  // Pairs from straight back to 30 degrees off ahead; +-180 both point back, hence 17 rays.
  for (int a : {180, 150, 120, 90, 60, 30}) {
    table[i++] = at(static_cast<float>(-a), 5);
    table[i++] = at(static_cast<float>(a), 5);
  }
  return table;
}

}  // namespace

const std::array<MotorcycleAgent::Ray, 17>& MotorcycleAgent::rays() {
  static const std::array<Ray, 17> table = InitRays();
  return table;
}

Road& MotorcycleAgent::requireRoad() const { return Engine::require(road, "MotorcycleAgent.road"); }

const IVehicleInfo& MotorcycleAgent::Info() const {
  return Engine::require(info_.get(), "MotorcycleAgent.Info (agent not initialised)");
}

float MotorcycleAgent::Degrees() const {
  const Frame& f = Engine::require(Info().Frame(), "MotorcycleAgent.Info.Frame");
  return requireRoad().Index2Deg() * static_cast<float>(f.Index());
}

// The road is initialised and info_ created before ResetPosition, which uses both.
void MotorcycleAgent::Initialize() {
  MotorcycleAgentBasic::Initialize();
  requireRoad().Initialize();
  info_ = std::make_unique<VehicleInfo>();
  info_->setPhysicsInfo(physics);
  rayObs_.clear();
  rayObs_.reserve(rays().size());
  // ranker_ may be set while isCompeting_ is false, when the ranker's object is inactive. Code
  // that ranks or restarts behind the field must therefore test isCompeting_, not the pointer.
  ranker_ = world().findObjectOfType<AgentRanker>(true);
  isCompeting_ = ranker_ && ranker_->gameObject().activeInHierarchy();
  ResetPosition();
}

// Without a start slot, the rider's index in the world's listing spreads the field out: index 3
// starts 3 * AgentSpacing frames past InitAgentOffset.
void MotorcycleAgent::ResetPosition() {
  const std::vector<MotorcycleAgent*> all = world().findObjectsOfType<MotorcycleAgent>();
  const auto it = std::find(all.begin(), all.end(), this);
  const int n = static_cast<int>(it - all.begin());
  Road& r = requireRoad();
  if (startSlot) {
    PlaceAtFrame(r.GetFrame(r.InitAgentOffset + startSlot->frame), startSlot->lateral);
    return;
  }
  PlaceAtFrame(r.GetFrame(r.InitAgentOffset + n * r.AgentSpacing));
}

void MotorcycleAgent::PlaceAtFrame(const Frame& frame) {
  PlaceAtFrame(frame, world().random().range(-0.75f, 0.75f));
}

// Moves the body 0.25 m above the frame and u metres along its Right axis, then brings the
// tracking record up to date, so a disqualification or old position does not outlive the move.
// Storing the frame as last tracked keeps the jump out of tally_.distance.
void MotorcycleAgent::PlaceAtFrame(const Frame& frame, float u) {
  transform().setPositionAndRotation(frame.Position() + frame.Up() * 0.25f + frame.Right() * u,
                                     frame.Rotation());
  info_->setPosition(transform().position());
  info_->setForward(transform().forward());
  requireRoad().UpdateInfo(*info_, frame, Road::disqualifyThreshold);
  lastTrackedFrame_ = frame.Index();
}

Vector3 MotorcycleAgent::GetRayOrigin() const {
  const Frame& f = Engine::require(Info().Frame(), "MotorcycleAgent.Info.Frame");
  Vector3 local = f.LocalPosition(info_->Position());
  // Replacing the height in the frame's own axes keeps the fan a constant distance above the road
  // plane, even when the motorcycle jumps or the road slopes.
  local.y = rayHeight;
  return f.WorldPosition(local);
}

void MotorcycleAgent::CastRays(const Vector3& origin) {
  rayObs_.clear();
  const Frame& f = Engine::require(Info().Frame(), "MotorcycleAgent.Info.Frame");
  // The fan follows the heading but stays level with the road, whatever the lean or pitch.
  const Quaternion r = f.Rotation() * Quaternion::angleAxis(info_->Angle(), Vector3::up());
  Engine::DebugDraw& debug = world().debug();
  std::array<Vector3, rayCount> dirs;
  std::array<float, rayCount> ranges;
  for (size_t i = 0; i < rays().size(); ++i) {
    dirs[i] = r * rays()[i].direction;
    ranges[i] = rays()[i].range;
  }
  // The whole fan in one query: the same hits as one sphere cast per ray.
  std::array<Engine::RaycastHit, rayCount> hits;
  std::array<bool, rayCount> found;
  Engine::Physics::sphereCastFan(world(), origin, rayRadius, dirs, ranges, hits, found, rayMask);
  for (size_t i = 0; i < rays().size(); ++i) {
    if (found[i]) {
      // Maps distance 0 to -1 and the full range to 1: a hit at 3.75 m on a 15 m ray gives -0.5.
      rayObs_.push_back(hits[i].distance / ranges[i] * 2.0f - 1.0f);
      debug.drawLine(origin, hits[i].point, Engine::Color::red());
    } else {
      rayObs_.push_back(1.0f);
      debug.drawLine(origin, origin + dirs[i] * ranges[i], Engine::Color::blue());
    }
  }
}

void MotorcycleAgent::CollectObservations(Engine::Agents::VectorSensor& sensor) {
  Road& r = requireRoad();
  ArcadePhysics& body = Engine::require(physics, "MotorcycleAgent.physics");
  // The record must be refreshed before anything below reads it: the angle, deviation, off-road
  // state, ray origin and Sight all come from it.
  info_->setPosition(transform().position());
  info_->setForward(transform().forward());
  const Frame& frame = r.UpdateInfo(*info_);

  const Vector3 velocity = body.Velocity();
  // The reward is one or the other: off the road the speed term is dropped, so fast riding there
  // earns nothing. On the road 20 m/s forwards earns 0.1 with the default factor, and riding
  // backwards costs.
  if (info_->IsOffRoad())
    AddReward(-(std::fabs(info_->Deviation()) * offRoadPenaltyFactor));
  else
    AddReward(Vector3::dot(frame.Forward(), velocity) * speedRewardFactor);
  ++tally_.decisions;
  if (info_->IsOffRoad()) ++tally_.offRoadDecisions;
  trackProgress(frame);

  VexaWheel::VexaWheelComponent& rear = Engine::require(body.WheelR, "ArcadePhysics.WheelR");
  VexaWheel::VexaWheelComponent& front = Engine::require(body.WheelF, "ArcadePhysics.WheelF");
  const Vector3 local = body.Localize(velocity);
  // Autopilot reads this vector by fixed index, so a value inserted or moved here must be matched
  // there.
  sensor.AddObservation(info_->Angle() / 180.0f);
  sensor.AddObservation(std::clamp(info_->Deviation() * 0.2f, -1.0f, 1.0f));
  sensor.AddObservation(body.Inclination3());
  sensor.AddObservation(Normalization::Sigmoid(local.x));
  sensor.AddObservation(Normalization::Sigmoid(local.y));
  // The square root spends more of the scale on low speeds: 4 m/s gives -0.2 and 16 m/s gives 0.6.
  // Backward speed is raised to 0 first, which keeps the root defined and reads as standing still.
  // Autopilot::ForwardSpeed inverts this formula.
  sensor.AddObservation(std::min(2.0f * std::sqrt(std::max(local.z, 0.0f) * 0.04f) - 1.0f, 1.0f));
  sensor.AddObservation(Normalization::Sigmoid(body.AngularVelocity()));
  sensor.AddObservation(rear.NormMotorTorque());
  sensor.AddObservation(front.NormSteer());
  sensor.AddObservation(rear.NormBrakeTorque());
  sensor.AddObservation(front.NormBrakeTorque());
  sensor.AddObservation(rear.GetHeightAboveGround());
  sensor.AddObservation(front.GetHeightAboveGround());

  const Vector3 o = GetRayOrigin();
  Engine::DebugDraw& debug = world().debug();
  for (int k : lookAhead) {
    const Frame& ahead = r.GetFrame(frame.Index() + k);
    sensor.AddObservation((ahead.Position() - o).normalized());
    debug.drawLine(ahead.Position(), ahead.Position() + Vector3::up(), Engine::Color::white());
  }
  // The old pass has to be sent before CastRays overwrites rayObs_; the two passes together let a
  // policy see how distances change.
  for (float v : rayObs_) sensor.AddObservation(v);
  CastRays(o);
  for (float v : rayObs_) sensor.AddObservation(v);
  if (observationLayout == ObservationLayout::Sight)
    for (float v : Sight()) sensor.AddObservation(v);
}

std::array<float, MotorcycleAgent::kSightValues> MotorcycleAgent::Sight() const {
  const Road& r = requireRoad();
  const Frame& own = Engine::require(Info().Frame(), "MotorcycleAgent.Info.Frame");
  const double at = r.AlongRoad(own, info_->Position());
  const float speed =
      Vector3::dot(own.Forward(), Engine::require(physics, "MotorcycleAgent.physics").Velocity());
  struct Seen {
    double gap = -1;  // m along the road; negative: none
    float lateral = 0, closing = 0;
  };
  Seen ahead, behind;
  for (const MotorcycleAgentBasic* rival : rivals) {
    if (!rival || rival == this || !rival->gameObject().activeInHierarchy() || !rival->Physics()) continue;
    const IVehicleInfo* record = rival->TrackingRecord();
    if (!record || !record->Frame()) continue;
    const Vector3 p = rival->transform().position();
    // The search starts from the frame in the rival's record, but uses the rival's present
    // position, as that record may date from before it last moved.
    const Frame& f = r.GetFrame(r.Spline().GetClosestPoint(p, record->Frame()->Index()).Index());
    const double d = r.ShorterWayRound(r.AlongRoad(f, p) - at);
    Seen& side = d >= 0 ? ahead : behind;
    const double gap = std::fabs(d);
    // Keeps the nearest rival on either side; at equal gaps the one listed first in rivals stays.
    if (gap > kSightRange || (side.gap >= 0 && gap >= side.gap)) continue;
    const float theirs = Vector3::dot(f.Forward(), rival->Physics()->Velocity());
    side.gap = gap;
    side.lateral = f.LocalPosition(p).x / f.Bounds().extents.x - info_->Deviation();
    // Positive means the gap is shrinking on both sides: at 20 m/s behind a rival doing 15 this is
    // 5, and so it is at 15 m/s with a rival doing 20 behind.
    side.closing = d >= 0 ? speed - theirs : theirs - speed;
  }
  std::array<float, kSightValues> out{};
  size_t i = 0;
  for (const Seen& s : {ahead, behind}) {
    const bool seen = s.gap >= 0;
    // A gap of 15 m gives -0.5. No rival gives 1, the same as one at the limit of the range.
    out[i++] = seen ? static_cast<float>(s.gap) / kSightRange * 2.0f - 1.0f : 1.0f;
    out[i++] = seen ? std::clamp(s.lateral * kSightLateralScale, -1.0f, 1.0f) : 0.0f;
    out[i++] = seen ? Normalization::Sigmoid(s.closing, kSightClosingScale) : 0.0f;
  }
  return out;
}

void MotorcycleAgent::OnActionReceived(std::span<const float> actions) {
  MotorcycleAgentBasic::OnActionReceived(actions);
  const Vector3 velocity = Engine::require(physics, "MotorcycleAgent.physics").Velocity();
  ++tally_.actionSteps;
  tally_.speedSum += velocity.magnitude();
  // Compares squares, so the threshold is 1 m/s in any direction, falling included. One faster
  // step starts the count again.
  if (velocity.sqrMagnitude() < 1.0f)
    ++idleStepCount_;
  else
    idleStepCount_ = 0;
  const bool disqualified = Info().IsDisqualified();
  if (disqualified || idleStepCount_ == maxIdleSteps) {
    // The penalty is added before endWith, because that call ends the episode and the reward
    // belongs to the one being ended.
    AddReward(-endEpisodePenalty);
    endWith(disqualified ? EndCause::Disqualified : EndCause::Idle, false);
  }
}

void MotorcycleAgent::OnEpisodeBegin() {
  // An episode that began without a reset of ours was cut by the framework's step limit.
  if (!firstEpisode_ && !causePending_) ++tally_.ends[static_cast<size_t>(EndCause::StepLimit)];
  firstEpisode_ = false;
  causePending_ = false;
  idleStepCount_ = 0;
  // Fills rayObs_ from the rider's current place, so the first observation does not report a pass
  // cast before a reset moved it.
  CastRays(GetRayOrigin());
  if (isCompeting_) {
    // Joining happens once per rider, not per episode; later episodes only refresh the ranks.
    if (!isAdded_) {
      ranker_->AddAgent(this);
      isAdded_ = true;
    }
    ranker_->UpdateRanks(false);
  }
}

// Passes the cause to ResetAgent through pendingCause_, since that hook's signature has no room
// for it. ResetAgent clears the flag, so a later direct call works out its own cause.
void MotorcycleAgent::endWith(EndCause cause, bool initPos) {
  pendingCause_ = cause;
  havePendingCause_ = true;
  ResetAgent(initPos);
}

void MotorcycleAgent::ResetAgent(bool initPos) {
  EndCause cause;
  if (havePendingCause_) {
    cause = pendingCause_;
  } else if (initPos) {
    cause = ranker_ && ranker_->isResettingField() ? EndCause::FieldReset : EndCause::ManualReset;
  } else {
    // Must be read before any placement below, which updates the record this answer comes from.
    cause = Info().IsDisqualified() ? EndCause::Disqualified : EndCause::Idle;
  }
  havePendingCause_ = false;

  Engine::require(physics, "MotorcycleAgent.physics").OnReset();
  Road& r = requireRoad();
  if (initPos) {
    ResetPosition();
  } else if (isCompeting_) {
    // A failed competitor restarts AgentSpacing frames behind the rider ranked last, measured from
    // that rider's tracked frame.
    const MotorcycleAgent& last = Engine::require(ranker_->Last(), "AgentRanker.Last");
    const Frame& lastFrame = Engine::require(last.Info().Frame(), "AgentRanker.Last.Info.Frame");
    PlaceAtFrame(r.GetFrame(lastFrame.Index() - r.AgentSpacing));
  } else if (info_->IsDisqualified() || (rejoinAfterIdle && cause == EndCause::Idle)) {
    // Left where it stopped, a rider off the road would stay disqualified and end an episode
    // at every step; put it back on the road at the frame it was tracked at.
    PlaceAtFrame(Engine::require(info_->Frame(), "MotorcycleAgent.Info.Frame"));
  }
  ++tally_.ends[static_cast<size_t>(cause)];
  // Set before EndEpisode so that endCause() reports this cause and the next OnEpisodeBegin does
  // not count the same end again as a step limit.
  causePending_ = true;
  endingCause_ = cause;
  EndEpisode();
}

int MotorcycleAgent::endCause() const {
  return static_cast<int>(causePending_ ? endingCause_ : EndCause::StepLimit);
}

void MotorcycleAgent::OnCollisionEnter(const Engine::Collision& collision) {
  if (!info_ || !collision.gameObject) return;
  const Engine::GameObject& other = *collision.gameObject;
  // When one motorcycle runs into the back of another, the rider behind has the other ahead and
  // pays, while the one in front does not.
  if (!Engine::Layer::inMask(other.layer(), collisionMask)) return;
  // Judged by the record of the last observation or placement, not the pose at the contact.
  if (Vector3::dot(other.transform().position() - info_->Position(), info_->Forward()) <= 0) return;
  AddReward(-collisionPenalty);
  ++tally_.collisions;
}

void MotorcycleAgent::OnDestroy() {
  if (ranker_ && isAdded_) ranker_->RemoveAgent(this);
  isAdded_ = false;
}

// Clearing ranker_ also stops OnDestroy from calling RemoveAgent on a ranker that no longer
// exists.
void MotorcycleAgent::rankerGone(const AgentRanker& ranker) {
  if (ranker_ != &ranker) return;
  ranker_ = nullptr;
  isCompeting_ = false;
  isAdded_ = false;
}

void MotorcycleAgent::trackProgress(const Frame& now) {
  Road& r = requireRoad();
  const int n = r.frameCount();
  if (lastTrackedFrame_ < 0 || n <= 0) {
    lastTrackedFrame_ = now.Index();
    return;
  }
  // Takes the shorter way round the loop: with 200 frames, going from 198 to 3 gives -195, which
  // becomes 5 forwards. A move of more than half the loop between two observations would count in
  // the opposite direction.
  int delta = (now.Index() - lastTrackedFrame_) % n;
  if (delta > n / 2) delta -= n;
  if (delta < -n / 2) delta += n;
  double metres = 0;
  if (delta > 0)
    for (int i = 0; i < delta; ++i) metres += 2.0 * r.GetFrame(lastTrackedFrame_ + i).Bounds().extents.z;
  else
    for (int i = 0; i < -delta; ++i) metres -= 2.0 * r.GetFrame(now.Index() + i).Bounds().extents.z;
  tally_.distance += metres;
  lastTrackedFrame_ = now.Index();
}

}  // namespace Ostrel
