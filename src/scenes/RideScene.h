// One motorcycle on the shipped road, ridden from the keyboard (the agent's manual control:
// W/S or the arrows for throttle and rear brake, A/D or the arrows to steer, left Shift front
// brake, Space both brakes, R back to the start). No ranker and no cones: a free ride.
#pragma once

#include <string>

#include "platform/core/World.h"
#include "race/agents/MotorcycleAgent.h"
#include "race/track/RoadObject.h"
#include "scenes/RaceSettings.h"

namespace Ostrel::Scenes {

struct RideScene {
  RoadObject road;
  MotorcycleAgent* rider = nullptr;
};

// Throws what the race scene throws for bad settings or road data, with nothing built.
// `roadFile` replaces the settings' road when not empty.
RideScene BuildRideScene(Engine::World& world, const RaceSettings& settings,
                         const std::string& roadFile = "");

}  // namespace Ostrel::Scenes
