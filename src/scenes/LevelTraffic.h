// Traffic and soft ground for the bicycle level: a loop road in the field between the course's
// first and last straights with three AI cars driving it, and a dirt mound across the last
// straight that the bicycles' tyres dent as they ride over it.
#pragma once

#include <vector>

#include "scenes/BicycleLevelScene.h"

class AIPath;
class SimpleAICarController;
class TerrainController;
class TyreTracks;

namespace Ostrel::Scenes {

struct LevelTraffic {
  AIPath* loop = nullptr;                    // "TrafficLoop"
  std::vector<SimpleAICarController*> cars;  // "TrafficCar_1" ...
  TerrainController* mound = nullptr;        // "DirtMound", layer "PostProcessing"
  std::vector<TyreTracks*> tyreTracks;       // two per bicycle
};

// Adds the loop, its cars, the mound and the bicycles' tyre tracks to a level being built.
LevelTraffic BuildLevelTraffic(Engine::World& world, BicycleLevel& level);
// The same, in the shape of a level extension.
inline void AddLevelTraffic(Engine::World& world, BicycleLevel& level) { BuildLevelTraffic(world, level); }

}  // namespace Ostrel::Scenes
