/*
 * Keeps a body's settings in plain fields and passes them to Bullet once a body exists. Damping,
 * gravity and the rotation lock are written to the body straight away, while mass, centre of mass,
 * inertia and the kinematic switch mark it dirty for the physics world to deal with. Velocities
 * are read from Bullet when there is a body and from pending copies before that. Forces and
 * torques have no such copy: without a dynamic body they are dropped.
 */
#include "platform/physics/Rigidbody.h"

#include "platform/core/GameObject.h"
#include "platform/core/World.h"
#include "platform/physics/BulletConvert.h"
#include "platform/physics/PhysicsWorld.h"

namespace Engine {

Rigidbody::Rigidbody() = default;
// Copies the settings alone. The body, the collider lists, the physics world pointer and the
// pending velocities start at their defaults, so a clone never shares Bullet state with its
// source.
Rigidbody::Rigidbody(const Rigidbody& o)
    : Component(o),
      mass_(o.mass_),
      isKinematic_(o.isKinematic_),
      useGravity_(o.useGravity_),
      drag_(o.drag_),
      angularDrag_(o.angularDrag_),
      freezeRotation_(o.freezeRotation_),
      comSet_(o.comSet_),
      centerOfMass_(o.centerOfMass_),
      inertiaSet_(o.inertiaSet_),
      inertia_(o.inertia_) {}
// Defined here because the header only declares btRigidBody and btCompoundShape, and unique_ptr
// needs the full types to delete them.
Rigidbody::~Rigidbody() = default;

void Rigidbody::OnEnable() { world().system<PhysicsWorld>().addBody(*this); }

void Rigidbody::OnDisable() {
  if (physics_) physics_->removeBody(*this);
}

float Rigidbody::stepLength() const { return world().time().fixedDeltaTime(); }

void Rigidbody::setMass(float kg) {
  // Bullet takes a mass of 0 to mean a static body, so zero, negative and NaN values all become
  // 1e-7.
  mass_ = kg > 1e-7f ? kg : 1e-7f;
  if (physics_) physics_->markDirty(*this);
}

void Rigidbody::setIsKinematic(bool on) {
  if (on == isKinematic_) return;
  isKinematic_ = on;
  if (physics_) physics_->markDirty(*this);
}

void Rigidbody::setUseGravity(bool on) {
  useGravity_ = on;
  applyFlags();
}

void Rigidbody::setDrag(float d) {
  drag_ = d;
  applyDamping();
}

void Rigidbody::setAngularDrag(float d) {
  angularDrag_ = d;
  applyDamping();
}

void Rigidbody::setFreezeRotation(bool on) {
  freezeRotation_ = on;
  applyFlags();
}

void Rigidbody::applyDamping() {
  // Bullet damps as v *= (1 - d)^dt; this matches v *= 1 / (1 + d dt) closely for small d dt.
  if (!body_) return;
  // A drag of 0.05 gives about 0.0476 and a drag of 1 gives 0.5, which halves the speed in one
  // second. Negative drag counts as none.
  auto damp = [](float d) { return d <= 0 ? 0.0f : d / (1.0f + d); };
  body_->setDamping(damp(drag_), damp(angularDrag_));
}

void Rigidbody::applyFlags() {
  if (!body_) return;
  // A factor of 0 makes Bullet discard torque on all three axes.
  body_->setAngularFactor(freezeRotation_ ? 0.0f : 1.0f);
  if (useGravity_) {
    body_->setFlags(body_->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
    body_->setGravity(bt::v(world().gravity()));
  } else {
    // The flag stops the Bullet world from handing its own gravity to this body again; the zero
    // below removes what the body already holds.
    body_->setFlags(body_->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    body_->setGravity(btVector3(0, 0, 0));
  }
}

void Rigidbody::setCenterOfMass(const Vector3& local) {
  comSet_ = true;
  centerOfMass_ = local;
  if (physics_) physics_->markDirty(*this);
}

void Rigidbody::resetCenterOfMass() {
  comSet_ = false;
  if (physics_) physics_->markDirty(*this);
}

Vector3 Rigidbody::worldCenterOfMass() const {
  if (body_) {
    // setPosition() writes just the transform and setMass() just marks the body dirty, so sync
    // before reading the body.
    if (physics_) physics_->sync();
    return bt::v(body_->getCenterOfMassPosition());
  }
  return transform().transformPoint(centerOfMass_);
}

Vector3 Rigidbody::inertiaTensor() const { return inertia_; }

void Rigidbody::setInertiaTensor(const Vector3& diag) {
  inertiaSet_ = true;
  inertia_ = diag;
  if (physics_) physics_->markDirty(*this);
}

Vector3 Rigidbody::velocity() const { return body_ ? bt::v(body_->getLinearVelocity()) : pendingVelocity_; }

// On a kinematic body only the pending copy changes, and velocity() goes on reading Bullet's
// value. The body is woken because setting a velocity does not do so by itself.
void Rigidbody::setVelocity(const Vector3& v) {
  pendingVelocity_ = v;
  if (body_ && !isKinematic_) {
    body_->setLinearVelocity(bt::v(v));
    body_->activate(true);
  }
}

Vector3 Rigidbody::angularVelocity() const {
  return body_ ? bt::v(body_->getAngularVelocity()) : pendingAngular_;
}

void Rigidbody::setAngularVelocity(const Vector3& w) {
  pendingAngular_ = w;
  if (body_ && !isKinematic_) {
    body_->setAngularVelocity(bt::v(w));
    body_->activate(true);
  }
}

Vector3 Rigidbody::getPointVelocity(const Vector3& worldPoint) const {
  // With velocity (0, 0, 5), spin (0, 2, 0) and an offset of (1, 0, 0), the cross product is (0,
  // 0, -2) and the point moves at (0, 0, 3).
  return velocity() + Vector3::cross(angularVelocity(), worldPoint - worldCenterOfMass());
}

Vector3 Rigidbody::position() const { return transform().position(); }
Quaternion Rigidbody::rotation() const { return transform().rotation(); }
void Rigidbody::setPosition(const Vector3& p) { transform().setPosition(p); }
void Rigidbody::setRotation(const Quaternion& q) { transform().setRotation(q); }

void Rigidbody::addForce(const Vector3& f, ForceMode mode) {
  if (!body_ || isKinematic_) return;
  if (physics_) physics_->sync();
  body_->activate(true);
  switch (mode) {
    case ForceMode::Force:
      body_->applyCentralForce(bt::v(f));
      break;
    case ForceMode::Acceleration:
      // Multiplying by the mass cancels Bullet's division by it: 3 m/s^2 on 1000 kg is passed as
      // 3000 N.
      body_->applyCentralForce(bt::v(f * mass_));
      break;
    case ForceMode::Impulse:
      body_->applyCentralImpulse(bt::v(f));
      break;
    case ForceMode::VelocityChange:
      body_->applyCentralImpulse(bt::v(f * mass_));
      break;
  }
}

void Rigidbody::addRelativeForce(const Vector3& f, ForceMode mode) {
  addForce(transform().transformDirection(f), mode);
}

void Rigidbody::addForceAtPosition(const Vector3& f, const Vector3& worldPoint, ForceMode mode) {
  if (!body_ || isKinematic_) return;
  if (physics_) physics_->sync();
  body_->activate(true);
  const Vector3 rel = worldPoint - bt::v(body_->getCenterOfMassPosition());
  switch (mode) {
    case ForceMode::Force:
      body_->applyForce(bt::v(f), bt::v(rel));
      break;
    case ForceMode::Impulse:
      body_->applyImpulse(bt::v(f), bt::v(rel));
      break;
    // These two ignore mass and inertia alike: the value changes the velocity (over the step
    // for acceleration) and its lever arm changes the spin by r x value, as the torque modes do.
    case ForceMode::Acceleration:
    case ForceMode::VelocityChange:
      addForce(f, mode);
      // An offset of (2, 0, 0) and a velocity change of (0, 3, 0) add 3 m/s upwards and a spin of
      // (0, 0, 6).
      addTorque(Vector3::cross(rel, f), mode);
      break;
  }
}

void Rigidbody::addTorque(const Vector3& t, ForceMode mode) {
  if (!body_ || isKinematic_) return;
  if (physics_) physics_->sync();
  body_->activate(true);
  const btVector3 bt3 = bt::v(t);
  switch (mode) {
    case ForceMode::Force:
      body_->applyTorque(bt3);
      break;
    case ForceMode::Impulse:
      body_->applyTorqueImpulse(bt3);
      break;
    // These two ignore inertia: the value is an angular acceleration or velocity change.
    case ForceMode::Acceleration:
      // Applied at once for one step's length: 2 rad/s^2 over a 0.02 s step adds 0.04 rad/s.
      // setAngularVelocity bypasses the angular factor, so it is multiplied in here to respect
      // freezeRotation_.
      body_->setAngularVelocity(body_->getAngularVelocity() + bt3 * body_->getAngularFactor() * stepLength());
      break;
    case ForceMode::VelocityChange:
      body_->setAngularVelocity(body_->getAngularVelocity() + bt3 * body_->getAngularFactor());
      break;
  }
}

void Rigidbody::addRelativeTorque(const Vector3& t, ForceMode mode) {
  addTorque(transform().transformDirection(t), mode);
}

void Rigidbody::sleep() {
  if (body_) {
    // Velocities are cleared first, so that the body does not carry on with its old motion when it
    // wakes.
    body_->setLinearVelocity(btVector3(0, 0, 0));
    body_->setAngularVelocity(btVector3(0, 0, 0));
    body_->setActivationState(ISLAND_SLEEPING);
  }
}

void Rigidbody::wakeUp() {
  if (body_) body_->activate(true);
}

bool Rigidbody::isSleeping() const { return body_ && !isKinematic_ && !body_->isActive(); }

}  // namespace Engine
