/*
 * Keeps a square grid of height fractions and copies each change into the HeightFieldCollider on
 * the same object. Changes of shape go through pushAll, which hands over the whole grid; block
 * writes go through written, which updates only their rows. Data whose owner_ is null stands alone
 * and just counts its version. Sampling reads the grid, not the collider, so it works without one.
 */
#include "platform/heightmap/Terrain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/core/GameObject.h"
#include "platform/physics/Colliders.h"

namespace Engine {

// --- TerrainData ---

TerrainData& TerrainData::operator=(const TerrainData& o) {
  // owner_ is left alone, so the target keeps feeding its own Terrain. version_ counts on from the
  // target's value instead of taking the source's.
  res_ = o.res_;
  size_ = o.size_;
  heights_ = o.heights_;
  ++version_;
  if (owner_) owner_->pushAll();
  return *this;
}

// Old heights are lost, as resize refills with 0. At least 2 samples are needed because the
// spacing between them is size / (res - 1).
void TerrainData::setHeightmapResolution(int res) {
  res_ = std::max(res, 2);
  heights_.resize(res_, res_);
  ++version_;
  if (owner_) owner_->pushAll();
}

void TerrainData::setSize(const Vector3& size) {
  size_ = size;
  ++version_;
  if (owner_) owner_->pushAll();
}

void TerrainData::requireBlock(const char* what, int xBase, int yBase, int width, int height) const {
  // The end is exclusive: with res_ 5, xBase 3 and width 2 pass (5 <= 5), while width 3 throws.
  // Writers call this before touching the grid.
  if (xBase >= 0 && yBase >= 0 && width >= 0 && height >= 0 && xBase + width <= res_ &&
      yBase + height <= res_)
    return;
  throw TerrainError(std::string(what) + ": block of " + std::to_string(width) + " x " +
                     std::to_string(height) + " samples at (" + std::to_string(xBase) + ", " +
                     std::to_string(yBase) + ") reaches past the edge of the " + std::to_string(res_) +
                     " x " + std::to_string(res_) + " height map");
}

HeightGrid TerrainData::getHeights(int xBase, int yBase, int width, int height) const {
  HeightGrid out;
  getHeights(xBase, yBase, width, height, out);
  return out;
}

void TerrainData::getHeights(int xBase, int yBase, int width, int height, HeightGrid& out) const {
  requireBlock("GetHeights", xBase, yBase, width, height);
  out.resize(height, width);
  if (out.empty()) return;
  for (int r = 0; r < height; ++r)
    std::memcpy(out.row(r), heights_.row(yBase + r) + xBase, sizeof(float) * static_cast<size_t>(width));
}

void TerrainData::setHeights(int xBase, int yBase, const HeightGrid& heights) {
  requireBlock("SetHeights", xBase, yBase, heights.cols(), heights.rows());
  for (int r = 0; r < heights.rows(); ++r)
    for (int c = 0; c < heights.cols(); ++c) {
      // Written as !(h > 0) because every comparison with NaN is false, which sends NaN to 0.
      const float h = heights(r, c);
      // Fractions of the vertical size: the collider's bounds are 0..size.y.
      heights_(yBase + r, xBase + c) = !(h > 0.0f) ? 0.0f : (h > 1.0f ? 1.0f : h);
    }
  ++version_;
  if (owner_) owner_->written(xBase, yBase, heights.cols(), heights.rows());
}

float TerrainData::getHeight(int x, int y) const {
  requireBlock("GetHeight", x, y, 1, 1);
  return heights_(y, x);
}

// --- Terrain ---

void Terrain::Awake() { pushAll(); }

void Terrain::pushAll() {
  HeightFieldCollider* hf = getComponent<HeightFieldCollider>();
  if (!hf || data_.res_ < 2) return;
  hf->setHeights(data_.res_, data_.size_, data_.heights_.values());
}

void Terrain::written(int xBase, int yBase, int width, int height) {
  HeightFieldCollider* hf = getComponent<HeightFieldCollider>();
  if (!hf) return;
  // Row updates need a collider grid of the same shape. This comes before the empty-block test, so
  // even an empty write can bring the shape in step.
  if (hf->resolution() != data_.res_ || !(hf->size() == data_.size_)) {
    pushAll();
    return;
  }
  if (width == 0 || height == 0) return;
  // Only the written rows, straight from the grid: it is stored row after row like the block.
  for (int r = 0; r < height; ++r)
    hf->updateHeights(xBase, yBase + r, width, 1, data_.heights_.row(yBase + r) + xBase);
}

float Terrain::sampleHeight(const Vector3& worldPosition) const {
  const int res = data_.res_;
  if (res < 2) return 0.0f;
  const Vector3 rel = worldPosition - transform().position();
  // With size x 1000 and res 5, a rel.x of 625 gives 625 / 1000 * 4 = 2.5, halfway between columns
  // 2 and 3.
  const float fx =
      Mathf::clamp(rel.x / data_.size_.x * static_cast<float>(res - 1), 0.0f, static_cast<float>(res - 1));
  const float fz =
      Mathf::clamp(rel.z / data_.size_.z * static_cast<float>(res - 1), 0.0f, static_cast<float>(res - 1));
  // The cap at res - 2 keeps c + 1 inside the grid. At the far edge of 5 samples fx is 4, so c is
  // 3 and tx is 1, which yields column 4 exactly.
  const int c = std::min(static_cast<int>(fx), res - 2), r = std::min(static_cast<int>(fz), res - 2);
  const float tx = fx - static_cast<float>(c), tz = fz - static_cast<float>(r);
  const HeightGrid& h = data_.heights_;
  const float a = Mathf::lerp(h(r, c), h(r, c + 1), tx), b = Mathf::lerp(h(r + 1, c), h(r + 1, c + 1), tx);
  return Mathf::lerp(a, b, tz) * data_.size_.y;
}

Terrain& Terrain::create(GameObject& obj, int res, const Vector3& size, float fill) {
  // Added before the heights are set, so that the pushes made by the setters below find it.
  obj.addComponent<HeightFieldCollider>();
  Terrain& t = obj.addComponent<Terrain>();
  t.data_.size_ = size;
  t.data_.setHeightmapResolution(res);
  // Uses the stored resolution, since the setter may have raised res to 2.
  HeightGrid flat(t.data_.res_, t.data_.res_, fill);
  t.data_.setHeights(0, 0, flat);
  return t;
}

}  // namespace Engine
