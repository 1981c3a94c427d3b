/*
 * Steers an object along corner points obtained from the world's NavMesh. setDestination() stores
 * the goal and plan() turns it into corners_; Update() replans by age, skips corners already
 * reached and then moves and turns the object. corner_ indexes the next corner, and an index equal
 * to corners_.size() means there is no path left, whether planning failed or the agent has
 * arrived.
 */
#include "platform/navigation/NavMeshAgent.h"

#include "platform/core/World.h"
#include "platform/navigation/NavMesh.h"
#include "platform/physics/Rigidbody.h"

namespace Engine {

namespace {
float flatDistance(const Vector3& a, const Vector3& b) {
  return Vector3::distance({a.x, 0, a.z}, {b.x, 0, b.z});
}
}  // namespace

bool NavMeshAgent::setDestination(const Vector3& p) {
  destination_ = p;
  hasDestination_ = true;
  const double now = world().time().time();
  // An empty path bypasses the throttle, so calls without a route plan anew each time.
  if (corners_.empty() || flatDistance(p, plannedFor_) > repathDistance || now - plannedAt_ > repathInterval)
    plan();
  return !corners_.empty();
}

void NavMeshAgent::plan() {
  plannedFor_ = destination_;
  plannedAt_ = world().time().time();
  corners_ = world().system<NavMesh>().findPath(transform().position(), destination_);
  corner_ = corners_.empty() ? 0 : 1;  // the first corner is where it stands
  if (corners_.size() == 1) corner_ = 0;
  advanceCorners();
}

// Can pass several corners in one call; the last one is measured against stoppingDistance instead
// of cornerRadius.
void NavMeshAgent::advanceCorners() {
  const Vector3 here = transform().position();
  while (corner_ < corners_.size()) {
    const bool last = corner_ + 1 == corners_.size();
    if (flatDistance(here, corners_[corner_]) > (last ? stoppingDistance : cornerRadius)) break;
    ++corner_;
  }
}

Vector3 NavMeshAgent::steeringTarget() const {
  return hasPath() ? corners_[corner_] : transform().position();
}

float NavMeshAgent::remainingDistance() const {
  if (!hasPath()) return 0;
  float d = flatDistance(transform().position(), corners_[corner_]);
  for (size_t i = corner_ + 1; i < corners_.size(); ++i) d += flatDistance(corners_[i - 1], corners_[i]);
  return d;
}

void NavMeshAgent::OnDisable() {
  if (auto* rb = getComponent<Rigidbody>(); rb && updatePosition && !rb->isKinematic()) {
    const Vector3 v = rb->velocity();
    rb->setVelocity({0, v.y, 0});
  }
}

void NavMeshAgent::Update() {
  if (!hasDestination_) return;
  if (world().time().time() - plannedAt_ > repathInterval) plan();
  advanceCorners();
  if (!updatePosition) return;
  auto* rb = getComponent<Rigidbody>();
  Vector3 dir = hasPath() ? steeringTarget() - transform().position() : Vector3::zero();
  // Flattened before normalizing, so a slope takes nothing away from the horizontal speed.
  dir.y = 0;
  dir = dir.normalized();
  if (rb && !rb->isKinematic()) {
    // Vertical velocity stays with the physics, so gravity keeps working.
    const Vector3 v = rb->velocity();
    rb->setVelocity({dir.x * speed, v.y, dir.z * speed});
  } else if (!rb) {
    transform().setPosition(transform().position() + dir * (speed * world().time().deltaTime()));
  }
  // Without a direction the last heading stays.
  if (dir.sqrMagnitude() > 0) transform().setRotation(Quaternion::lookRotation(dir));
}

}  // namespace Engine
