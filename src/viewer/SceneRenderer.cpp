/*
 * Draws a frame of the world. Renderers and colliders become a flat list of draw items, which is
 * walked for the shadow map and again for the lit image; sky, lines, strips and particles follow.
 * The camera has to be picked before the frustum and the shadow box are set, and both before the
 * list is built, because culling reads them. Items point into the mesh cache, so the cache evicts
 * after everything is drawn. init() needs a current GL context and must succeed before draw().
 */
#include "viewer/SceneRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/bicycle/BicycleController.h"
#include "platform/core/World.h"
#include "platform/effects/ParticleSystem.h"
#include "platform/effects/TrailRenderer.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/MeshRenderer.h"
#include "viewer/GlUtil.h"

namespace Engine {

namespace {

// Light is worked out per vertex (sun, hemisphere ambient, fog, and the world-mapped texture
// coordinates, all exact or close on the game's flat-shaded low-poly faces), so the per-pixel
// work, which a software GL pays for every sample, is a texture read, the shadow test and a mix.
const char* kLitVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aUv;
uniform mat4 uModel, uViewProj, uNormal, uLightViewProj;
uniform vec4 uColor;
uniform int uUseVertexColor;
uniform vec3 uCam, uToSun, uSunLight, uSkyLight, uGroundLight;
uniform float uFogDensity, uFogMax, uTexScale;
uniform int uTexMode;  // 0 none, 1 the mesh's uv, 2 from world position along the face's main axis
out vec4 vColor; out vec3 vAmbient; out vec3 vSun; out float vFog; out vec2 vUv; out vec4 vLight;
void main() {
  vec4 w = uModel * vec4(aPos, 1.0);
  vec3 n = normalize(mat3(uNormal) * aNormal);
  vec3 a = abs(n);
  vUv = uTexMode == 2 ? (a.y >= a.x && a.y >= a.z ? w.xz : (a.x >= a.z ? w.zy : w.xy)) / uTexScale : aUv;
  vec3 toCam = uCam - w.xyz;
  if (dot(n, toCam) < 0.0) n = -n;  // two-sided: meshes of either winding light the same
  vAmbient = mix(uGroundLight, uSkyLight, 0.5 + 0.5 * n.y);
  vSun = uSunLight * max(dot(n, uToSun), 0.0);
  vFog = clamp(1.0 - exp(-length(toCam) * uFogDensity), 0.0, uFogMax);
  vColor = uUseVertexColor != 0 ? aColor * uColor : uColor;
  vLight = uLightViewProj * w;
  gl_Position = uViewProj * w;
})";

// Built with SHADOWS defined or not.
const char* kLitFsHead = "#version 330 core\n";
// The light-space position is mapped from -1..1 to 0..1 without a division by w, so the light
// matrix has to be free of perspective. Surfaces outside the box keep their full sun. The small
// depth offset stops a surface from shadowing itself through rounding.
const char* kLitFsBody = R"(
in vec4 vColor; in vec3 vAmbient; in vec3 vSun; in float vFog; in vec2 vUv; in vec4 vLight;
uniform vec3 uFogColor;
uniform int uTexMode;
uniform sampler2D uTex;
#ifdef SHADOWS
uniform sampler2DShadow uShadowMap;
#endif
out vec4 frag;
void main() {
  vec4 base = vColor;
  if (uTexMode != 0) base *= texture(uTex, vUv);
  vec3 sun = vSun;
#ifdef SHADOWS
  // One filtered comparison (2 x 2 texels blended), only where the sun reaches the surface
  // inside the shadow box (a software GL skips a branch that a whole block of pixels avoids).
  vec3 p = vLight.xyz * 0.5 + 0.5;
  if (sun.r + sun.g > 0.0 && p.x > 0.0 && p.x < 1.0 && p.y > 0.0 && p.y < 1.0 && p.z < 1.0)
    sun *= texture(uShadowMap, vec3(p.xy, p.z - 0.0008));
#endif
  frag = vec4(mix(base.rgb * (vAmbient + sun), uFogColor, vFog), base.a);
})";

Matrix4x4 transpose(const Matrix4x4& a) {
  Matrix4x4 t;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) t.m[r][c] = a.m[c][r];
  return t;
}

// Maps eye depth -n to -1 and -f to 1. With n = 1 and f = 3 the z row is -2z - 3 and w is -z: z =
// -1 gives -1 / 1 = -1, and z = -3 gives 3 / 3 = 1. The clip distances must differ and the aspect
// must not be zero.
Matrix4x4 perspective(float fovDeg, float aspect, float n, float f) {
  const float t = 1.0f / std::tan(fovDeg * Mathf::Deg2Rad * 0.5f);
  Matrix4x4 p;
  p.m[0][0] = t / aspect;
  p.m[1][1] = t;
  p.m[2][2] = (f + n) / (n - f);
  p.m[2][3] = 2 * f * n / (n - f);
  p.m[3][2] = -1;
  p.m[3][3] = 0;
  return p;
}

// The world is left-handed with +z forward; GL's eye space looks down -z, so mirror z.
Matrix4x4 viewMatrix(const ViewCamera& c) {
  // Built with unit scale, so scaling on the camera's object does not stretch the picture.
  Matrix4x4 worldToCam = Matrix4x4::TRS(c.position, c.rotation, Vector3::one()).inverse();
  return Matrix4x4::scale({1, 1, -1}) * worldToCam;
}

Color shade(int layer) {
  // Static scenery in calm tones, bodies brighter, so a scene without colours still reads.
  static const Color palette[] = {{0.72f, 0.72f, 0.74f, 1}, {0.85f, 0.55f, 0.3f, 1}, {0.35f, 0.6f, 0.85f, 1},
                                  {0.6f, 0.8f, 0.45f, 1},   {0.8f, 0.75f, 0.4f, 1},  {0.7f, 0.45f, 0.7f, 1}};
  // The unsigned cast keeps the index inside the palette even for a negative layer. Colliders
  // without a body ask for entry 0, and a body on layer 2 asks for 3.
  return palette[static_cast<unsigned>(layer) % 6];
}

}  // namespace

bool SceneRenderer::LitProgram::link(const char* vs, const char* fs, std::string* error) {
  id = linkProgram(vs, fs, error);
  if (!id) return false;
  uModel = glGetUniformLocation(id, "uModel");
  uNormal = glGetUniformLocation(id, "uNormal");
  uViewProj = glGetUniformLocation(id, "uViewProj");
  uColor = glGetUniformLocation(id, "uColor");
  uUseVertexColor = glGetUniformLocation(id, "uUseVertexColor");
  uCam = glGetUniformLocation(id, "uCam");
  uLightViewProj = glGetUniformLocation(id, "uLightViewProj");
  uToSun = glGetUniformLocation(id, "uToSun");
  uSunLight = glGetUniformLocation(id, "uSunLight");
  uSkyLight = glGetUniformLocation(id, "uSkyLight");
  uGroundLight = glGetUniformLocation(id, "uGroundLight");
  uFogColor = glGetUniformLocation(id, "uFogColor");
  uFogDensity = glGetUniformLocation(id, "uFogDensity");
  uFogMax = glGetUniformLocation(id, "uFogMax");
  uTexMode = glGetUniformLocation(id, "uTexMode");
  uTexScale = glGetUniformLocation(id, "uTexScale");
  glUseProgram(id);
  // Texture units are fixed once here: 0 for the shadow map and 1 for the surface texture,
  // matching the binds in litPass(). glUniform1i acts on the program in use, hence the
  // glUseProgram around it. The variant without shadows has no uShadowMap, and GL ignores the
  // resulting location of -1.
  glUniform1i(glGetUniformLocation(id, "uShadowMap"), 0);
  glUniform1i(glGetUniformLocation(id, "uTex"), 1);
  glUseProgram(0);
  return true;
}

SceneRenderer::SceneRenderer() = default;

// The GL context must outlast the whole object, not just this body: the mesh cache deletes its
// buffers when the members are destroyed afterwards.
SceneRenderer::~SceneRenderer() {
  lines_.destroy();
  points_.destroy();
  strips_.destroy();
  flat_.destroy();
  if (msaaFbo_) glDeleteFramebuffers(1, &msaaFbo_);
  if (msaaColor_) glDeleteRenderbuffers(1, &msaaColor_);
  if (msaaDepth_) glDeleteRenderbuffers(1, &msaaDepth_);
  for (LitProgram& p : lit_)
    if (p.id) glDeleteProgram(p.id);
}

bool SceneRenderer::init(std::string* error) {
  // Two variants of the lit shader, so the one without shadows has no shadow code at all (a
  // software GL runs both sides of a branch).
  for (int shadowed = 0; shadowed < 2; ++shadowed) {
    // GLSL wants #version ahead of other code, so the define is slipped in between head and body.
    // The array index, 0 without shadows and 1 with them, is the one litPass() selects by.
    const std::string fs = std::string(kLitFsHead) + (shadowed ? "#define SHADOWS 1\n" : "") + kLitFsBody;
    if (!lit_[shadowed].link(kLitVs, fs.c_str(), error)) return false;
  }
  if (!flat_.create(error)) return false;
  if (!sky_.init(error) || !shadows_.init(1024, error)) return false;
  lines_.create();
  points_.create();
  strips_.create();
  return true;
}

// The enabled camera with the greatest depth wins, and the strict comparison keeps the first one
// found on a tie: depths 0, 2, 2 pick the second. With no enabled camera, the previous view stays
// in place.
void SceneRenderer::pickCamera(World& world) {
  Camera* best = nullptr;
  for (Camera* c : world.findObjectsOfType<Camera>())
    if (c->enabled() && (!best || c->depth > best->depth)) best = c;
  if (best) {
    camera_.position = best->transform().position();
    camera_.rotation = best->transform().rotation();
    camera_.fieldOfView = best->fieldOfView;
    camera_.nearClip = best->nearClip;
    camera_.farClip = best->farClip;
  }
}

// Returns whether the frame should be drawn into the multisampled framebuffer. The GL names are
// made once, and their storage is allocated again when the window size changes. It leaves
// framebuffer 0 bound after such a change, so draw() binds its target later.
bool SceneRenderer::ensureTarget(int width, int height) {
  if (samples_ < 2) return false;
  if (msaaFbo_ && width == targetWidth_ && height == targetHeight_) return true;
  if (!msaaFbo_) {
    glGenFramebuffers(1, &msaaFbo_);
    glGenRenderbuffers(1, &msaaColor_);
    glGenRenderbuffers(1, &msaaDepth_);
  }
  targetWidth_ = width;
  targetHeight_ = height;
  glBindRenderbuffer(GL_RENDERBUFFER, msaaColor_);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_RGBA8, width, height);
  glBindRenderbuffer(GL_RENDERBUFFER, msaaDepth_);
  // Depth uses the same sample count as colour, because a framebuffer with mixed counts is
  // incomplete.
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_DEPTH_COMPONENT24, width, height);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaaColor_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msaaDepth_);
  const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // With one sample the first test above returns false from the next frame on, so the failed setup
  // is not tried again each frame.
  if (!ok) samples_ = 1;  // drawn straight to the window without smoothing then
  return ok;
}

// Zero or less lets the renderer choose. samples_ is what our own framebuffer asks for, while
// effectiveSamples_ is what the picture really gets: a window with 4 samples gives 1 and 4. A
// request for 8 where the driver allows 4 is cut to 4.
void SceneRenderer::setAntialiasing(int samples) {
  GLint windowSamples = 0, maxSamples = 1;
  // GL_SAMPLES describes the bound draw framebuffer, so the window's own must be bound when this
  // is called.
  glGetIntegerv(GL_SAMPLES, &windowSamples);
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  if (samples <= 0) samples = softwareGl() ? 1 : 4;
  // A window that is multisampled already needs no framebuffer of ours.
  samples_ = windowSamples >= 2 ? 1 : std::clamp(samples, 1, static_cast<int>(maxSamples));
  effectiveSamples_ = windowSamples >= 2 ? windowSamples : samples_;
  if (windowSamples < 2 && samples_ >= 2) {
    // A driver may give more samples than asked (llvmpipe makes 2 into 4): report what it gives.
    GLuint probe = 0;
    glGenRenderbuffers(1, &probe);
    glBindRenderbuffer(GL_RENDERBUFFER, probe);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_RGBA8, 1, 1);
    GLint given = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &given);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glDeleteRenderbuffers(1, &probe);
    if (given >= 1) effectiveSamples_ = given;
  }
}

void SceneRenderer::draw(World& world, int width, int height, bool colliders, bool debugView) {
  // A minimised window can report a height of 0, which would otherwise divide the aspect ratio by
  // zero.
  height_ = std::max(height, 1);
  const bool msaa = ensureTarget(width, height);
  // Meshes come in either winding, so back faces are drawn as well and the vertex shader turns
  // their normals to the camera.
  glDisable(GL_CULL_FACE);
  pickCamera(world);
  const float aspect = static_cast<float>(std::max(width, 1)) / static_cast<float>(height_);
  viewProj_ =
      perspective(camera_.fieldOfView, aspect, camera_.nearClip, camera_.farClip) * viewMatrix(camera_);
  updateFrustum();

  // The sun's shadows over the ground the camera looks at, from the objects there.
  const bool shadows = shadowsOn_ && !debugView;
  if (shadows) {
    const Vector3 ahead = camera_.rotation * Vector3::forward();
    // The box is centred half a radius ahead of the camera: with a radius of 40 its centre lies 20
    // in front, so more of it covers what is in sight than what is behind. Fitting comes before
    // the list, since inShadowBox() reads the focus and radius.
    shadows_.fit(camera_.position + ahead * (kShadowRadius * 0.5f), look_.toSun, kShadowRadius);
  }
  // The debug view swaps renderers for all solid colliders. Outside it, the colliders option adds
  // just those that no renderer stands for.
  buildDrawList(world, !debugView, colliders || debugView, debugView, shadows);
  if (shadows) shadowPass();

  // Set after the shadow pass, so that neither its target nor its viewport carries over into the
  // picture.
  glBindFramebuffer(GL_FRAMEBUFFER, msaa ? msaaFbo_ : 0);
  glViewport(0, 0, width, height);
  // The haze below the horizon: the sky leaves the rows wholly below it in this colour, which
  // its gradient reaches a little under the horizon, so the two meet without a seam.
  glClearColor(look_.belowHorizon.r, look_.belowHorizon.g, look_.belowHorizon.b, 1);
  // Clearing depth works because endBlend() turned depth writes back on after the last blended
  // batch.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  litPass(shadows);
  // After the opaque scene: only the pixels nothing covered take the sky.
  sky_.draw(camera_.rotation, camera_.fieldOfView, aspect, look_);
  drawLines(world);
  drawStrips(world);
  drawEffects(world);

  if (msaa) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, msaaFbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Resolves the samples into the window. Source and target rectangles are the same size, as a
    // multisampled blit requires, and depth is left behind because nothing reads it afterwards.
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  // Must stay last: until here the draw list holds pointers to cached meshes that this call may
  // free.
  meshes_.endFrame();
}

void SceneRenderer::buildDrawList(World& world, bool renderers, bool colliders, bool allColliders,
                                  bool shadows) {
  drawList_.clear();
  if (renderers)
    for (MeshRenderer* r : world.findObjectsOfType<MeshRenderer>()) {
      if (!r->enabled()) continue;
      const Matrix4x4 objectToWorld = r->transform().localToWorldMatrix();
      // The big ground meshes cast nothing.
      const bool shadow = shadows && r->castShadows && inShadowBox(*r, objectToWorld);
      // Tested apart from the shadow, because an object behind the camera can still throw its
      // shadow into the picture. An object that fails both tests gets no item.
      const bool lit = inView(*r, objectToWorld);
      if (shadow || lit) addRenderer(world, *r, shadow, lit);
    }
  if (colliders) addColliders(world, allColliders);
}

void SceneRenderer::add(const GpuMesh& mesh, const Matrix4x4& model, const Color& color, bool vertexColors,
                        bool shadow, bool lit) {
  // An empty mesh adds no item, so callers compare the list size before they attach a texture.
  if (!mesh.count) return;
  DrawItem& d = drawList_.emplace_back();
  // The pointer stays good while more meshes are cached, because std::unordered_map does not move
  // its elements when it grows.
  d.mesh = &mesh;
  d.model = model;
  d.color = color;
  d.vertexColors = vertexColors;
  d.shadow = shadow;
  d.lit = lit;
}

// Works on the last item of the list, so it has to follow directly after the add() it belongs to.
void SceneRenderer::texture(World& world, const std::string& name, float scale, bool meshUv) {
  if (drawList_.empty() || !drawList_.back().lit) return;  // the shadow pass samples none
  DrawItem& d = drawList_.back();
  d.texture = textures_.get(name, world.log());
  // Without a texture the mode is left alone and the item keeps its plain colour.
  if (!d.texture) return;
  d.texMode = meshUv ? 1 : 2;
  // The shader divides world positions by this, so zero or less becomes 1. A scale of 3 makes one
  // unit of texture coordinates span 3 world units.
  d.texScale = scale > 0 ? scale : 1;
}

// Tries the model first and falls back to the primitive when the object is too far away or the
// model or its node cannot be found. The fallback applies the renderer's offset and rotation;
// addModel() gets the bare object matrix.
void SceneRenderer::addRenderer(World& world, const MeshRenderer& r, bool shadow, bool lit) {
  const Matrix4x4 objectToWorld = r.transform().localToWorldMatrix();
  if (!r.model.empty() && near(r, objectToWorld) && addModel(world, r, objectToWorld, shadow, lit)) return;
  const Matrix4x4 base = objectToWorld * Matrix4x4::translate(r.offset) * Matrix4x4::rotate(r.rotation);
  const Color color = r.drawColor();
  // Remembered because add() may skip an empty mesh; the texture would then land on the item of
  // some earlier object.
  const size_t before = drawList_.size();
  switch (r.primitive) {
    case Primitive::Mesh: {
      // The lambda runs just when the cached mesh is missing or its version or vertex count has
      // changed. Part 0 is the renderer's own triangle mesh.
      const GpuMesh& g = meshes_.owned(r.drawId.value(), 0, r.meshVersion, r.vertices.size(), [&] {
        return MeshData::fromTriangles(r.vertices, r.triangles, r.vertexColors, r.uvs);
      });
      // Vertex colours are used when there is exactly one per vertex; any other count falls back
      // to the plain draw colour.
      add(g, base * Matrix4x4::scale(r.size), color, r.vertexColors.size() == r.vertices.size(), shadow, lit);
      break;
    }
    case Primitive::Capsule:
      // Scaling evenly by the diameter keeps the caps round. A size of 0.5 by 2 takes the mesh of
      // ratio 4 and scales it by 0.5, which gives a height of 2.
      add(meshes_.capsule(r.size.x, r.size.y), base * Matrix4x4::scale(Vector3::one() * r.size.x), color,
          false, shadow, lit);
      break;
    case Primitive::Sphere:
      add(meshes_.primitive(r.primitive), base * Matrix4x4::scale(Vector3::one() * r.size.x), color, false,
          shadow, lit);
      break;
    case Primitive::Cylinder:
    case Primitive::Cone:
      // The x size serves as width in both directions, so z is ignored and the section stays
      // round.
      add(meshes_.primitive(r.primitive), base * Matrix4x4::scale({r.size.x, r.size.y, r.size.x}), color,
          false, shadow, lit);
      break;
    default:
      add(meshes_.primitive(r.primitive), base * Matrix4x4::scale(r.size), color, false, shadow, lit);
  }
  if (drawList_.size() > before)
    texture(world, r.texture, r.textureScale,
            r.primitive == Primitive::Mesh && r.uvs.size() == 2 * r.vertices.size());
}

// Returns false when the primitive should be drawn instead, and true once the model's items are
// added, even if they were all empty. A model that cannot be had without a message falls back
// silently.
bool SceneRenderer::addModel(World& world, const MeshRenderer& r, const Matrix4x4& base, bool shadow,
                             bool lit) {
  std::string error;
  const Model* m = models_.get(r.model, &error);
  if (!m) {
    if (!error.empty()) world.log().error(error + "; drawing its primitive instead");
    return false;
  }
  const Color paint = r.drawColor();
  auto addNode = [&](size_t i, const Matrix4x4& at) {
    // Each node has two meshes: one keeps its own colours, since white multiplies them by one, and
    // the other is tinted with the renderer's draw colour.
    add(meshes_.model(m->nodes[i].fixed), at, Color::white(), true, shadow, lit);
    add(meshes_.model(m->nodes[i].paint), at, paint, true, shadow, lit);
  };
  // -1 stands for both "no node asked for" and "node not found", so the tests below look at
  // modelNode as well.
  const int only = r.modelNode.empty() ? -1 : m->find(r.modelNode);
  // A named node that does not exist skips the merging and reaches the error further down.
  if (!r.instances().empty() && (r.modelNode.empty() || only >= 0)) {
    // Every copy merged into one mesh per colour kind, built again when the list changes.
    auto merged = [&](bool painted) {
      MeshData d;
      for (const Matrix4x4& at : r.instances())
        for (size_t i = 0; i < m->nodes.size(); ++i) {
          if (only >= 0 && i != static_cast<size_t>(only)) continue;
          const Model::Node& n = m->nodes[i];
          // A single node sits directly at the copy's matrix, without its place in the model; the
          // whole model needs toModel to put its nodes together.
          d.append(painted ? n.paint : n.fixed, only >= 0 ? at : at * n.toModel);
        }
      return d;
    };
    // Parts 1 and 2 of the renderer's meshes (0 is its own triangle mesh).
    const uint64_t id = r.drawId.value();
    // The number of copies takes the place of the vertex count, so a change in it or in
    // meshVersion rebuilds the merged mesh. A hundred copies of a three-node model then take 2
    // draws rather than up to 600.
    add(meshes_.owned(id, 1, r.meshVersion, r.instances().size(), [&] { return merged(false); }), base,
        Color::white(), true, shadow, lit);
    add(meshes_.owned(id, 2, r.meshVersion, r.instances().size(), [&] { return merged(true); }), base, paint,
        true, shadow, lit);
    return true;
  }
  if (r.modelNode.empty()) {
    for (size_t i = 0; i < m->nodes.size(); ++i) addNode(i, base * m->nodes[i].toModel);
    return true;
  }
  if (only < 0) {
    // Reported once per renderer: a missing part is a scene mistake, not a per-frame event.
    if (missingNodes_.insert(r.drawId.value()).second)
      world.log().error("model '" + m->source + "' has no node '" + r.modelNode + "' (object " +
                        r.gameObject().name() + "); drawing its primitive instead");
    return false;
  }
  // Drawn at the object itself, leaving out the node's place in the model, just as the merged
  // copies do.
  addNode(static_cast<size_t>(only), base);
  return true;
}

// Items made here are lit but cast no shadow, and they skip the view test that renderers go
// through.
void SceneRenderer::addColliders(World& world, bool all) {
  for (Collider* c : world.findObjectsOfType<Collider>()) {
    // Triggers are left out in both modes, including the debug view that shows all other enabled
    // colliders.
    if (!c->enabled() || c->isTrigger()) continue;
    // An object that draws itself, or whose body does, shows that instead.
    if (!all &&
        (c->getComponentInParent<MeshRenderer>() || c->gameObject().getComponentInChildren<MeshRenderer>()))
      continue;
    // The renderer may sit on another child of the same body, where the search from the collider
    // itself would miss it.
    if (Rigidbody* rb = c->attachedRigidbody();
        !all && rb && rb->gameObject().getComponentInChildren<MeshRenderer>())
      continue;
    const Matrix4x4 world4 = c->transform().localToWorldMatrix();
    const Color col = c->attachedRigidbody() ? shade(c->gameObject().layer() + 1) : shade(0);
    if (auto* b = dynamic_cast<BoxCollider*>(c)) {
      add(meshes_.primitive(Primitive::Box),
          world4 * Matrix4x4::translate(b->center()) * Matrix4x4::scale(b->size()), col, false, false, true);
    } else if (auto* s = dynamic_cast<SphereCollider*>(c)) {
      add(meshes_.primitive(Primitive::Sphere),
          world4 * Matrix4x4::translate(s->center()) * Matrix4x4::scale(Vector3::one() * (2 * s->radius())),
          col, false, false, true);
    } else if (auto* k = dynamic_cast<CapsuleCollider*>(c)) {
      // The capsule mesh stands along y, so a quarter turn about z lays it along x, and one about
      // x lays it along z.
      Quaternion axis = k->direction() == 0   ? Quaternion::euler(0, 0, 90)
                        : k->direction() == 2 ? Quaternion::euler(90, 0, 0)
                                              : Quaternion::identity();
      // A radius of 0.25 with height 2 asks for diameter 0.5, ratio 4, and the even scale of 0.5
      // brings the mesh back to that height.
      add(meshes_.capsule(2 * k->radius(), k->height()),
          world4 * Matrix4x4::translate(k->center()) * Matrix4x4::rotate(axis) *
              Matrix4x4::scale(Vector3::one() * (2 * k->radius())),
          col, false, false, true);
    } else if (auto* m = dynamic_cast<MeshCollider*>(c)) {
      const GpuMesh& g = meshes_.owned(m->drawId().value(), 0, 0, m->vertices().size(), [&] {
        return MeshData::fromTriangles(m->vertices(), m->triangles());
      });
      add(g, world4, col, false, false, true);
    } else if (auto* h = dynamic_cast<HeightFieldCollider*>(c)) {
      // Terrain shows dry soil; the debug view keeps its plain colour.
      const size_t before = drawList_.size();
      add(meshes_.heightField(*h), world4, all ? Color{0.45f, 0.6f, 0.35f, 1} : Color{0.95f, 0.95f, 0.95f, 1},
          false, false, true);
      // World-mapped, as the last argument turns the mesh's own coordinates off.
      if (!all && drawList_.size() > before) texture(world, "soil", 3, false);
    }
  }
}

// Needs the box fitted earlier in the frame. Just the model matrix changes from item to item,
// since colour and texture do not matter for depth.
void SceneRenderer::shadowPass() {
  shadows_.begin();
  for (const DrawItem& d : drawList_) {
    if (!d.shadow) continue;
    setMatrix(shadows_.modelLocation(), d.model);
    glBindVertexArray(d.mesh->vao);
    glDrawElements(GL_TRIANGLES, d.mesh->count, GL_UNSIGNED_INT, nullptr);
  }
  shadows_.end();
}

void SceneRenderer::litPass(bool shadows) {
  const LitProgram& lit = lit_[shadows ? 1 : 0];
  glUseProgram(lit.id);
  setMatrix(lit.uViewProj, viewProj_);
  // Set in both variants, because the vertex shader they share works out the light-space position
  // either way.
  setMatrix(lit.uLightViewProj, shadows_.lightViewProj());
  glUniform3f(lit.uCam, camera_.position.x, camera_.position.y, camera_.position.z);
  glUniform3f(lit.uToSun, look_.toSun.x, look_.toSun.y, look_.toSun.z);
  glUniform3f(lit.uSunLight, look_.sunLight.r, look_.sunLight.g, look_.sunLight.b);
  glUniform3f(lit.uSkyLight, look_.skyLight.r, look_.skyLight.g, look_.skyLight.b);
  glUniform3f(lit.uGroundLight, look_.groundLight.r, look_.groundLight.g, look_.groundLight.b);
  glUniform3f(lit.uFogColor, look_.horizon.r, look_.horizon.g, look_.horizon.b);
  glUniform1f(lit.uFogDensity, look_.fogDensity);
  glUniform1f(lit.uFogMax, look_.fogMax);
  // Unit 0 holds the shadow map for the whole loop. Surface textures go to unit 1, and unit 0 is
  // made active again after each bind.
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, shadows_.texture());
  for (const DrawItem& d : drawList_) {
    if (!d.lit) continue;
    // An item without a texture may leave the previous one bound; with mode 0 the shader does not
    // sample it.
    if (d.texture) {
      glActiveTexture(GL_TEXTURE1);
      glBindTexture(GL_TEXTURE_2D, d.texture);
      glActiveTexture(GL_TEXTURE0);
    }
    setMatrix(lit.uModel, d.model);
    // The inverse transpose keeps normals upright under uneven scaling. Stretching x by 2 turns
    // the normal (1, 1, 0) into (0.5, 1, 0), still perpendicular to the edge (1, -1, 0), which
    // became (2, -1, 0).
    setMatrix(lit.uNormal, transpose(d.model.inverse()));
    glUniform4f(lit.uColor, d.color.r, d.color.g, d.color.b, d.color.a);
    glUniform1i(lit.uUseVertexColor, d.vertexColors ? 1 : 0);
    glUniform1i(lit.uTexMode, d.texMode);
    if (d.texMode) glUniform1f(lit.uTexScale, d.texScale);
    glBindVertexArray(d.mesh->vao);
    glDrawElements(GL_TRIANGLES, d.mesh->count, GL_UNSIGNED_INT, nullptr);
  }
  glBindVertexArray(0);
}

void SceneRenderer::updateFrustum() {
  // Planes of the view volume from the rows of the view-projection matrix (x, y, z in clip
  // space against w); a point is inside when every plane gives a positive distance.
  const auto& m = viewProj_.m;
  // Each matrix row gives two planes, first w + row and then w - row: i = 0 is the left side, i =
  // 1 the right, and i = 5 the far plane.
  for (int i = 0; i < 6; ++i) {
    const int row = i / 2;
    const float sign = i % 2 ? -1.0f : 1.0f;
    Vector4Plane& p = frustum_[i];
    p.n = {m[3][0] + sign * m[row][0], m[3][1] + sign * m[row][1], m[3][2] + sign * m[row][2]};
    p.d = m[3][3] + sign * m[row][3];
    const float len = p.n.magnitude();
    // Unit normals make the plane distances world lengths, which inView() needs to compare them
    // with a radius. The test guards against dividing by zero for a degenerate matrix.
    if (len > 0) {
      p.n = p.n * (1 / len);
      p.d /= len;
    }
  }
}

// Gives a world-space sphere around the renderer, or returns false when no bounds are known.
// Callers choose their own answer then: near() and inView() count the object in, while
// inShadowBox() counts merged copies out.
bool SceneRenderer::bounds(const MeshRenderer& r, const Matrix4x4& objectToWorld, Vector3* centre,
                           float* radius) {
  const Model* m = r.model.empty() ? nullptr : models_.get(r.model);
  if (!m && r.primitive == Primitive::Mesh) return false;  // ground meshes: no bounds kept
  const Vector3 s = r.transform().lossyScale();
  // The largest axis keeps the sphere big enough under uneven scaling. A size of 2 by 2 by 1 has a
  // diagonal of 3, so a radius of 1.5, and a scale of (1, 3, 2) makes it 4.5.
  const float scale = std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
  *centre = objectToWorld.multiplyPoint(r.offset);
  *radius = 0.5f * r.size.magnitude() * scale;
  if (!m) return true;
  const int node = r.modelNode.empty() ? -1 : m->find(r.modelNode);
  const float own = node >= 0 ? m->nodes[static_cast<size_t>(node)].radius : m->radius;
  // Without copies the sphere is centred on the object's origin, because addModel() does not apply
  // the offset either.
  if (r.instances().empty()) {
    *centre = objectToWorld.getPosition();
    *radius = own * scale;
    return true;
  }
  // Copies: a sphere round their origins, grown by the model's reach at the largest copy.
  *centre = objectToWorld.multiplyPoint(r.instanceCentre());
  *radius = (r.instanceSpread() + own * r.instanceScale()) * scale;
  // A spread of 20, a model reach of 2 and a largest copy of 1.5 make a radius of 23 before the
  // object's scale.
  return true;
}

// Decides whether the detailed model is worth drawing; zero or less means no limit. The distance
// runs to the sphere's surface, so a model of radius 5 at 52 still counts as near for a limit of
// 50.
bool SceneRenderer::near(const MeshRenderer& r, const Matrix4x4& objectToWorld) {
  if (r.modelDistance <= 0) return true;
  Vector3 centre;
  float radius = 0;
  if (!bounds(r, objectToWorld, &centre, &radius)) return true;
  return (centre - camera_.position).magnitude() - radius < r.modelDistance;
}

bool SceneRenderer::inShadowBox(const MeshRenderer& r, const Matrix4x4& objectToWorld) {
  const Vector3 focus = shadows_.focus();
  // The margin takes in objects outside the box whose shadows may fall into it: a radius of 40
  // reaches 60.
  const float reach = shadows_.radius() * 1.5f;
  // Merged copies are drawn as one item, so the sphere around all of them is tested, not the
  // object's origin.
  if (!r.instances().empty() && !r.model.empty()) {
    Vector3 centre;
    float radius = 0;
    return bounds(r, objectToWorld, &centre, &radius) && (centre - focus).magnitude() - radius <= reach;
  }
  return (r.transform().position() - focus).sqrMagnitude() <= reach * reach;
}

// A sphere is dropped when it lies wholly behind one plane: at distance -3 a radius of 2 is out
// and a radius of 4 stays. Near the corners of the view some unseen objects pass, which costs a
// draw but loses nothing.
bool SceneRenderer::inView(const MeshRenderer& r, const Matrix4x4& objectToWorld) {
  Vector3 centre;
  float radius = 0;
  if (!bounds(r, objectToWorld, &centre, &radius)) return true;  // ground meshes: always drawn
  for (const Vector4Plane& p : frustum_)
    if (Vector3::dot(p.n, centre) + p.d < -radius) return false;
  return true;
}

void SceneRenderer::drawLines(World& world) {
  for (const auto& l : world.debug().lines()) {
    lines_.vertex(l.from, l.color);
    lines_.vertex(l.to, l.color);
  }
  lines_.flush(flat_, viewProj_);
}

// All systems share one batch and are blended in the order found, without sorting by depth. At 60
// degrees and a height of 1080 the scale is about 935, so a particle of size 0.5 at distance 10
// covers about 47 pixels.
void SceneRenderer::drawEffects(World& world) {
  for (ParticleSystem* ps : world.findObjectsOfType<ParticleSystem>())
    for (const ParticleSystem::Particle& p : ps->particles())
      points_.vertex(p.position, ps->colorOf(p), ps->sizeOf(p));
  // Pixels per metre at unit distance: a particle of size s at distance w covers s × scale / w.
  points_.flush(flat_, viewProj_,
                static_cast<float>(height_) / (2.0f * std::tan(camera_.fieldOfView * Mathf::Deg2Rad * 0.5f)));
}

void SceneRenderer::drawStrips(World& world) {
  // Skid marks first: they lie on the ground under everything else that blends.
  for (SkidMarks* s : world.findObjectsOfType<SkidMarks>()) {
    if (!s->enabled()) continue;
    const auto& marks = s->marks();
    const Color dark{0.06f, 0.06f, 0.06f, 0.85f};
    // A little above the ground along its normal, so the strip does not fight the road's depth.
    auto at = [&](size_t i) { return marks[i].point + marks[i].normal * 0.015f; };
    // Cuts the marks into strokes so that separate skids are not joined. With seven marks and new
    // strokes at 0 and 4, the strips hold marks 0 to 3 and 4 to 6. Starting the search one past
    // from guarantees progress, and a stroke of one mark is dropped by strip().
    for (size_t from = 0; from < marks.size();) {
      size_t to = from + 1;
      while (to < marks.size() && !marks[to].strokeStart) ++to;
      strips_.strip(
          to - from, s->width, [&](size_t i) { return at(from + i); },
          [&](size_t i, const Vector3&) { return marks[from + i].normal; }, [&](size_t) { return dark; });
      from = to;
    }
  }
  // Kept as a double so that the subtraction below stays exact enough late in a long run; the
  // small age is then narrowed to float.
  const double now = world.time().time();
  for (TrailRenderer* t : world.findObjectsOfType<TrailRenderer>()) {
    if (!t->enabled()) continue;
    const auto& pts = t->points();
    // While emitting the ribbon reaches the object itself, not only its last recorded point.
    const bool head = t->emitting() && !pts.empty();
    const size_t n = pts.size() + (head ? 1 : 0);
    // The index just past the recorded points stands for the object's present position.
    auto at = [&](size_t i) { return i < pts.size() ? pts[i].position : t->transform().position(); };
    // Facing the camera, so the ribbon shows its width from any side.
    auto facing = [&](size_t, const Vector3& p) { return camera_.position - p; };
    auto tint = [&](size_t i) {
      const float age = i < pts.size() ? static_cast<float>(now - pts[i].born) : 0.0f;
      Color c = t->color;
      // Fades with age: a point born 0.5 seconds ago on a trail lasting 2 seconds keeps 0.75 of
      // its alpha. A time of zero means no fading and avoids the division.
      c.a *= t->time > 0 ? std::clamp(1.0f - age / t->time, 0.0f, 1.0f) : 1.0f;
      return c;
    };
    strips_.strip(n, t->width, at, facing, tint);
  }
  // One flush for both kinds, so the runs are drawn in the order added and trails blend over skid
  // marks.
  strips_.flush(flat_, viewProj_);
}

}  // namespace Engine
