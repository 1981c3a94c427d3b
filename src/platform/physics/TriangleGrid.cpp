/*
 * Sorts the triangles of one static mesh into square cells over world x and z, and answers short
 * rays from the cells under them. Building copies the triangles out of the Bullet shape in the
 * shape's own space; the pose serves only to find their cells. A ray therefore picks cells by its
 * world ends, then is tested with those ends taken into the mesh's space. The cells' lists lie
 * packed in one array, with a second array telling where each begins. The pose is not kept, so a
 * mesh that moves has to be built again.
 */
#include "platform/physics/TriangleGrid.h"

#include <algorithm>
#include <cmath>

namespace Engine {

namespace {

constexpr float kCellSize = 1.0f;              // m: a wheel ray spans one cell, rarely four
constexpr long kMaxCells = 4L * 1024 * 1024;   // larger meshes get larger cells
constexpr int kMaxEntries = 16 * 1024 * 1024;  // triangle entries over all cells

// The x extent of the triangle (x-z) within the band z0 <= z <= z1: its corners inside the band
// and its edges' crossings of the band's two lines. False if it misses the band.
bool spanInBand(const float (&x)[3], const float (&z)[3], float z0, float z1, float& lo, float& hi) {
  // Starts inside out, so a triangle that offers no x leaves lo above hi and the final comparison
  // reports a miss.
  lo = 1e30f;
  hi = -1e30f;
  auto take = [&](float v) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  };
  for (int k = 0; k < 3; ++k)
    if (z[k] >= z0 && z[k] <= z1) take(x[k]);
  for (int e = 0; e < 3; ++e) {
    const int f = (e + 1) % 3;
    const float za = z[e], zb = z[f];
    // An edge along x would divide by zero below; if it lies in the band, its two corners were
    // already taken.
    if (za == zb) continue;
    // The strict comparison leaves out an end exactly on the line, which counted as a corner. An
    // edge from x 0, z 0 to x 8, z 4 crosses the line z = 1 at 0 + 8 * 1 / 4 = 2.
    for (float line : {z0, z1})
      if ((line - za) * (line - zb) < 0) take(x[e] + (x[f] - x[e]) * (line - za) / (zb - za));
  }
  return lo <= hi;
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
  // Set before the early return below, so a mesh without triangles also counts as built and
  // raycast answers for it.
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
        // The stride is in bytes and may exceed three coordinates when vertices carry other data.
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
      // The length is twice the triangle's area. A triangle without area gets a zero normal and
      // offset, so both distances in test are 0 and it is never hit.
      tri.normal = (tri.v[1] - tri.v[0]).cross(tri.v[2] - tri.v[0]);
      tri.offset = tri.v[0].dot(tri.normal);
      triangles_.push_back(tri);
    }
    mesh.unLockReadOnlyVertexBase(part);
  }
  // Leaves nx_ and nz_ at 0, which the clamps in raycast could not take; raycast checks for
  // triangles first.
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
  // An earlier build may have doubled the cell size, and clear does not set it back.
  cell_ = kCellSize;
  // The extra cell holds corners on the far edge: with 1 m cells an extent of 3.0 gives 4, and a
  // flat extent of 0 still gives 1.
  auto cellsAlong = [&](float extent) { return static_cast<int>(std::floor(extent / cell_)) + 1; };
  // Each triangle row by row of cells: the cells its x extent within the row covers, a hair
  // wider so that a ray on a cell's edge finds the triangles of both sides.
  auto visit = [&](auto&& onCell) {
    const float pad = cell_ * 1e-3f;
    for (size_t i = 0; i < triangles_.size(); ++i) {
      const float x[3] = {wx[i * 3], wx[i * 3 + 1], wx[i * 3 + 2]};
      const float z[3] = {wz[i * 3], wz[i * 3 + 1], wz[i * 3 + 2]};
      const int iz0 =
          std::clamp(static_cast<int>((std::min({z[0], z[1], z[2]}) - pad - z0_) / cell_), 0, nz_ - 1);
      const int iz1 =
          std::clamp(static_cast<int>((std::max({z[0], z[1], z[2]}) + pad - z0_) / cell_), 0, nz_ - 1);
      for (int iz = iz0; iz <= iz1; ++iz) {
        const float band0 = z0_ + static_cast<float>(iz) * cell_;
        float lo, hi;
        // Working per row keeps a long diagonal triangle out of cells that only its bounding box
        // covers.
        if (!spanInBand(x, z, band0 - pad, band0 + cell_ + pad, lo, hi)) continue;
        const int ix0 = std::clamp(static_cast<int>(std::floor((lo - pad - x0_) / cell_)), 0, nx_ - 1);
        const int ix1 = std::clamp(static_cast<int>(std::floor((hi + pad - x0_) / cell_)), 0, nx_ - 1);
        for (int ix = ix0; ix <= ix1; ++ix) onCell(static_cast<size_t>(iz) * nx_ + ix, static_cast<int>(i));
      }
    }
  };
  // Two passes over the cells each triangle overlaps: count, then fill. Large triangles over
  // fine cells (a ground of a few huge ones) would fill memory with entries: coarser cells then.
  for (;;) {
    while (static_cast<long>(cellsAlong(maxX - minX)) * cellsAlong(maxZ - minZ) > kMaxCells) cell_ *= 2;
    x0_ = minX;
    z0_ = minZ;
    nx_ = cellsAlong(maxX - minX);
    nz_ = cellsAlong(maxZ - minZ);
    // Counts go one slot late so that the running sum yields first entries: cells with 2, 0 and 3
    // triangles give 0, 2, 0, 3 and then 0, 2, 2, 5. Equal neighbours mean an empty cell.
    start_.assign(static_cast<size_t>(nx_) * nz_ + 1, 0);
    visit([&](size_t c, int) { ++start_[c + 1]; });
    for (size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
    if (start_.back() <= kMaxEntries) break;
    cell_ *= 2;
  }
  items_.resize(static_cast<size_t>(start_.back()));
  // A copy serves as the write cursors, because start_ must keep the first entries for raycast.
  std::vector<int> fill(start_.begin(), start_.end() - 1);
  visit([&](size_t c, int i) { items_[static_cast<size_t>(fill[c]++)] = i; });
}

void TriangleGrid::test(const Triangle& t, Ray& local) {
  const btScalar distA = t.normal.dot(local.from) - t.offset;
  const btScalar distB = t.normal.dot(local.to) - t.offset;
  // A ray that merely ends on the plane gives a product of 0 and misses too.
  if (distA * distB >= btScalar(0)) return;  // both ends on one side
  const unsigned flags = local.flags;
  if ((flags & btTriangleRaycastCallback::kF_FilterBackfaces) && distA <= btScalar(0)) return;
  // The normal's length cancels out: scaled distances of 3 and -1 put the hit at 3 / 4 of the ray.
  const btScalar distance = distA / (distA - distB);
  // A triangle may be listed in several cells; once reportHit has returned its fraction, meeting
  // it again stops here.
  if (distance >= local.hitFraction) return;
  // The edge tests below grow with the normal's squared length, so the tolerance does as well.
  // Being slightly negative, it accepts points just outside an edge, and rays do not slip between
  // neighbouring triangles.
  const btScalar tolerance = t.normal.length2() * btScalar(-0.0001);
  btVector3 point;
  point.setInterpolate3(local.from, local.to, distance);
  const btVector3 v0p = t.v[0] - point, v1p = t.v[1] - point;
  if (v0p.cross(v1p).dot(t.normal) < tolerance) return;
  const btVector3 v2p = t.v[2] - point;
  if (v1p.cross(v2p).dot(t.normal) < tolerance) return;
  if (v2p.cross(v0p).dot(t.normal) < tolerance) return;
  const btVector3 n = t.normal.normalized();
  const bool flip = !(flags & btTriangleRaycastCallback::kF_KeepUnflippedNormal) && distA <= btScalar(0);
  local.hitFraction = local.reportHit(flip ? -n : n, distance, t.part, t.index);
}

bool TriangleGrid::raycast(const btVector3& fromWorld, const btVector3& toWorld, const btTransform& toMesh,
                           Ray& local) const {
  if (triangles_.empty()) return true;
  const float lo[2] = {std::min(fromWorld.x(), toWorld.x()), std::min(fromWorld.z(), toWorld.z())};
  const float hi[2] = {std::max(fromWorld.x(), toWorld.x()), std::max(fromWorld.z(), toWorld.z())};
  const float gx1 = x0_ + static_cast<float>(nx_) * cell_, gz1 = z0_ + static_cast<float>(nz_) * cell_;
  if (hi[0] < x0_ || lo[0] > gx1 || hi[1] < z0_ || lo[1] > gz1) return true;  // beside the mesh
  const int ix0 = std::clamp(static_cast<int>(std::floor((lo[0] - x0_) / cell_)), 0, nx_ - 1);
  const int ix1 = std::clamp(static_cast<int>(std::floor((hi[0] - x0_) / cell_)), 0, nx_ - 1);
  const int iz0 = std::clamp(static_cast<int>(std::floor((lo[1] - z0_) / cell_)), 0, nz_ - 1);
  const int iz1 = std::clamp(static_cast<int>(std::floor((hi[1] - z0_) / cell_)), 0, nz_ - 1);
  // Decided before anything is reported, so the caller can turn to the tree without getting hits
  // twice. A block of 3 by 3 cells passes, 4 by 3 does not.
  if ((ix1 - ix0 + 1) * (iz1 - iz0 + 1) > MaxCellsPerRay) return false;
  bool any = false;
  for (int iz = iz0; iz <= iz1 && !any; ++iz)
    for (int ix = ix0; ix <= ix1 && !any; ++ix) {
      const size_t c = static_cast<size_t>(iz) * nx_ + ix;
      any = start_[c] != start_[c + 1];
    }
  if (!any) return true;
  local.from = toMesh * fromWorld;
  local.to = toMesh * toWorld;
  // Cells are not visited in order along the ray, so a hit does not end the search; hitFraction
  // keeps the closest.
  for (int iz = iz0; iz <= iz1; ++iz)
    for (int ix = ix0; ix <= ix1; ++ix) {
      const size_t c = static_cast<size_t>(iz) * nx_ + ix;
      for (int k = start_[c]; k < start_[c + 1]; ++k) {
        test(triangles_[static_cast<size_t>(items_[static_cast<size_t>(k)])], local);
      }
    }
  return true;
}

}  // namespace Engine
