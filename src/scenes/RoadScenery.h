// What makes the race road read as a place: asphalt with lane markings along the road's
// cross-sections, red-and-white kerbs on the bends, grass on the verges and on a band of ground
// beyond the barriers, striped barriers, trees and rocks scattered out there, and a gantry over
// the start. Render objects only: nothing here has a collider or touches the simulation.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/World.h"
#include "race/track/RoadObject.h"

namespace Ostrel::Scenes {

// The road's edges as the surface mesh holds them, one pair per cross-section.
struct RoadEdges {
  std::vector<Engine::Vector3> inner, outer;
  float vergeWidth = 0;  // ground from each edge to its barrier line, m
  static RoadEdges Of(const RoadObject& road);
  Engine::Vector3 centre(size_t i) const { return (inner[i] + outer[i]) * 0.5f; }
  size_t size() const { return inner.size(); }
};

// Textures the surface ("road": uv across 0 outer edge .. 1 inner edge, along the centre line
// with a whole number of ~12 m repeats round the loop) and the verges ("grass"), shows the
// barriers as rows of striped blocks, lays kerbs on the bends and a ground band beyond the
// barriers.
void PaintRoad(Engine::World& world, const RoadObject& road);

// The barrier block model's size (m): along its length (z), its height, its thickness.
constexpr float kBlockLength = 2.0f, kBlockHeight = 0.8f, kBlockThickness = 0.4f;
// Where the blocks of a barrier box of this size and centre (its own frame) stand: end to end
// along z, as many as make blocks of about kBlockLength, each stretched to fill the box.
std::vector<Engine::Matrix4x4> BarrierBlocks(const Engine::Vector3& size, const Engine::Vector3& centre);

// Kerbs lie where the centre line turns tighter than this radius, m.
constexpr float kKerbRadius = 160.0f;

struct SceneryReport {
  int trees = 0, shrubs = 0, rocks = 0;
  float nearestToCentre = 1e9f;  // closest any of them stands to the road's centre line, m
};

// Trees, shrubs and rocks at random (from `seed`: the same seed, the same places) beyond the
// barriers, never nearer the centre line than the barriers are, most of them close behind the
// barriers (the only ground beyond them the follow camera sees, at the top corners); each
// stretch of road and side holds its copies in one renderer per model ("Trees", "Shrubs",
// "Rocks" under "Scenery"). A gantry over the first cross-section.
SceneryReport PlantScenery(Engine::World& world, const RoadObject& road, uint64_t seed);

}  // namespace Ostrel::Scenes
