// How the riders of a race raced one another: passes, contacts between their motorcycles, hits
// from behind and riding side by side. Watches its entrants every fixed step, before anyone
// acts, so it sees the poses and touching bodies the last step left; it only reads, so the race
// is the same with it or without it.
//
// Along the road an entrant is at laps x lap length + metres along the frames from frame 0, its
// own tracking record refreshed every step (a placement finds it again over the whole road).
// A placement is no riding: the placed entrant keeps the lap that puts it nearest the rest of
// the field (the field stays within a fraction of a lap), so riders put side by side are side
// by side here too. A rider a lap down is a lap length away, so it is never passed or close.
//
// - pass: A, less than kPassRange behind B, gets ahead and stays ahead for kPassHold; neither
//   was placed in the kPlacementQuiet before, and B's speed kSpeedLookBack before was at least
//   kFalteringShare of the mean speed of every entrant over the race so far (overtaking one
//   who falters is no pass). A placement of either during the hold undoes it.
// - contact: two motorcycles (any of their colliders) start touching; counted once for the pair
//   and again only after they were apart for kApartSeconds.
// - hit from behind: a contact in which one was ahead of the other (IsHitFromBehind), judged
//   at the poses of the step the contact began in; counted for the one ahead, the struck one.
// - side by side: of the time another entrant is within kCloseRange along the road, the share
//   in which the nearest of them along the road is kAbreastGap or more to the side.
// - in a wake: the time an entrant is less than kWakeRange behind another along the road and
//   less than kWakeGap to its side.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/core/Component.h"
#include "race/track/Road.h"
#include "race/track/VehicleInfo.h"

namespace Engine {
class Rigidbody;
class Transform;
}  // namespace Engine

namespace Ostrel {

// Whether a contact struck the one `aheadBy` metres further along the road from behind: far
// enough ahead and nearly in line. Nearer along the road, or further to the side, they were
// side by side and neither hit the other from behind.
constexpr double kHitAheadMargin = 1.0;    // m along the road
constexpr double kHitLateralMargin = 1.0;  // m across it
constexpr bool IsHitFromBehind(double aheadBy, double lateralGap) {
  return aheadBy >= kHitAheadMargin && lateralGap < kHitLateralMargin;
}

class RaceCraft : public Engine::Component {
 public:
  struct Entrant {
    Engine::Transform* body = nullptr;
    // Its speed, and whose colliders are its own.
    Engine::Rigidbody* rb = nullptr;
    // How many times it has been put somewhere (not ridden there).
    std::function<long()> placements;
  };

  // One entrant's figures, or (total()) the race's.
  struct Figures {
    int passes = 0;                // passes made
    int passedBy = 0;              // passes suffered
    int riderContacts = 0;         // contacts with other motorcycles
    int hitFromBehind = 0;         // of those, struck from behind
    double closeSeconds = 0;       // with another entrant within kCloseRange along the road
    double sideBySideSeconds = 0;  // of that, kAbreastGap or more to the side of the nearest
    double wakeSeconds = 0;        // in another's wake
    // sideBySideSeconds / closeSeconds; 0 when never close.
    double sideBySide() const { return closeSeconds > 0 ? sideBySideSeconds / closeSeconds : 0.0; }
  };

  static constexpr double kPassRange = 30.0;      // m
  static constexpr double kPassHold = 1.0;        // s
  static constexpr double kPlacementQuiet = 5.0;  // s
  static constexpr double kSpeedLookBack = 2.0;   // s
  static constexpr double kFalteringShare = 0.8;  // of the mean speed
  static constexpr double kApartSeconds = 0.5;    // s
  static constexpr double kCloseRange = 10.0;     // m along the road
  static constexpr float kAbreastGap = 1.5f;      // m across it
  static constexpr double kWakeRange = 8.0;       // m along the road
  static constexpr float kWakeGap = 1.0f;         // m across it

  // --- settings ---
  Road* road = nullptr;
  // The layers the entrants' colliders are on: a touching pair with a collider on another layer
  // is not looked into (a race has hundreds of them, cones on the road).
  int32_t colliderMask = ~0;

  // Adds an entrant before the first step; returns its index.
  int AddEntrant(Entrant e);
  int entrantCount() const { return static_cast<int>(entrants_.size()); }
  const Figures& figures(int entrant) const { return figures_.at(static_cast<size_t>(entrant)); }
  // Passes, hits and times summed over the entrants; each contact once.
  Figures total() const;
  // m along the road (see above) at the last step watched.
  double position(int entrant) const { return tracks_.at(static_cast<size_t>(entrant)).s; }

  void Start() override;
  void FixedUpdate() override;
  OSTREL_CLONEABLE(RaceCraft)

 private:
  struct Track {
    VehicleInfo info;
    long placements = 0;
    long placedStep = 0;  // the step it was last placed at; the first step counts as one
    bool placed = false;  // at this step
    double raw = 0;       // m along the frames from frame 0, this lap
    double s = 0;         // m along the road, laps included
    double lastS = 0;
    float lateral = 0;          // m from the centre line, towards the inner edge
    std::vector<float> speeds;  // m/s, the last kSpeedLookBack of steps, a ring
  };
  struct Pair {
    long lastTouch = -1;  // step the pair last touched at; -1: never
    bool touching = false;
  };
  Road& requireRoad() const;
  void locate(size_t i);
  void settlePlaced();
  void countContacts();
  void countPasses();
  void countCloseness(double dt);
  Pair& pair(size_t i, size_t j);
  long steps(double seconds) const;

  std::vector<Entrant> entrants_;
  std::vector<Figures> figures_;
  std::vector<Track> tracks_;
  std::vector<Pair> pairs_;        // i < j, row by row
  std::vector<long> passPending_;  // [a * n + b]: step a got ahead of b at; -1: none
  double lapLength_ = 0;
  int contacts_ = 0;
  long step_ = -1;  // steps watched, less one
  double speedSum_ = 0;
  long speedCount_ = 0;
  bool started_ = false;
};

}  // namespace Ostrel
