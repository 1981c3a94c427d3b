// Keyed curve with cubic Hermite segments; clamps outside its keys.
#pragma once

#include <vector>

namespace Engine {

struct Keyframe {
  float time = 0;
  float value = 0;
  float inTangent = 0;   // slope arriving at the key
  float outTangent = 0;  // slope leaving the key
};

class AnimationCurve {
 public:
  AnimationCurve() = default;
  explicit AnimationCurve(std::vector<Keyframe> keys);
  // Keys with zero tangents at (time, value) pairs.
  static AnimationCurve flat(std::initializer_list<std::pair<float, float>> points);
  static AnimationCurve linear(float t0, float v0, float t1, float v1);

  // Keeps the keys ordered by time.
  void addKey(const Keyframe& key);
  void addKey(float time, float value) { addKey(Keyframe{time, value, 0, 0}); }
  const std::vector<Keyframe>& keys() const { return keys_; }
  int length() const { return static_cast<int>(keys_.size()); }

  // 0 with no keys; the end value before the first and after the last key.
  float evaluate(float t) const;

 private:
  std::vector<Keyframe> keys_;
};

}  // namespace Engine
