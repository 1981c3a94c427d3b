// The world's navigation mesh, built with Recast from walkable triangles (world space) and
// queried with Detour. Triangles are taken as surfaces to walk on whichever way they wind.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/World.h"

namespace Engine {

struct NavMeshSettings {
  float cellSize = 0.3f;     // m, horizontal voxel
  float cellHeight = 0.2f;   // m, vertical voxel
  float agentHeight = 1.8f;  // m
  float agentRadius = 0.5f;  // m kept from edges
  float maxClimb = 0.6f;     // m step up
  float maxSlope = 40.0f;    // degrees
};

class NavMesh : public WorldSystem {
 public:
  explicit NavMesh(World& world);
  ~NavMesh() override;

  // Replaces the mesh. False with `error` (and the old mesh kept) when nothing walkable
  // comes out or Recast/Detour refuse the input.
  bool build(const std::vector<Vector3>& vertices, const std::vector<int>& triangles,
             const NavMeshSettings& settings, std::string* error);
  bool isBuilt() const;
  int polygonCount() const { return polygons_; }
  // Corner points from `from` to `to` along the mesh (both snapped onto it), start included.
  // Empty when either end is off the mesh; a partial path ends at the reachable point nearest `to`.
  std::vector<Vector3> findPath(const Vector3& from, const Vector3& to) const;
  // The mesh point nearest `p` within a few metres, or false.
  bool nearestPoint(const Vector3& p, Vector3& out) const;
  // A scene load drops the mesh: it belonged to the old scene's geometry.
  void beforeSceneUnload() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int polygons_ = 0;
};

}  // namespace Engine
