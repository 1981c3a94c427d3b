// The racing rider: a motorcycle agent on a closed road. It keeps a tracking record of its
// place on the road, observes the road ahead, its own motion and a fan of 17 sphere casts,
// is rewarded for speed along the road and penalised for leaving it, for hitting what lies
// ahead and for idling, and races the others under the scene's AgentRanker when there is an
// active one (it is then "competing": ranked, and restarted behind the field after a failure).
//
// Observation vector, 51 + 3L floats for L look-ahead offsets:
//   0 heading relative to the road / 180, 1 deviation * 0.2 (clamped), 2-4 inclination,
//   5-6 soft-signed sideways and vertical speed, 7 forward speed (-1 at rest, 0 at 6.25 m/s,
//   1 from 25 m/s), 8-10 soft-signed angular velocity (world axes), 11-14 rear motor, front
//   steering, rear and front brake, 15-16 rear and front height above ground, then 3 per
//   look-ahead offset (unit direction to that frame), then the previous and the current ray
//   pass (17 each: hit distance / range * 2 - 1, 1 for a miss).
// With the sight layout (observationLayout) kSightValues more follow: see Sight().
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "game/GameLayers.h"
#include "platform/core/Math.h"
#include "race/agents/MotorcycleAgentBasic.h"
#include "race/agents/ObservationLayout.h"
#include "race/track/Road.h"
#include "race/track/VehicleInfo.h"

namespace Ostrel {

class AgentRanker;

class MotorcycleAgent : public MotorcycleAgentBasic {
 public:
  // Why an episode ended, as counted for the race summary.
  enum class EndCause { Disqualified, Idle, FieldReset, ManualReset, StepLimit, Count };

  // What the rider did over a run, for the race summary. Distance is progress along the
  // road's centre line while riding (placements excluded), backwards counting negative.
  struct Tally {
    long decisions = 0;
    long offRoadDecisions = 0;
    long actionSteps = 0;
    double speedSum = 0;  // m/s summed over action steps
    double distance = 0;  // m along the road
    int collisions = 0;   // penalised contact begins
    std::array<int, static_cast<size_t>(EndCause::Count)> ends{};
    int endsBy(EndCause c) const { return ends[static_cast<size_t>(c)]; }
    // Every end so far; in a race each one puts the rider somewhere (not ridden there).
    long endCount() const {
      long n = 0;
      for (int e : ends) n += e;
      return n;
    }
  };

  // Place in the field after the last ranking: 0 is the last rider.
  int Rank = 0;
  // The ranker's sort key: squared distance (m^2) to the last rider at the last ranking.
  float Compare = 0;

  // --- scene settings ---
  float speedRewardFactor = 0.005f;   // reward per m/s along the road, per observation
  float offRoadPenaltyFactor = 0.1f;  // penalty per half width of deviation off the road
  float collisionPenalty = 0.5f;
  float endEpisodePenalty = 1.0f;
  // Frame offsets ahead of the current frame whose directions are observed.
  std::vector<int> lookAhead;
  Road* road = nullptr;
  // Which observations it reports; with Sight, what it sees of `rivals` follows the standard ones.
  ObservationLayout observationLayout = ObservationLayout::Standard;
  // The other motorcycles on its road (riders, a player), set by the scene, which keeps them for
  // as long as this rider. Only the sight layout looks at them.
  std::vector<const MotorcycleAgentBasic*> rivals;

  // A place on a start grid: frames from the road's InitAgentOffset and metres along the
  // frame's Right axis. Unset, the rider starts InitAgentOffset + its listing index times
  // AgentSpacing frames in, at a random sideways offset.
  struct StartSlot {
    int frame = 0;
    float lateral = 0;
  };
  std::optional<StartSlot> startSlot;
  // A rider that does not compete and stalls (the idle end) is put back on the road at its
  // tracked frame, as after a disqualification; off, it is left where it stopped. A race
  // without a ranker needs its stalled riders to rejoin.
  bool rejoinAfterIdle = false;

  static constexpr int maxIdleSteps = 300;
  // What the sphere casts see: cones and barriers.
  static constexpr int32_t rayMask =
      Engine::Layer::maskOf(Ostrel::GameLayer::Cone) | Engine::Layer::maskOf(Ostrel::GameLayer::Barrier);
  static_assert(rayMask == 4608, "the riders' casts see layers 9 and 12");
  static constexpr float rayRadius = 0.75f;  // m
  static constexpr float rayHeight = 0.75f;  // m above the road frame's plane
  // Contacts with these layers (motorcycles, cones) ahead of the rider cost collisionPenalty.
  static constexpr int32_t collisionMask =
      Engine::Layer::maskOf(Ostrel::GameLayer::Motorcycle) | Engine::Layer::maskOf(Ostrel::GameLayer::Cone);
  static_assert(collisionMask == 768, "contacts cost with layers 8 and 9");

  // Ray table: x, y, z = unit direction in the road frame's axes before the heading turn,
  // w = range (m). Five long rays ahead, then pairs at +-180 .. +-30 degrees.
  struct Ray {
    Engine::Vector3 direction;
    float range;
  };
  static const std::array<Ray, 17>& rays();
  static constexpr int rayCount = 17;

  // Observation size for a look-ahead of `lookAheadCount` offsets.
  static constexpr int ObservationSize(int lookAheadCount,
                                       ObservationLayout layout = ObservationLayout::Standard) {
    return 51 + 3 * lookAheadCount + (layout == ObservationLayout::Sight ? kSightValues : 0);
  }

  // What a rider sees of the others with the sight layout: of the nearest rival ahead along the
  // road within kSightRange (a gap of 0 counts as ahead), then of the nearest behind,
  //   gap: metres along the road / kSightRange * 2 - 1 (-1 level, 1 at the range or none),
  //   lateral: its deviation less this rider's, in road half widths, * kSightLateralScale and
  //     clamped (+-1 a whole road width apart; positive towards the inner edge; 0 for none),
  //   closing: how fast the gap shrinks, m/s along the road, soft-signed with
  //     kSightClosingScale (+-0.5 at 5 m/s; 0 for none).
  // Along the road is metres along the frames from frame 0 (Road::AlongRoad), the shorter way
  // round, so a rival just across the start line is near. Rivals are taken where they are now,
  // at their frame found from their tracking record's, so every rider of a step sees the same.
  static constexpr int kSightValues = 6;
  static constexpr float kSightRange = 60.0f;  // m along the road
  static constexpr float kSightLateralScale = 0.5f;
  static constexpr float kSightClosingScale = 0.2f;
  // The sight values from this rider's tracking record and the rivals' poses now.
  std::array<float, kSightValues> Sight() const;

  // --- framework hooks ---
  void Initialize() override;
  void CollectObservations(Engine::Agents::VectorSensor& sensor) override;
  void OnActionReceived(std::span<const float> actions) override;
  void OnEpisodeBegin() override;
  void ResetAgent(bool initPos = false) override;
  // The EndCause of the episode that is ending, for a trainer: the reset's cause while one of
  // ours ends it, else the step limit (the only end the framework makes for us).
  int endCause() const override;
  void OnCollisionEnter(const Engine::Collision& collision) override;
  // Leaves the ranker it joined, so the ranker never reads a rider that is gone.
  void OnDestroy() override;
  // Called by a ranker that goes first: the rider then races on without one.
  void rankerGone(const AgentRanker& ranker);

  // Fills rayObs with one value per ray table entry, cast from `origin`.
  void CastRays(const Engine::Vector3& origin);

  // Progress around the road in degrees, [0, 360).
  float Degrees() const;
  // The tracking record (a ConfigError before initialisation).
  const IVehicleInfo& Info() const;
  const IVehicleInfo* TrackingRecord() const override { return info_.get(); }
  const std::vector<float>& rayObs() const { return rayObs_; }
  int idleStepCount() const { return idleStepCount_; }
  AgentRanker* ranker() const { return ranker_; }
  bool isCompeting() const { return isCompeting_; }
  bool isAdded() const { return isAdded_; }
  const Tally& tally() const { return tally_; }

 private:
  friend struct MotorcycleAgentTestAccess;
  void ResetPosition();
  void PlaceAtFrame(const Frame& frame);
  void PlaceAtFrame(const Frame& frame, float lateral);
  Engine::Vector3 GetRayOrigin() const;
  Road& requireRoad() const;
  void trackProgress(const Frame& now);
  void endWith(EndCause cause, bool initPos);

  AgentRanker* ranker_ = nullptr;
  bool isCompeting_ = false;
  bool isAdded_ = false;
  std::unique_ptr<VehicleInfo> info_;
  int idleStepCount_ = 0;
  std::vector<float> rayObs_;

  // Race summary bookkeeping.
  Tally tally_;
  int lastTrackedFrame_ = -1;  // -1 right after a placement: the jump is not progress
  bool causePending_ = false;  // an end of ours is being counted; the next begin is not a step limit
  EndCause endingCause_ = EndCause::Idle;  // that end's cause
  bool firstEpisode_ = true;
  EndCause pendingCause_ = EndCause::Idle;
  bool havePendingCause_ = false;
};

}  // namespace Ostrel
