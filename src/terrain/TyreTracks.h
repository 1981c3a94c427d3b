// On a wheel: each frame it works out the ray straight down the wheel's own down axis and,
// while the wheel rolls over the terrain, casts it so the terrain under the tyre is dented.
#pragma once

#include <cstdint>

#include "platform/core/Component.h"
#include "platform/core/Math.h"

class TyreTracks : public Engine::Component {
 public:
  struct Ray {
    Engine::Vector3 origin;
    Engine::Vector3 direction;
  };

  float maxDistance = 0;      // length of the cast (m)
  int32_t groundLayer = 0;    // not read: the cast keeps the default filter
  Engine::Vector3 origin;     // the wheel's world position, each frame
  Engine::Vector3 direction;  // the wheel's down axis, each frame
  // When the ray is cast: every frame, once the wheel has moved this far (m) since its last
  // cast, so a wheel at rest does not dig itself in. 0 casts every frame; below 0 never.
  float castSpacing = 0.1f;

  // Casts against the physics world up to `maxDistance`; a hit on the "PostProcessing" layer
  // dents that object's terrain at the hit point.
  void cast(const Ray& ray);

  void Update() override;
  OSTREL_CLONEABLE(TyreTracks)

 private:
  bool castYet_ = false;
  Engine::Vector3 lastCast_;
};
