// Lap counting and timing for one rider, for the race HUD. A lap is a full turn of progress
// round the road (in the agent's degrees, so backwards riding undoes progress) since the lap
// began; an episode end puts the rider back somewhere else, so it voids the lap under way and
// timing starts again from where the rider is put. Reads the agent only; nothing depends on it.
#pragma once

#include <array>

#include "platform/core/Component.h"
#include "race/agents/MotorcycleAgent.h"

namespace Ostrel {

class LapTimer : public Engine::Component {
 public:
  MotorcycleAgent* agent = nullptr;  // found on the same object when not set

  // Laps finished, the one under way (1-based) and its time so far, game seconds.
  int lapsDone() const { return laps_; }
  int currentLap() const { return laps_ + 1; }
  double lapTime() const;
  // Time of the last and of the best finished lap; negative before the first.
  double lastLap() const { return last_; }
  double bestLap() const { return best_; }
  // Degrees of progress into the lap under way.
  float lapProgress() const { return progress_; }

  // The last episode end that put the rider back, and the game time it happened; a negative
  // time when there was none.
  MotorcycleAgent::EndCause lastEnd() const { return lastEnd_; }
  double lastEndTime() const { return lastEndTime_; }

  void Awake() override;
  void Update() override;
  OSTREL_CLONEABLE(LapTimer)

 private:
  void restartLap(double now);
  bool started_ = false;
  float lastDegrees_ = 0;
  float progress_ = 0;
  double lapStart_ = 0;
  int laps_ = 0;
  double last_ = -1, best_ = -1;
  int endsSeen_ = 0;
  std::array<int, static_cast<size_t>(MotorcycleAgent::EndCause::Count)> causeCounts_{};
  MotorcycleAgent::EndCause lastEnd_ = MotorcycleAgent::EndCause::Idle;
  double lastEndTime_ = -1;
};

}  // namespace Ostrel
