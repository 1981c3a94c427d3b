// Surface response of a collider. Bullet keeps one friction and restitution per body, so a
// compound body uses the material of its first collider.
#pragma once

#include <string>

namespace Engine {

struct PhysicsMaterial {
  std::string name = "Default";
  float bounciness = 0.0f;       // 0 = no bounce, 1 = full
  float dynamicFriction = 0.6f;  // while sliding
  float staticFriction = 0.6f;   // at rest
};

}  // namespace Engine
