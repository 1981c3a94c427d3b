// The sky behind everything: a gradient from the horizon up to the zenith, a haze band below
// the horizon and a soft glow round the sun, drawn on the far plane after the opaque scene.
#pragma once

#include <GL/glew.h>

#include <string>

#include "platform/core/DebugDraw.h"
#include "platform/core/Math.h"

namespace Engine {

// The colours and the sun every part of the drawing shares (sky, light, fog).
struct Look {
  Vector3 toSun = Vector3{0.45f, 0.7f, -0.55f}.normalized();  // direction towards the sun
  Color sunLight{0.78f, 0.72f, 0.62f, 1};                     // direct light at full strength
  Color skyLight{0.44f, 0.5f, 0.58f, 1};                      // ambient from above (hemisphere)
  Color groundLight{0.26f, 0.24f, 0.2f, 1};                   // ambient from below
  Color zenith{0.3f, 0.5f, 0.82f, 1};
  Color horizon{0.74f, 0.82f, 0.9f, 1};  // also the fog's colour, so far things fade into it
  Color belowHorizon{0.6f, 0.66f, 0.7f, 1};
  float fogDensity = 0.0025f;  // per metre
  float fogMax = 0.85f;
};

class Sky {
 public:
  Sky() = default;
  ~Sky();
  Sky(const Sky&) = delete;
  Sky& operator=(const Sky&) = delete;
  bool init(std::string* error);
  // Draws the sky for a camera with this orientation, vertical field of view and aspect.
  void draw(const Quaternion& cameraRotation, float fieldOfView, float aspect, const Look& look);

 private:
  GLuint program_ = 0, vao_ = 0;
  GLint uRight_ = -1, uUp_ = -1, uForward_ = -1, uToSun_ = -1, uZenith_ = -1, uHorizon_ = -1, uBelow_ = -1;
};

}  // namespace Engine
