// Height-map terrain: a res x res grid of heights, each a fraction 0..1 of the vertical size,
// over a size in metres (x width, y height, z length), its corner of lowest x and z at the
// object's position. Blocks are read and written at (xBase, yBase) = (column, row); a block
// that reaches past an edge is refused with a TerrainError and nothing changes.
//
// The Terrain component keeps the HeightFieldCollider on its object in step with its data, so
// what is written is what wheels and casts meet at once; the viewer draws that collider.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "platform/heightmap/HeightGrid.h"

namespace Engine {

class GameObject;
class HeightFieldCollider;
class Terrain;

struct TerrainError : std::out_of_range {
  using std::out_of_range::out_of_range;
};

class TerrainData {
 public:
  TerrainData() = default;
  TerrainData(const TerrainData& o) : res_(o.res_), size_(o.size_), heights_(o.heights_) {}
  TerrainData& operator=(const TerrainData& o);

  int heightmapResolution() const { return res_; }
  // A new flat grid of res x res samples at height 0 (res at least 2).
  void setHeightmapResolution(int res);
  const Vector3& size() const { return size_; }
  void setSize(const Vector3& size);

  // The block of `height` rows and `width` columns starting at column xBase, row yBase.
  HeightGrid getHeights(int xBase, int yBase, int width, int height) const;
  // The same into `out`, reusing its storage.
  void getHeights(int xBase, int yBase, int width, int height, HeightGrid& out) const;
  // Writes a block at column xBase, row yBase; heights are clamped to 0..1 (NaN to 0).
  void setHeights(int xBase, int yBase, const HeightGrid& heights);
  // One sample, by column and row.
  float getHeight(int x, int y) const;
  // Raised by every write.
  uint64_t version() const { return version_; }

 private:
  friend class Terrain;
  void requireBlock(const char* what, int xBase, int yBase, int width, int height) const;

  int res_ = 0;
  Vector3 size_{1000, 600, 1000};
  HeightGrid heights_;
  uint64_t version_ = 0;
  Terrain* owner_ = nullptr;  // told of every write
};

class Terrain : public Component {
 public:
  Terrain() { data_.owner_ = this; }
  Terrain(const Terrain& o) : Component(o), data_(o.data_) { data_.owner_ = this; }

  TerrainData& terrainData() { return data_; }
  const TerrainData& terrainData() const { return data_; }
  // Height of the surface in metres above the terrain's position, bilinear between samples;
  // points outside the grid take the nearest edge.
  float sampleHeight(const Vector3& worldPosition) const;

  void Awake() override;
  OSTREL_CLONEABLE(Terrain)

  // A terrain object: a Terrain and its HeightFieldCollider, flat at `fill`.
  static Terrain& create(GameObject& obj, int res, const Vector3& size, float fill = 0.0f);

 private:
  friend class TerrainData;
  // Brings the collider up to date with a written block (the whole grid when it changed shape).
  void written(int xBase, int yBase, int width, int height);
  void pushAll();

  TerrainData data_;
};

}  // namespace Engine
