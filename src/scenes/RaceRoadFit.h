// What the race and the ride depend on in their road, checked once the road's frames are built
// and before anything is made in the scene: the loop faces up, the riders' look-ahead stays
// within the road, and the start field fits the ranker's spread limit. A road or settings that
// would load but give a broken race (riders under the road, a field reset at every check, an
// index past the loop) is refused with the file and what to change.
#pragma once

#include <string>

#include "scenes/RaceSettings.h"

namespace Ostrel::Scenes {

// Riders start at least this far apart along the road: a motorcycle is about 2 m long.
constexpr float kMinStartGap = 3.0f;  // m

struct RaceRoadFit {
  int frames = 0;
  float lapLength = 0;   // m along the centre line
  int agentSpacing = 0;  // frames between consecutive start frames, as the race uses them
  int maxRiders = 0;     // the largest field these settings take on this road
};

// Builds the frames of the road vertex data `text` (read from `file`) on their own, in no scene
// world, and checks them for `riders` riders:
// - every frame's Up points up (y > 0); a loop that runs the other way builds with every Up
//   pointing down, and its riders would be placed under the road (RoadDataError);
// - every look-ahead offset reaches at most half the road's frames either way (SettingsError);
// - the start field, (riders - 1) x spacing frames, spans at most half of the ranker's
//   maxSpacingDegrees (when spread checks are on; else less than the loop), with riders at
//   least kMinStartGap apart. The spacing is the settings' AgentSpacing, made smaller when the
//   field needs it; a field that does not fit even at kMinStartGap is refused (SettingsError).
RaceRoadFit FitRaceToRoad(const std::string& text, const std::string& file, const RaceSettings& settings,
                          int riders);

}  // namespace Ostrel::Scenes
