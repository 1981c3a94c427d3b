// One motorcycle on the shipped road, ridden from the keyboard or a pad with the player's rules
// (PlayerMotorcycle: W/S or the arrows for throttle and rear brake, A/D or the arrows to steer,
// left Shift front brake, Space both brakes, R back on the road where it is). It is the play
// scene of one rider as a free ride: no cones, no countdown, laps counted at the start line and
// timed but never finished.
#pragma once

#include <string>

#include "platform/core/World.h"
#include "race/play/PlayerMotorcycle.h"
#include "scenes/PlayScene.h"
#include "scenes/RaceSettings.h"

namespace Ostrel::Scenes {

struct RideScene : PlayScene {
  PlayerMotorcycle* rider = nullptr;  // the one motorcycle (the scene's player)
};

// Throws what the race scene throws for bad settings or road data, with nothing built.
// `roadFile` replaces the settings' road when not empty.
RideScene BuildRideScene(Engine::World& world, const RaceSettings& settings,
                         const std::string& roadFile = "");

}  // namespace Ostrel::Scenes
