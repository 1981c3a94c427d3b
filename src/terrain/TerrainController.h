// Dents the terrain on its object where a tyre touches it, keeps every sample within a band
// below the heights saved at creation, and writes the saved heights back when it is destroyed,
// so no dent outlives the level.
#pragma once

#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "platform/heightmap/HeightGrid.h"

namespace Engine {
class Terrain;
}

class TerrainController : public Engine::Component {
 public:
  // Presses a round dent into the height map around a world point, then holds the band.
  void Deform(const Engine::Vector3& worldHitPos);
  // Lowers a paraboloid into the block: `damageAmount` at its centre sample, nothing from a
  // quarter of its row count away. The bases are not read. Returns the same grid.
  Engine::HeightGrid& radialDeform(int baseX, int baseY, Engine::HeightGrid& heightMap);

  // --- scene settings ---
  float damageRadius() const { return damageRadius_; }  // patch size in samples
  void setDamageRadius(float samples) { damageRadius_ = samples; }
  float damageAmount() const { return damageAmount_; }  // depth at the centre, height fraction
  void setDamageAmount(float fraction) { damageAmount_ = fraction; }
  float minHeightClamp() const { return minHeightClamp_; }  // deepest below saved, height fraction
  void setMinHeightClamp(float fraction) { minHeightClamp_ = fraction; }

  // --- state ---
  Engine::Terrain* terrain() const { return oGTerrainl_; }
  const Engine::HeightGrid& originalHeights() const { return originalHeights_; }
  float heightMapWidth() const { return heightMapWidth_; }
  float heightMapHeight() const { return heightMapHeight_; }

  void Awake() override;
  void OnDestroy() override;
  OSTREL_CLONEABLE(TerrainController)

 private:
  float heightMapWidth_ = 0;
  float heightMapHeight_ = 0;
  float damageRadius_ = 50;
  float damageAmount_ = 0.3f;
  float minHeightClamp_ = 0.9f;
  Engine::Terrain* oGTerrainl_ = nullptr;
  Engine::HeightGrid originalHeights_;
  // Reused between dents so that a dent allocates nothing once warm.
  Engine::HeightGrid patch_, whole_;
};
