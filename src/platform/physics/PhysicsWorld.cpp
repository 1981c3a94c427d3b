#include "platform/physics/PhysicsWorld.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <typeinfo>

#include <LinearMath/btQuickprof.h>

#include "platform/core/GameObject.h"
#include "platform/physics/BulletConvert.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Collision.h"
#include "platform/physics/RayIndex.h"
#include "platform/physics/Rigidbody.h"

namespace Engine {

namespace {
// userIndex of a Bullet object: what its user pointer is.
constexpr int OwnObject = 0;   // a Collider with its own Bullet object
constexpr int BodyObject = 1;  // a Rigidbody with a compound of colliders

// Contacts further apart than this do not count as touching (m).
constexpr float TouchDistance = 0.01f;

// Pose of a collider's shape in world space.
btTransform shapePose(const Collider& c) {
  const Transform& t = c.transform();
  return bt::tf(t.transformPoint(c.shapeCenter()), t.rotation());
}
}  // namespace

// Two static objects never need a pair: they cannot touch each other, and a static trigger
// reports only what moves into it. Keeping them out of the pair cache spares Bullet the
// bookkeeping of every barrier box lying inside the road mesh's bounds.
struct StaticPairFilter : btOverlapFilterCallback {
  bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override {
    if (!(a->m_collisionFilterGroup & b->m_collisionFilterMask) ||
        !(b->m_collisionFilterGroup & a->m_collisionFilterMask))
      return false;
    const auto* oa = static_cast<const btCollisionObject*>(a->m_clientObject);
    const auto* ob = static_cast<const btCollisionObject*>(b->m_clientObject);
    return !(oa->isStaticObject() && ob->isStaticObject());
  }
};

// Bullet predicts the motion of every dynamic body each step, asleep or not (a race's resting
// cones cost a tenth of the step that way); a sleeping body does not move, so it is skipped.
struct DynamicsWorld : btDiscreteDynamicsWorld {
  using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
  // Only bodies can be active or kinematic: Bullet's own versions of these two walk every
  // collision object (hundreds of static ones) each step. Bounds of everything else that moves
  // (triggers riding on bodies, statics moved by code) are refreshed where it moves.
  void updateAabbs() override {
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
      btRigidBody* body = m_nonStaticRigidBodies[i];
      if (body->isActive()) updateSingleAabb(body);
    }
  }
  void saveKinematicState(btScalar timeStep) override {
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
      btRigidBody* body = m_nonStaticRigidBodies[i];
      if (body->getActivationState() != ISLAND_SLEEPING && body->isKinematicObject())
        body->saveKinematicState(timeStep);
    }
  }
  void predictUnconstraintMotion(btScalar timeStep) override {
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
      btRigidBody* body = m_nonStaticRigidBodies[i];
      if (body->isStaticOrKinematicObject() || !body->isActive()) continue;
      body->applyDamping(timeStep);
      body->predictIntegratedTransform(timeStep, body->getInterpolationWorldTransform());
    }
  }
};

struct PhysicsWorld::Impl {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  DynamicsWorld dynamics{&dispatcher, &broadphase, &solver, &config};
  StaticPairFilter staticPairs;
  RayIndex rays;
  // The kind of the dynamic component types met, by the address of their type_info (a world
  // has a few dozen types; two that share a slot take turns, each found again by a cast).
  struct KindSlot {
    const std::type_info* type = nullptr;
    Kind kind = Kind::Other;
  };
  std::array<KindSlot, 64> kinds;
};

RayIndex& PhysicsWorld::rayIndex() { return impl_->rays; }

PhysicsWorld::Kind PhysicsWorld::kindOf(const Component& c) {
  const std::type_info* type = &typeid(c);
  Impl::KindSlot& slot = impl_->kinds[(reinterpret_cast<uintptr_t>(type) >> 4) % impl_->kinds.size()];
  if (slot.type != type) {
    slot.type = type;
    slot.kind = dynamic_cast<const Rigidbody*>(&c)  ? Kind::Body
                : dynamic_cast<const Collider*>(&c) ? Kind::Collider
                                                    : Kind::Other;
  }
  return slot.kind;
}

Rigidbody* PhysicsWorld::asRigidbody(Component& c) {
  return kindOf(c) == Kind::Body ? static_cast<Rigidbody*>(&c) : nullptr;
}

Collider* PhysicsWorld::asCollider(Component& c) {
  return kindOf(c) == Kind::Collider ? static_cast<Collider*>(&c) : nullptr;
}

Rigidbody* PhysicsWorld::rigidbodyInParent(const Component& c) {
  for (const Transform* t = &c.transform(); t; t = t->parent())
    for (const auto& comp : t->gameObject().components())
      if (!comp->destroyed())
        if (Rigidbody* rb = asRigidbody(*comp)) return rb;
  return nullptr;
}

namespace {
void noProfileZone(const char*) {}
void noProfileZoneEnd() {}
}  // namespace

PhysicsWorld::PhysicsWorld(World& world) : world_(world), impl_(std::make_unique<Impl>()) {
  // Bullet times its own zones (two clock reads each, hundreds a step) for a profiler no one
  // reads here.
  static std::once_flag quiet;
  std::call_once(quiet, [] {
    btSetCustomEnterProfileZoneFunc(noProfileZone);
    btSetCustomLeaveProfileZoneFunc(noProfileZoneEnd);
  });
  dynamics_ = &impl_->dynamics;
  dynamics_->setGravity(bt::v(world_.gravity()));
  impl_->broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&impl_->staticPairs);
  // Bullet refreshes only active objects' bounds; everything moved otherwise (static colliders
  // and sleeping bodies moved by code, triggers riding on bodies, bodies that just fell asleep)
  // is refreshed here where it moves.
  dynamics_->setForceUpdateAllAabbs(false);
  current_.reserve(256);
  queryScratch_.reserve(512);
  previous_.reserve(256);
  begun_.reserve(64);
}

PhysicsWorld::~PhysicsWorld() {
  // Components outlive nothing here: take every Bullet object out before the world goes.
  for (Rigidbody* rb : bodies_) {
    dynamics_->removeRigidBody(rb->body_.get());
    rb->physics_ = nullptr;
  }
  for (Collider* c : statics_) {
    dynamics_->removeCollisionObject(c->object_.get());
    c->physics_ = nullptr;
  }
}

// --- registration ---

void PhysicsWorld::addBody(Rigidbody& rb) {
  rb.physics_ = this;
  rb.compound_ = std::make_unique<btCompoundShape>(false);
  btRigidBody::btRigidBodyConstructionInfo info(rb.mass_, nullptr, rb.compound_.get(), btVector3(1, 1, 1));
  rb.body_ = std::make_unique<btRigidBody>(info);
  rb.body_->setUserPointer(&rb);
  rb.body_->setUserIndex(BodyObject);
  rb.body_->setSleepingThresholds(0.2f, 0.2f);
  rb.body_->setLinearVelocity(bt::v(rb.pendingVelocity_));
  rb.body_->setAngularVelocity(bt::v(rb.pendingAngular_));
  bodies_.push_back(&rb);
  rb.dirty_ = true;
  structureDirty_ = true;
  // Colliders already registered below it become part of it.
  for (Collider* c : rb.getComponentsInChildren<Collider>())
    if (c->physics_) {
      removeCollider(*c);
      addCollider(*c);
    }
  rebuild(rb);
}

void PhysicsWorld::removeBody(Rigidbody& rb) {
  if (rb.physics_ != this) return;
  if (rb.body_->isInWorld()) dynamics_->removeRigidBody(rb.body_.get());
  impl_->rays.invalidate();
  bodies_.erase(std::remove(bodies_.begin(), bodies_.end(), &rb), bodies_.end());
  rb.pendingVelocity_ = bt::v(rb.body_->getLinearVelocity());
  rb.pendingAngular_ = bt::v(rb.body_->getAngularVelocity());
  std::vector<Collider*> orphans = rb.colliders_;
  orphans.insert(orphans.end(), rb.triggers_.begin(), rb.triggers_.end());
  for (Collider* c : orphans) removeCollider(*c);
  rb.colliders_.clear();
  rb.triggers_.clear();
  rb.body_.reset();
  rb.compound_.reset();
  rb.physics_ = nullptr;
  // They stand alone now (or join a body further up).
  for (Collider* c : orphans) addCollider(*c);
}

namespace {
Rigidbody* owningBody(const Collider& c) {
  for (const Transform* t = &c.transform(); t; t = t->parent())
    if (Rigidbody* rb = t->gameObject().getComponent<Rigidbody>())
      if (rb->bulletBody()) return rb;
  return nullptr;
}
}  // namespace

void PhysicsWorld::addCollider(Collider& c) {
  c.physics_ = this;
  c.body_ = owningBody(c);
  if (c.body_ && !c.isTrigger()) {
    markDirty(*c.body_);
    return;
  }
  if (c.body_) c.body_->triggers_.push_back(&c);
  addStaticObject(c);
}

void PhysicsWorld::removeCollider(Collider& c) {
  if (c.physics_ != this) return;
  forgetPairs(&c);
  if (c.object_) removeStaticObject(c);
  if (Rigidbody* rb = c.body_) {
    auto& list = c.isTrigger() ? rb->triggers_ : rb->colliders_;
    list.erase(std::remove(list.begin(), list.end(), &c), list.end());
    if (!c.isTrigger()) markDirty(*rb);
  }
  c.body_ = nullptr;
  c.childIndex_ = -1;
  c.physics_ = nullptr;
}

void PhysicsWorld::markDirty(Rigidbody& rb) {
  rb.dirty_ = true;
  structureDirty_ = true;
}

void PhysicsWorld::addStaticObject(Collider& c) {
  c.shape_ = c.makeShape();
  c.object_ = std::make_unique<btCollisionObject>();
  btCollisionObject& o = *c.object_;
  o.setCollisionShape(c.shape_.get());
  o.setUserPointer(&c);
  o.setUserIndex(OwnObject);
  int flags = btCollisionObject::CF_STATIC_OBJECT;
  if (c.isTrigger()) {
    flags = btCollisionObject::CF_NO_CONTACT_RESPONSE |
            (c.body_ ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT);
    // A static trigger need not be active: pairs with moving bodies are tested anyway.
    o.setActivationState(c.body_ ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
  } else {
    // Never active: Bullet then skips the narrow phase of pairs of two static objects
    // (a barrier box inside a road mesh's bounds), which no one needs.
    o.setActivationState(ISLAND_SLEEPING);
  }
  o.setCollisionFlags(flags);
  o.setFriction(c.material().dynamicFriction);
  o.setRestitution(c.material().bounciness);
  o.setWorldTransform(shapePose(c));
  dynamics_->addCollisionObject(&o, Layer::maskOf(c.gameObject().layer()), -1);
  impl_->rays.invalidate();
  statics_.push_back(&c);
  c.syncedStamp_ = c.transform().hierarchyStamp();
}

void PhysicsWorld::removeStaticObject(Collider& c) {
  dynamics_->removeCollisionObject(c.object_.get());
  impl_->rays.forget(c.object_.get());
  impl_->rays.invalidate();
  statics_.erase(std::remove(statics_.begin(), statics_.end(), &c), statics_.end());
  c.object_.reset();
  c.shape_.reset();
}

// --- compound bodies ---

namespace {
// Pose of a collider's shape relative to the body's centre of mass.
btTransform childPose(const Rigidbody& rb, const Collider& c) {
  const Transform& bt_ = rb.transform();
  Quaternion inv = bt_.rotation().inverse();
  Vector3 rel = inv * (c.transform().transformPoint(c.shapeCenter()) - bt_.position()) - rb.centerOfMass();
  return bt::tf(rel, inv * c.transform().rotation());
}

void collectChildren(Rigidbody& rb, GameObject& obj, std::vector<Collider*>& out) {
  if (!obj.activeInHierarchy()) return;
  for (const auto& comp : obj.components())
    if (auto* c = dynamic_cast<Collider*>(comp.get()))
      if (c->isActiveAndEnabled() && !c->isTrigger() && c->attachedRigidbody() == &rb) out.push_back(c);
  for (Transform* child : obj.transform().children()) {
    Rigidbody* other = child->gameObject().getComponent<Rigidbody>();
    if (other && other->bulletBody()) continue;  // a body of its own
    collectChildren(rb, child->gameObject(), out);
  }
}
}  // namespace

void PhysicsWorld::rebuild(Rigidbody& rb) {
  btRigidBody& body = *rb.body_;
  btVector3 lin = body.getLinearVelocity(), ang = body.getAngularVelocity();
  // A body put to sleep by code (cones laid out at rest) stays asleep through a rebuild.
  const bool wasSleeping = body.getActivationState() == ISLAND_SLEEPING;
  if (body.isInWorld()) dynamics_->removeRigidBody(&body);

  for (Collider* c : rb.colliders_) {
    c->shape_.reset();
    c->childIndex_ = -1;
  }
  rb.colliders_.clear();
  collectChildren(rb, rb.gameObject(), rb.colliders_);

  // Automatic centre of mass: the volume-weighted centre of the shapes.
  if (!rb.comSet_) {
    Vector3 sum;
    float wsum = 0;
    Quaternion inv = rb.transform().rotation().inverse();
    for (Collider* c : rb.colliders_) {
      Bounds b = c->bounds();
      Vector3 s = b.size();
      float w = std::max(s.x * s.y * s.z, 1e-6f);
      sum += (inv * (c->transform().transformPoint(c->shapeCenter()) - rb.transform().position())) * w;
      wsum += w;
    }
    rb.centerOfMass_ = wsum > 0 ? sum / wsum : Vector3::zero();
  }

  auto compound = std::make_unique<btCompoundShape>(false, static_cast<int>(rb.colliders_.size()));
  rb.groupMask_ = Layer::maskOf(rb.gameObject().layer());
  for (size_t i = 0; i < rb.colliders_.size(); ++i) {
    Collider* c = rb.colliders_[i];
    c->shape_ = c->makeShape();
    c->childIndex_ = static_cast<int>(i);
    compound->addChildShape(childPose(rb, *c), c->shape_.get());
    c->syncedStamp_ = c->transform().hierarchyStamp(&rb.transform());
    rb.groupMask_ |= Layer::maskOf(c->gameObject().layer());
  }
  body.setCollisionShape(compound.get());
  rb.compound_ = std::move(compound);

  int flags = body.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT;
  if (rb.isKinematic_) {
    body.setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
    body.setMassProps(0, btVector3(0, 0, 0));
    body.setActivationState(DISABLE_DEACTIVATION);
    lin = ang = btVector3(0, 0, 0);
  } else {
    body.setCollisionFlags(flags);
    btVector3 inertia(1, 1, 1);
    if (rb.inertiaSet_)
      inertia = bt::v(rb.inertia_);
    else if (!rb.colliders_.empty())
      rb.compound_->calculateLocalInertia(rb.mass_, inertia);
    else
      inertia = btVector3(1, 1, 1) * (0.1f * rb.mass_);
    rb.inertia_ = bt::v(inertia);
    body.setMassProps(rb.mass_, inertia);
    body.forceActivationState(ACTIVE_TAG);
  }
  body.updateInertiaTensor();
  if (!rb.colliders_.empty()) {
    body.setFriction(rb.colliders_[0]->material().dynamicFriction);
    body.setRestitution(rb.colliders_[0]->material().bounciness);
  }
  const Transform& t = rb.transform();
  btTransform pose = bt::tf(t.position() + t.rotation() * rb.centerOfMass_, t.rotation());
  body.setWorldTransform(pose);
  body.setInterpolationWorldTransform(pose);
  dynamics_->addRigidBody(&body, rb.groupMask_, -1);
  impl_->rays.invalidate();
  rb.applyFlags();
  rb.applyDamping();
  body.setLinearVelocity(lin);
  body.setAngularVelocity(ang);
  if (wasSleeping && !rb.isKinematic_) body.setActivationState(ISLAND_SLEEPING);
  rb.syncedStamp_ = t.hierarchyStamp();
  rb.dirty_ = false;
}

// --- synchronisation ---

void PhysicsWorld::syncBody(Rigidbody& rb, bool force) {
  btRigidBody& body = *rb.body_;
  const Transform& t = rb.transform();
  bool moved = false;
  uint64_t s = t.hierarchyStamp();
  if (force || s > rb.syncedStamp_) {
    btTransform pose = bt::tf(t.position() + t.rotation() * rb.centerOfMass_, t.rotation());
    body.setWorldTransform(pose);
    body.setInterpolationWorldTransform(pose);
    if (!rb.isKinematic_) body.activate(true);
    rb.syncedStamp_ = s;
    moved = true;
  }
  for (Collider* c : rb.colliders_) {
    uint64_t cs = c->transform().hierarchyStamp(&t);
    if (cs > c->syncedStamp_) {
      rb.compound_->updateChildTransform(c->childIndex_, childPose(rb, *c), false);
      c->syncedStamp_ = cs;
      moved = true;
    }
  }
  if (moved) {
    rb.compound_->recalculateLocalAabb();
    dynamics_->updateSingleAabb(&body);
  }
}

void PhysicsWorld::syncStatic(Collider& c) {
  uint64_t s = c.transform().hierarchyStamp();
  if (s <= c.syncedStamp_) return;
  c.object_->setWorldTransform(shapePose(c));
  dynamics_->updateSingleAabb(c.object_.get());
  impl_->rays.forget(c.object_.get());
  c.syncedStamp_ = s;
}

void PhysicsWorld::sync() {
  if (structureDirty_) {
    structureDirty_ = false;
    for (size_t i = 0; i < bodies_.size(); ++i)
      if (bodies_[i]->dirty_) rebuild(*bodies_[i]);
  }
  if (world_.anyTouched()) {
    // Only what lies under a changed transform can have moved.
    world_.drainTouched([this](Transform& t) { collectMoved(t); });
    for (Rigidbody* rb : movedBodies_)
      if (rb->physics_ == this) syncBody(*rb, false);
    for (Collider* c : movedStatics_)
      if (c->physics_ == this && c->object_) syncStatic(*c);
    movedBodies_.clear();
    movedStatics_.clear();
  }
  impl_->rays.refresh(*dynamics_);
}

void PhysicsWorld::collectMoved(Transform& t) {
  for (const auto& comp : t.gameObject().components()) {
    Component& c = *comp;
    if (Rigidbody* rb = asRigidbody(c)) {
      if (rb->physics_ == this) movedBodies_.push_back(rb);
    } else if (Collider* col = asCollider(c)) {
      if (col->physics_ != this) continue;
      if (col->object_)
        movedStatics_.push_back(col);
      else if (col->body_)
        movedBodies_.push_back(col->body_);
    }
  }
  for (Transform* child : t.children()) collectMoved(*child);
}

void PhysicsWorld::writeBack() {
  for (Rigidbody* rb : bodies_) {
    btRigidBody& body = *rb->body_;
    const bool active = body.isActive();
    // Bullet moved it in this step but put it to sleep after: its bounds are last step's.
    if (!active && rb->wasActive_) dynamics_->updateSingleAabb(&body);
    rb->wasActive_ = active;
    if (rb->isKinematic_ || !active) continue;
    const btTransform& pose = body.getWorldTransform();
    Quaternion r = bt::q(pose.getRotation());
    rb->transform().setWorldPoseSilently(bt::v(pose.getOrigin()) - r * rb->centerOfMass_, r);
    for (Collider* c : rb->triggers_) {
      c->object_->setWorldTransform(shapePose(*c));
      dynamics_->updateSingleAabb(c->object_.get());
    }
  }
}

// --- stepping and events ---

void PhysicsWorld::fixedStep() {
  const auto start = std::chrono::steady_clock::now();
  sync();
  dynamics_->stepSimulation(world_.time().fixedDeltaTime(), 0);
  writeBack();
  collectPairs();
  stepSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  deliverEvents();
  ++steps_;
}

Collider* PhysicsWorld::colliderOf(const btCollisionObject* obj, int childIndex) const {
  if (!obj) return nullptr;
  if (obj->getUserIndex() == OwnObject) return static_cast<Collider*>(obj->getUserPointer());
  auto* rb = static_cast<Rigidbody*>(obj->getUserPointer());
  if (rb->colliders_.empty()) return nullptr;
  if (childIndex < 0 || childIndex >= static_cast<int>(rb->colliders_.size())) return rb->colliders_[0];
  return rb->colliders_[static_cast<size_t>(childIndex)];
}

void PhysicsWorld::collectPairs() {
  current_.clear();
  btDispatcher& d = *dynamics_->getDispatcher();
  const int n = d.getNumManifolds();
  for (int i = 0; i < n; ++i) {
    btPersistentManifold* m = d.getManifoldByIndexInternal(i);
    for (int j = 0; j < m->getNumContacts(); ++j) {
      const btManifoldPoint& pt = m->getContactPoint(j);
      if (pt.getDistance() > TouchDistance) continue;
      Collider* a = colliderOf(m->getBody0(), pt.m_index0);
      Collider* b = colliderOf(m->getBody1(), pt.m_index1);
      if (!a || !b || a == b) continue;
      const bool swapped = b < a;  // then the normal, from body 1 towards body 0, is turned
      if (swapped) std::swap(a, b);
      // A manifold's points mostly share one pair: only the first of a pair counts.
      if (!current_.empty() && current_.back().pair == Pair{a, b}) continue;
      Vector3 normal = bt::v(pt.m_normalWorldOnB);
      if (swapped) normal = -normal;
      current_.push_back(
          {{a, b}, bt::v(pt.getPositionWorldOnB()), normal, static_cast<int>(current_.size())});
    }
  }
  // Ordered as a stable sort would, without the buffer std::stable_sort allocates each step.
  std::sort(current_.begin(), current_.end(), [](const Contact& x, const Contact& y) {
    return x.pair < y.pair || (x.pair == y.pair && x.seq < y.seq);
  });
  current_.erase(std::unique(current_.begin(), current_.end(),
                             [](const Contact& x, const Contact& y) { return x.pair == y.pair; }),
                 current_.end());
  begun_.clear();
  auto p = previous_.begin();
  for (const Contact& c : current_) {
    while (p != previous_.end() && p->pair < c.pair) ++p;
    if (p == previous_.end() || !(p->pair == c.pair)) begun_.push_back(c);
  }
  previous_.swap(current_);
}

namespace {
// The components that hear about a contact of collider `c`: its object's, then its body's.
template <class F>
void forListeners(World& world, Collider& c, const char* hook, F&& call) {
  GameObject* objects[2] = {&c.gameObject(), nullptr};
  if (Rigidbody* rb = c.attachedRigidbody())
    if (&rb->gameObject() != objects[0]) objects[1] = &rb->gameObject();
  for (GameObject* obj : objects) {
    if (!obj) continue;
    std::vector<Component*> listeners;
    for (const auto& comp : obj->components())
      if (comp->isActiveAndEnabled()) listeners.push_back(comp.get());
    for (Component* comp : listeners)
      if (comp->isActiveAndEnabled()) world.invoke(*comp, hook, [&] { call(*comp); });
  }
}

// What a contact names as the other side: the object of the collider's body, else its own.
GameObject& bodyObjectOf(Collider& c) {
  Rigidbody* rb = c.attachedRigidbody();
  return rb ? rb->gameObject() : c.gameObject();
}

Vector3 velocityAt(Collider& c, const Vector3& p) {
  Rigidbody* rb = c.attachedRigidbody();
  return rb ? rb->getPointVelocity(p) : Vector3::zero();
}
}  // namespace

void PhysicsWorld::deliverEvents() {
  for (size_t i = 0; i < begun_.size(); ++i) {
    const Contact ct = begun_[i];
    Collider* a = ct.pair.a;
    Collider* b = ct.pair.b;
    auto live = [&] { return a->physics_ == this && b->physics_ == this; };
    if (!live()) continue;
    if (a->isTrigger() || b->isTrigger()) {
      forListeners(world_, *a, "OnTriggerEnter", [&](Component& c) {
        if (live()) c.OnTriggerEnter(*b);
      });
      forListeners(world_, *b, "OnTriggerEnter", [&](Component& c) {
        if (live()) c.OnTriggerEnter(*a);
      });
      continue;
    }
    // normalOnB points from b towards a.
    Collision toA{b,        b->attachedRigidbody(), &bodyObjectOf(*b),
                  ct.point, ct.normalOnB,           velocityAt(*b, ct.point) - velocityAt(*a, ct.point)};
    Collision toB{a,        a->attachedRigidbody(), &bodyObjectOf(*a),
                  ct.point, -ct.normalOnB,          velocityAt(*a, ct.point) - velocityAt(*b, ct.point)};
    forListeners(world_, *a, "OnCollisionEnter", [&](Component& c) {
      if (live()) c.OnCollisionEnter(toA);
    });
    forListeners(world_, *b, "OnCollisionEnter", [&](Component& c) {
      if (live()) c.OnCollisionEnter(toB);
    });
  }
}

void PhysicsWorld::forgetPairs(const Collider* c) {
  auto involves = [c](const Contact& k) { return k.pair.a == c || k.pair.b == c; };
  std::erase_if(previous_, involves);
  std::erase_if(current_, involves);
}

}  // namespace Engine
