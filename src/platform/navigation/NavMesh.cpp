/*
 * Turns walkable triangles into a polygon mesh and answers nearest-point and path questions on it.
 * build() runs the Recast stages in order, from height field to polygons, packs the result for
 * Detour, and swaps it into impl_ only once every stage has succeeded. The queries read impl_
 * alone and give false or an empty path while it has no query object. build() marks polygons with
 * flag 1 and the filter kept beside the mesh admits that flag, so the two must change together.
 */
#include "platform/navigation/NavMesh.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <cmath>
#include <cstring>

namespace Engine {

namespace {
constexpr int kMaxPolys = 512;
// Half sizes of the search box around a point: 3 m to each side and 5 m up and down, so a point 4
// m above the ground still snaps to it.
constexpr float kExtents[3] = {3.0f, 5.0f, 3.0f};

// Recast and Detour objects must go back through their own free functions; naming the function in
// the type lets each early return in build() release what it holds.
template <class T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using HeightfieldPtr = std::unique_ptr<rcHeightfield, Freer<rcHeightfield, rcFreeHeightField>>;
using CompactPtr =
    std::unique_ptr<rcCompactHeightfield, Freer<rcCompactHeightfield, rcFreeCompactHeightfield>>;
using ContoursPtr = std::unique_ptr<rcContourSet, Freer<rcContourSet, rcFreeContourSet>>;
using PolyMeshPtr = std::unique_ptr<rcPolyMesh, Freer<rcPolyMesh, rcFreePolyMesh>>;
using DetailPtr = std::unique_ptr<rcPolyMeshDetail, Freer<rcPolyMeshDetail, rcFreePolyMeshDetail>>;
using NavPtr = std::unique_ptr<dtNavMesh, Freer<dtNavMesh, dtFreeNavMesh>>;
using QueryPtr = std::unique_ptr<dtNavMeshQuery, Freer<dtNavMeshQuery, dtFreeNavMeshQuery>>;
}  // namespace

// query keeps a raw pointer to nav, and members are destroyed in reverse order, so declaring it
// second makes it go first.
struct NavMesh::Impl {
  NavPtr nav;
  QueryPtr query;
  dtQueryFilter filter;
};

NavMesh::NavMesh(World&) : impl_(std::make_unique<Impl>()) {}
NavMesh::~NavMesh() = default;

bool NavMesh::isBuilt() const { return impl_->query != nullptr; }

void NavMesh::beforeSceneUnload() {
  impl_ = std::make_unique<Impl>();
  polygons_ = 0;
}

bool NavMesh::build(const std::vector<Vector3>& vertices, const std::vector<int>& triangles,
                    const NavMeshSettings& s, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = "navigation mesh: " + why;
    return false;
  };
  if (vertices.empty() || triangles.empty() || triangles.size() % 3 != 0)
    return fail("no walkable triangles (need vertices and a multiple of 3 indices)");
  for (int i : triangles)
    if (i < 0 || static_cast<size_t>(i) >= vertices.size()) return fail("triangle index out of range");

  std::vector<float> verts;
  verts.reserve(vertices.size() * 3);
  for (const Vector3& v : vertices) verts.insert(verts.end(), {v.x, v.y, v.z});
  // Recast takes a triangle as walkable when its normal (by its winding) points up: face
  // every triangle upwards, since the caller only hands in ground.
  std::vector<int> tris(triangles);
  for (size_t t = 0; t < tris.size(); t += 3) {
    const Vector3 &a = vertices[tris[t]], &b = vertices[tris[t + 1]], &c = vertices[tris[t + 2]];
    // With a = (0,0,0), b = (1,0,0), c = (0,0,1) the cross product is (0,-1,0), so b and c trade
    // places and the normal points up.
    if (Vector3::cross(b - a, c - a).y < 0) std::swap(tris[t + 1], tris[t + 2]);
  }
  const int nv = static_cast<int>(vertices.size()), nt = static_cast<int>(tris.size() / 3);

  rcConfig cfg{};
  cfg.cs = s.cellSize;
  cfg.ch = s.cellHeight;
  cfg.walkableSlopeAngle = s.maxSlope;
  // Metres become whole voxels, rounded to the cautious side. With the defaults, radius 0.5 / 0.3
  // rounds up to 2 cells, so 0.6 m is kept from edges; a climb of 0.5 m would round down to 2
  // cells, 0.4 m.
  cfg.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / cfg.ch));
  cfg.walkableClimb = static_cast<int>(std::floor(s.maxClimb / cfg.ch));
  cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / cfg.cs));
  cfg.maxEdgeLen = static_cast<int>(12.0f / cfg.cs);
  cfg.maxSimplificationError = 1.3f;
  cfg.minRegionArea = 8 * 8;
  cfg.mergeRegionArea = 20 * 20;
  cfg.maxVertsPerPoly = 6;
  cfg.detailSampleDist = 6.0f * cfg.cs;
  cfg.detailSampleMaxError = 1.0f * cfg.ch;
  rcCalcBounds(verts.data(), nv, cfg.bmin, cfg.bmax);
  rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
  // The grid size is rounded to the nearest cell: ground 0.4 m wide at 0.3 m cells gives 1 and
  // fails, 0.5 m gives 2 and passes.
  if (cfg.width < 2 || cfg.height < 2) return fail("nothing walkable (the ground has no area)");

  rcContext ctx(false);
  HeightfieldPtr hf(rcAllocHeightfield());
  if (!hf || !rcCreateHeightfield(&ctx, *hf, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
    return fail("cannot create the height field");
  std::vector<unsigned char> areas(static_cast<size_t>(nt), 0);
  rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts.data(), nv, tris.data(), nt, areas.data());
  if (!rcRasterizeTriangles(&ctx, verts.data(), nv, tris.data(), areas.data(), nt, *hf, cfg.walkableClimb))
    return fail("cannot rasterize the triangles");
  // These filters work on the solid spans, so they must run before the compact field is built from
  // them. The first lets the agent step over low kerbs, the others drop ledges and spots without
  // headroom.
  rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *hf);
  rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf);
  rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *hf);

  CompactPtr chf(rcAllocCompactHeightfield());
  if (!chf || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf, *chf))
    return fail("cannot build the compact height field");
  // Erosion comes first so that regions grow only over cells where the agent's centre may stand;
  // the region builder needs the distance field.
  if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf) || !rcBuildDistanceField(&ctx, *chf) ||
      !rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea))
    return fail("cannot build the regions");
  ContoursPtr cset(rcAllocContourSet());
  if (!cset || !rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset))
    return fail("cannot build the contours");
  PolyMeshPtr pmesh(rcAllocPolyMesh());
  if (!pmesh || !rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh))
    return fail("cannot build the polygons");
  DetailPtr dmesh(rcAllocPolyMeshDetail());
  if (!dmesh ||
      !rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh))
    return fail("cannot build the detail mesh");
  if (pmesh->npolys == 0) return fail("nothing walkable (too steep, too narrow or too low)");
  // Detour's filter tests flags, and a polygon with none is never passable, so walkable ones get
  // flag 1, matched by setIncludeFlags(1) below. Area 0 is an index into the filter's cost table.
  for (int i = 0; i < pmesh->npolys; ++i)
    if (pmesh->areas[i] == RC_WALKABLE_AREA) {
      pmesh->areas[i] = 0;
      pmesh->flags[i] = 1;
    }

  dtNavMeshCreateParams p;
  std::memset(&p, 0, sizeof p);
  p.verts = pmesh->verts;
  p.vertCount = pmesh->nverts;
  p.polys = pmesh->polys;
  p.polyAreas = pmesh->areas;
  p.polyFlags = pmesh->flags;
  p.polyCount = pmesh->npolys;
  p.nvp = pmesh->nvp;
  p.detailMeshes = dmesh->meshes;
  p.detailVerts = dmesh->verts;
  p.detailVertsCount = dmesh->nverts;
  p.detailTris = dmesh->tris;
  p.detailTriCount = dmesh->ntris;
  p.walkableHeight = s.agentHeight;
  p.walkableRadius = s.agentRadius;
  p.walkableClimb = s.maxClimb;
  // Polygon vertices are whole cells counted from bmin, so bounds and cell sizes must be those of
  // this mesh to give back world positions.
  std::memcpy(p.bmin, pmesh->bmin, sizeof p.bmin);
  std::memcpy(p.bmax, pmesh->bmax, sizeof p.bmax);
  p.cs = cfg.cs;
  p.ch = cfg.ch;
  p.buildBvTree = true;
  unsigned char* data = nullptr;
  int dataSize = 0;
  if (!dtCreateNavMeshData(&p, &data, &dataSize)) return fail("Detour refused the polygons");
  NavPtr nav(dtAllocNavMesh());
  // On success the flag hands data to the mesh, which frees it; on failure it still belongs to
  // this function.
  if (!nav || dtStatusFailed(nav->init(data, dataSize, DT_TILE_FREE_DATA))) {
    dtFree(data);
    return fail("cannot initialise the Detour mesh");
  }
  QueryPtr query(dtAllocNavMeshQuery());
  if (!query || dtStatusFailed(query->init(nav.get(), 2048)))
    return fail("cannot initialise the Detour query");
  // Nothing in impl_ has been touched until here, so a failed build leaves the old mesh and
  // polygon count in use.
  impl_->nav = std::move(nav);
  impl_->query = std::move(query);
  impl_->filter.setIncludeFlags(1);
  impl_->filter.setExcludeFlags(0);
  polygons_ = pmesh->npolys;
  return true;
}

bool NavMesh::nearestPoint(const Vector3& pt, Vector3& out) const {
  if (!impl_->query) return false;
  dtPolyRef ref = 0;
  float nearest[3];
  const float at[3] = {pt.x, pt.y, pt.z};
  // Detour reports success with a zero ref when the box holds no polygon, so both are tested.
  if (dtStatusFailed(impl_->query->findNearestPoly(at, kExtents, &impl_->filter, &ref, nearest)) || !ref)
    return false;
  out = {nearest[0], nearest[1], nearest[2]};
  return true;
}

std::vector<Vector3> NavMesh::findPath(const Vector3& from, const Vector3& to) const {
  std::vector<Vector3> out;
  if (!impl_->query) return out;
  dtNavMeshQuery& q = *impl_->query;
  dtPolyRef startRef = 0, endRef = 0;
  float start[3], end[3];
  const float a[3] = {from.x, from.y, from.z}, b[3] = {to.x, to.y, to.z};
  if (dtStatusFailed(q.findNearestPoly(a, kExtents, &impl_->filter, &startRef, start)) || !startRef)
    return out;
  if (dtStatusFailed(q.findNearestPoly(b, kExtents, &impl_->filter, &endRef, end)) || !endRef) return out;
  dtPolyRef path[kMaxPolys];
  int npath = 0;
  // A corridor longer than kMaxPolys also succeeds, cut short, and is then handled as a partial
  // path.
  if (dtStatusFailed(q.findPath(startRef, endRef, start, end, &impl_->filter, path, &npath, kMaxPolys)) ||
      npath == 0)
    return out;
  // A partial path stops on its last polygon: aim at the point of it nearest the goal.
  if (path[npath - 1] != endRef) q.closestPointOnPoly(path[npath - 1], b, end, nullptr);
  float straight[kMaxPolys * 3];
  unsigned char flags[kMaxPolys];
  dtPolyRef refs[kMaxPolys];
  int n = 0;
  if (dtStatusFailed(q.findStraightPath(start, end, path, npath, straight, flags, refs, &n, kMaxPolys)))
    return out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out.push_back({straight[3 * i], straight[3 * i + 1], straight[3 * i + 2]});
  return out;
}

}  // namespace Engine
