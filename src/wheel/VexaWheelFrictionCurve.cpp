/*
 * Turns five numbers into the four keys of a tyre slip curve, once, at construction, and folds
 * slip ratios into the 0 to 1 span those keys cover.
 */
#include "wheel/VexaWheelFrictionCurve.h"

#include <algorithm>
#include <cmath>

namespace VexaWheel {

VexaWheelFrictionCurve::VexaWheelFrictionCurve(float extSlip_, float extVal_, float asSlip_, float asVal_,
                                               float tailVal_)
    : extSlip(extSlip_), extVal(extVal_), asSlip(asSlip_), asVal(asVal_), tailVal(tailVal_) {
  setupCurve();
}

void VexaWheelFrictionCurve::setupCurve() {
  keyframes[0] = {0.0f, 0.0f, 0.0f, 0.0f};
  keyframes[1] = {extSlip, extVal, 0.0f, 0.0f};
  keyframes[2] = {asSlip, asVal, 0.0f, 0.0f};
  keyframes[3] = {1.0f, tailVal, 0.0f, 0.0f};
  // Start from an empty curve; addKey keeps the keys sorted by time.
  curveData = Engine::AnimationCurve();
  for (const Engine::Keyframe& k : keyframes) curveData.addKey(k);
}

float VexaWheelFrictionCurve::clampRatio(float slipRatio) {
  // The sign goes first, so -0.3 reads the same point as 0.3, while -1.7 becomes 1.7 and then 1,
  // the last key.
  return std::max(0.0f, std::min(1.0f, std::fabs(slipRatio)));
}

}  // namespace VexaWheel
