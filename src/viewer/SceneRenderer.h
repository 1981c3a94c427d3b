// Draws a world's objects with OpenGL 3.3 core: MeshRenderers (primitives and meshes),
// collider shapes of objects that have no MeshRenderer, height fields, debug lines, particles,
// trails and skid marks. One directional light, ambient term and distance fog.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/core/Math.h"
#include "platform/render/MeshData.h"
#include "platform/render/Model.h"

namespace Engine {

class World;
class Transform;

struct ViewCamera {
  Vector3 position{0, 12, -25};
  Quaternion rotation = Quaternion::lookRotation({0, -0.4f, 1});
  float fieldOfView = 60, nearClip = 0.1f, farClip = 2000;
};

class SceneRenderer {
 public:
  SceneRenderer();
  ~SceneRenderer();
  bool init(std::string* error);
  // `debugView` draws every collider in plain layer colours instead of the renderers and models.
  void draw(World& world, int width, int height, bool drawColliders, bool debugView = false);
  // The camera the last frame was drawn from.
  const ViewCamera& camera() const { return camera_; }

 private:
  struct GpuMesh {
    GLuint vao = 0, vbo = 0, ebo = 0;
    GLsizei count = 0;
    unsigned version = 0;
    size_t vertexCount = 0;
    long lastUsed = 0;
  };
  GpuMesh upload(const MeshData& m);
  void release(GpuMesh& g);
  const GpuMesh& primitive(int kind);
  const GpuMesh& capsule(float diameter, float height);
  // A mesh owned by some object, rebuilt when its version or size changes.
  template <class Build>
  const GpuMesh& owned(const void* key, unsigned version, size_t vertexCount, Build&& build);
  void drawMesh(const GpuMesh& g, const Matrix4x4& model, const Color& c, bool vertexColors);
  void pickCamera(World& world);
  void drawRenderers(World& world);
  // The model of a renderer, drawn at `base`; false when it has none that can be shown.
  bool drawModel(World& world, const class MeshRenderer& r, const Matrix4x4& base);
  const GpuMesh& modelMesh(const Model& m, size_t node, bool paint);
  // Colliders of objects that draw nothing else, or (debug view) every collider.
  void drawColliders(World& world, bool all);
  void drawLines(World& world);
  void drawEffects(World& world);
  // Trails (camera-facing) and skid marks (flat on the ground) share one buffer and one draw path.
  void drawStrips(World& world);
  // Appends a triangle strip through n points at(i), width wide across the point's direction and
  // facing(i, point), coloured tint(i).
  template <class At, class Facing, class Tint>
  void addStrip(size_t n, float width, At&& at, Facing&& facing, Tint&& tint);

  GLuint lit_ = 0, flat_ = 0;
  GLint uModel_ = -1, uNormal_ = -1, uViewProj_ = -1, uColor_ = -1, uUseVertexColor_ = -1, uCam_ = -1;
  GLint uFlatViewProj_ = -1, uFlatPointScale_ = -1, uFlatRound_ = -1;
  GLuint lineVao_ = 0, lineVbo_ = 0;
  std::vector<float> lineData_;
  std::vector<std::pair<GLint, GLsizei>> stripRuns_;  // first vertex and count of each strip
  std::unordered_map<int, GpuMesh> primitives_;
  std::unordered_map<long, GpuMesh> capsules_;
  std::unordered_map<const void*, GpuMesh> owned_;
  ModelLibrary models_;
  std::unordered_set<const void*> missingNodes_;
  std::unordered_map<const MeshData*, GpuMesh> modelMeshes_;  // uploaded once per model node part
  Matrix4x4 viewProj_;
  ViewCamera camera_;
  int height_ = 1;
  long frame_ = 0;
};

}  // namespace Engine
