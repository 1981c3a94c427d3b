// Builds the race road in a world: the object with its Road component, the road surface as a
// static triangle mesh (layer Road), verges of ground beyond both edges (layer Ground) so that
// riding off the road is possible, low barriers of long boxes at the far side of the verges
// (layer Barrier, seen by the riders' sphere casts) and the cone template (layer Cone).
// Everything is made from the same vertex data the Road builds its frames from.
#pragma once

#include <string>

#include "platform/core/World.h"
#include "race/track/Road.h"

namespace Ostrel {

struct RoadObjectSettings {
  // World position of the road object (its rotation stays identity: the frames ignore it).
  Engine::Vector3 position;
  // Ground beyond each road edge, metres. With the default the barrier stands past the
  // disqualification line (5 half widths) of a road up to 10 m wide.
  float vergeWidth = 22.0f;
  float barrierHeight = 0.8f;     // m
  float barrierThickness = 0.4f;  // m
  // A barrier box follows the verge's edge within this many metres, and is at most this long.
  float barrierMaxSag = 0.1f;
  float barrierMaxLength = 40.0f;
  bool spawnCones = false;
  float coneMass = 2.0f;  // kg
};

struct RoadObject {
  Engine::GameObject* object = nullptr;
  Road* road = nullptr;
  Engine::GameObject* surface = nullptr;       // "RoadSurface", layer Road
  Engine::GameObject* verges = nullptr;        // "Verges", layer Ground
  Engine::GameObject* barriers = nullptr;      // "Barriers", children "Barrier", layer Barrier
  Engine::GameObject* coneTemplate = nullptr;  // "Cone", inactive, layer Cone
  int barrierCount = 0;
};

// Checks the vertex data first (RoadDataError, nothing created), then makes the objects. The
// Road is not initialised: the riders do that.
RoadObject BuildRoadObject(Engine::World& world, const std::string& vertexDataText, const std::string& source,
                           const RoadObjectSettings& settings = {});
// The same from a file.
RoadObject LoadRoadObject(Engine::World& world, const std::string& path,
                          const RoadObjectSettings& settings = {});

}  // namespace Ostrel
