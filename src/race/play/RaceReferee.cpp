/*
 * Drives a race through countdown, running and ended, one fixed step at a time. Entrants,
 * standings and tracking records are parallel vectors sharing one index. A running step first
 * follows each body along the road and collects forward crossings of the start line, then applies
 * those sorted by time, stamps checkpoint times, and last decides whether the race is over. Start
 * must come first, since it measures the road from the line; the tracking records stay blank until
 * GO seeds them. Order, places and gaps are worked out on request from the standings and
 * checkpoint times.
 */
#include "race/play/RaceReferee.h"

#include <algorithm>
#include <cmath>

#include "platform/agents/Academy.h"
#include "platform/core/ConfigError.h"
#include "platform/core/GameObject.h"
#include "platform/core/World.h"
#include "platform/physics/Collision.h"
#include "platform/physics/Rigidbody.h"
#include "race/agents/RaceCraft.h"
#include "race/track/Spline.h"

namespace Ostrel {

using Engine::Vector3;

namespace {
// Progress is timed at checkpoints this far apart, for the gaps between entrants.
constexpr double kCheckpoint = 10.0;  // m
}  // namespace

Road& RaceReferee::requireRoad() const { return Engine::require(road, "RaceReferee.road"); }

// Grows the three parallel vectors together, so the returned index fits all of them. GO is what
// seeds the whole field, hence entrants belong here before it.
int RaceReferee::AddEntrant(Entrant e) {
  entrants_.push_back(std::move(e));
  standings_.emplace_back();
  tracks_.emplace_back();
  return static_cast<int>(entrants_.size()) - 1;
}

// The distance table is built once for the current lineFrame, while later lookups read lineFrame
// afresh, so changing it after this would pair frames with the wrong distances. The road must be
// initialized before it is measured.
void RaceReferee::Start() {
  Road& r = requireRoad();
  r.Initialize();
  cumulative_ = r.DistancesFrom(lineFrame);
  lapLength_ = cumulative_.back();
  started_ = true;
  Restart();
}

// Leaves the entrants and the measured road alone and blanks the rest. Tracking records are not
// seeded here but at GO, so the scene may still move the field during the countdown.
void RaceReferee::Restart() {
  state_ = State::Countdown;
  countdownStep_ = 0;
  runningSteps_ = 0;
  raceTime_ = -countdownFrom;
  finishers_ = 0;
  winner_ = -1;
  winnerTime_ = -1;
  events_.clear();
  for (Standing& s : standings_) s = Standing{};
  for (Track& t : tracks_) t = Track{};
  hold(true);
  if (holdAcademy) Engine::Agents::Academy::Instance(world()).setAutomaticStepping(false);
}

void RaceReferee::hold(bool on) {
  for (Entrant& e : entrants_)
    if (e.rb) {
      // Clearing the velocities means a body starts from rest at GO instead of resuming the motion
      // it had before a restart.
      if (on) {
        e.rb->setVelocity(Vector3::zero());
        e.rb->setAngularVelocity(Vector3::zero());
      }
      e.rb->setIsKinematic(on);
    }
}

int RaceReferee::countdownShown() const {
  if (state_ != State::Countdown || countdownFrom <= 0) return 0;
  // Rounds up, so 3 shows from -3.0 until just before -2.0. The small epsilon keeps a time a hair
  // past a whole second, such as -2.0000000001, from showing 3.
  return std::max(1, static_cast<int>(std::ceil(-raceTime_ - 1e-9)));
}

void RaceReferee::FixedUpdate() {
  if (!started_) return;
  if (state_ == State::Countdown)
    countdownStep();
  else if (state_ == State::Running)
    runningStep();
}

void RaceReferee::countdownStep() {
  const float dt = world().time().fixedDeltaTime();
  // Counting whole steps per second keeps float error in dt out of the countdown: 0.02 gives 50,
  // so with countdownFrom 3 the events fall on steps 0, 50 and 100 and GO on step 150.
  const long perSecond = std::max(1L, std::lround(1.0 / dt));
  raceTime_ = -countdownFrom + static_cast<double>(countdownStep_) / static_cast<double>(perSecond);
  if (countdownStep_ % perSecond == 0 && countdownStep_ < countdownFrom * perSecond) {
    Event e;
    e.time = raceTime_;
    e.type = EventType::Countdown;
    e.count = countdownFrom - static_cast<int>(countdownStep_ / perSecond);
    addEvent(e);
  }
  // With countdownFrom 0 this holds on the very first step, so GO comes at once with no countdown
  // event.
  if (countdownStep_ >= countdownFrom * perSecond) {
    // GO: everyone released in this step, before the framework and physics run it.
    raceTime_ = 0;
    state_ = State::Running;
    hold(false);
    if (holdAcademy) Engine::Agents::Academy::Instance(world()).setAutomaticStepping(true);
    // Seeding comes before onGo, so a callback already finds valid progress for the whole field.
    for (size_t i = 0; i < entrants_.size(); ++i) seed(static_cast<int>(i));
    Event e;
    e.type = EventType::Go;
    addEvent(e);
    if (onGo) onGo();
    return;
  }
  ++countdownStep_;
}

// Finds the entrant's frame afresh (a whole-road search: it may have been put anywhere) and
// takes its place as the start of its next movement.
void RaceReferee::seed(int i) {
  Road& r = requireRoad();
  Track& t = tracks_[static_cast<size_t>(i)];
  const Entrant& e = entrants_[static_cast<size_t>(i)];
  const Vector3 p = Engine::require(e.body, "RaceReferee entrant body").position();
  const Frame& nearest = r.NearestFrame(p);
  t.info.setPosition(p);
  t.info.setForward(e.body->forward());
  r.UpdateInfo(t.info, nearest, Road::disqualifyThreshold);
  const Frame& line = r.GetFrame(lineFrame);
  t.lineDistance = Vector3::dot(p - line.Position(), line.Forward());
  t.near = nearLine(nearest.Index());
  // Remembering the count here is what stops runningStep from seeding again on the next step. The
  // crossing count is left as it was, so a placement neither gains nor loses a lap.
  t.placements = e.placements ? e.placements() : 0;
  float lateral = 0;
  standings_[static_cast<size_t>(i)].progress = measure(i, lateral);
  standings_[static_cast<size_t>(i)].lateral = lateral;
}

int RaceReferee::framesPastLine(int frameIndex) const {
  const int n = requireRoad().frameCount();
  // The remainder of a negative number is negative in C++, hence the second wrap: with 100 frames
  // and the line at 90, frame 5 gives -85, then 15.
  return ((frameIndex - lineFrame) % n + n) % n;
}

// Within the tracking search window of the line, where its plane, not the frames, tells the sides.
bool RaceReferee::nearLine(int frameIndex) const {
  const int rel = framesPastLine(frameIndex);
  return rel <= Spline::searchIncr || rel >= requireRoad().frameCount() - Spline::searchIncr;
}

// On the grid crossings is 0, which puts progress one lap back: 5 m behind the line of a 1000 m
// lap, s is 995 and progress is -5. After the first crossing, 2 m past the line gives 2.
double RaceReferee::progressAt(int i, const Vector3& p, const Frame& f, float lineDistance) const {
  const Track& t = tracks_[static_cast<size_t>(i)];
  double s;
  if (nearLine(f.Index())) {
    // By the line its plane decides which side the entrant is on, as it decides the crossing.
    s = lineDistance >= 0 ? lineDistance : lapLength_ + lineDistance;
  } else {
    s = cumulative_[static_cast<size_t>(framesPastLine(f.Index()))] + f.LocalPosition(p).z;
  }
  return static_cast<double>(t.crossings - 1) * lapLength_ + s;
}

double RaceReferee::measure(int i, float& lateral) const {
  const Track& t = tracks_[static_cast<size_t>(i)];
  const Frame& f = *t.info.Frame();
  const Vector3 p = t.info.Position();
  lateral = f.LocalPosition(p).x;
  return progressAt(i, p, f, t.lineDistance);
}

void RaceReferee::runningStep() {
  Road& r = requireRoad();
  const double dt = world().time().fixedDeltaTime();
  ++runningSteps_;
  // Multiplied out from the step count rather than summed, so rounding errors do not pile up over
  // a long race.
  raceTime_ = static_cast<double>(runningSteps_) * dt;
  const Frame& line = r.GetFrame(lineFrame);
  std::vector<Crossing> crossings;
  for (size_t i = 0; i < entrants_.size(); ++i) {
    const int idx = static_cast<int>(i);
    Track& t = tracks_[i];
    const Entrant& e = entrants_[i];
    Standing& s = standings_[i];
    // The jump from the old place to the new one must not be tested against the line, so the
    // record is seeded and the crossing test skipped for this step.
    if (e.placements && e.placements() != t.placements) {
      seed(idx);
      continue;
    }
    const Vector3 p = e.body->position();
    t.info.setPosition(p);
    t.info.setForward(e.body->forward());
    const Frame& f = r.UpdateInfo(t.info);
    const bool near = nearLine(f.Index());
    const float d = Vector3::dot(p - line.Position(), line.Forward());
    // The line's plane extends without end and also cuts other parts of the road, so a change of
    // side counts only when both this step and the last were near the line.
    if (near && t.near) {
      if (t.lineDistance < 0 && d >= 0) {
        // The share of the step ridden before the line: from -0.3 m to 0.1 m gives 0.75, so with a
        // 0.02 s step the crossing lies 0.015 s into it.
        const double frac = static_cast<double>(-t.lineDistance) / static_cast<double>(d - t.lineDistance);
        crossings.push_back({raceTime_ - dt + dt * frac, idx});
      } else if (t.lineDistance >= 0 && d < 0) {
        // Taken off before progress is measured below, so progress falls smoothly through the
        // line. Forward crossings wait for the sort, and crossForward corrects their progress
        // instead.
        --t.crossings;
      }
    }
    t.near = near;
    t.lineDistance = d;
    float lateral = 0;
    s.progress = measure(idx, lateral);
    s.lateral = lateral;
  }
  // In the order they reached the line, so places follow the interpolated times.
  std::sort(crossings.begin(), crossings.end(), [](const Crossing& a, const Crossing& b) {
    // Equal times fall back to the entrant index, which keeps the result definite although
    // std::sort is not stable.
    return a.time != b.time ? a.time < b.time : a.entrant < b.entrant;
  });
  for (const Crossing& c : crossings) crossForward(c.entrant, c.time);
  for (size_t i = 0; i < entrants_.size(); ++i) {
    Standing& s = standings_[i];
    Track& t = tracks_[i];
    if (s.progress < 0) continue;
    // Fills every checkpoint reached since the last step: a first progress of 25 m stamps entries
    // 0, 1 and 2. Existing entries are kept, so riding back and forth does not alter them.
    const size_t cp = static_cast<size_t>(s.progress / kCheckpoint);
    while (t.passTimes.size() <= cp) t.passTimes.push_back(static_cast<float>(raceTime_));
  }
  if (state_ != State::Running) return;
  // An empty field satisfies this at once and ends the race at time 0. In a free ride with
  // entrants nobody finishes, which leaves the time limit as the only end.
  const bool allDone = finishers_ == static_cast<int>(entrants_.size());
  if (allDone) {
    double last = 0;
    for (const Standing& s : standings_) last = std::max(last, s.finishTime);
    endRace(last);
  } else if (winner_ >= 0 && raceTime_ >= winnerTime_ + finishWindow) {
    // The end is stamped with the exact deadline, not the time of the step that noticed it.
    endRace(winnerTime_ + finishWindow);
  } else if (timeLimit > 0 && raceTime_ >= timeLimit) {
    endRace(timeLimit);
  }
}

void RaceReferee::crossForward(int i, double at) {
  Track& t = tracks_[static_cast<size_t>(i)];
  Standing& s = standings_[static_cast<size_t>(i)];
  ++t.crossings;
  // The progress measured this step already counted the crossing it had not yet seen.
  s.progress += lapLength_;
  // Crossing forwards, back and forwards again takes the count 1, 0, 1; the last does not beat the
  // best of 1, so it neither restarts the lap clock nor counts a lap.
  if (t.crossings <= t.bestCrossings) return;  // back over ground it had covered
  t.bestCrossings = t.crossings;
  if (t.crossings == 1) {
    s.lapStart = at;  // off the grid: lap 1 begins
    return;
  }
  // A finisher may ride on: its crossings and progress keep growing, but its laps and times stay
  // as they were at the finish.
  if (s.finished) return;
  const double lapTime = at - s.lapStart;
  s.laps = t.crossings - 1;
  s.lastLap = lapTime;
  s.newBest = s.bestLap < 0 || lapTime < s.bestLap;
  if (s.newBest) s.bestLap = lapTime;
  s.lapStart = at;
  Event e;
  e.time = at;
  e.type = EventType::Lap;
  e.entrant = i;
  e.lap = s.laps;
  e.lapTime = lapTime;
  addEvent(e);
  if (laps <= 0 || s.laps < laps || state_ != State::Running) return;
  s.finished = true;
  s.finishTime = at;
  // Places follow the order of calls, which is why runningStep sorts the crossings first.
  s.finishPlace = ++finishers_;
  if (winner_ < 0) {
    winner_ = i;
    winnerTime_ = at;
  }
  Event f;
  f.time = at;
  f.type = EventType::Finish;
  f.entrant = i;
  f.place = s.finishPlace;
  addEvent(f);
}

void RaceReferee::endRace(double at) {
  state_ = State::Ended;
  Event e;
  e.time = at;
  e.type = EventType::End;
  addEvent(e);
}

void RaceReferee::addEvent(Event e) { events_.push_back(e); }

std::vector<int> RaceReferee::Order() const {
  std::vector<int> order(entrants_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // Finishers rank by finishing place, so riding on or stopping afterwards cannot change it. The
  // stable sort leaves equal progress in entrant order.
  std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
    const Standing& x = standings_[static_cast<size_t>(a)];
    const Standing& y = standings_[static_cast<size_t>(b)];
    if (x.finished != y.finished) return x.finished;
    if (x.finished) return x.finishPlace < y.finishPlace;
    return x.progress > y.progress;
  });
  return order;
}

// An index that is not in the field gives one more than the number of entrants.
int RaceReferee::PlaceOf(int i) const {
  const std::vector<int> order = Order();
  return static_cast<int>(std::find(order.begin(), order.end(), i) - order.begin()) + 1;
}

// Looks up when the one in front was where the one behind is now. With the one behind at 25 m, and
// the front's times 4.0 s at 20 m and 4.4 s at 30 m, it passed at 4.2 s; at race time 5.0 the gap
// is 0.8 s.
double RaceReferee::Gap(int i, bool ahead) const {
  const std::vector<int> order = Order();
  const int place = static_cast<int>(std::find(order.begin(), order.end(), i) - order.begin());
  const int other = ahead ? place - 1 : place + 1;
  if (state_ == State::Countdown || other < 0 || other >= static_cast<int>(order.size())) return -1;
  // The one in front passed the other's checkpoint some time ago: that is the gap.
  const int front = ahead ? order[static_cast<size_t>(other)] : i;
  const int back = ahead ? i : order[static_cast<size_t>(other)];
  const Standing& b = standings_[static_cast<size_t>(back)];
  const Standing& fs = standings_[static_cast<size_t>(front)];
  if (b.progress < 0) return -1;
  if (b.finished && fs.finished) return b.finishTime - fs.finishTime;
  const std::vector<float>& times = tracks_[static_cast<size_t>(front)].passTimes;
  const double at = b.progress / kCheckpoint;
  const size_t cp = static_cast<size_t>(at);
  // The one in front has no time for that checkpoint, so there is nothing to measure and the gap
  // counts as zero.
  if (cp >= times.size()) return 0;
  // When the one in front was where the other is now, between the checkpoints either side.
  double passed = times[cp];
  if (cp + 1 < times.size()) passed += (at - static_cast<double>(cp)) * (times[cp + 1] - times[cp]);
  const double now = b.finished ? b.finishTime : raceTime_;
  return std::max(0.0, now - passed);
}

// Credits entrant i alone. Contacts outside the running state are dropped, which also keeps the
// lookup below away from records not yet seeded; so are contacts with objects that are not
// entrants' bodies.
void RaceReferee::ContactBegan(int i, const Engine::GameObject& other) {
  if (state_ != State::Running || i < 0 || i >= static_cast<int>(entrants_.size())) return;
  int j = -1;
  for (size_t k = 0; k < entrants_.size(); ++k)
    if (entrants_[k].body == &other.transform()) j = static_cast<int>(k);
  if (j < 0 || j == i) return;
  // Judged where both are now, in the frames their records last found.
  auto where = [this](int k, float& lateral) {
    const Track& t = tracks_[static_cast<size_t>(k)];
    const Frame& f = *t.info.Frame();
    const Vector3 p = entrants_[static_cast<size_t>(k)].body->position();
    const Road& r = requireRoad();
    const Frame& line = r.GetFrame(lineFrame);
    lateral = f.LocalPosition(p).x;
    return progressAt(k, p, f, Vector3::dot(p - line.Position(), line.Forward()));
  };
  float li = 0, lj = 0;
  const double pi = where(i, li), pj = where(j, lj);
  // The first argument is i's lead over j in metres, positive when i is ahead; the second is how
  // far apart they are sideways.
  if (IsHitFromBehind(pi - pj, std::fabs(li - lj))) ++standings_[static_cast<size_t>(i)].hitFromBehind;
}

void RaceContactWatch::OnCollisionEnter(const Engine::Collision& collision) {
  if (referee && collision.gameObject) referee->ContactBegan(entrant, *collision.gameObject);
}

}  // namespace Ostrel
