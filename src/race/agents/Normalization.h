// Soft sign for unbounded observations: maps any value into (-1, 1), reading +-0.5 where
// |val * scale| is 1, so a policy sees speeds and spin rates on a bounded, smooth scale.
#pragma once

#include <cmath>

#include "platform/core/Math.h"

namespace Ostrel {

struct Normalization {
  static float Sigmoid(float val, float scale = 1.0f) {
    const float v = val * scale;
    return v / (std::fabs(v) + 1.0f);
  }
  static Engine::Vector3 Sigmoid(const Engine::Vector3& val, float scale = 1.0f) {
    return {Sigmoid(val.x, scale), Sigmoid(val.y, scale), Sigmoid(val.z, scale)};
  }
};

}  // namespace Ostrel
