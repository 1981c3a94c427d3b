// Tyre slip curve: friction factor against slip ratio, built from five numbers as four keys
// with flat tangents, so each segment eases out of one key and into the next.
#pragma once

#include <array>

#include "platform/core/AnimationCurve.h"

namespace VexaWheel {

class VexaWheelFrictionCurve {
 public:
  // Keys at (0, 0), (extSlip, extVal), (asSlip, asVal) and (1, tailVal).
  VexaWheelFrictionCurve(float extSlip, float extVal, float asSlip, float asVal, float tailVal);

  // The peak friction factor, used by the combined-force cap.
  float max() const { return asVal > extVal ? asVal : extVal; }
  // Friction factor at |slipRatio|, clamped to [0, 1]; allocates nothing.
  float evaluate(float slipRatio) const { return curveData.evaluate(clampRatio(slipRatio)); }

  float extremumSlip() const { return extSlip; }
  float extremumValue() const { return extVal; }
  float asymptoteSlip() const { return asSlip; }
  float asymptoteValue() const { return asVal; }
  float tailValue() const { return tailVal; }
  const std::array<Engine::Keyframe, 4>& keys() const { return keyframes; }

 private:
  void setupCurve();
  static float clampRatio(float slipRatio);

  Engine::AnimationCurve curveData;
  float extSlip;
  float extVal;
  float asSlip;
  float asVal;
  float tailVal;
  std::array<Engine::Keyframe, 4> keyframes{};
};

}  // namespace VexaWheel
