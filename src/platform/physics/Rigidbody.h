// A simulated body on Bullet. Settings made before the body exists are kept and applied when
// it enters the physics world.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Math.h"

class btRigidBody;
class btCompoundShape;

namespace Engine {

class Collider;
class PhysicsWorld;

// At a point, the two modes that ignore mass also ignore inertia: the value v changes the
// linear velocity and r x v (r from the centre of mass) the angular velocity.
enum class ForceMode {
  Force,          // N, over the step, uses mass
  Acceleration,   // m/s^2, over the step, ignores mass
  Impulse,        // N s, at once, uses mass
  VelocityChange  // m/s, at once, ignores mass
};

class Rigidbody : public Component {
 public:
  Rigidbody();
  Rigidbody(const Rigidbody& o);
  ~Rigidbody() override;

  float mass() const { return mass_; }
  void setMass(float kg);
  bool isKinematic() const { return isKinematic_; }
  // Switchable at run time: a kinematic body follows its transform and pushes others.
  void setIsKinematic(bool on);
  bool useGravity() const { return useGravity_; }
  void setUseGravity(bool on);
  float drag() const { return drag_; }
  void setDrag(float d);
  float angularDrag() const { return angularDrag_; }
  void setAngularDrag(float d);
  bool freezeRotation() const { return freezeRotation_; }
  void setFreezeRotation(bool on);

  // Centre of mass in the object's local space; automatic (centre of the colliders) until set.
  Vector3 centerOfMass() const { return centerOfMass_; }
  void setCenterOfMass(const Vector3& local);
  void resetCenterOfMass();
  Vector3 worldCenterOfMass() const;
  // Diagonal inertia about the centre of mass (kg m^2); automatic until set.
  Vector3 inertiaTensor() const;
  void setInertiaTensor(const Vector3& diag);

  Vector3 velocity() const;
  void setVelocity(const Vector3& v);
  Vector3 angularVelocity() const;  // rad/s, world axes
  void setAngularVelocity(const Vector3& w);
  // Linear velocity plus angular velocity crossed with the offset from the centre of mass.
  Vector3 getPointVelocity(const Vector3& worldPoint) const;

  Vector3 position() const;
  Quaternion rotation() const;
  // Teleports the body (and its transform).
  void setPosition(const Vector3& p);
  void setRotation(const Quaternion& q);
  void movePosition(const Vector3& p) { setPosition(p); }
  void moveRotation(const Quaternion& q) { setRotation(q); }

  void addForce(const Vector3& f, ForceMode mode = ForceMode::Force);
  void addRelativeForce(const Vector3& f, ForceMode mode = ForceMode::Force);
  void addForceAtPosition(const Vector3& f, const Vector3& worldPoint, ForceMode mode = ForceMode::Force);
  void addTorque(const Vector3& t, ForceMode mode = ForceMode::Force);
  void addRelativeTorque(const Vector3& t, ForceMode mode = ForceMode::Force);

  void sleep();
  void wakeUp();
  bool isSleeping() const;

  void OnEnable() override;
  void OnDisable() override;
  OSTREL_CLONEABLE(Rigidbody)

  // --- used by the physics world ---
  btRigidBody* bulletBody() const { return body_.get(); }

 private:
  friend class PhysicsWorld;
  friend class Collider;
  void applyDamping();
  void applyFlags();
  float stepLength() const;

  float mass_ = 1.0f;
  bool isKinematic_ = false;
  bool useGravity_ = true;
  float drag_ = 0.0f;
  float angularDrag_ = 0.05f;
  bool freezeRotation_ = false;
  bool comSet_ = false;
  Vector3 centerOfMass_;
  bool inertiaSet_ = false;
  Vector3 inertia_{1, 1, 1};
  Vector3 pendingVelocity_, pendingAngular_;

  // Runtime state owned by the physics world.
  PhysicsWorld* physics_ = nullptr;
  std::unique_ptr<btRigidBody> body_;
  std::unique_ptr<btCompoundShape> compound_;
  std::vector<Collider*> colliders_;  // compound children, in child order
  std::vector<Collider*> triggers_;   // trigger colliders riding on this body
  bool dirty_ = true;                 // compound needs a rebuild
  bool wasActive_ = false;            // awake after the last step
  uint64_t syncedStamp_ = 0;
  int32_t groupMask_ = 0;  // union of the children's layer bits
};

}  // namespace Engine
