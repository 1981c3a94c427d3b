// Triangle meshes the viewer uploads: the unit primitives, meshes given as vertices and
// triangles, and height-field grids. Normals are per vertex; no GL here, so shapes can be tested.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/DebugDraw.h"
#include "platform/core/Math.h"

namespace Engine {

struct MeshData {
  std::vector<Vector3> positions;
  std::vector<Vector3> normals;
  std::vector<Color> colors;  // empty, or one per vertex
  std::vector<float> uvs;     // empty, or two (u, v) per vertex
  std::vector<uint32_t> indices;

  size_t triangleCount() const { return indices.size() / 3; }
  // Smooth normals from the triangles (area weighted).
  void computeNormals();
  // Adds a copy of `part` moved by `at` (normals turned by its inverse transpose, so a stretched
  // copy still lights right). Colours and uvs stay only where every part has them.
  void append(const MeshData& part, const Matrix4x4& at);

  // Unit shapes centred on the origin: a 1 m cube; a sphere, cylinder and cone of 1 m diameter
  // and 1 m height along y (the cone's tip at +0.5).
  static MeshData box();
  static MeshData sphere(int segments = 24, int rings = 16);
  static MeshData cylinder(int segments = 24);
  static MeshData cone(int segments = 24);
  // A capsule along y of this diameter and full height (caps included), centred.
  static MeshData capsule(float diameter, float height, int segments = 24);
  // Triangles over given vertices; indices outside the vertex list are dropped with their triangle.
  static MeshData fromTriangles(const std::vector<Vector3>& vertices, const std::vector<int>& triangles,
                                const std::vector<Color>& colors = {}, const std::vector<float>& uvs = {});
  // A res x res grid: heights[row * res + col] are fractions of size.y, rows along z, columns
  // along x, the grid's corner at the origin.
  static MeshData heightField(int res, const Vector3& size, const std::vector<float>& heights);
  // Rows first .. first + count - 1 of that grid's vertices (positions and normals exactly as
  // heightField makes them, no triangles): what to send again when only those rows changed.
  static MeshData heightFieldRows(int res, const Vector3& size, const std::vector<float>& heights, int first,
                                  int count);
};

}  // namespace Engine
