#include "terrain/TerrainController.h"

#include <cmath>
#include <limits>
#include <string>

#include "platform/core/ConfigError.h"
#include "platform/core/GameObject.h"
#include "platform/core/World.h"
#include "platform/heightmap/Terrain.h"

using namespace Engine;

namespace {
// Truncates toward zero; a value no int can hold becomes one far off the grid, so the block
// read refuses it instead of the conversion being undefined.
int truncate(float v) {
  if (!(std::fabs(v) < 1e9f)) return std::numeric_limits<int>::min() / 2;
  return static_cast<int>(v);
}
}  // namespace

void TerrainController::Awake() {
  oGTerrainl_ = &require(getComponent<Terrain>(), "Terrain on the TerrainController's object");
  const TerrainData& data = oGTerrainl_->terrainData();
  const int res = data.heightmapResolution();
  data.getHeights(0, 0, res, res, originalHeights_);
}

void TerrainController::Deform(const Vector3& worldHitPos) {
  world().log().info("Deforming");
  TerrainData& data = require(oGTerrainl_, "terrain of the TerrainController").terrainData();
  const int res = data.heightmapResolution();
  heightMapWidth_ = static_cast<float>(res);
  heightMapHeight_ = static_cast<float>(res);
  if (originalHeights_.rows() != res || originalHeights_.cols() != res)
    throw ConfigError("the terrain's height map changed size since its heights were saved");

  const Vector3 rel = worldHitPos - oGTerrainl_->transform().position();
  const Vector3 size = data.size();
  const int w = truncate(damageRadius_ * (size.z / size.x));
  const int h = truncate(damageRadius_);
  const int xBase = truncate(rel.x / size.x * heightMapWidth_) - w / 2;
  const int yBase = truncate(rel.z / size.z * heightMapHeight_) - h / 2;

  // A patch past an edge is refused here, before anything is written.
  data.getHeights(xBase, yBase, w, h, patch_);
  data.setHeights(xBase, yBase, radialDeform(xBase, yBase, patch_));

  // Hold every sample within the band below its saved height, over the whole grid.
  data.getHeights(0, 0, res, res, whole_);
  const int rows = static_cast<int>(heightMapWidth_), cols = static_cast<int>(heightMapHeight_);
  for (int i = 0; i < rows; ++i) {
    float* row = whole_.row(i);
    const float* saved = originalHeights_.row(i);
    for (int j = 0; j < cols; ++j) {
      const float lo = saved[j] - minHeightClamp_, hi = saved[j];
      if (row[j] < lo)
        row[j] = lo;
      else if (row[j] > hi)
        row[j] = hi;
    }
  }
  data.setHeights(0, 0, whole_);
}

HeightGrid& TerrainController::radialDeform(int /*baseX*/, int /*baseY*/, HeightGrid& heightMap) {
  const int rows = heightMap.length(0), cols = heightMap.length(1);
  world().log().info("Width of heightMap:" + std::to_string(rows));
  world().log().info("Height of heightMap:" + std::to_string(cols));
  if (rows == 0) return heightMap;
  const float radius = static_cast<float>(rows / 4);
  // Under four rows the dent would be narrower than one sample (and 0 / 0 at its centre).
  if (radius == 0) return heightMap;
  const int ci = rows / 2, cj = cols / 2;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      const int di = i - ci, dj = j - cj;
      const float d = std::sqrt(static_cast<float>(di * di + dj * dj));
      const float t = (d / radius) * (d / radius);
      heightMap(i, j) -= damageAmount_ * Mathf::lerp(1.0f, 0.0f, t);
    }
  return heightMap;
}

void TerrainController::OnDestroy() {
  // The terrain may already be gone (its whole object going down); then nothing is left to mend.
  Terrain* t = getComponent<Terrain>();
  if (!t || originalHeights_.empty()) return;
  const int res = t->terrainData().heightmapResolution();
  if (originalHeights_.rows() != res || originalHeights_.cols() != res) return;
  t->terrainData().setHeights(0, 0, originalHeights_);
}
