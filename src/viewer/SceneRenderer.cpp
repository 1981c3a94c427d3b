/*
 * Draws a frame of a World with OpenGL: an optional depth pass for the sun's shadows, then lit
 * meshes, sky, debug lines, ribbons and particles, resolved from a multisampled target when one is
 * in use. init has to succeed before draw, and a GL context must be current throughout, the
 * destructor included. Scene objects are read afresh each frame, while their geometry is uploaded
 * once and cached by kind, proportion or address. Both passes go through drawRenderers and
 * drawMesh, which act on member state set beforehand (shadowPass_, litIndex_, texMode_). draw ends
 * by freeing object meshes that have gone unused.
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
// GLSL wants the version line first, so init slips the SHADOWS define between the head and this
// body. The shadow sampler compares depths and returns the share that passes, from 0 to 1; the
// 0.0008 taken off p.z keeps a surface from shading itself through rounding. Fog is mixed over the
// lit colour last and leaves alpha alone.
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

// Shared by lines, strips and particles, which all use one vertex layout. Lines and strips carry
// size 0 and get a point size of 1; particles shrink with clip-space w, their depth ahead of the
// camera. The floor of 0.01 avoids a division by zero or by a negative depth.
const char* kFlatVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec4 aColor;
layout(location = 2) in float aSize;
uniform mat4 uViewProj;
uniform float uPointScale;
out vec4 vColor;
void main() {
  gl_Position = uViewProj * vec4(aPos, 1.0);
  vColor = aColor;
  gl_PointSize = aSize > 0.0 ? max(1.0, aSize * uPointScale / max(gl_Position.w, 0.01)) : 1.0;
})";

// gl_PointCoord means something only for points, so uRound must be 0 whenever lines or strips are
// drawn. Opacity falls with the square of the distance from the centre: halfway out r is 0.5 and
// 75% of the alpha is left, and at the rim none.
const char* kFlatFs = R"(#version 330 core
in vec4 vColor;
out vec4 frag;
uniform int uRound;
void main() {
  vec4 c = vColor;
  if (uRound != 0) {
    // Soft round puffs out of square points.
    float r = length(gl_PointCoord - vec2(0.5)) * 2.0;
    if (r > 1.0) discard;
    c.a *= 1.0 - r * r;
  }
  frag = c;
})";

// A mathematical transpose, needed for the normal matrix. It has nothing to do with memory layout,
// which setMatrix handles itself when it uploads.
Matrix4x4 transpose(const Matrix4x4& a) {
  Matrix4x4 t;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) t.m[r][c] = a.m[c][r];
  return t;
}

// Maps eye-space depth to GL's -1 to 1 range, for column vectors. With n = 1 and f = 3 the depth
// row is (-2, -3) and w is -z: a point at z = -1 gives -1 / 1 = -1, one at z = -3 gives 3 / 3 = 1.
// n and f must differ, and aspect must not be 0.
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
  Matrix4x4 worldToCam = Matrix4x4::TRS(c.position, c.rotation, Vector3::one()).inverse();
  // The mirror also reverses the winding of triangles on screen, which makes no difference as long
  // as draw keeps face culling off.
  return Matrix4x4::scale({1, 1, -1}) * worldToCam;
}

// The cast to unsigned keeps the index within the palette for a negative layer, and layers from 6
// up start again at the first colour.
Color shade(int layer) {
  // Static scenery in calm tones, bodies brighter, so a scene without colours still reads.
  static const Color palette[] = {{0.72f, 0.72f, 0.74f, 1}, {0.85f, 0.55f, 0.3f, 1}, {0.35f, 0.6f, 0.85f, 1},
                                  {0.6f, 0.8f, 0.45f, 1},   {0.8f, 0.75f, 0.4f, 1},  {0.7f, 0.45f, 0.7f, 1}};
  return palette[static_cast<unsigned>(layer) % 6];
}

}  // namespace

// Looks up the uniform locations once, since they stay fixed for a linked program. A name that the
// linked variant does not use yields -1, which glUniform calls ignore, so the variant without
// shadows needs no special handling here or in draw.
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
  // glUniform acts on the program in use, hence the bind. Sampler units are part of the program's
  // state and are set just this once: unit 0 for the shadow map, unit 1 for the surface texture,
  // the same units that draw and useTexture bind to.
  glUseProgram(id);
  glUniform1i(glGetUniformLocation(id, "uShadowMap"), 0);
  glUniform1i(glGetUniformLocation(id, "uTex"), 1);
  glUseProgram(0);
  return true;
}

SceneRenderer::SceneRenderer() = default;

// The checks for 0 let this run after an init that stopped half-way. Only the cached values are
// touched, never the pointers used as keys, so the scene objects may be gone already; the GL
// context may not.
SceneRenderer::~SceneRenderer() {
  for (auto& [k, g] : primitives_) release(g);
  for (auto& [k, g] : capsules_) release(g);
  for (auto& [k, g] : owned_) release(g);
  for (auto& [k, g] : modelMeshes_) release(g);
  for (auto& [k, e] : heightMeshes_) release(e.mesh);
  for (auto& [k, t] : textures_)
    if (t) glDeleteTextures(1, &t);
  if (lineVbo_) glDeleteBuffers(1, &lineVbo_);
  if (lineVao_) glDeleteVertexArrays(1, &lineVao_);
  if (msaaFbo_) glDeleteFramebuffers(1, &msaaFbo_);
  if (msaaColor_) glDeleteRenderbuffers(1, &msaaColor_);
  if (msaaDepth_) glDeleteRenderbuffers(1, &msaaDepth_);
  for (LitProgram& p : lit_)
    if (p.id) glDeleteProgram(p.id);
  if (flat_) glDeleteProgram(flat_);
}

// Stops at the first failure and leaves what was already made in the members, where the destructor
// finds it.
bool SceneRenderer::init(std::string* error) {
  // Two variants of the lit shader, so the one without shadows has no shadow code at all (a
  // software GL runs both sides of a branch).
  for (int shadowed = 0; shadowed < 2; ++shadowed) {
    const std::string fs = std::string(kLitFsHead) + (shadowed ? "#define SHADOWS 1\n" : "") + kLitFsBody;
    // Index 0 is the variant without shadows and 1 the one with them; draw chooses litIndex_ by
    // the same rule.
    if (!lit_[shadowed].link(kLitVs, fs.c_str(), error)) return false;
  }
  flat_ = linkProgram(kFlatVs, kFlatFs, error);
  if (!flat_) return false;
  if (!sky_.init(error) || !shadows_.init(1024, error)) return false;
  uFlatViewProj_ = glGetUniformLocation(flat_, "uViewProj");
  uFlatPointScale_ = glGetUniformLocation(flat_, "uPointScale");
  uFlatRound_ = glGetUniformLocation(flat_, "uRound");
  glGenVertexArrays(1, &lineVao_);
  glGenBuffers(1, &lineVbo_);
  // The vertex array records both the layout and the buffer it reads from, so later draws only
  // refill lineVbo_ and bind lineVao_.
  glBindVertexArray(lineVao_);
  glBindBuffer(GL_ARRAY_BUFFER, lineVbo_);
  // Eight floats per vertex: position (3), colour (4), point size (1), hence the offsets 3 and 7
  // below. drawLines, drawEffects and addStrip write this layout by hand and divide by 8 to count
  // vertices, so a change here has to be made there as well.
  const GLsizei stride = 8 * sizeof(float);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(7 * sizeof(float)));
  glBindVertexArray(0);
  return true;
}

// Interleaves a mesh as position (3), normal (3), colour (4) and uv (2), the order and offsets
// that upload declares. Missing normals become straight up and missing colours white, vertex by
// vertex. The vector is cleared but keeps its capacity, which spares scratch_ an allocation on
// each terrain update.
void SceneRenderer::pack(const MeshData& m, std::vector<float>& v) {
  v.clear();
  v.reserve(m.positions.size() * kFloatsPerVertex);
  // The uvs are a flat list of two floats per vertex; a list of any other length is ignored as a
  // whole and zeros are written.
  const bool uv = m.uvs.size() == 2 * m.positions.size();
  for (size_t i = 0; i < m.positions.size(); ++i) {
    const Vector3& p = m.positions[i];
    const Vector3 n = i < m.normals.size() ? m.normals[i] : Vector3::up();
    const Color c = i < m.colors.size() ? m.colors[i] : Color::white();
    v.insert(v.end(), {p.x, p.y, p.z, n.x, n.y, n.z, c.r, c.g, c.b, c.a, uv ? m.uvs[2 * i] : 0.0f,
                       uv ? m.uvs[2 * i + 1] : 0.0f});
  }
}

// Keeps a copy of the heights beside the GPU mesh and compares the two on each call, so the
// collider need not announce its changes. A first sight, or another resolution, size or height
// count, rebuilds the mesh; otherwise only a band of rows is sent again.
const SceneRenderer::GpuMesh& SceneRenderer::heightMesh(const HeightFieldCollider& h) {
  const std::vector<float>& hs = h.heights();
  const int res = h.resolution();
  // The lookup creates an empty entry for a collider not seen before, and its missing vertex array
  // triggers the full build below.
  HeightMesh& e = heightMeshes_[&h];
  if (!e.mesh.vao || e.res != res || !(e.size == h.size()) || e.heights.size() != hs.size()) {
    release(e.mesh);
    e.mesh = upload(MeshData::heightField(res, h.size(), hs));
    e.res = res;
    e.size = h.size();
    e.heights = hs;
  } else if (res >= 2 && hs.size() == static_cast<size_t>(res) * static_cast<size_t>(res)) {
    // Heights change in place (tyre tracks): find the rows that differ from what the buffer
    // holds and send those again, with the rows beside them (their normals change too).
    const size_t row = static_cast<size_t>(res);
    // Only the first and last changed rows are kept, so a single span is sent: changes in rows 10
    // and 40 resend the unchanged rows between them too.
    int first = -1, last = -1;
    for (int r = 0; r < res; ++r)
      if (std::memcmp(&hs[static_cast<size_t>(r) * row], &e.heights[static_cast<size_t>(r) * row],
                      row * sizeof(float)) != 0) {
        if (first < 0) first = r;
        last = r;
      }
    if (first >= 0) {
      // Without bringing the copy up to date, the same rows would look changed again in the next
      // frame.
      std::copy(hs.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(first) * row),
                hs.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(last + 1) * row),
                e.heights.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(first) * row));
      const int r0 = std::max(first - 1, 0), r1 = std::min(last + 1, res - 1);
      // With res = 65 and rows 10 to 12 changed, r0 is 9 and r1 is 13: five rows, 325 vertices,
      // written from vertex 9 * 65 = 585 on. This relies on the full mesh holding its vertices row
      // by row, res to a row; the indices stay as they are.
      pack(MeshData::heightFieldRows(res, h.size(), hs, r0, r1 - r0 + 1), scratch_);
      glBindBuffer(GL_ARRAY_BUFFER, e.mesh.vbo);
      glBufferSubData(GL_ARRAY_BUFFER,
                      static_cast<GLintptr>(static_cast<size_t>(r0) * row * kFloatsPerVertex * sizeof(float)),
                      static_cast<GLsizeiptr>(scratch_.size() * sizeof(float)), scratch_.data());
      glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
  }
  e.mesh.lastUsed = frame_;
  return e.mesh;
}

// Creates the GL objects and hands them to the caller as plain handles. Nothing frees them when a
// GpuMesh goes out of scope, so each result has to end up in a cache that is later passed through
// release.
SceneRenderer::GpuMesh SceneRenderer::upload(const MeshData& m) {
  GpuMesh g;
  std::vector<float> v;
  pack(m, v);
  glGenVertexArrays(1, &g.vao);
  glGenBuffers(1, &g.vbo);
  glGenBuffers(1, &g.ebo);
  glBindVertexArray(g.vao);
  glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data(), GL_STATIC_DRAW);
  // The vertex array remembers this binding, so it must be bound at this point; drawMesh then
  // needs to bind nothing but the vertex array.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m.indices.size() * sizeof(uint32_t)),
               m.indices.data(), GL_STATIC_DRAW);
  const GLsizei stride = kFloatsPerVertex * sizeof(float);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(6 * sizeof(float)));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(10 * sizeof(float)));
  glBindVertexArray(0);
  g.count = static_cast<GLsizei>(m.indices.size());
  g.vertexCount = m.positions.size();
  return g;
}

// Resetting the handles makes a second call do nothing and makes heightMesh treat the entry as not
// built. Copies of a GpuMesh share the same GL objects, so only one of them may be released.
void SceneRenderer::release(GpuMesh& g) {
  if (g.vao) glDeleteVertexArrays(1, &g.vao);
  if (g.vbo) glDeleteBuffers(1, &g.vbo);
  if (g.ebo) glDeleteBuffers(1, &g.ebo);
  g = {};
}

// Unit shapes are built on first use and stay until the destructor; callers give them their size
// through the model matrix. A kind without a case here is drawn as a box.
const SceneRenderer::GpuMesh& SceneRenderer::primitive(int kind) {
  auto it = primitives_.find(kind);
  if (it != primitives_.end()) return it->second;
  MeshData m;
  switch (static_cast<Primitive>(kind)) {
    case Primitive::Sphere:
      m = MeshData::sphere();
      break;
    case Primitive::Cylinder:
      m = MeshData::cylinder();
      break;
    case Primitive::Cone:
      m = MeshData::cone();
      break;
    default:
      m = MeshData::box();
      break;
  }
  return primitives_[kind] = upload(m);
}

const SceneRenderer::GpuMesh& SceneRenderer::capsule(float diameter, float height) {
  // Capsules differ only in their height-to-diameter ratio once scaled by the diameter.
  const float ratio = diameter > 0 ? height / diameter : 1;
  // Ratios are rounded to steps of 0.05 so that nearly equal capsules share a mesh: diameter 0.4
  // and height 1.8 give 4.5, key 90 and a mesh 4.5 high. The clamp keeps keys between 20 and 2000,
  // which bounds the cache, and treats a capsule lower than it is wide as a ratio of 1.
  const long key = std::lround(std::clamp(ratio, 1.0f, 100.0f) * 20);
  auto it = capsules_.find(key);
  if (it != capsules_.end()) return it->second;
  return capsules_[key] = upload(MeshData::capsule(1, static_cast<float>(key) / 20));
}

// Returns the mesh cached under an address and calls build only when there is none or the version
// or count differs. The contents are not compared, so data edited in place shows up only once its
// version or count changes. The key serves as an identity and is not read through.
template <class Build>
const SceneRenderer::GpuMesh& SceneRenderer::owned(const void* key, unsigned version, size_t vertexCount,
                                                   Build&& build) {
  auto it = owned_.find(key);
  if (it != owned_.end() && it->second.version == version && it->second.vertexCount == vertexCount) {
    it->second.lastUsed = frame_;
    return it->second;
  }
  // The old GL objects have to go before the entry is overwritten, because the entry holds the
  // only handles to them.
  if (it != owned_.end()) release(it->second);
  GpuMesh g = upload(build());
  g.version = version;
  // Replaces the real vertex count that upload filled in with the caller's number, since that is
  // what the next call compares. For merged copies it is the number of copies, not of vertices.
  g.vertexCount = vertexCount;
  g.lastUsed = frame_;
  return owned_[key] = g;
}

// Draws with whichever program the current pass has put in use. The shadow pass needs only the
// model matrix and the shape, so colour and texture state are skipped there. A mesh without
// indices draws nothing.
void SceneRenderer::drawMesh(const GpuMesh& g, const Matrix4x4& model, const Color& c, bool vertexColors) {
  if (!g.count) return;
  if (shadowPass_) {
    setMatrix(shadows_.modelLocation(), model);
    glBindVertexArray(g.vao);
    glDrawElements(GL_TRIANGLES, g.count, GL_UNSIGNED_INT, nullptr);
    return;
  }
  setMatrix(lit_[litIndex_].uModel, model);
  // The inverse transpose keeps normals at right angles to their surface under uneven scale:
  // stretching x by 2 turns the normal (1, 1, 0) into (0.5, 1, 0), where the model matrix would
  // give (2, 1, 0). The shader restores the length.
  setMatrix(lit_[litIndex_].uNormal, transpose(model.inverse()));
  glUniform4f(lit_[litIndex_].uColor, c.r, c.g, c.b, c.a);
  glUniform1i(lit_[litIndex_].uUseVertexColor, vertexColors ? 1 : 0);
  glUniform1i(lit_[litIndex_].uTexMode, texMode_);
  if (texMode_) glUniform1f(lit_[litIndex_].uTexScale, texScale_);
  glBindVertexArray(g.vao);
  glDrawElements(GL_TRIANGLES, g.count, GL_UNSIGNED_INT, nullptr);
}

void SceneRenderer::pickCamera(World& world) {
  Camera* best = nullptr;
  // The enabled camera with the highest depth wins, and the first one found wins a tie. When none
  // is enabled, camera_ keeps its values and the view stays where it was.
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

// Tells draw whether to render into the multisampled framebuffer (true) or straight to the window
// (false). A target that turns out incomplete sets samples_ to 1, so later frames leave at the
// first line instead of trying again.
bool SceneRenderer::ensureTarget(int width, int height) {
  if (samples_ < 2) return false;
  if (msaaFbo_ && width == targetWidth_ && height == targetHeight_) return true;
  // The names are generated once; a resize only gives the same renderbuffers new storage.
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
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_DEPTH_COMPONENT24, width, height);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaaColor_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msaaDepth_);
  const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!ok) samples_ = 1;  // drawn straight to the window without smoothing then
  return ok;
}

// A count of 0 or less means automatic: 1 on Mesa's software renderers, where each extra sample
// costs processor time, and 4 elsewhere. Needs a current context, and reads the sample count of
// the framebuffer bound at the time of the call.
void SceneRenderer::setAntialiasing(int samples) {
  GLint windowSamples = 0, maxSamples = 1;
  glGetIntegerv(GL_SAMPLES, &windowSamples);
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  if (samples <= 0) {
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const std::string name = renderer ? renderer : "";
    const bool software = name.find("llvmpipe") != std::string::npos ||
                          name.find("softpipe") != std::string::npos ||
                          name.find("swrast") != std::string::npos;
    samples = software ? 1 : 4;
  }
  // A window that is multisampled already needs no framebuffer of ours.
  samples_ = windowSamples >= 2 ? 1 : std::clamp(samples, 1, static_cast<int>(maxSamples));
  // samples_ is what ensureTarget asks for, effectiveSamples_ what the picture really gets: for a
  // window with 4 samples of its own they are 1 and 4.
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

// With debugView on, the colliders replace the renderers and shadows are off; with only colliders
// on, the renderers are drawn and colliders fill in for objects that have none.
void SceneRenderer::draw(World& world, int width, int height, bool colliders, bool debugView) {
  ++frame_;
  // A window of zero height would otherwise divide by zero in the aspect ratio.
  height_ = std::max(height, 1);
  const bool msaa = ensureTarget(width, height);
  glDisable(GL_CULL_FACE);
  pickCamera(world);
  const float aspect = static_cast<float>(std::max(width, 1)) / static_cast<float>(height_);
  // Column vectors are multiplied from the right, so the view applies first and the projection
  // second. updateFrustum and the later passes read viewProj_, so it has to be ready before any of
  // them.
  viewProj_ =
      perspective(camera_.fieldOfView, aspect, camera_.nearClip, camera_.farClip) * viewMatrix(camera_);
  updateFrustum();

  // The sun's shadows over the ground the camera looks at, from the objects there.
  const bool shadows = shadowsOn_ && !debugView;
  if (shadows) {
    const Vector3 ahead = camera_.rotation * Vector3::forward();
    // The centre lies half a radius ahead of the camera, which spends most of the map on what is
    // in view: a radius of 40 would put it 20 in front and leave 20 covered behind.
    shadows_.fit(camera_.position + ahead * (kShadowRadius * 0.5f), look_.toSun, kShadowRadius);
    shadows_.begin();
    shadowPass_ = true;
    drawRenderers(world);
    shadowPass_ = false;
    shadows_.end();
  }

  // Target and viewport are set after the shadow pass, so nothing that pass binds carries over
  // into the main picture.
  glBindFramebuffer(GL_FRAMEBUFFER, msaa ? msaaFbo_ : 0);
  glViewport(0, 0, width, height);
  glClearColor(look_.horizon.r, look_.horizon.g, look_.horizon.b, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);

  litIndex_ = shadows ? 1 : 0;
  const LitProgram& lit = lit_[litIndex_];
  glUseProgram(lit.id);
  setMatrix(lit.uViewProj, viewProj_);
  setMatrix(lit.uLightViewProj, shadows_.lightViewProj());
  glUniform3f(lit.uCam, camera_.position.x, camera_.position.y, camera_.position.z);
  glUniform3f(lit.uToSun, look_.toSun.x, look_.toSun.y, look_.toSun.z);
  glUniform3f(lit.uSunLight, look_.sunLight.r, look_.sunLight.g, look_.sunLight.b);
  glUniform3f(lit.uSkyLight, look_.skyLight.r, look_.skyLight.g, look_.skyLight.b);
  glUniform3f(lit.uGroundLight, look_.groundLight.r, look_.groundLight.g, look_.groundLight.b);
  // Fog fades towards the same horizon colour the frame was cleared to.
  glUniform3f(lit.uFogColor, look_.horizon.r, look_.horizon.g, look_.horizon.b);
  glUniform1f(lit.uFogDensity, look_.fogDensity);
  glUniform1f(lit.uFogMax, look_.fogMax);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, shadows_.texture());
  if (!debugView) drawRenderers(world);
  if (colliders || debugView) drawColliders(world, debugView);
  glBindVertexArray(0);
  // After the opaque scene: only the pixels nothing covered take the sky.
  sky_.draw(camera_.rotation, camera_.fieldOfView, aspect, look_);
  // From here on the order matters: ribbons and particles write no depth, so a sky drawn after
  // them would paint over them.
  drawLines(world);
  drawStrips(world);
  drawEffects(world);

  if (msaa) {
    // Copying from a multisampled framebuffer to a single-sampled one averages the samples. GL
    // requires both rectangles to have the same size for that, which is why nothing is scaled
    // here. Depth is not copied.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, msaaFbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  // Meshes of objects that were not drawn for a while are gone (or hidden): free them.
  for (auto it = owned_.begin(); it != owned_.end();)
    if (frame_ - it->second.lastUsed > 120) {
      // Erasing an entry drops only the handles, so the GL objects are freed first. The limit of
      // 120 frames is two seconds at 60 frames per second. Primitives, capsules, model meshes and
      // textures are not swept and stay until the destructor.
      release(it->second);
      it = owned_.erase(it);
    } else {
      ++it;
    }
  for (auto it = heightMeshes_.begin(); it != heightMeshes_.end();)
    if (frame_ - it->second.mesh.lastUsed > 120) {
      release(it->second.mesh);
      it = heightMeshes_.erase(it);
    } else {
      ++it;
    }
}

// Runs once for the shadow map and once for the picture. The passes cull differently: the first by
// distance from the shadow focus, so that objects behind the camera can still throw shadows into
// view, the second by the view frustum.
void SceneRenderer::drawRenderers(World& world) {
  const Vector3 focus = shadows_.focus();
  // Casters somewhat outside the radius are kept because their shadows can fall inside it: a
  // radius of 40 keeps those within 60.
  const float reach = shadows_.radius() * 1.5f;
  for (MeshRenderer* r : world.findObjectsOfType<MeshRenderer>()) {
    // Cleared for each renderer because drawModel never calls useTexture and would otherwise take
    // over the texture of the object before.
    texMode_ = 0;
    if (!r->enabled()) continue;
    if (shadowPass_ && !r->castShadows) continue;  // the big ground meshes cast nothing
    const Matrix4x4 objectToWorld = r->transform().localToWorldMatrix();
    if (shadowPass_) {
      // Casters: what stands in the sun's box (a renderer of many copies: any part of it).
      if (!r->instances().empty() && !r->model.empty()) {
        Vector3 centre;
        float radius = 0;
        if (!bounds(*r, objectToWorld, &centre, &radius) || (centre - focus).magnitude() - radius > reach)
          continue;
      } else if ((r->transform().position() - focus).sqrMagnitude() > reach * reach) {
        // A renderer without copies is judged by its origin alone; its size does not count here.
        continue;
      }
    } else if (!inView(*r, objectToWorld)) {
      continue;
    }
    // The model is used when it is close enough and could be drawn. In the other cases control
    // falls through, and the primitive stands in for it.
    if (!r->model.empty() && near(*r, objectToWorld) && drawModel(world, *r, objectToWorld)) continue;
    // Read from the right, a primitive is scaled to its size, turned, shifted by the offset and
    // then placed by the object's transform. Offset and rotation belong to the primitive alone; a
    // model is placed by the object's transform directly.
    const Matrix4x4 base = objectToWorld * Matrix4x4::translate(r->offset) * Matrix4x4::rotate(r->rotation);
    const Color color = r->drawColor();
    useTexture(world, r->texture, r->textureScale,
               r->primitive == Primitive::Mesh && r->uvs.size() == 2 * r->vertices.size());
    switch (r->primitive) {
      case Primitive::Mesh: {
        const GpuMesh& g = owned(r, r->meshVersion, r->vertices.size(), [&] {
          return MeshData::fromTriangles(r->vertices, r->triangles, r->vertexColors, r->uvs);
        });
        // Vertex colours count only when there is exactly one per vertex; otherwise the renderer's
        // colour is used by itself.
        drawMesh(g, base * Matrix4x4::scale(r->size), color, r->vertexColors.size() == r->vertices.size());
        break;
      }
      case Primitive::Capsule:
        // The cached mesh already has the right proportions at diameter 1, so the scale is uniform
        // and the caps stay round. size.x is the diameter and size.y the full height.
        drawMesh(capsule(r->size.x, r->size.y), base * Matrix4x4::scale(Vector3::one() * r->size.x), color,
                 false);
        break;
      case Primitive::Sphere:
        drawMesh(primitive(static_cast<int>(r->primitive)),
                 base * Matrix4x4::scale(Vector3::one() * r->size.x), color, false);
        break;
      case Primitive::Cylinder:
      case Primitive::Cone:
        drawMesh(primitive(static_cast<int>(r->primitive)),
                 base * Matrix4x4::scale({r->size.x, r->size.y, r->size.x}), color, false);
        break;
      default:
        drawMesh(primitive(static_cast<int>(r->primitive)), base * Matrix4x4::scale(r->size), color, false);
    }
  }
  texMode_ = 0;
}

// Chooses the texture for the next drawMesh calls by setting texMode_ and texScale_. Mode 0
// remains when no name is given, when the texture could not be loaded, and in the shadow pass,
// where only depth matters.
void SceneRenderer::useTexture(World& world, const std::string& name, float scale, bool meshUv) {
  texMode_ = 0;
  if (name.empty() || shadowPass_) return;
  auto it = textures_.find(name);
  if (it == textures_.end()) {
    GLuint tex = 0;
    try {
      tex = uploadTexture(TextureBitmap(name));
    } catch (const TextureError& e) {
      world.log().error(std::string(e.what()) + "; drawing the surface without it");
    }
    // A failed load is stored as 0, so the file is tried and the error logged only once rather
    // than on every frame.
    it = textures_.emplace(name, tex).first;
  }
  if (!it->second) return;
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, it->second);
  glActiveTexture(GL_TEXTURE0);
  // Mode 1 takes the mesh's own uv and ignores the scale. Mode 2 divides the world position by it,
  // so the scale is the length of one repeat: at scale 3, a ground point with x = 6 lands on u =
  // 2.
  texMode_ = meshUv ? 1 : 2;
  texScale_ = scale > 0 ? scale : 1;
}

GLuint SceneRenderer::uploadTexture(const Bitmap& img) {
  if (img.empty()) return 0;
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img.width, img.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               img.rgba.data());
  glGenerateMipmap(GL_TEXTURE_2D);
  // Nearest mip level, blended within it: the cheaper filter on a software GL, still smooth.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // World-mapped coordinates run far beyond 0 to 1, so the image has to tile in both directions.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glBindTexture(GL_TEXTURE_2D, 0);
  return tex;
}

// Cached by the address of the MeshData inside the model and never rebuilt, so a loaded model must
// stay in place and unchanged. The paint part takes the object's colour, while the fixed part
// keeps its own.
const SceneRenderer::GpuMesh& SceneRenderer::modelMesh(const Model& m, size_t node, bool paint) {
  const MeshData& d = paint ? m.nodes[node].paint : m.nodes[node].fixed;
  auto it = modelMeshes_.find(&d);
  if (it != modelMeshes_.end()) return it->second;
  return modelMeshes_[&d] = upload(d);
}

void SceneRenderer::updateFrustum() {
  // Planes of the view volume from the rows of the view-projection matrix (x, y, z in clip
  // space against w); a point is inside when every plane gives a positive distance.
  const auto& m = viewProj_.m;
  // Each row is used twice, once added to the w row and once subtracted: i = 0 gives w + x >= 0,
  // the left plane, and i = 1 gives w - x >= 0, the right one. Bottom, top, near and far follow in
  // the same way.
  for (int i = 0; i < 6; ++i) {
    const int row = i / 2;
    const float sign = i % 2 ? -1.0f : 1.0f;
    Vector4Plane& p = frustum_[i];
    p.n = {m[3][0] + sign * m[row][0], m[3][1] + sign * m[row][1], m[3][2] + sign * m[row][2]};
    p.d = m[3][3] + sign * m[row][3];
    // Dividing by the normal's length turns the plane's value into a true distance, which inView
    // has to compare with a radius in world units.
    const float len = p.n.magnitude();
    if (len > 0) {
      p.n = p.n * (1 / len);
      p.d /= len;
    }
  }
}

// Gives a sphere in world space that encloses what the renderer draws, for near, inView and the
// shadow pass. When it returns false the outputs are not set, and near and inView then take the
// object as near or visible.
bool SceneRenderer::bounds(const MeshRenderer& r, const Matrix4x4& objectToWorld, Vector3* centre,
                           float* radius) {
  const Model* m = r.model.empty() ? nullptr : models_.get(r.model);
  if (!m && r.primitive == Primitive::Mesh) return false;  // ground meshes: no bounds kept
  const Vector3 s = r.transform().lossyScale();
  // The largest axis counts, so the sphere still covers an unevenly scaled object: a unit cube
  // scaled by (1, 3, 1) gets 0.5 * 1.73 * 3 = 2.6.
  const float scale = std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
  *centre = objectToWorld.multiplyPoint(r.offset);
  *radius = 0.5f * r.size.magnitude() * scale;
  if (!m) return true;
  const int node = r.modelNode.empty() ? -1 : m->find(r.modelNode);
  // A node name the model does not have falls back to the radius of the whole model.
  const float own = node >= 0 ? m->nodes[static_cast<size_t>(node)].radius : m->radius;
  if (r.instances().empty()) {
    *centre = objectToWorld.getPosition();
    *radius = own * scale;
    return true;
  }
  // Copies: a sphere round their origins, grown by the model's reach at the largest copy.
  *centre = objectToWorld.multiplyPoint(r.instanceCentre());
  *radius = (r.instanceSpread() + own * r.instanceScale()) * scale;
  return true;
}

// Decides between the model and its primitive; a modelDistance of 0 or less sets no limit. The
// distance is taken to the edge of the sphere, so a model of radius 2 with a limit of 50 is kept
// up to 52. Both passes measure from the viewing camera, so the shadow matches the shape on
// screen.
bool SceneRenderer::near(const MeshRenderer& r, const Matrix4x4& objectToWorld) {
  if (r.modelDistance <= 0) return true;
  Vector3 centre;
  float radius = 0;
  if (!bounds(r, objectToWorld, &centre, &radius)) return true;
  return (centre - camera_.position).magnitude() - radius < r.modelDistance;
}

// Drops an object only when its sphere lies wholly beyond one plane. A sphere just outside a
// corner of the view can pass all six tests and be drawn for nothing, which costs time but leaves
// no gap in the picture.
bool SceneRenderer::inView(const MeshRenderer& r, const Matrix4x4& objectToWorld) {
  Vector3 centre;
  float radius = 0;
  if (!bounds(r, objectToWorld, &centre, &radius)) return true;  // ground meshes: always drawn
  for (const Vector4Plane& p : frustum_)
    if (Vector3::dot(p.n, centre) + p.d < -radius) return false;
  return true;
}

// Returns false when the model or the named node is missing, which tells drawRenderers to draw the
// primitive instead.
bool SceneRenderer::drawModel(World& world, const MeshRenderer& r, const Matrix4x4& base) {
  std::string error;
  const Model* m = models_.get(r.model, &error);
  if (!m) {
    if (!error.empty()) world.log().error(error + "; drawing its primitive instead");
    return false;
  }
  const Color paint = r.drawColor();
  // Each node is drawn in two parts, both with vertex colours: white leaves the fixed part as it
  // was modelled, and the renderer's colour multiplies the painted part.
  auto drawNode = [&](size_t i, const Matrix4x4& at) {
    drawMesh(modelMesh(*m, i, false), at, Color::white(), true);
    drawMesh(modelMesh(*m, i, true), at, paint, true);
  };
  const int only = r.modelNode.empty() ? -1 : m->find(r.modelNode);
  // Copies that name a node the model lacks do not enter here; they go on to the lookup below,
  // which reports the mistake.
  if (!r.instances().empty() && (r.modelNode.empty() || only >= 0)) {
    // Every copy merged into one mesh per colour kind, built again when the list changes.
    auto merged = [&](bool painted) {
      // Merging makes many copies cost two draw calls instead of two for each node of each copy.
      // The price is a rebuild whenever meshVersion or the number of copies changes; a copy that
      // merely moves needs a new version to be noticed.
      MeshData d;
      for (const Matrix4x4& at : r.instances())
        for (size_t i = 0; i < m->nodes.size(); ++i) {
          if (only >= 0 && i != static_cast<size_t>(only)) continue;
          const Model::Node& n = m->nodes[i];
          // When a single node is wanted, the copy's matrix places it directly; in a whole model
          // each node first goes through toModel to its place within the model.
          d.append(painted ? n.paint : n.fixed, only >= 0 ? at : at * n.toModel);
        }
      return d;
    };
    // Keyed by the renderer and by its copy list: two meshes of one object.
    drawMesh(owned(&r, r.meshVersion, r.instances().size(), [&] { return merged(false); }), base,
             Color::white(), true);
    drawMesh(owned(&r.instances(), r.meshVersion, r.instances().size(), [&] { return merged(true); }), base,
             paint, true);
    return true;
  }
  if (r.modelNode.empty()) {
    for (size_t i = 0; i < m->nodes.size(); ++i) drawNode(i, base * m->nodes[i].toModel);
    return true;
  }
  const int node = m->find(r.modelNode);
  if (node < 0) {
    // Reported once per renderer: a missing part is a scene mistake, not a per-frame event.
    if (missingNodes_.insert(&r).second)
      world.log().error("model '" + m->source + "' has no node '" + r.modelNode + "' (object " +
                        r.gameObject().name() + "); drawing its primitive instead");
    return false;
  }
  drawNode(static_cast<size_t>(node), base);
  return true;
}

// Draws solid shapes for colliders; triggers are left out. With all set, even those are shown
// whose object, parent, child or rigid body has a renderer.
void SceneRenderer::drawColliders(World& world, bool all) {
  for (Collider* c : world.findObjectsOfType<Collider>()) {
    if (!c->enabled() || c->isTrigger()) continue;
    // An object that draws itself, or whose body does, shows that instead.
    if (!all &&
        (c->getComponentInParent<MeshRenderer>() || c->gameObject().getComponentInChildren<MeshRenderer>()))
      continue;
    if (Rigidbody* rb = c->attachedRigidbody();
        !all && rb && rb->gameObject().getComponentInChildren<MeshRenderer>())
      continue;
    const Matrix4x4 world4 = c->transform().localToWorldMatrix();
    // Colliders without a body take the first, grey palette entry. The 1 added for bodies moves
    // layer 0 off that grey.
    const Color col = c->attachedRigidbody() ? shade(c->gameObject().layer() + 1) : shade(0);
    if (auto* b = dynamic_cast<BoxCollider*>(c)) {
      drawMesh(primitive(static_cast<int>(Primitive::Box)),
               world4 * Matrix4x4::translate(b->center()) * Matrix4x4::scale(b->size()), col, false);
    } else if (auto* s = dynamic_cast<SphereCollider*>(c)) {
      drawMesh(
          primitive(static_cast<int>(Primitive::Sphere)),
          world4 * Matrix4x4::translate(s->center()) * Matrix4x4::scale(Vector3::one() * (2 * s->radius())),
          col, false);
    } else if (auto* k = dynamic_cast<CapsuleCollider*>(c)) {
      // The capsule mesh stands along y: a quarter turn about z lays it along x (direction 0), and
      // one about x lays it along z (direction 2).
      Quaternion axis = k->direction() == 0   ? Quaternion::euler(0, 0, 90)
                        : k->direction() == 2 ? Quaternion::euler(90, 0, 0)
                                              : Quaternion::identity();
      drawMesh(capsule(2 * k->radius(), k->height()),
               world4 * Matrix4x4::translate(k->center()) * Matrix4x4::rotate(axis) *
                   Matrix4x4::scale(Vector3::one() * (2 * k->radius())),
               col, false);
    } else if (auto* m = dynamic_cast<MeshCollider*>(c)) {
      // The version is fixed at 0, so a change in the vertex count is what makes this mesh be
      // built again.
      const GpuMesh& g = owned(m, 0, m->vertices().size(),
                               [&] { return MeshData::fromTriangles(m->vertices(), m->triangles()); });
      drawMesh(g, world4, col, false);
    } else if (auto* h = dynamic_cast<HeightFieldCollider*>(c)) {
      const GpuMesh& g = heightMesh(*h);
      // Terrain shows dry soil; the debug view keeps its plain colour.
      if (!all) useTexture(world, "soil", 3, false);
      // The nearly white tint lets the soil texture's own colours through.
      drawMesh(g, world4, all ? Color{0.45f, 0.6f, 0.35f, 1} : Color{0.95f, 0.95f, 0.95f, 1}, false);
      // Later colliders in this loop do not set a texture mode themselves and would be drawn with
      // soil.
      texMode_ = 0;
    }
  }
}

// Uses lineData_ and lineVbo_ as scratch space, as drawStrips and drawEffects do, so each has to
// clear, fill, upload and draw before the next begins.
void SceneRenderer::drawLines(World& world) {
  const auto& lines = world.debug().lines();
  if (lines.empty()) return;
  lineData_.clear();
  for (const auto& l : lines)
    for (const Vector3& p : {l.from, l.to})
      lineData_.insert(lineData_.end(), {p.x, p.y, p.z, l.color.r, l.color.g, l.color.b, l.color.a, 0.0f});
  glUseProgram(flat_);
  setMatrix(uFlatViewProj_, viewProj_);
  glBindVertexArray(lineVao_);
  glBindBuffer(GL_ARRAY_BUFFER, lineVbo_);
  // A new store each time lets the driver keep the old one for draws still under way instead of
  // waiting for them.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(lineData_.size() * sizeof(float)), lineData_.data(),
               GL_STREAM_DRAW);
  glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(lineData_.size() / 8));
  glBindVertexArray(0);
}

void SceneRenderer::drawEffects(World& world) {
  lineData_.clear();
  for (ParticleSystem* ps : world.findObjectsOfType<ParticleSystem>())
    for (const ParticleSystem::Particle& p : ps->particles()) {
      const Color c = ps->colorOf(p);
      lineData_.insert(lineData_.end(),
                       {p.position.x, p.position.y, p.position.z, c.r, c.g, c.b, c.a, ps->sizeOf(p)});
    }
  if (lineData_.empty()) return;
  // For a picture 720 pixels high with a 60 degree field of view the scale below is 720 / (2 *
  // 0.577) = 624, so a particle of size 0.2 at depth 10 comes to about 12 pixels.
  glUseProgram(flat_);
  setMatrix(uFlatViewProj_, viewProj_);
  // Pixels per metre at unit distance: a particle of size s at distance w covers s × scale / w.
  glUniform1f(uFlatPointScale_,
              static_cast<float>(height_) / (2.0f * std::tan(camera_.fieldOfView * Mathf::Deg2Rad * 0.5f)));
  glUniform1i(uFlatRound_, 1);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Particles are not sorted. Without depth writes one puff cannot cut a hole into another drawn
  // after it, while the depth test still hides them behind solid objects.
  glDepthMask(GL_FALSE);
  glBindVertexArray(lineVao_);
  glBindBuffer(GL_ARRAY_BUFFER, lineVbo_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(lineData_.size() * sizeof(float)), lineData_.data(),
               GL_STREAM_DRAW);
  glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(lineData_.size() / 8));
  glBindVertexArray(0);
  // glClear obeys the depth mask, so leaving it off would keep the next frame's depth from being
  // cleared.
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glUniform1i(uFlatRound_, 0);
}

// Appends one ribbon to lineData_ and notes its range in stripRuns_, drawing nothing itself. Each
// point gives two vertices, half the width to either side. The callbacks supply position, facing
// direction and colour by index; fewer than two points make no strip.
template <class At, class Facing, class Tint>
void SceneRenderer::addStrip(size_t n, float width, At&& at, Facing&& facing, Tint&& tint) {
  if (n < 2) return;
  const GLint first = static_cast<GLint>(lineData_.size() / 8);
  for (size_t i = 0; i < n; ++i) {
    const Vector3 p = at(i);
    // The direction at a point runs from its neighbour before to its neighbour after, which
    // smooths the corners; the ends use the one neighbour they have. With n = 4, point 1 uses
    // at(2) - at(0) and point 3 uses at(3) - at(2).
    const Vector3 along = at(std::min(i + 1, n - 1)) - at(i > 0 ? i - 1 : 0);
    // Across the strip's direction and the way it faces, so its width shows to that side.
    Vector3 side = Vector3::cross(along, facing(i, p));
    const float len = side.magnitude();
    // Where points coincide, or the strip runs straight along its facing direction, the cross
    // product vanishes; the ribbon then narrows to nothing there instead of dividing by zero.
    side = len > 1e-6f ? side * (0.5f * width / len) : Vector3::zero();
    const Color c = tint(i);
    lineData_.insert(lineData_.end(), {p.x - side.x, p.y - side.y, p.z - side.z, c.r, c.g, c.b, c.a, 0.0f});
    lineData_.insert(lineData_.end(), {p.x + side.x, p.y + side.y, p.z + side.z, c.r, c.g, c.b, c.a, 0.0f});
  }
  // Stored in vertices, not floats: a first strip of 4 points is the run (0, 8), and the next one
  // starts at 8.
  stripRuns_.emplace_back(first, static_cast<GLsizei>(lineData_.size() / 8) - first);
}

// Gathers the skid marks and trails into one buffer, uploads it once and then draws the runs in
// the order they were added.
void SceneRenderer::drawStrips(World& world) {
  lineData_.clear();
  stripRuns_.clear();
  // Skid marks first: they lie on the ground under everything else that blends.
  for (SkidMarks* s : world.findObjectsOfType<SkidMarks>()) {
    if (!s->enabled()) continue;
    const auto& marks = s->marks();
    const Color dark{0.06f, 0.06f, 0.06f, 0.85f};
    // A little above the ground along its normal, so the strip does not fight the road's depth.
    auto at = [&](size_t i) { return marks[i].point + marks[i].normal * 0.015f; };
    for (size_t from = 0; from < marks.size();) {
      // Starting one past from guarantees progress even when that mark begins a stroke. Five marks
      // with starts at 0 and 3 split into 0 to 2 and 3 to 4; a stroke of a single mark is dropped
      // by addStrip.
      size_t to = from + 1;
      while (to < marks.size() && !marks[to].strokeStart) ++to;
      addStrip(
          to - from, s->width, [&](size_t i) { return at(from + i); },
          [&](size_t i, const Vector3&) { return marks[from + i].normal; }, [&](size_t) { return dark; });
      from = to;
    }
  }
  const double now = world.time().time();
  for (TrailRenderer* t : world.findObjectsOfType<TrailRenderer>()) {
    if (!t->enabled()) continue;
    const auto& pts = t->points();
    // While emitting the ribbon reaches the object itself, not only its last recorded point.
    const bool head = t->emitting() && !pts.empty();
    // The extra point lets a trail with only one recorded position show a ribbon already.
    const size_t n = pts.size() + (head ? 1 : 0);
    auto at = [&](size_t i) { return i < pts.size() ? pts[i].position : t->transform().position(); };
    // Facing the camera, so the ribbon shows its width from any side.
    auto facing = [&](size_t, const Vector3& p) { return camera_.position - p; };
    auto tint = [&](size_t i) {
      // The difference is taken in double and only then narrowed, so fading stays smooth when the
      // clock has run for long. The live end has age 0 and full strength.
      const float age = i < pts.size() ? static_cast<float>(now - pts[i].born) : 0.0f;
      Color c = t->color;
      // Alpha fades linearly over the trail's lifetime: with time = 2, a point 0.5 old keeps 75%.
      // A lifetime of 0 or less means no fading.
      c.a *= t->time > 0 ? std::clamp(1.0f - age / t->time, 0.0f, 1.0f) : 1.0f;
      return c;
    };
    addStrip(n, t->width, at, facing, tint);
  }
  if (stripRuns_.empty()) return;
  glUseProgram(flat_);
  setMatrix(uFlatViewProj_, viewProj_);
  glUniform1i(uFlatRound_, 0);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_FALSE);
  glBindVertexArray(lineVao_);
  glBindBuffer(GL_ARRAY_BUFFER, lineVbo_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(lineData_.size() * sizeof(float)), lineData_.data(),
               GL_STREAM_DRAW);
  // One call per run, since a single call over the whole buffer would join separate strokes and
  // trails with stray triangles.
  for (const auto& [first, count] : stripRuns_) glDrawArrays(GL_TRIANGLE_STRIP, first, count);
  glBindVertexArray(0);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
}

}  // namespace Engine
