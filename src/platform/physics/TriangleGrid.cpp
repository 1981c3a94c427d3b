#include "platform/physics/TriangleGrid.h"

#include <algorithm>
#include <cmath>

namespace Engine {

namespace {

constexpr float kCellSize = 1.0f;             // m: a wheel ray spans one cell, rarely four
constexpr long kMaxCells = 4L * 1024 * 1024;  // larger meshes get larger cells

// Does the triangle (x-z) overlap the rectangle [x0, x1] x [z0, z1]? Separating axes: the
// rectangle's two and the triangle's three edge normals.
bool overlaps(const float (&x)[3], const float (&z)[3], float x0, float z0, float x1, float z1) {
  if (std::max({x[0], x[1], x[2]}) < x0 || std::min({x[0], x[1], x[2]}) > x1) return false;
  if (std::max({z[0], z[1], z[2]}) < z0 || std::min({z[0], z[1], z[2]}) > z1) return false;
  const float cx[4] = {x0, x1, x1, x0}, cz[4] = {z0, z0, z1, z1};
  for (int e = 0; e < 3; ++e) {
    const int f = (e + 1) % 3, g = (e + 2) % 3;
    const float nx = z[f] - z[e], nz = x[e] - x[f];  // perpendicular to the edge
    const float d = nx * x[e] + nz * z[e];
    const float side = nx * x[g] + nz * z[g] - d;  // where the third corner lies
    bool allOutside = true;
    for (int k = 0; k < 4 && allOutside; ++k) {
      const float c = nx * cx[k] + nz * cz[k] - d;
      allOutside = side >= 0 ? c < 0 : c > 0;
    }
    if (allOutside && side != 0) return false;
  }
  return true;
}

}  // namespace

void TriangleGrid::clear() {
  built_ = false;
  triangles_.clear();
  start_.clear();
  items_.clear();
  nx_ = nz_ = 0;
}

void TriangleGrid::build(const btBvhTriangleMeshShape& shape, const btTransform& pose) {
  clear();
  built_ = true;
  // The triangles exactly as the shape tests them (its vertices carry the collider's scale).
  auto& mesh = const_cast<btStridingMeshInterface&>(*shape.getMeshInterface());
  const btVector3 scaling = mesh.getScaling();
  for (int part = 0; part < mesh.getNumSubParts(); ++part) {
    const unsigned char *vertexBase, *indexBase;
    int numVerts, stride, indexStride, numFaces;
    PHY_ScalarType type, indexType;
    mesh.getLockedReadOnlyVertexIndexBase(&vertexBase, numVerts, type, stride, &indexBase, indexStride,
                                          numFaces, indexType, part);
    for (int t = 0; t < numFaces; ++t) {
      const unsigned char* ip = indexBase + static_cast<long>(t) * indexStride;
      Triangle tri{};
      tri.part = part;
      tri.index = t;
      for (int k = 0; k < 3; ++k) {
        long vi = 0;
        if (indexType == PHY_SHORT)
          vi = reinterpret_cast<const unsigned short*>(ip)[k];
        else if (indexType == PHY_UCHAR)
          vi = ip[k];
        else
          vi = reinterpret_cast<const int*>(ip)[k];
        const unsigned char* vp = vertexBase + vi * stride;
        if (type == PHY_DOUBLE) {
          const auto* d = reinterpret_cast<const double*>(vp);
          tri.v[k].setValue(static_cast<btScalar>(d[0]), static_cast<btScalar>(d[1]),
                            static_cast<btScalar>(d[2]));
        } else {
          const auto* f = reinterpret_cast<const float*>(vp);
          tri.v[k].setValue(f[0], f[1], f[2]);
        }
        tri.v[k] *= scaling;
      }
      triangles_.push_back(tri);
    }
    mesh.unLockReadOnlyVertexBase(part);
  }
  if (triangles_.empty()) return;

  // World x-z of every corner, and the grid's bounds.
  std::vector<float> wx(triangles_.size() * 3), wz(triangles_.size() * 3);
  float minX = 1e30f, minZ = 1e30f, maxX = -1e30f, maxZ = -1e30f;
  for (size_t i = 0; i < triangles_.size(); ++i)
    for (int k = 0; k < 3; ++k) {
      const btVector3 w = pose * triangles_[i].v[k];
      wx[i * 3 + k] = w.x();
      wz[i * 3 + k] = w.z();
      minX = std::min(minX, w.x());
      maxX = std::max(maxX, w.x());
      minZ = std::min(minZ, w.z());
      maxZ = std::max(maxZ, w.z());
    }
  cell_ = kCellSize;
  auto cellsAlong = [&](float extent) { return static_cast<int>(std::floor(extent / cell_)) + 1; };
  while (static_cast<long>(cellsAlong(maxX - minX)) * cellsAlong(maxZ - minZ) > kMaxCells) cell_ *= 2;
  x0_ = minX;
  z0_ = minZ;
  nx_ = cellsAlong(maxX - minX);
  nz_ = cellsAlong(maxZ - minZ);

  // Two passes over the cells each triangle overlaps: count, then fill.
  start_.assign(static_cast<size_t>(nx_) * nz_ + 1, 0);
  auto visit = [&](auto&& onCell) {
    for (size_t i = 0; i < triangles_.size(); ++i) {
      const float x[3] = {wx[i * 3], wx[i * 3 + 1], wx[i * 3 + 2]};
      const float z[3] = {wz[i * 3], wz[i * 3 + 1], wz[i * 3 + 2]};
      const int ix0 = std::clamp(static_cast<int>((std::min({x[0], x[1], x[2]}) - x0_) / cell_), 0, nx_ - 1);
      const int ix1 = std::clamp(static_cast<int>((std::max({x[0], x[1], x[2]}) - x0_) / cell_), 0, nx_ - 1);
      const int iz0 = std::clamp(static_cast<int>((std::min({z[0], z[1], z[2]}) - z0_) / cell_), 0, nz_ - 1);
      const int iz1 = std::clamp(static_cast<int>((std::max({z[0], z[1], z[2]}) - z0_) / cell_), 0, nz_ - 1);
      for (int iz = iz0; iz <= iz1; ++iz)
        for (int ix = ix0; ix <= ix1; ++ix) {
          const float cx = x0_ + static_cast<float>(ix) * cell_, cz = z0_ + static_cast<float>(iz) * cell_;
          // A hair larger than the cell, so that a ray on a cell's edge finds both sides' triangles.
          const float pad = cell_ * 1e-3f;
          if (overlaps(x, z, cx - pad, cz - pad, cx + cell_ + pad, cz + cell_ + pad))
            onCell(static_cast<size_t>(iz) * nx_ + ix, static_cast<int>(i));
        }
    }
  };
  visit([&](size_t c, int) { ++start_[c + 1]; });
  for (size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
  items_.resize(static_cast<size_t>(start_.back()));
  std::vector<int> fill(start_.begin(), start_.end() - 1);
  visit([&](size_t c, int i) { items_[static_cast<size_t>(fill[c]++)] = i; });
}

bool TriangleGrid::raycast(const btVector3& fromWorld, const btVector3& toWorld,
                           btTriangleRaycastCallback& local) const {
  if (triangles_.empty()) return true;
  const float lo[2] = {std::min(fromWorld.x(), toWorld.x()), std::min(fromWorld.z(), toWorld.z())};
  const float hi[2] = {std::max(fromWorld.x(), toWorld.x()), std::max(fromWorld.z(), toWorld.z())};
  const float gx1 = x0_ + static_cast<float>(nx_) * cell_, gz1 = z0_ + static_cast<float>(nz_) * cell_;
  if (hi[0] < x0_ || lo[0] > gx1 || hi[1] < z0_ || lo[1] > gz1) return true;  // beside the mesh
  const int ix0 = std::clamp(static_cast<int>(std::floor((lo[0] - x0_) / cell_)), 0, nx_ - 1);
  const int ix1 = std::clamp(static_cast<int>(std::floor((hi[0] - x0_) / cell_)), 0, nx_ - 1);
  const int iz0 = std::clamp(static_cast<int>(std::floor((lo[1] - z0_) / cell_)), 0, nz_ - 1);
  const int iz1 = std::clamp(static_cast<int>(std::floor((hi[1] - z0_) / cell_)), 0, nz_ - 1);
  if ((ix1 - ix0 + 1) * (iz1 - iz0 + 1) > MaxCellsPerRay) return false;
  for (int iz = iz0; iz <= iz1; ++iz)
    for (int ix = ix0; ix <= ix1; ++ix) {
      const size_t c = static_cast<size_t>(iz) * nx_ + ix;
      for (int k = start_[c]; k < start_[c + 1]; ++k) {
        const Triangle& t = triangles_[static_cast<size_t>(items_[static_cast<size_t>(k)])];
        btVector3 v[3] = {t.v[0], t.v[1], t.v[2]};
        local.processTriangle(v, t.part, t.index);
      }
    }
  return true;
}

}  // namespace Engine
