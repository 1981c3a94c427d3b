// One posable bone of the rider: leans between a neutral pose and a full-steer pose to either
// side as the front wheel turns.
#pragma once

#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Math.h"

namespace Ostrel {

class PoseBlend : public Engine::Component {
 public:
  // Local rotations: 0 neutral, 1 at full steering to the negative side, 2 to the positive side.
  std::vector<Engine::Quaternion> rotations;

  // Sets the bone's local rotation for a steering value t in [-1, 1].
  void Blend(float t);
  OSTREL_CLONEABLE(PoseBlend)
};

}  // namespace Ostrel
