/*
 * Renders scene depth from the sun's side into a depth texture that later draws can compare
 * against to find shadow. A successful init comes first because it sets the map size that fit
 * divides by and the GL objects that begin binds. Each shadow pass then runs fit, begin, the
 * caller's mesh draws and end, with fit leaving its matrix for begin to upload.
 */
#include "viewer/ShadowMap.h"

#include <cmath>

#include "viewer/GlUtil.h"

namespace Engine {

namespace {

const char* kDepthVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
uniform mat4 uModel, uLightViewProj;
void main() { gl_Position = uLightViewProj * uModel * vec4(aPos, 1.0); })";

// ES 3.0 needs a fragment shader even for depth only.
const char* kDepthFs = R"(#version 330 core
out vec4 frag;
void main() { frag = vec4(1.0); })";

}  // namespace

// Needs the GL context still current. Zero handles are skipped, so an init that stopped halfway is
// cleaned up here too.
ShadowMap::~ShadowMap() {
  if (fbo_) glDeleteFramebuffers(1, &fbo_);
  if (depth_) glDeleteTextures(1, &depth_);
  if (program_) glDeleteProgram(program_);
}

bool ShadowMap::init(int size, std::string* error) {
  size_ = size;
  program_ = linkProgram(kDepthVs, kDepthFs, error);
  if (!program_) return false;
  uModel_ = glGetUniformLocation(program_, "uModel");
  uLightViewProj_ = glGetUniformLocation(program_, "uLightViewProj");
  glGenTextures(1, &depth_);
  glBindTexture(GL_TEXTURE_2D, depth_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
               nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Hardware comparison: a linear filter on a compare texture gives 2 x 2 filtered shadow.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
  // A lookup yields 1 (lit) where the reference depth is at most the stored one, otherwise 0.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth_, 0);
  // There is no colour attachment, so colour output is switched off and the fragment shader's
  // value is dropped.
  const GLenum none = GL_NONE;
  glDrawBuffers(1, &none);
  glReadBuffer(GL_NONE);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!complete) {
    if (error) *error = "the shadow map framebuffer is incomplete";
    return false;
  }
  return true;
}

void ShadowMap::fit(const Vector3& focus, const Vector3& toSun, float radius) {
  radius_ = radius;
  const Vector3 forward = (toSun * -1.0f).normalized();
  // A nearly vertical sun would be almost parallel to up, and their cross product would shrink
  // towards zero, so another axis is used.
  const Vector3 helper = std::fabs(forward.y) < 0.99f ? Vector3::up() : Vector3::forward();
  const Vector3 right = Vector3::cross(helper, forward).normalized();
  const Vector3 up = Vector3::cross(forward, right);
  // Snap the focus to whole texels across the light's view.
  const float texelSize = 2 * radius / static_cast<float>(size_);
  // Whole-texel steps stop shadow edges shimmering as the focus moves. With radius 32 and size
  // 1024 a texel is 0.0625 m, so 10.03 snaps down to 10.0.
  const float fx = std::floor(Vector3::dot(focus, right) / texelSize) * texelSize;
  const float fy = std::floor(Vector3::dot(focus, up) / texelSize) * texelSize;
  const float fz = Vector3::dot(focus, forward);
  focus_ = right * fx + up * fy + forward * fz;
  // Depth from 150 m towards the sun to 150 m beyond the focus.
  const float depthRange = 300, nearZ = fz - 150;
  Matrix4x4 m;
  const Vector3 rows[2] = {right * (1 / radius), up * (1 / radius)};
  const float offsets[2] = {-fx / radius, -fy / radius};
  for (int r = 0; r < 2; ++r) {
    m.m[r][0] = rows[r].x;
    m.m[r][1] = rows[r].y;
    m.m[r][2] = rows[r].z;
    m.m[r][3] = offsets[r];
  }
  // Maps nearZ to -1 and nearZ + 300 to 1. For fz = 10, nearZ is -140, the offset is about -0.067,
  // and the focus itself lands on 0.
  m.m[2][0] = forward.x * 2 / depthRange;
  m.m[2][1] = forward.y * 2 / depthRange;
  m.m[2][2] = forward.z * 2 / depthRange;
  m.m[2][3] = -2 * nearZ / depthRange - 1;
  lightViewProj_ = m;
}

// Saves the caller's framebuffer and viewport for end to restore, so passes cannot be nested.
void ShadowMap::begin() {
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFbo_);
  glGetIntegerv(GL_VIEWPORT, previousViewport_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glViewport(0, 0, size_, size_);
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  // Slope-scaled offset keeps lit faces from shadowing themselves.
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(2.0f, 4.0f);
  glUseProgram(program_);
  setMatrix(uLightViewProj_, lightViewProj_);
}

// The depth program and depth test stay set, so the next draw must select its own program.
void ShadowMap::end() {
  glDisable(GL_POLYGON_OFFSET_FILL);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFbo_));
  glViewport(previousViewport_[0], previousViewport_[1], previousViewport_[2], previousViewport_[3]);
}

}  // namespace Engine
