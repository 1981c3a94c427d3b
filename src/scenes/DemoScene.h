// A small physics scene: a few bodies dropped onto a ground box. It shows the engine layer
// working headless before the race exists, and doubles as a smoke test.
#pragma once

#include <string>
#include <vector>

#include "platform/core/World.h"

namespace Ostrel::Scenes {

struct DemoBodyReport {
  std::string name;
  Engine::Vector3 start, end;
  float settledAt = -1;  // seconds of game time until it first slept, -1 if never
  bool sleeping = false;
};

// Builds the scene with `count` bodies placed from the world's random generator.
void BuildDemoScene(Engine::World& world, int count);
// Steps the world for `seconds` of game time and reports every body.
std::vector<DemoBodyReport> RunDemo(Engine::World& world, float seconds);

}  // namespace Ostrel::Scenes
