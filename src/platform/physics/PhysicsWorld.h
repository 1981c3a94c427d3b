// The world's Bullet dynamics world. Each fixed step: bring Bullet up to date with transforms
// moved by code, exactly one Bullet step of the fixed length (no substeps, no interpolation),
// write simulated poses back, then deliver trigger entries and collision begins found by
// comparing this step's touching pairs with the last step's.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/core/World.h"

class btDiscreteDynamicsWorld;
class btCollisionObject;

namespace Engine {

class Collider;
class Component;
class Rigidbody;
class RayIndex;

class PhysicsWorld : public WorldSystem {
 public:
  static constexpr int Order = 1000;
  explicit PhysicsWorld(World& world);
  ~PhysicsWorld() override;

  int fixedOrder() const override { return Order; }
  void fixedStep() override;

  World& world() const { return world_; }
  btDiscreteDynamicsWorld& bullet() { return *dynamics_; }
  // Brings Bullet up to date with code-moved transforms and new colliders (queries call it).
  void sync();
  // The collider a Bullet hit refers to (child index for compound bodies), or none.
  Collider* colliderOf(const btCollisionObject* obj, int childIndex) const;
  // Short rays' view of the world (queries use it).
  RayIndex& rayIndex();
  // The component as a Rigidbody or a Collider, or none, as a dynamic_cast would give it, but
  // from a table of the component types seen: a cast that fails compares type names at every
  // level of the class chain, and every component under a moved transform is asked each step.
  Rigidbody* asRigidbody(Component& c);
  Collider* asCollider(Component& c);
  // The first Rigidbody on this object or above it, as getComponentInParent<Rigidbody>() finds it.
  Rigidbody* rigidbodyInParent(const Component& c);
  // A buffer queries reuse for the objects they gather, so that they allocate nothing.
  std::vector<btCollisionObject*>& queryScratch() { return queryScratch_; }
  // Calls f(a, b) for every pair of colliders touching after the last step, each pair once
  // (triggers included): what lasting contacts are judged by, where begins alone do not tell.
  template <class F>
  void forEachTouching(F&& f) const {
    for (const Contact& c : previous_) f(*c.pair.a, *c.pair.b);
  }
  long stepCount() const { return steps_; }
  // Wall time spent in fixedStep so far (s): what a step's cost splits into.
  double stepSeconds() const { return stepSeconds_; }

  // --- registration (colliders and bodies call these) ---
  void addBody(Rigidbody& rb);
  void removeBody(Rigidbody& rb);
  void addCollider(Collider& c);
  void removeCollider(Collider& c);
  void markDirty(Rigidbody& rb);

 private:
  struct Impl;
  enum class Kind : uint8_t { Other, Body, Collider };
  Kind kindOf(const Component& c);
  void rebuild(Rigidbody& rb);
  void addStaticObject(Collider& c);
  void removeStaticObject(Collider& c);
  void syncBody(Rigidbody& rb, bool force);
  void syncStatic(Collider& c);
  void collectMoved(Transform& t);
  void writeBack();
  void collectPairs();
  void deliverEvents();
  void forgetPairs(const Collider* c);

  World& world_;
  std::unique_ptr<Impl> impl_;
  btDiscreteDynamicsWorld* dynamics_ = nullptr;
  std::vector<Rigidbody*> bodies_;
  std::vector<Collider*> statics_;       // own Bullet objects: static colliders and triggers
  std::vector<Rigidbody*> movedBodies_;  // reused each sync
  std::vector<Collider*> movedStatics_;
  std::vector<btCollisionObject*> queryScratch_;
  bool structureDirty_ = false;
  long steps_ = 0;
  double stepSeconds_ = 0;

  struct Pair {
    Collider* a;
    Collider* b;
    bool operator<(const Pair& o) const { return a != o.a ? a < o.a : b < o.b; }
    bool operator==(const Pair& o) const { return a == o.a && b == o.b; }
  };
  struct Contact {
    Pair pair;
    Vector3 point, normalOnB;
    int seq = 0;  // order found: the first contact of a pair is the one kept
  };
  std::vector<Contact> current_, previous_, begun_;
};

}  // namespace Engine
