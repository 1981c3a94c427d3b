// A terrain object with its controller on the "PostProcessing" layer.
#pragma once

#include "game/GameLayers.h"
#include "platform/core/World.h"
#include "platform/heightmap/Terrain.h"
#include "platform/physics/Colliders.h"
#include "terrain/TerrainController.h"

namespace terrainfix {

struct Patch {
  Engine::GameObject* obj;
  Engine::Terrain* terrain;
  TerrainController* controller;
};

// `fill` is a fraction of size.y: 0.5 of a 100 m high terrain puts the surface 50 m above
// `corner`. Call w.flushPending() before deforming, since the controller looks for its Terrain
// only then.
inline Patch patch(Engine::World& w, int res, const Engine::Vector3& size, float fill,
                   const Engine::Vector3& corner = {}, int layer = Ostrel::GameLayer::PostProcessing) {
  Engine::GameObject& obj = w.createObject("TerrainPatch");
  obj.setLayer(layer);
  // The terrain extends towards +x and +z from here, so a corner of -500 centres a 1000 m side on
  // the origin.
  obj.transform().setPosition(corner);
  Engine::Terrain& t = Engine::Terrain::create(obj, res, size, fill);
  TerrainController& c = obj.addComponent<TerrainController>();
  return {&obj, &t, &c};
}

// A snapshot of every sample as height fractions, unaffected by later dents, so tests can compare
// before and after.
inline Engine::HeightGrid all(const Engine::Terrain& t) {
  const int res = t.terrainData().heightmapResolution();
  return t.terrainData().getHeights(0, 0, res, res);
}

}  // namespace terrainfix
