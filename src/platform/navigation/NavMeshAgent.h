// Goes to a destination along the world's NavMesh. The path is planned again when the
// destination moves by more than `repathDistance` or after `repathInterval`. With
// `updatePosition` it moves its object (its body's horizontal velocity, or the transform)
// at `speed`; without, it only plans and offers the corner to steer for, for a mover of its own.
#pragma once

#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Math.h"

namespace Engine {

class NavMeshAgent : public Component {
 public:
  float speed = 6.0f;             // m/s
  float stoppingDistance = 1.0f;  // m from the destination where it stops
  float cornerRadius = 1.5f;      // m at which a corner counts as reached
  float repathDistance = 1.0f;    // m
  float repathInterval = 1.0f;    // s
  bool updatePosition = true;

  const Vector3& destination() const { return destination_; }
  // False when there is no mesh or the point is off it (the old path is dropped then).
  bool setDestination(const Vector3& p);
  bool hasPath() const { return corner_ < corners_.size(); }
  // The next corner to head for (the agent's own position when it has no path).
  Vector3 steeringTarget() const;
  const std::vector<Vector3>& corners() const { return corners_; }
  float remainingDistance() const;

  void Update() override;
  void OnDisable() override;
  OSTREL_CLONEABLE(NavMeshAgent)

 private:
  void plan();
  void advanceCorners();
  Vector3 destination_;
  bool hasDestination_ = false;
  Vector3 plannedFor_;
  double plannedAt_ = -1e9;
  std::vector<Vector3> corners_;
  size_t corner_ = 0;
};

}  // namespace Engine
