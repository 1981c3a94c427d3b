// What the viewer draws for an object: a primitive or a triangle mesh in the object's local
// space, with a flat colour. Pure data; headless runs never read it.
#pragma once

#include <vector>

#include "platform/core/Component.h"
#include "platform/core/DebugDraw.h"
#include "platform/core/Math.h"

namespace Engine {

enum class Primitive {
  Box,       // size = full extents
  Sphere,    // size.x = diameter
  Capsule,   // size.x = diameter, size.y = height with caps, along local y
  Cylinder,  // size.x = diameter, size.y = height, along local y
  Cone,      // size.x = base diameter, size.y = height, tip along +y
  Mesh       // vertices/triangles below
};

class MeshRenderer : public Component {
 public:
  Primitive primitive = Primitive::Box;
  Vector3 size = Vector3::one();
  Vector3 offset;  // local offset of the shape's centre
  Color color = Color::white();
  // For Primitive::Mesh: local vertices, optional per-vertex colours, triangle indices.
  std::vector<Vector3> vertices;
  std::vector<Color> vertexColors;
  std::vector<int> triangles;
  // Raised whenever the mesh changes, so the viewer can re-upload it.
  unsigned meshVersion = 0;

  void setMesh(std::vector<Vector3> v, std::vector<int> t, std::vector<Color> colors = {}) {
    primitive = Primitive::Mesh;
    vertices = std::move(v);
    triangles = std::move(t);
    vertexColors = std::move(colors);
    ++meshVersion;
  }
  OSTREL_CLONEABLE(MeshRenderer)
};

// The live camera draws the scene; the viewer picks the enabled camera of highest depth.
class Camera : public Component {
 public:
  float fieldOfView = 60.0f;  // vertical, degrees
  float nearClip = 0.1f;
  float farClip = 2000.0f;
  float depth = 0.0f;
  OSTREL_CLONEABLE(Camera)
};

}  // namespace Engine
