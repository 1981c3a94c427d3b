#include "race/presentation/LapTimer.h"

#include <numeric>

#include "platform/core/Math.h"
#include "platform/core/World.h"

namespace Ostrel {

namespace {
int endCount(const MotorcycleAgent::Tally& t) {
  // A step limit begins a new episode where the rider stands: it is not put back.
  return std::accumulate(t.ends.begin(), t.ends.end(), 0) - t.endsBy(MotorcycleAgent::EndCause::StepLimit);
}
}  // namespace

void LapTimer::Awake() {
  if (!agent) agent = getComponent<MotorcycleAgent>();
}

double LapTimer::lapTime() const { return started_ ? world().time().time() - lapStart_ : 0.0; }

void LapTimer::restartLap(double now) {
  lapStart_ = now;
  progress_ = 0;
  lastDegrees_ = agent->Degrees();
}

void LapTimer::Update() {
  MotorcycleAgent& a = Engine::require(agent, "LapTimer.agent");
  // Before its first step the rider has no place on the road yet.
  if (a.StepCount() == 0 || !a.Info().Frame()) return;
  const double now = world().time().time();
  if (!started_) {
    started_ = true;
    endsSeen_ = endCount(a.tally());
    causeCounts_ = a.tally().ends;
    restartLap(now);
    return;
  }
  const MotorcycleAgent::Tally& t = a.tally();
  if (const int ends = endCount(t); ends != endsSeen_) {
    endsSeen_ = ends;
    // The cause is the one whose count grew last; the tally keeps totals, so compare with it.
    for (size_t c = 0; c < t.ends.size(); ++c)
      if (t.ends[c] != causeCounts_[c]) lastEnd_ = static_cast<MotorcycleAgent::EndCause>(c);
    lastEndTime_ = now;
    restartLap(now);
  }
  causeCounts_ = t.ends;
  const float deg = a.Degrees();
  progress_ += Engine::Mathf::deltaAngle(lastDegrees_, deg);
  lastDegrees_ = deg;
  if (progress_ >= 360.0f) {
    progress_ -= 360.0f;
    ++laps_;
    last_ = now - lapStart_;
    if (best_ < 0 || last_ < best_) best_ = last_;
    lapStart_ = now;
  }
}

}  // namespace Ostrel
