// One seeded generator per world. The mapping from raw bits to ranges is our own, so a seed
// gives the same draws on every standard library.
#pragma once

#include <cstdint>

#include "platform/core/Math.h"

namespace Engine {

class Random {
 public:
  explicit Random(uint64_t seed = 0x0517e1) { setSeed(seed); }
  void setSeed(uint64_t seed);
  uint64_t seed() const { return seed_; }

  // Integer in [a, b): b excluded; a when b <= a.
  int range(int a, int b);
  // Float in [a, b]: both ends included.
  float range(float a, float b);
  // Float in [0, 1].
  float value();
  // Point inside the unit sphere.
  Vector3 insideUnitSphere();
  uint32_t nextU32();

 private:
  uint64_t seed_ = 0;
  uint64_t s_[2] = {0, 0};
};

}  // namespace Engine
