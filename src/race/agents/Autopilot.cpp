#include "race/agents/Autopilot.h"

#include <algorithm>
#include <cmath>

namespace Ostrel {

namespace {

constexpr float Pi = 3.14159265358979f;
// Layout of the observation vector.
constexpr int kAngle = 0, kDeviation = 1, kForwardSpeed = 7, kLookAhead = 17;
constexpr int kRaysPerPass = 17;

float wrapPi(float a) {
  while (a > Pi) a -= 2 * Pi;
  while (a <= -Pi) a += 2 * Pi;
  return a;
}

}  // namespace

float Autopilot::ForwardSpeed(float obs7) {
  const float h = (std::clamp(obs7, -1.0f, 1.0f) + 1.0f) * 0.5f;  // sqrt(z * 0.04)
  return h * h * 25.0f;
}

void Autopilot::Decide(std::span<const float> obs, std::span<float> act) const {
  if (act.size() < 3) return;
  act[0] = act[1] = act[2] = 0.0f;
  const int L = static_cast<int>(lookAhead.size());
  if (static_cast<int>(obs.size()) != observationSize() || L < 2) return;

  // Road-relative state: heading (rad, positive towards the inner edge, which is the right on
  // a clockwise loop) and lateral offset (m, positive towards the inner edge).
  const float heading = obs[kAngle] * Pi;
  const float y = obs[kDeviation] * 5.0f * halfWidth;
  const float speed = ForwardSpeed(obs[kForwardSpeed]);

  // Horizontal bearing of each look-ahead point in world axes, and its distance along the road.
  float yaw[16], dist[16];
  const int n = std::min(L, 16);
  for (int k = 0; k < n; ++k) {
    const float* e = &obs[static_cast<size_t>(kLookAhead + 3 * k)];
    yaw[k] = std::atan2(e[0], e[2]);
    dist[k] = std::max(1.0f, std::fabs(static_cast<float>(lookAhead[static_cast<size_t>(k)])) * frameSpacing);
  }
  // Curvature between two points: their bearings differ by y (1/di - 1/dj) + kappa (dj - di) / 2
  // for a rider y off the centre line of a bend of curvature kappa.
  auto curvature = [&](int i, int j) {
    if (dist[j] <= dist[i] + 0.5f) return 0.0f;
    const float d = wrapPi(yaw[j] - yaw[i]);
    return 2.0f * (d - y * (1.0f / dist[i] - 1.0f / dist[j])) / (dist[j] - dist[i]);
  };
  const float kNear = curvature(0, 1);
  float kMax = std::fabs(kNear);
  for (int k = 1; k + 1 < n; ++k) kMax = std::max(kMax, std::fabs(curvature(k, k + 1)));

  // What the forward rays of the current pass see: closeness 0 (miss) .. 1 (touching).
  const int rays = kLookAhead + 3 * L + kRaysPerPass;
  auto closeness = [&](int entry) { return (1.0f - obs[static_cast<size_t>(rays + entry)]) * 0.5f; };
  const float left = std::max(closeness(0), closeness(1));
  const float centre = closeness(2);
  const float right = std::max(closeness(3), closeness(4));
  const float threat = std::max({left, centre, right});
  float yTarget = 0.0f;
  if (threat > 0.0f) {
    // Move to the freer side; when both look alike, keep to the side already taken.
    float side = right > left + 0.05f ? -1.0f : (left > right + 0.05f ? 1.0f : (y >= 0 ? 1.0f : -1.0f));
    yTarget = side * avoidShift * halfWidth * std::min(1.0f, 2.0f * threat);
  }

  // Pure pursuit: the road's forward bearing from the nearest point, then the bearing to the
  // (shifted) pursuit point relative to the rider's own heading.
  const int p = std::clamp(pursuitEntry, 0, n - 1);
  const float roadYaw = yaw[0] - std::atan2(-y + kNear * dist[0] * dist[0] * 0.5f, dist[0]);
  const float bearing = wrapPi(yaw[p] - roadYaw + std::atan2(yTarget, dist[p]) - heading);
  act[2] = std::clamp(steerGain * bearing + curvatureGain * kNear, -1.0f, 1.0f);

  // Speed: the lateral grip limit of the sharpest bend ahead, and slower before an obstacle.
  float target = kMax > 1e-6f ? std::sqrt(lateralGrip / kMax) : maxSpeed;
  target = std::clamp(target, minSpeed, maxSpeed);
  if (centre > 0.0f) target = std::min(target, maxSpeed * (1.0f - (1.0f - obstacleSlowdown) * centre));
  target *= pace;
  const float err = target - speed;
  if (err >= 0.0f) {
    act[0] = std::min(1.0f, speedGain * err);
  } else if (-err > brakeDeadBand) {
    const float b = std::min(1.0f, brakeGain * (-err - brakeDeadBand));
    act[0] = -b;
    act[1] = b;
  }
}

}  // namespace Ostrel
