// What the viewer draws for an object: a primitive, a triangle mesh or a glTF model in the
// object's local space, with a flat colour. Pure data; headless runs never read it.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/DebugDraw.h"
#include "platform/core/DrawId.h"
#include "platform/core/Math.h"

namespace Engine {

// A surface look: only a colour in this engine, named so scenes can tell materials apart.
struct Material {
  std::string name;
  Color color = Color::white();
};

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
  Vector3 offset;                                // local offset of the shape's centre
  Quaternion rotation = Quaternion::identity();  // local turn of the primitive about its centre
  // A model to show instead of the primitive: a name under assets/models ("motorcycle") or a
  // .glb/.gltf path, drawn in the object's own frame at the model's own scale (`size`,
  // `offset` and `rotation` shape only the primitive, which is drawn when the model cannot be
  // loaded). `modelNode` shows only that node's own mesh around the object's origin (a moving
  // part on its own object); empty shows every node where the model puts it. The model's
  // "Paint" materials take drawColor().
  std::string model;
  std::string modelNode;
  // Copies of the model (or of its node) at each of these transforms in the object's frame: one
  // renderer and one draw for many copies (scenery, barrier blocks). Empty: the model once. The
  // primitive that stands in for a model that cannot be loaded is drawn once, as without copies.
  // setInstances raises meshVersion and notes the copies' extent, which the viewer culls by.
  const std::vector<Matrix4x4>& instances() const { return instances_; }
  void setInstances(std::vector<Matrix4x4> at) {
    instances_ = std::move(at);
    ++meshVersion;
    Vector3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    instanceScale_ = 0;
    for (const Matrix4x4& m : instances_) {
      lo = Vector3::min(lo, m.getPosition());
      hi = Vector3::max(hi, m.getPosition());
      for (int c = 0; c < 3; ++c)
        instanceScale_ = std::max(instanceScale_, Vector3{m.m[0][c], m.m[1][c], m.m[2][c]}.magnitude());
    }
    instanceCentre_ = (lo + hi) * 0.5f;
    instanceSpread_ = instances_.empty() ? 0 : 0.5f * (hi - lo).magnitude();
  }
  // Of the copies' origins: the middle of their box and half its diagonal; and the largest axis
  // scale of any copy (how far the model reaches from a copy's origin, per unit of its size).
  const Vector3& instanceCentre() const { return instanceCentre_; }
  float instanceSpread() const { return instanceSpread_; }
  float instanceScale() const { return instanceScale_; }
  // Beyond this many metres from the camera the stand-in primitive is drawn instead of the
  // model (a cheaper far look, e.g. a striped box for a row of blocks); 0: the model at any
  // distance.
  float modelDistance = 0;
  // Drawn into the sun's shadow map (the ground's big meshes turn this off).
  bool castShadows = true;
  // A surface texture multiplied with the colour: a name Engine::TextureBitmap knows ("road",
  // "grass", "soil", "barrier", ...) or an image file. Meshes with `uvs` use them; everything
  // else is mapped from world position along its face's main axis, one repeat per
  // `textureScale` metres.
  std::string texture;
  float textureScale = 4.0f;
  std::vector<float> uvs;  // Primitive::Mesh: two per vertex, or empty
  Color color = Color::white();
  // For Primitive::Mesh: local vertices, optional per-vertex colours, triangle indices.
  std::vector<Vector3> vertices;
  std::vector<Color> vertexColors;
  std::vector<int> triangles;
  // Raised whenever the mesh changes, so the viewer can re-upload it.
  unsigned meshVersion = 0;
  // Names this renderer's meshes in the viewer's caches.
  DrawId drawId;
  // Material slots of a renderer made of several parts. When there are any, the shape is drawn
  // in the colour of slot `colorSlot` (clamped to the list) instead of `color`.
  std::vector<Material> sharedMaterials;
  int colorSlot = 0;
  void setMaterial(const Material& m) {
    sharedMaterials.assign(1, m);
    colorSlot = 0;
  }
  Color drawColor() const {
    if (sharedMaterials.empty()) return color;
    const int i = colorSlot < 0 ? 0
                  : colorSlot >= static_cast<int>(sharedMaterials.size())
                      ? static_cast<int>(sharedMaterials.size()) - 1
                      : colorSlot;
    return sharedMaterials[static_cast<size_t>(i)].color;
  }

  void setMesh(std::vector<Vector3> v, std::vector<int> t, std::vector<Color> colors = {}) {
    primitive = Primitive::Mesh;
    vertices = std::move(v);
    triangles = std::move(t);
    vertexColors = std::move(colors);
    ++meshVersion;
  }
  OSTREL_CLONEABLE(MeshRenderer)

 private:
  std::vector<Matrix4x4> instances_;
  Vector3 instanceCentre_;
  float instanceSpread_ = 0, instanceScale_ = 0;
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
