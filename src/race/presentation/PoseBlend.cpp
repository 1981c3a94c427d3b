#include "race/presentation/PoseBlend.h"

#include <cmath>
#include <limits>

#include "platform/core/ConfigError.h"
#include "platform/core/GameObject.h"

namespace Ostrel {

void PoseBlend::Blend(float t) {
  // Only an exact zero (or a denormal's worth) keeps the neutral target.
  constexpr float tiny = std::numeric_limits<float>::denorm_min();
  const int k = t > tiny ? 2 : (t < -tiny ? 1 : 0);
  const Engine::Quaternion& from = Engine::requireAt(rotations, 0, "PoseBlend.rotations");
  const Engine::Quaternion& to = Engine::requireAt(rotations, k, "PoseBlend.rotations");
  transform().setLocalRotation(Engine::Quaternion::slerp(from, to, std::fabs(t)));
}

}  // namespace Ostrel
