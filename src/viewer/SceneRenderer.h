// Draws a world's objects with OpenGL 3.3 core (within its OpenGL ES 3.0 subset): a sky,
// MeshRenderers (primitives, meshes and glTF models), collider shapes of objects that have no
// MeshRenderer, height fields, debug lines, particles, trails and skid marks. A sun with one
// shadow map, hemisphere ambient light, distance fog, and multisampling.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/core/Math.h"
#include "platform/render/Model.h"
#include "viewer/FlatBatches.h"
#include "viewer/MeshCache.h"
#include "viewer/ShadowMap.h"
#include "viewer/Sky.h"
#include "viewer/TextureCache.h"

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
  // One mesh to draw this frame, for the shadow pass, the lit pass or both: the frame's draw
  // list is built once and each pass walks it.
  struct DrawItem {
    const GpuMesh* mesh = nullptr;
    Matrix4x4 model;
    Color color;
    bool vertexColors = false;
    GLuint texture = 0;
    int texMode = 0;  // 0 none, 1 the mesh's uv, 2 mapped from world position
    float texScale = 1;
    bool shadow = false, lit = false;  // the passes that draw it
  };
  void pickCamera(World& world);
  // The frame's draw list: renderers (unless `renderers` is false) for the passes that see
  // them, then colliders for the lit pass (of objects that draw nothing else, or all of them).
  void buildDrawList(World& world, bool renderers, bool colliders, bool allColliders, bool shadows);
  void addRenderer(World& world, const MeshRenderer& r, bool shadow, bool lit);
  // The model of a renderer, drawn at `base`; false when it has none that can be shown.
  bool addModel(World& world, const MeshRenderer& r, const Matrix4x4& base, bool shadow, bool lit);
  void addColliders(World& world, bool all);
  void add(const GpuMesh& mesh, const Matrix4x4& model, const Color& color, bool vertexColors, bool shadow,
           bool lit);
  // Gives the last item the named texture (none if empty or it fails to load: logged once).
  void texture(World& world, const std::string& name, float scale, bool meshUv);
  void shadowPass();
  void litPass(bool shadows);
  void drawLines(World& world);
  void drawEffects(World& world);
  // Trails (camera-facing) and skid marks (flat on the ground) share one draw path.
  void drawStrips(World& world);

  bool ensureTarget(int width, int height);
  // View-volume culling of renderers by a bounding sphere (ground meshes are always drawn).
  void updateFrustum();
  bool inView(const MeshRenderer& r, const Matrix4x4& objectToWorld);
  // Within the renderer's modelDistance of the camera (always, without one).
  bool near(const MeshRenderer& r, const Matrix4x4& objectToWorld);
  // Stands in the sun's shadow box (a renderer of many copies: any part of it).
  bool inShadowBox(const MeshRenderer& r, const Matrix4x4& objectToWorld);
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
  bool shadowsOn_ = true;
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
  FlatProgram flat_;
  FlatLines lines_;
  FlatPoints points_;
  FlatStrips strips_;
  MeshCache meshes_;
  TextureCache textures_;
  ModelLibrary models_;
  std::unordered_set<uint64_t> missingNodes_;  // renderers whose missing model node was reported
  std::vector<DrawItem> drawList_;
  Matrix4x4 viewProj_;
  ViewCamera camera_;
  int height_ = 1;
};

}  // namespace Engine
