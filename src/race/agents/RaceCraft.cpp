/*
 * Turns the poses and touching colliders of each fixed step into running counts per entrant.
 * FixedUpdate first locates every entrant, then gives the placed ones a lap, and only then counts
 * contacts, passes and closeness, because those compare the distances the first two stages leave
 * in tracks_. The vectors run parallel, indexed by entrant, while pairs_ and passPending_ are
 * indexed through the entrant count. Nothing is counted until Start has read the lap length.
 */
#include "race/agents/RaceCraft.h"

#include <algorithm>
#include <cmath>

#include "platform/core/ConfigError.h"
#include "platform/core/GameObject.h"
#include "platform/core/Layers.h"
#include "platform/core/World.h"
#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"

namespace Ostrel {

using Engine::Vector3;

Road& RaceCraft::requireRoad() const { return Engine::require(road, "RaceCraft.road"); }

int RaceCraft::AddEntrant(Entrant e) {
  Engine::require(e.body, "RaceCraft entrant body");
  Engine::require(e.rb, "RaceCraft entrant rigid body");
  entrants_.push_back(std::move(e));
  figures_.emplace_back();
  tracks_.emplace_back();
  // Both tables are rebuilt because their indexing depends on n: 4 entrants need 6 pairs and 16
  // pass slots. Rebuilding drops any contact or pass in progress, so entrants must be added before
  // stepping begins.
  const size_t n = entrants_.size();
  pairs_.assign(n * (n - 1) / 2, Pair{});
  passPending_.assign(n * n, -1);
  return static_cast<int>(n) - 1;
}

RaceCraft::Figures RaceCraft::total() const {
  Figures t;
  for (const Figures& f : figures_) {
    t.passes += f.passes;
    t.passedBy += f.passedBy;
    t.hitFromBehind += f.hitFromBehind;
    t.closeSeconds += f.closeSeconds;
    t.sideBySideSeconds += f.sideBySideSeconds;
    t.wakeSeconds += f.wakeSeconds;
  }
  // Each contact raises riderContacts of two entrants, so summing the figures would count it
  // twice.
  t.riderContacts = contacts_;
  return t;
}

void RaceCraft::Start() {
  Road& r = requireRoad();
  r.Initialize();
  lapLength_ = r.LapLength();
  started_ = true;
}

long RaceCraft::steps(double seconds) const {
  const double dt = world().time().fixedDeltaTime();
  // Rounds up to whole steps; the 1e-6 keeps a quotient that lands a hair above an integer from
  // gaining a step. At 0.02 s, 0.5 s is 25 steps.
  return static_cast<long>(std::ceil(seconds / dt - 1e-6));
}

RaceCraft::Pair& RaceCraft::pair(size_t i, size_t j) {
  if (j < i) std::swap(i, j);
  const size_t n = entrants_.size();
  // Index into the upper triangle, for i and j that differ. With n = 4, the pair (1, 3) is at 4 -
  // 1 + 1 = 4, after (0,1), (0,2), (0,3) and (1,2).
  return pairs_[i * n - i * (i + 1) / 2 + (j - i - 1)];
}

void RaceCraft::FixedUpdate() {
  if (!started_ || entrants_.empty()) return;
  ++step_;
  // Sized one slot more than the look-back, so the speed from that many steps ago is still there
  // after the current one is written. locate takes a modulo by this size, so it must run first.
  if (step_ == 0)
    for (Track& t : tracks_) t.speeds.assign(static_cast<size_t>(steps(kSpeedLookBack)) + 1, 0.0f);
  for (size_t i = 0; i < entrants_.size(); ++i) locate(i);
  settlePlaced();
  countContacts();
  countPasses();
  countCloseness(world().time().fixedDeltaTime());
}

// Where entrant i is now, ridden there or (placed) found afresh over the whole road.
void RaceCraft::locate(size_t i) {
  Road& r = requireRoad();
  Track& t = tracks_[i];
  const Entrant& e = entrants_[i];
  const Vector3 p = e.body->position();
  const long placements = e.placements ? e.placements() : 0;
  t.placed = step_ == 0 || placements != t.placements;
  t.placements = placements;
  t.info.setPosition(p);
  t.info.setForward(e.body->forward());
  const Frame& f =
      t.placed ? r.UpdateInfo(t.info, r.NearestFrame(p), Road::disqualifyThreshold) : r.UpdateInfo(t.info);
  t.lateral = f.LocalPosition(p).x;
  // Kept for countPasses, which needs the order before this step. A placed entrant's s stays stale
  // until settlePlaced.
  t.lastS = t.s;
  const double raw = r.AlongRoad(f, p);
  // Ridden: at most a little of the lap per step, so a jump of about a lap is the wrap at frame 0.
  if (!t.placed) t.s += r.ShorterWayRound(raw - t.raw);
  t.raw = raw;
  const float speed = e.rb->velocity().magnitude();
  t.speeds[static_cast<size_t>(step_) % t.speeds.size()] = speed;
  speedSum_ += speed;
  ++speedCount_;
}

// The lap of each entrant placed at this step: the one nearest the rest of the field (the
// entrants not placed, else where the field was), taken in turn so a field put back together
// stays together.
void RaceCraft::settlePlaced() {
  double sum = 0;
  int settled = 0;
  for (const Track& t : tracks_)
    if (!t.placed) {
      sum += t.s;
      ++settled;
    }
  double before = 0;
  for (const Track& t : tracks_) before += t.lastS;
  before /= static_cast<double>(tracks_.size());
  for (Track& t : tracks_) {
    if (!t.placed) continue;
    double reference = t.raw;
    if (settled > 0)
      reference = sum / settled;
    else if (step_ > 0)
      reference = before;
    // Adds whole laps only. On a 1000 m lap with reference 2980 and raw 15, 2.965 rounds to 3 and
    // s becomes 3015, just ahead of the field rather than almost three laps behind.
    t.s = t.raw + lapLength_ * std::round((reference - t.raw) / lapLength_);
    t.placedStep = step_;
    sum += t.s;
    ++settled;
  }
}

void RaceCraft::countContacts() {
  // Several colliders of the same two motorcycles may touch at once; the flag reduces them to one
  // touch per step.
  for (Pair& p : pairs_) p.touching = false;
  auto owner = [this](const Engine::Collider& c) {
    const Engine::Rigidbody* rb = c.attachedRigidbody();
    for (size_t k = 0; k < entrants_.size(); ++k)
      if (rb && entrants_[k].rb == rb) return static_cast<long>(k);
    return -1L;
  };
  if (const auto* physics = world().findSystem<Engine::PhysicsWorld>())
    physics->forEachTouching([&](const Engine::Collider& a, const Engine::Collider& b) {
      if (!Engine::Layer::inMask(a.gameObject().layer(), colliderMask) ||
          !Engine::Layer::inMask(b.gameObject().layer(), colliderMask))
        return;
      const long i = owner(a), j = owner(b);
      if (i >= 0 && j >= 0 && i != j) pair(static_cast<size_t>(i), static_cast<size_t>(j)).touching = true;
    });
  const long apart = steps(kApartSeconds);
  for (size_t i = 0; i < entrants_.size(); ++i)
    for (size_t j = i + 1; j < entrants_.size(); ++j) {
      Pair& p = pair(i, j);
      if (!p.touching) continue;
      // The difference less one is the number of steps spent apart. With 25 required, a touch at
      // step 100 followed by one at 126 is a new contact, but one at 125 is not.
      if (p.lastTouch < 0 || step_ - p.lastTouch - 1 >= apart) {
        ++contacts_;
        ++figures_[i].riderContacts;
        ++figures_[j].riderContacts;
        const double ahead = tracks_[i].s - tracks_[j].s;
        if (IsHitFromBehind(std::fabs(ahead), std::fabs(tracks_[i].lateral - tracks_[j].lateral)))
          ++figures_[ahead > 0 ? i : j].hitFromBehind;
      }
      // Updated on every touching step, counted or not, so a long or bouncing contact keeps
      // postponing the next count.
      p.lastTouch = step_;
    }
}

void RaceCraft::countPasses() {
  const size_t n = entrants_.size();
  const long hold = steps(kPassHold), quiet = steps(kPlacementQuiet), back = steps(kSpeedLookBack);
  const double meanSpeed = speedCount_ > 0 ? speedSum_ / static_cast<double>(speedCount_) : 0.0;
  for (size_t a = 0; a < n; ++a)
    for (size_t b = 0; b < n; ++b) {
      if (a == b) continue;
      const Track& ta = tracks_[a];
      const Track& tb = tracks_[b];
      long& pending = passPending_[a * n + b];
      // A pending pass is settled before a new one can begin for this ordered pair. Drawing level
      // is enough to cancel it.
      if (pending >= 0) {
        if (ta.placed || tb.placed || ta.s <= tb.s) {
          pending = -1;
        } else if (step_ - pending >= hold) {
          ++figures_[a].passes;
          ++figures_[b].passedBy;
          pending = -1;
        }
        continue;
      }
      const double behind = ta.lastS < tb.lastS ? tb.lastS - ta.lastS : -1.0;
      if (behind < 0 || behind >= kPassRange || ta.s <= tb.s) continue;
      // The first step counts as a placement, so no pass can begin during the opening quiet period
      // either. The last test keeps the ring index below from going negative.
      if (step_ - ta.placedStep < quiet || step_ - tb.placedStep < quiet || step_ < back) continue;
      const float earlier = tb.speeds[static_cast<size_t>(step_ - back) % tb.speeds.size()];
      // With a mean of 20 m/s, B must have been doing at least 16 m/s at the look-back.
      if (earlier < kFalteringShare * meanSpeed) continue;
      pending = step_;
    }
}

void RaceCraft::countCloseness(double dt) {
  for (size_t i = 0; i < tracks_.size(); ++i) {
    double nearest = kCloseRange;
    long with = -1;
    bool inWake = false;
    for (size_t j = 0; j < tracks_.size(); ++j) {
      const double ahead = tracks_[j].s - tracks_[i].s;
      // Strictly ahead, so only the follower gains wake time, whereas closeness is credited to
      // both riders.
      if (j != i && ahead > 0 && ahead < kWakeRange &&
          std::fabs(tracks_[i].lateral - tracks_[j].lateral) < kWakeGap)
        inWake = true;
      const double d = std::fabs(ahead);
      if (j == i || d > kCloseRange) continue;
      // The test on with admits an entrant exactly kCloseRange away, for which d < nearest is
      // false.
      if (with < 0 || d < nearest) {  // the first of equally near ones
        nearest = d;
        with = static_cast<long>(j);
      }
    }
    if (inWake) figures_[i].wakeSeconds += dt;
    if (with < 0) continue;
    figures_[i].closeSeconds += dt;
    if (std::fabs(tracks_[i].lateral - tracks_[static_cast<size_t>(with)].lateral) >= kAbreastGap)
      figures_[i].sideBySideSeconds += dt;
  }
}

}  // namespace Ostrel
