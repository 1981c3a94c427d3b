// The world's clocks: scaled game time, the fixed physics step and unscaled real time.
#pragma once

namespace Engine {

class Time {
 public:
  // Seconds of the current frame, or the fixed step while a fixed step runs.
  float deltaTime() const { return inFixedStep_ ? fixedDeltaTime_ : deltaTime_; }
  float fixedDeltaTime() const { return fixedDeltaTime_; }
  void setFixedDeltaTime(float s) { fixedDeltaTime_ = s; }
  float timeScale() const { return timeScale_; }
  void setTimeScale(float s) { timeScale_ = s < 0 ? 0 : s; }
  // Scaled game time since the world began (advances by fixed steps inside them).
  double time() const { return inFixedStep_ ? fixedTime_ : time_; }
  double fixedTime() const { return fixedTime_; }
  // Real time, unaffected by the time scale.
  double unscaledTime() const { return unscaledTime_; }
  float unscaledDeltaTime() const { return unscaledDeltaTime_; }
  long frameCount() const { return frameCount_; }
  long fixedStepCount() const { return fixedStepCount_; }
  bool inFixedTimeStep() const { return inFixedStep_; }
  // Longest frame the fixed steps catch up with, so a stall cannot snowball.
  float maximumDeltaTime() const { return maximumDeltaTime_; }

 private:
  friend class World;
  float deltaTime_ = 0;
  float fixedDeltaTime_ = 0.02f;
  float timeScale_ = 1;
  float unscaledDeltaTime_ = 0;
  float maximumDeltaTime_ = 1.0f / 3.0f;
  double time_ = 0;
  double fixedTime_ = 0;
  double unscaledTime_ = 0;
  double accumulator_ = 0;
  long frameCount_ = 0;
  long fixedStepCount_ = 0;
  bool inFixedStep_ = false;
};

}  // namespace Engine
