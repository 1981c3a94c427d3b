// A scripted run of the bicycle level, headless: it presses start, rides until the companion
// finishes, presses continue on the continue screen, checks that the level restarts and the
// next attempt starts 2 s of real time later without the main menu, then rides off the course
// into a fail zone and continues again. Everything seen on the way is kept as events.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/World.h"
#include "scenes/BicycleLevelScene.h"
#include "scenes/BikeSettings.h"

namespace Ostrel::Scenes {

struct BikeEvent {
  double gameTime = 0;  // s of game time since the run began
  double realTime = 0;  // s of real time since the run began
  std::string
      kind;  // "screen shown", "screen hidden", "StartGame", "trigger", "log", "scene", "press", "check"
  std::string detail;
};

struct BikeAutoplayResult {
  bool passed = false;
  std::vector<std::string> failures;
  std::vector<BikeEvent> events;
  long frames = 0;
};

// Steers the player bicycle along the course's centre line by the axes, pedalling forward.
// With `followCourse` false it rides straight on past the first bend (and off the course).
class BikeAutopilot {
 public:
  // Takes the centre line of every level the world builds: pass it to RegisterBikeScenes.
  LevelExtension courseReader() const {
    return [course = course_](Engine::World&, BicycleLevel& level) { *course = level.centreLine; };
  }
  void reset() { waypoint_ = 1; }
  void update(Engine::World& world, bool followCourse);

 private:
  std::shared_ptr<std::vector<Engine::Vector3>> course_ = std::make_shared<std::vector<Engine::Vector3>>();
  size_t waypoint_ = 1;
};

BikeAutoplayResult RunBikeAutoplay(const BikeSettings& settings, uint64_t seed, double gameTimeLimit = 600);

}  // namespace Ostrel::Scenes
