#include "platform/vehicle/WheelCollider.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <BulletDynamics/Vehicle/btRaycastVehicle.h>
#include <btBulletDynamicsCommon.h>

#include "platform/core/GameObject.h"
#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/vehicle/VehicleSystem.h"

namespace Engine {

namespace {
constexpr float RadPerSecToRpm = 9.549296f;

btVector3 bv(const Vector3& a) { return {a.x, a.y, a.z}; }
Vector3 ev(const btVector3& a) { return {a.x(), a.y(), a.z()}; }

// The wheel ray: skips its own chassis and triggers, keeps to the wheel's ground layers.
struct WheelRay : btCollisionWorld::ClosestRayResultCallback {
  const btCollisionObject* self;
  int32_t mask;
  int child = -1;
  WheelRay(const btVector3& from, const btVector3& to, const btCollisionObject* s, int32_t m)
      : ClosestRayResultCallback(from, to), self(s), mask(m) {
    // The default ray against convex shapes lands millimetres off; the wheel sits on it.
    m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
  }
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    auto* obj = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (obj == self || !obj->hasContactResponse()) return false;
    return (proxy->m_collisionFilterGroup & mask) != 0;
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    return ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
  }
};

// Bullet's vehicle needs a ray caster; ours casts with the mask of the wheel being cast.
struct WheelRayCaster : btVehicleRaycaster {
  btCollisionWorld* world = nullptr;
  const btCollisionObject* self = nullptr;
  int32_t mask = Layer::DefaultRaycastLayers;
  int lastChild = -1;
  void* castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) override {
    WheelRay cb(from, to, self, mask);
    world->rayTest(from, to, cb);
    lastChild = cb.child;
    if (!cb.hasHit()) return nullptr;
    result.m_hitPointInWorld = cb.m_hitPointWorld;
    result.m_hitNormalInWorld = cb.m_hitNormalWorld.normalized();
    result.m_distFraction = cb.m_closestHitFraction;
    return const_cast<btCollisionObject*>(cb.m_collisionObject);
  }
};
}  // namespace

// Bullet's raycast vehicle, updated as Bullet updates it, with two changes: each vehicle stands on a
// fixed body of its own (Bullet's shared static one is written on every wheel hit, a race
// between worlds on threads), and a wheel off the ground spins under its motor and brake.
class OwnVehicle : public btRaycastVehicle {
 public:
  OwnVehicle(const btVehicleTuning& tuning, btRigidBody* chassis, WheelRayCaster* caster,
             PhysicsWorld& physics, std::vector<WheelCollider*>& wheels)
      : btRaycastVehicle(tuning, chassis, caster),
        fixed_(0, nullptr, nullptr),
        caster_(caster),
        physics_(physics),
        wheels_(wheels) {
    fixed_.setMassProps(0, btVector3(0, 0, 0));
  }

  void updateVehicle(btScalar step) override;
  static void writeState(WheelCollider& wc, const btWheelInfo& w, float omega);

 private:
  // Bullet's friction step with the brake acting beside the motor.
  void updateFrictionWithBrakes(btScalar step);
  struct WheelInput {
    btScalar engineForce, brake;
  };
  std::vector<WheelInput> inputs_;
  // Casts one wheel's ray; the collider it stands on, or none.
  Collider* castWheel(btWheelInfo& wheel, int32_t mask);
  btRigidBody fixed_;
  WheelRayCaster* caster_;
  PhysicsWorld& physics_;
  std::vector<WheelCollider*>& wheels_;
};

struct VehicleSystem::Vehicle {
  Rigidbody* body = nullptr;
  btRigidBody* chassis = nullptr;
  WheelRayCaster caster;
  std::vector<WheelCollider*> wheels;  // wheel index order
  std::unique_ptr<OwnVehicle> action;
};

// Bullet's wheel ray with the vehicle's own fixed body as the ground.
Collider* OwnVehicle::castWheel(btWheelInfo& wheel, int32_t mask) {
  updateWheelTransformsWS(wheel, false);
  const btScalar raylen = wheel.getSuspensionRestLength() + wheel.m_wheelsRadius;
  const btVector3 source = wheel.m_raycastInfo.m_hardPointWS;
  const btVector3 target = source + wheel.m_raycastInfo.m_wheelDirectionWS * raylen;
  wheel.m_raycastInfo.m_contactPointWS = target;
  btVehicleRaycaster::btVehicleRaycasterResult ray;
  caster_->mask = mask;
  void* object = caster_->castRay(source, target, ray);
  wheel.m_raycastInfo.m_groundObject = nullptr;
  if (!object) {
    wheel.m_raycastInfo.m_suspensionLength = wheel.getSuspensionRestLength();
    wheel.m_suspensionRelativeVelocity = 0;
    wheel.m_raycastInfo.m_contactNormalWS = -wheel.m_raycastInfo.m_wheelDirectionWS;
    wheel.m_clippedInvContactDotSuspension = 1;
    return nullptr;
  }
  wheel.m_raycastInfo.m_contactNormalWS = ray.m_hitNormalInWorld;
  wheel.m_raycastInfo.m_isInContact = true;
  wheel.m_raycastInfo.m_groundObject = &fixed_;
  const btScalar travel = wheel.m_maxSuspensionTravelCm * btScalar(0.01);
  wheel.m_raycastInfo.m_suspensionLength =
      btClamped(ray.m_distFraction * raylen - wheel.m_wheelsRadius, wheel.getSuspensionRestLength() - travel,
                wheel.getSuspensionRestLength() + travel);
  wheel.m_raycastInfo.m_contactPointWS = ray.m_hitPointInWorld;
  const btScalar denominator =
      wheel.m_raycastInfo.m_contactNormalWS.dot(wheel.m_raycastInfo.m_wheelDirectionWS);
  const btVector3 rel = wheel.m_raycastInfo.m_contactPointWS - getRigidBody()->getCenterOfMassPosition();
  const btScalar projVel =
      wheel.m_raycastInfo.m_contactNormalWS.dot(getRigidBody()->getVelocityInLocalPoint(rel));
  if (denominator >= btScalar(-0.1)) {
    wheel.m_suspensionRelativeVelocity = 0;
    wheel.m_clippedInvContactDotSuspension = btScalar(10);
  } else {
    const btScalar inv = btScalar(-1) / denominator;
    wheel.m_suspensionRelativeVelocity = projVel * inv;
    wheel.m_clippedInvContactDotSuspension = inv;
  }
  return physics_.colliderOf(static_cast<const btCollisionObject*>(object), caster_->lastChild);
}

void OwnVehicle::updateVehicle(btScalar step) {
  const int n = getNumWheels();
  for (int i = 0; i < n; ++i) updateWheelTransform(i, false);
  for (int i = 0; i < n; ++i) {
    WheelCollider& wc = *wheels_[static_cast<size_t>(i)];
    wc.hitCollider_ = castWheel(m_wheelInfo[i], wc.groundMask());
  }
  // A kinematic or frozen chassis has no mass to push: the wheels only find the ground.
  const bool dynamic = getRigidBody()->getInvMass() > 0;
  if (dynamic) {
    updateSuspension(step);
    for (int i = 0; i < n; ++i) {
      btWheelInfo& w = m_wheelInfo[i];
      const btScalar force = std::min(w.m_wheelsSuspensionForce, w.m_maxSuspensionForce);
      const btVector3 rel = w.m_raycastInfo.m_contactPointWS - getRigidBody()->getCenterOfMassPosition();
      getRigidBody()->applyImpulse(w.m_raycastInfo.m_contactNormalWS * force * step, rel);
    }
    updateFrictionWithBrakes(step);
  }
  const btTransform& chassis = getChassisWorldTransform();
  const int fwdAxis = getForwardAxis();
  const btVector3 forward(chassis.getBasis()[0][fwdAxis], chassis.getBasis()[1][fwdAxis],
                          chassis.getBasis()[2][fwdAxis]);
  for (int i = 0; i < n; ++i) {
    btWheelInfo& w = m_wheelInfo[i];
    WheelCollider& wc = *wheels_[static_cast<size_t>(i)];
    float omega = w.m_deltaRotation / step;
    if (w.m_raycastInfo.m_isInContact) {
      // Rolling: the spin follows the ground speed along the chassis' forward axis.
      const btVector3 rel = w.m_raycastInfo.m_hardPointWS - getRigidBody()->getCenterOfMassPosition();
      const btVector3 vel = getRigidBody()->getVelocityInLocalPoint(rel);
      const btVector3& nrm = w.m_raycastInfo.m_contactNormalWS;
      const btVector3 fwd = forward - nrm * forward.dot(nrm);
      omega = fwd.dot(vel) / w.m_wheelsRadius;
    } else {
      // In the air the wheel's own inertia takes the motor, the brake and a little damping.
      const float inertia = 0.5f * wc.mass() * w.m_wheelsRadius * w.m_wheelsRadius;
      if (inertia > 0) {
        omega += (wc.motorTorque() - wc.wheelDampingRate() * omega) / inertia * step;
        const float brake = wc.brakeTorque() / inertia * step;
        omega = std::fabs(omega) <= brake ? 0.0f : omega - std::copysign(brake, omega);
      }
    }
    w.m_deltaRotation = omega * step;
    w.m_rotation += w.m_deltaRotation;
    writeState(wc, w, omega);
  }
}

// Bullet's tyre brakes only while its engine force is zero; a driven wheel ignores its brake.
// A wheel brakes with or without its motor: where both act, the wheel's push along the ground
// is the motor's impulse plus a brake impulse of at most the brake's, opposing what is left of
// the impulse that would stop the contact (Bullet's own brake rule, shared between the wheels on
// the ground). So a brake stronger than the motor slows the car and then holds it. The sum goes
// to Bullet as the step's engine force, through its grip limit as any drive does.
void OwnVehicle::updateFrictionWithBrakes(btScalar step) {
  const int n = getNumWheels();
  int onGround = 0;
  for (int i = 0; i < n; ++i) onGround += m_wheelInfo[i].m_raycastInfo.m_groundObject != nullptr;
  btRigidBody* chassis = getRigidBody();
  inputs_.resize(static_cast<size_t>(n));  // allocates only when wheels are added
  for (int i = 0; i < n; ++i) {
    btWheelInfo& w = m_wheelInfo[i];
    inputs_[static_cast<size_t>(i)] = {w.m_engineForce, w.m_brake};
    if (w.m_engineForce == 0 || w.m_brake <= 0 || !w.m_raycastInfo.m_groundObject || step <= 0) continue;
    // The rolling direction as Bullet's friction step takes it: ground normal × axle.
    const btMatrix3x3& basis = getWheelTransformWS(i).getBasis();
    const int right = getRightAxis();
    const btVector3& normal = w.m_raycastInfo.m_contactNormalWS;
    btVector3 axle = -btVector3(basis[0][right], basis[1][right], basis[2][right]);
    axle -= normal * axle.dot(normal);
    if (axle.length2() < SIMD_EPSILON) continue;
    axle.normalize();
    const btVector3 forward = normal.cross(axle).normalized();
    const btVector3& contact = w.m_raycastInfo.m_contactPointWS;
    const btScalar along =
        forward.dot(chassis->getVelocityInLocalPoint(contact - chassis->getCenterOfMassPosition()));
    const btScalar denominator = chassis->computeImpulseDenominator(contact, forward);
    const btScalar stop = denominator > 0 ? -along / denominator / btScalar(onGround) : btScalar(0);
    const btScalar drive = w.m_engineForce * step;
    const btScalar brake = btClamped(stop - drive, -w.m_brake, w.m_brake);
    w.m_engineForce = (drive + brake) / step;
    // At exactly zero Bullet would take its brake-only path and brake again.
    if (w.m_engineForce == 0) w.m_brake = 0;
  }
  updateFriction(step);
  // The inputs as handed over, for any later step before they are handed over anew.
  for (int i = 0; i < n; ++i) {
    WheelInput& in = inputs_[static_cast<size_t>(i)];
    m_wheelInfo[i].m_engineForce = in.engineForce;
    m_wheelInfo[i].m_brake = in.brake;
  }
}

void OwnVehicle::writeState(WheelCollider& wc, const btWheelInfo& w, float omega) {
  wc.rpm_ = omega * RadPerSecToRpm;
  wc.spin_ = w.m_rotation;
  wc.grounded_ = w.m_raycastInfo.m_isInContact;
  wc.suspensionLength_ = w.m_raycastInfo.m_suspensionLength;
  wc.hitPoint_ = ev(w.m_raycastInfo.m_contactPointWS);
  wc.hitNormal_ = ev(w.m_raycastInfo.m_contactNormalWS);
  wc.hitForce_ = wc.grounded_ ? std::min(w.m_wheelsSuspensionForce, w.m_maxSuspensionForce) : 0.0f;
}

// --- WheelCollider ---

void WheelCollider::OnEnable() {
  system_ = &world().system<VehicleSystem>();
  system_->add(*this);
}

void WheelCollider::OnDisable() {
  if (system_) system_->remove(*this);
  system_ = nullptr;
  grounded_ = false;
  hitCollider_ = nullptr;
}

Rigidbody* WheelCollider::attachedRigidbody() const {
  Rigidbody* rb = getComponentInParent<Rigidbody>();
  return rb && rb->isActiveAndEnabled() ? rb : nullptr;
}

bool WheelCollider::getGroundHit(WheelHit& hit) const {
  if (!grounded_) return false;
  hit.point = hitPoint_;
  hit.normal = hitNormal_;
  hit.collider = hitCollider_;
  hit.force = hitForce_;
  return true;
}

void WheelCollider::getWorldPose(Vector3& position, Quaternion& rotation) const {
  const Transform& t = transform();
  const Quaternion r = t.rotation();
  const float length = suspensionLength_ >= 0 ? suspensionLength_ : s_.suspensionDistance;
  position = t.transformPoint(s_.center) + r * Vector3::down() * length;
  rotation = r * Quaternion::angleAxis(s_.steerAngle, Vector3::up()) *
             Quaternion::angleAxis(spin_ * Mathf::Rad2Deg, Vector3::right());
}

// --- VehicleSystem ---

VehicleSystem::VehicleSystem(World& world) : world_(world) { world_.system<PhysicsWorld>(); }

// Every wheel has left (and so the callback is out of Bullet) before the world's systems go.
VehicleSystem::~VehicleSystem() = default;

void VehicleSystem::add(WheelCollider& w) {
  if (std::find(wheels_.begin(), wheels_.end(), &w) == wheels_.end()) wheels_.push_back(&w);
  dirty_ = true;
}

void VehicleSystem::remove(WheelCollider& w) {
  wheels_.erase(std::remove(wheels_.begin(), wheels_.end(), &w), wheels_.end());
  w.chassis_ = nullptr;
  // Out of Bullet at once: the vehicles point at the wheels.
  clear();
  dirty_ = true;
}

void VehicleSystem::clear() {
  if (vehicles_.empty()) return;
  world_.system<PhysicsWorld>().bullet().setInternalTickCallback(nullptr, nullptr, true);
  vehicles_.clear();
}

namespace {
const void* chassisOf(const WheelCollider& w) {
  Rigidbody* rb = w.attachedRigidbody();
  return rb ? rb->bulletBody() : nullptr;
}
}  // namespace

bool VehicleSystem::needsRebuild() const {
  if (dirty_) return true;
  for (WheelCollider* w : wheels_)
    if (chassisOf(*w) != w->chassis_) return true;
  return false;
}

void VehicleSystem::rebuild() {
  clear();
  dirty_ = false;
  PhysicsWorld& physics = world_.system<PhysicsWorld>();
  const float dt = world_.time().fixedDeltaTime();
  for (WheelCollider* w : wheels_) {
    Rigidbody* rb = w->attachedRigidbody();
    btRigidBody* chassis = rb ? rb->bulletBody() : nullptr;
    w->chassis_ = chassis;
    if (!chassis) {
      w->grounded_ = false;
      w->hitCollider_ = nullptr;
      continue;
    }
    auto it =
        std::find_if(vehicles_.begin(), vehicles_.end(), [&](auto& v) { return v->chassis == chassis; });
    if (it == vehicles_.end()) {
      auto v = std::make_unique<Vehicle>();
      v->body = rb;
      v->chassis = chassis;
      v->caster.world = &physics.bullet();
      v->caster.self = chassis;
      v->action = std::make_unique<OwnVehicle>(btRaycastVehicle::btVehicleTuning(), chassis, &v->caster,
                                               physics, v->wheels);
      v->action->setCoordinateSystem(0, 1, 2);
      vehicles_.push_back(std::move(v));
      it = vehicles_.end() - 1;
    }
    Vehicle& v = **it;
    v.wheels.push_back(w);
    // Placeholder geometry: prepare() sets the real values before every step.
    btWheelInfo& info = v.action->addWheel(btVector3(0, 0, 0), btVector3(0, -1, 0), btVector3(-1, 0, 0),
                                           w->s_.suspensionDistance, std::max(w->s_.radius, 0.001f),
                                           btRaycastVehicle::btVehicleTuning(), false);
    info.m_rotation = w->spin_;
    info.m_deltaRotation = w->rpm_ / RadPerSecToRpm * dt;
  }
  if (!vehicles_.empty()) physics.bullet().setInternalTickCallback(&VehicleSystem::preTick, this, true);
}

void VehicleSystem::preTick(btDynamicsWorld* world, float step) {
  auto* self = static_cast<VehicleSystem*>(world->getWorldUserInfo());
  for (auto& v : self->vehicles_) v->action->updateVehicle(step);
}

void VehicleSystem::prepare(Vehicle& v) {
  const Transform& bt = v.body->transform();
  const Quaternion inv = bt.rotation().inverse();
  const Vector3 origin = bt.position();
  const Vector3 com = v.body->centerOfMass();
  const float chassisMass = std::max(v.body->mass(), 1e-3f);
  const float dt = world_.time().fixedDeltaTime();
  bool driven = false;
  for (size_t i = 0; i < v.wheels.size(); ++i) {
    const WheelCollider& wc = *v.wheels[i];
    const WheelCollider::Settings& s = wc.s_;
    const Quaternion wr = wc.transform().rotation();
    const float radius = std::max(s.radius, 0.001f);
    btWheelInfo& w = v.action->m_wheelInfo[static_cast<int>(i)];
    // Chassis space is Bullet's: centred on the centre of mass, turned with the body.
    w.m_chassisConnectionPointCS = bv(inv * (wc.transform().transformPoint(s.center) - origin) - com);
    w.m_wheelDirectionCS = bv(inv * (wr * Vector3::down()));
    w.m_wheelAxleCS = bv(inv * (wr * Vector3::left()));
    w.m_suspensionRestLength1 = std::max(s.suspensionDistance, 0.0f);
    w.m_maxSuspensionTravelCm = w.m_suspensionRestLength1 * 100.0f;
    w.m_wheelsRadius = radius;
    // Bullet's suspension works per kilogram of chassis.
    w.m_suspensionStiffness = s.spring / chassisMass;
    w.m_wheelsDampingCompression = s.damper / chassisMass;
    w.m_wheelsDampingRelaxation = s.damper / chassisMass;
    w.m_maxSuspensionForce = BT_LARGE_FLOAT;
    w.m_frictionSlip = s.friction;
    w.m_rollInfluence = s.rollInfluence;
    w.m_steering = s.steerAngle * Mathf::Deg2Rad;
    w.m_engineForce = s.motorTorque / radius;
    w.m_brake = s.brakeTorque / radius * dt;  // Bullet brakes with an impulse per step
    if (s.motorTorque != 0) driven = true;
  }
  if (driven && !v.body->isKinematic()) v.chassis->activate();
}

void VehicleSystem::fixedStep() {
  if (needsRebuild()) rebuild();
  for (auto& v : vehicles_) prepare(*v);
}

}  // namespace Engine
