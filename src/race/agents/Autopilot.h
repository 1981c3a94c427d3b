// The autopilot: a hand-written baseline controller for the race riders, to measure learning
// against. It reads only a rider's observation vector (51 + 3L values, L look-ahead entries)
// and answers the three actions, like a trained policy would:
//   - steering: pure pursuit of a centre-line point ahead, found from the look-ahead directions,
//     the heading relative to the road and the lateral offset; plus a lateral shift away from
//     what the forward rays see (cones);
//   - speed: a target that falls with the curvature of the road ahead (lateral grip limit) and
//     when the forward rays see an obstacle close; throttle below it, brakes above it.
// It is stateless, so one instance serves every rider of every world.
#pragma once

#include <span>
#include <vector>

namespace Ostrel {

class Autopilot {
 public:
  // --- what it must know of the scene (the look-ahead directions carry no distances) ---
  std::vector<int> lookAhead{5, 12, 25, 45};  // the riders' look-ahead frame offsets
  float frameSpacing = 1.5f;                  // m between consecutive road frames
  float halfWidth = 4.5f;                     // m, half the road's width

  // --- speed ---
  float maxSpeed = 22.0f;      // m/s on straights
  float minSpeed = 8.0f;       // m/s in the tightest bends
  float lateralGrip = 4.0f;    // m/s^2 of lateral acceleration it allows in bends
  float speedGain = 0.5f;      // throttle per m/s below the target
  float brakeGain = 0.25f;     // brake per m/s above the target (beyond the dead band)
  float brakeDeadBand = 1.5f;  // m/s above the target before braking
  // --- steering ---
  int pursuitEntry = 1;        // look-ahead entry to steer at
  float steerGain = 2.2f;      // steering per radian of bearing to the pursuit point
  float curvatureGain = 6.0f;  // steering per 1/m of road curvature (feed-forward)
  // --- obstacles ---
  float avoidShift = 0.7f;        // half widths to move aside when the way ahead is blocked
  float obstacleSlowdown = 0.4f;  // fraction of speed kept when the centre ray hits at 0 m
  // A scale on the target speed, so that autopilots of one race ride at different paces.
  float pace = 1.0f;

  // Fills act[0..2] (throttle/rear brake, front brake, steering) from one observation row.
  // A row of another size than observationSize() gives zero actions.
  void Decide(std::span<const float> obs, std::span<float> act) const;
  // Values after the standard ones in the rows it is given (another observation layout's); it
  // does not read them.
  int extraObservations = 0;
  // Observation size it expects: 51 + 3L + extraObservations.
  int observationSize() const { return 51 + 3 * static_cast<int>(lookAhead.size()) + extraObservations; }

  // Speed in m/s read back from observation 7 (exact up to 25 m/s, where it saturates).
  static float ForwardSpeed(float obs7);
};

}  // namespace Ostrel
