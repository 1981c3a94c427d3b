// The sun's shadow map: one depth texture rendered from the sun over a square box around what
// the camera looks at (one cascade), which the lit shader samples with 2 x 2 comparisons.
#pragma once

#include <GL/glew.h>

#include <string>

#include "platform/core/Math.h"

namespace Engine {

class ShadowMap {
 public:
  ShadowMap() = default;
  ~ShadowMap();
  ShadowMap(const ShadowMap&) = delete;
  ShadowMap& operator=(const ShadowMap&) = delete;

  // A size x size depth texture and its framebuffer; false with `error` when GL refuses.
  bool init(int size, std::string* error);
  // Fits the sun's box: `radius` metres each way around `focus`, light travelling along
  // -toSun; the box moves in whole texels so shadow edges do not crawl as the camera moves.
  void fit(const Vector3& focus, const Vector3& toSun, float radius);
  // Starts drawing casters (depth only, the caller sets uModel through modelLocation()).
  void begin();
  // Back to the framebuffer that was bound before begin().
  void end();

  const Matrix4x4& lightViewProj() const { return lightViewProj_; }
  const Vector3& focus() const { return focus_; }
  float radius() const { return radius_; }
  GLint modelLocation() const { return uModel_; }
  GLuint texture() const { return depth_; }
  float texel() const { return 1.0f / static_cast<float>(size_); }

 private:
  GLuint fbo_ = 0, depth_ = 0, program_ = 0;
  GLint uModel_ = -1, uLightViewProj_ = -1;
  GLint previousFbo_ = 0;
  GLint previousViewport_[4] = {0, 0, 0, 0};
  int size_ = 1;
  Matrix4x4 lightViewProj_;
  Vector3 focus_;
  float radius_ = 1;
};

}  // namespace Engine
