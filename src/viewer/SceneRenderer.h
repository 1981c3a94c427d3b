// Draws a world's objects with OpenGL 3.3 core (within its OpenGL ES 3.0 subset): a sky,
// MeshRenderers (primitives, meshes and glTF models), collider shapes of objects that have no
// MeshRenderer, height fields, debug lines, particles, trails and skid marks. A sun with one
// shadow map, hemisphere ambient light, distance fog, and multisampling.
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
#include "platform/render/Texture.h"
#include "viewer/ShadowMap.h"
#include "viewer/Sky.h"

namespace Engine {

class World;
class MeshRenderer;
class Transform;
class HeightFieldCollider;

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
  // Sun shadows on or off (on by default).
  void setShadows(bool on) { shadowsOn_ = on; }
  // Multisampling of the scene (1: none; 0: 4 on a graphics card, 1 on a software rasterizer);
  // call with a current context. The window's own samples are used when it has them, else the
  // scene is drawn into a multisampled framebuffer and blitted to the window.
  void setAntialiasing(int samples);
  int antialiasing() const { return effectiveSamples_; }
  const Look& look() const { return look_; }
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
  static constexpr size_t kFloatsPerVertex = 12;  // position, normal, colour, uv
  static void pack(const MeshData& m, std::vector<float>& out);
  GpuMesh upload(const MeshData& m);
  // A height field's mesh; a frame that changed some heights sends only those rows again.
  const GpuMesh& heightMesh(const HeightFieldCollider& h);
  struct HeightMesh {
    GpuMesh mesh;
    int res = 0;
    Vector3 size;
    std::vector<float> heights;  // what the buffer was built from
  };
  std::unordered_map<const void*, HeightMesh> heightMeshes_;
  std::vector<float> scratch_;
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
  bool drawModel(World& world, const MeshRenderer& r, const Matrix4x4& base);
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

  GLuint flat_ = 0;
  bool ensureTarget(int width, int height);
  // Binds the named texture for the next draws (none if empty or it fails to load: logged once).
  void useTexture(World& world, const std::string& name, float scale, bool meshUv);
  GLuint uploadTexture(const Bitmap& img);
  std::unordered_map<std::string, GLuint> textures_;  // 0: failed to load
  int texMode_ = 0;
  float texScale_ = 1;
  // View-volume culling of renderers by a bounding sphere (ground meshes are always drawn).
  void updateFrustum();
  bool inView(const MeshRenderer& r, const Matrix4x4& objectToWorld);
  // Within the renderer's modelDistance of the camera (always, without one).
  bool near(const MeshRenderer& r, const Matrix4x4& objectToWorld);
  // A sphere round what the renderer draws, in world space; false for ground meshes (none kept).
  bool bounds(const MeshRenderer& r, const Matrix4x4& objectToWorld, Vector3* centre, float* radius);
  struct Vector4Plane {
    Vector3 n;
    float d = 0;
  };
  Vector4Plane frustum_[6];
  static constexpr float kShadowRadius = 32;  // m each way around the point looked at

  Look look_;
  Sky sky_;
  ShadowMap shadows_;
  bool shadowsOn_ = true, shadowPass_ = false;
  int samples_ = 1, effectiveSamples_ = 1, targetWidth_ = 0, targetHeight_ = 0;
  GLuint msaaFbo_ = 0, msaaColor_ = 0, msaaDepth_ = 0;
  struct LitProgram {
    GLuint id = 0;
    GLint uModel = -1, uNormal = -1, uViewProj = -1, uColor = -1, uUseVertexColor = -1, uCam = -1;
    GLint uLightViewProj = -1, uToSun = -1, uSunLight = -1, uSkyLight = -1, uGroundLight = -1;
    GLint uFogColor = -1, uFogDensity = -1, uFogMax = -1, uTexMode = -1, uTexScale = -1;
    bool link(const char* vs, const char* fs, std::string* error);
  };
  LitProgram lit_[2];  // without and with shadows
  int litIndex_ = 0;   // the one in use this frame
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
