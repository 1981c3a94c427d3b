// Shapes that take part in contacts and queries. A Rigidbody and every collider on its object
// and below it (down to the next Rigidbody) form one compound body; colliders with no
// Rigidbody above them are static. Triggers report entries and never push.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "platform/physics/PhysicsMaterial.h"

class btCollisionShape;
class btCollisionObject;

namespace Engine {

class Rigidbody;
class PhysicsWorld;

struct Bounds {
  Vector3 min, max;
  Vector3 center() const { return (min + max) * 0.5f; }
  Vector3 size() const { return max - min; }
};

class Collider : public Component {
 public:
  Collider();
  ~Collider() override;

  bool isTrigger() const { return isTrigger_; }
  void setIsTrigger(bool on);
  const PhysicsMaterial& material() const { return material_; }
  void setMaterial(const PhysicsMaterial& m);
  // The body this collider belongs to, or none.
  Rigidbody* attachedRigidbody() const;
  // World-space box around the shape.
  Bounds bounds() const;

  void OnEnable() override;
  void OnDisable() override;

  // --- used by the physics world ---
  // A new Bullet shape in the collider's own (scaled) space, centre offset excluded.
  virtual std::unique_ptr<btCollisionShape> makeShape() const = 0;
  // Local offset of the shape from the object's origin.
  virtual Vector3 shapeCenter() const { return Vector3::zero(); }

 protected:
  Collider(const Collider& o);
  // Shape settings changed: rebuild what uses them.
  void shapeChanged();

 private:
  friend class PhysicsWorld;
  friend class Rigidbody;
  bool isTrigger_ = false;
  PhysicsMaterial material_;
  // Runtime state owned by the physics world.
  PhysicsWorld* physics_ = nullptr;
  Rigidbody* body_ = nullptr;  // compound owner, when part of one
  std::unique_ptr<btCollisionShape> shape_;
  std::unique_ptr<btCollisionObject> object_;  // own Bullet object (static or trigger)
  uint64_t syncedStamp_ = 0;
  int childIndex_ = -1;  // index in the owner's compound
};

}  // namespace Engine
