/*
 * Drives raycast-vehicle cars round a centre line in a Bullet world built from a Layout. The
 * constructor copies the geometry and adds ground, barriers, cones and then cars. When a decision
 * is due, World::step has each driver sense and choose controls; it then hands the stored controls
 * to the vehicles and advances Bullet once, which calls back into Car for wheel rays, suspension
 * and friction. Collision groups settle what bodies, wheel rays and sensing casts can meet.
 * Drivers keep their place on the centre line between decisions, and a car that tips over or
 * strays is put back there.
 */
#include "PeerWorld.h"

#include <BulletDynamics/Vehicle/btRaycastVehicle.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace Peer {

namespace {

// Filter groups. Static objects collide only with what moves, so Bullet never pairs two of them.
constexpr int kCar = 1 << 0;
constexpr int kCone = 1 << 1;
constexpr int kGround = 1 << 2;
constexpr int kBarrier = 1 << 3;
constexpr int kQuery = 1 << 4;
// Bullet accepts a pair only when each side's mask holds the other's group, so without kQuery here
// the rays and sweeps would pass through ground and barriers.
constexpr int kStaticMask = kCar | kCone | kQuery;
constexpr int kAll = -1;

constexpr float kWheelRadius = 0.32f;
constexpr float kRestLength = 0.3f;
constexpr float kCarMass = 220;
constexpr float kSphereRadius = 0.75f;

// Angle off the heading, kept as sine and cosine so that decide can turn a ray by the heading
// without more trigonometry.
struct FanRay {
  float sinA, cosA, range;
};

// The riders' fan: five long rays ahead, then pairs from straight back to 30 degrees off ahead.
std::array<FanRay, 17> makeFan() {
  std::array<FanRay, 17> fan{};
  size_t i = 0;
  auto at = [](float degrees, float range) {
    const float a = degrees * SIMD_PI / 180.0f;
    return FanRay{std::sin(a), std::cos(a), range};
  };
  // The five forward rays must come first, because decide takes entries 0 to 4 as the view ahead.
  // With six pairs after them, 5 + 12 fills the 17 places exactly.
  for (int a = -20; a <= 20; a += 10) fan[i++] = at(static_cast<float>(a), 15);
  for (int a : {180, 150, 120, 90, 60, 30}) {
    fan[i++] = at(static_cast<float>(-a), 5);
    fan[i++] = at(static_cast<float>(a), 5);
  }
  return fan;
}

// Wheel rays against the ground group only.
class GroundRaycaster : public btVehicleRaycaster {
 public:
  explicit GroundRaycaster(btDynamicsWorld& world) : world_(world) {}
  void* castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) override {
    btCollisionWorld::ClosestRayResultCallback cb(from, to);
    cb.m_collisionFilterGroup = kQuery;
    cb.m_collisionFilterMask = kGround;
    world_.rayTest(from, to, cb);
    if (!cb.hasHit()) return nullptr;
    result.m_hitPointInWorld = cb.m_hitPointWorld;
    result.m_hitNormalInWorld = cb.m_hitNormalWorld.normalized();
    result.m_distFraction = cb.m_closestHitFraction;
    // castWheel uses this pointer only as a hit flag; null means no ground within the ray.
    return const_cast<btCollisionObject*>(cb.m_collisionObject);
  }

 private:
  btDynamicsWorld& world_;
};

// Bullet's raycast vehicle with its own fixed ground body: the stock one writes a process-wide
// static body on every wheel hit, which worlds on several threads would share.
class Car : public btRaycastVehicle {
 public:
  Car(const btVehicleTuning& tuning, btRigidBody* chassis, GroundRaycaster* caster)
      : btRaycastVehicle(tuning, chassis, caster), caster_(caster), ground_(0, nullptr, nullptr) {
    ground_.setMassProps(0, btVector3(0, 0, 0));
  }

  // Bullet calls this through the action interface during the simulation step. The order matters:
  // rays start from the wheel transforms, suspension needs the ray results, and friction needs
  // both the contacts and the suspension forces.
  void updateVehicle(btScalar step) override {
    btRigidBody& body = *getRigidBody();
    for (int i = 0; i < getNumWheels(); ++i) updateWheelTransform(i, false);
    for (int i = 0; i < getNumWheels(); ++i) castWheel(m_wheelInfo[i]);
    updateSuspension(step);
    for (int i = 0; i < getNumWheels(); ++i) {
      btWheelInfo& w = m_wheelInfo[i];
      // A hard landing can produce a very large spring force; the cap limits the impulse, which is
      // force times step, applied at the contact point.
      const btScalar force = std::min(w.m_wheelsSuspensionForce, w.m_maxSuspensionForce);
      body.applyImpulse(w.m_raycastInfo.m_contactNormalWS * force * step,
                        w.m_raycastInfo.m_contactPointWS - body.getCenterOfMassPosition());
    }
    updateFriction(step);
    const btVector3 forward = getForwardVector();
    for (int i = 0; i < getNumWheels(); ++i) {
      btWheelInfo& w = m_wheelInfo[i];
      if (w.m_raycastInfo.m_isInContact) {
        const btVector3 vel =
            body.getVelocityInLocalPoint(w.m_raycastInfo.m_hardPointWS - body.getCenterOfMassPosition());
        const btVector3& n = w.m_raycastInfo.m_contactNormalWS;
        // Only motion along the surface rolls the wheel, so the part of forward along the normal
        // is removed. At 3.2 m/s with a 0.01 s step and radius 0.32, the wheel turns 0.1 rad.
        const btVector3 fwd = forward - n * forward.dot(n);
        w.m_deltaRotation = fwd.dot(vel) * step / w.m_wheelsRadius;
      }
      w.m_rotation += w.m_deltaRotation;
      // A wheel in the air keeps its last spin and loses 1% of it per step; one on the ground has
      // the value overwritten next time.
      w.m_deltaRotation *= btScalar(0.99);
    }
  }

 private:
  // Bullet's wheel ray, with the car's own fixed body as the ground.
  void castWheel(btWheelInfo& wheel) {
    updateWheelTransformsWS(wheel, false);
    btWheelInfo::RaycastInfo& info = wheel.m_raycastInfo;
    info.m_isInContact = false;
    info.m_groundObject = nullptr;
    // The ray reaches the bottom of the wheel at rest length: 0.3 + 0.32 = 0.62 m here.
    const btScalar rayLength = wheel.getSuspensionRestLength() + wheel.m_wheelsRadius;
    const btVector3 from = info.m_hardPointWS;
    const btVector3 to = from + info.m_wheelDirectionWS * rayLength;
    info.m_contactPointWS = to;
    btVehicleRaycaster::btVehicleRaycasterResult hit;
    // On a miss the wheel hangs at rest length with neutral values, and m_isInContact stays false,
    // so updateSuspension gives it no force.
    if (!caster_->castRay(from, to, hit)) {
      info.m_suspensionLength = wheel.getSuspensionRestLength();
      wheel.m_suspensionRelativeVelocity = 0;
      info.m_contactNormalWS = -info.m_wheelDirectionWS;
      wheel.m_clippedInvContactDotSuspension = 1;
      return;
    }
    info.m_contactNormalWS = hit.m_hitNormalInWorld;
    info.m_isInContact = true;
    // Friction counts a wheel as grounded only if this pointer is set, and it reads the object as
    // a rigid body, so it must point at one.
    info.m_groundObject = &ground_;
    const btScalar travel = wheel.m_maxSuspensionTravelCm * btScalar(0.01);
    // Distance to the hit less the wheel radius is the spring length. A hit at fraction 0.8 gives
    // 0.8 * 0.62 - 0.32 = 0.176 m, which is 0.124 m of compression.
    info.m_suspensionLength =
        std::clamp(hit.m_distFraction * rayLength - wheel.m_wheelsRadius,
                   wheel.getSuspensionRestLength() - travel, wheel.getSuspensionRestLength() + travel);
    info.m_contactPointWS = hit.m_hitPointInWorld;
    const btScalar denominator = info.m_contactNormalWS.dot(info.m_wheelDirectionWS);
    btRigidBody& body = *getRigidBody();
    const btVector3 v = body.getVelocityInLocalPoint(info.m_contactPointWS - body.getCenterOfMassPosition());
    // The closer the surface lies to parallel with the wheel ray, the larger the inverse grows, so
    // it is held at 10 from this point on. Flat ground under an upright car gives a denominator of
    // -1 and an inverse of 1.
    if (denominator >= btScalar(-0.1)) {
      wheel.m_suspensionRelativeVelocity = 0;
      wheel.m_clippedInvContactDotSuspension = btScalar(1) / btScalar(0.1);
    } else {
      const btScalar inv = btScalar(-1) / denominator;
      wheel.m_suspensionRelativeVelocity = info.m_contactNormalWS.dot(v) * inv;
      wheel.m_clippedInvContactDotSuspension = inv;
    }
  }

  // Not owned; the Driver holds the caster and must keep it alive as long as the car.
  GroundRaycaster* caster_;
  btRigidBody ground_;
};

// A mesh shape that owns its vertex data.
struct MeshShape {
  std::vector<btVector3> vertices;
  std::vector<int> triangles;
  std::unique_ptr<btTriangleIndexVertexArray> array;
  std::unique_ptr<btBvhTriangleMeshShape> shape;
  // Bullet keeps raw pointers into these two vectors, so they must not be resized or freed while
  // the shape lives. Members are destroyed in reverse order, which takes the shape down before the
  // array and the array before the data.
  explicit MeshShape(const Mesh& m) : vertices(m.vertices), triangles(m.triangles) {
    btIndexedMesh im;
    im.m_numTriangles = static_cast<int>(triangles.size() / 3);
    im.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(triangles.data());
    im.m_triangleIndexStride = 3 * sizeof(int);
    im.m_numVertices = static_cast<int>(vertices.size());
    im.m_vertexBase = reinterpret_cast<const unsigned char*>(vertices.data());
    // btVector3 carries a fourth, padding float, so the stride is its full size and not three
    // floats.
    im.m_vertexStride = sizeof(btVector3);
    im.m_indexType = PHY_INTEGER;
    im.m_vertexType = PHY_FLOAT;
    array = std::make_unique<btTriangleIndexVertexArray>();
    array->addIndexedMesh(im, PHY_INTEGER);
    shape = std::make_unique<btBvhTriangleMeshShape>(array.get(), true, true);
  }
};

// One car and its controls. The parts point at each other on the heap, so moving a Driver is fine,
// and the reverse destruction order drops the car before its caster and chassis.
struct Driver {
  std::unique_ptr<btDefaultMotionState> motion;
  std::unique_ptr<btRigidBody> chassis;
  std::unique_ptr<GroundRaycaster> caster;
  std::unique_ptr<Car> car;
  size_t nearest = 0;  // centre-line point
  // Entries 0 to 16 are the fan, scaled to -1..1; 17 and 18 are the downward rays, 0..1. In both,
  // 1 means nothing was hit.
  std::array<float, 19> sensed{};
  float steer = 0, engine = 0, brake = 0;
};

}  // namespace

// Everything Bullet points at lives here. The dynamics world is declared after the parts it uses,
// so it is destroyed before them.
struct World::Impl {
  Options options;
  std::vector<btVector3> centre;
  std::array<FanRay, 17> fan = makeFan();

  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld dynamics{&dispatcher, &broadphase, &solver, &config};

  std::vector<std::unique_ptr<MeshShape>> meshes;
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btRigidBody>> statics;
  std::unique_ptr<btBoxShape> coneShape;
  std::vector<std::unique_ptr<btRigidBody>> cones;
  std::unique_ptr<btBoxShape> chassisShape;
  std::vector<Driver> drivers;
  btSphereShape sphere{kSphereRadius};
  double speedSum = 0;

  // Static geometry as bodies of mass 0, the usual way: Bullet keeps them asleep, so resting
  // cones and the ground are not tested against each other every step.
  void addStatic(btCollisionShape* shape, const btTransform& pose, int group) {
    auto o = std::make_unique<btRigidBody>(btRigidBody::btRigidBodyConstructionInfo(0, nullptr, shape));
    // The pose is set before the add, because addRigidBody enters the body's bounds in the
    // broadphase at once.
    o->setWorldTransform(pose);
    dynamics.addRigidBody(o.get(), group, kStaticMask);
    statics.push_back(std::move(o));
  }

  // Puts a car down at rest, 0.45 m above the given pose. Velocities, forces, suspension, wheel
  // transforms and broadphase bounds are all reset with it, or the next step would start from the
  // state of the old place. It needs the wheels to have been added.
  void place(Driver& d, const btTransform& start) {
    btTransform pose = start;
    pose.setOrigin(start.getOrigin() + btVector3(0, 0.45f, 0));
    d.chassis->setWorldTransform(pose);
    d.chassis->setInterpolationWorldTransform(pose);
    d.chassis->setLinearVelocity(btVector3(0, 0, 0));
    d.chassis->setAngularVelocity(btVector3(0, 0, 0));
    d.chassis->clearForces();
    d.car->resetSuspension();
    for (int i = 0; i < d.car->getNumWheels(); ++i) d.car->updateWheelTransform(i, false);
    dynamics.updateSingleAabb(d.chassis.get());
  }

  void addCar(const btTransform& start) {
    Driver d;
    btVector3 inertia;
    chassisShape->calculateLocalInertia(kCarMass, inertia);
    d.motion = std::make_unique<btDefaultMotionState>(start);
    d.chassis = std::make_unique<btRigidBody>(
        btRigidBody::btRigidBodyConstructionInfo(kCarMass, d.motion.get(), chassisShape.get(), inertia));
    // Keeps Bullet from putting a standing car to sleep, in which state it would not answer the
    // engine.
    d.chassis->setActivationState(DISABLE_DEACTIVATION);
    dynamics.addRigidBody(d.chassis.get(), kCar, kAll);
    btRaycastVehicle::btVehicleTuning tuning;
    tuning.m_suspensionStiffness = 40;
    tuning.m_suspensionDamping = 4.4f;
    tuning.m_suspensionCompression = 2.3f;
    tuning.m_frictionSlip = 2.5f;
    tuning.m_maxSuspensionForce = 20000;
    d.caster = std::make_unique<GroundRaycaster>(dynamics);
    d.car = std::make_unique<Car>(tuning, d.chassis.get(), d.caster.get());
    // Right is x, up is y and forward is z, matching the basis columns that decide reads.
    d.car->setCoordinateSystem(0, 1, 2);
    const btVector3 down(0, -1, 0), axle(-1, 0, 0);
    for (int i = 0; i < 4; ++i) {
      // Wheels 0 and 1 are the front pair and 2 and 3 the rear, with even ones at +x. World::step
      // steers and drives by these numbers, and decide looks down from 0 and 2.
      const bool front = i < 2;
      const btVector3 at((i % 2 ? -0.45f : 0.45f), -0.1f, front ? 0.7f : -0.7f);
      btWheelInfo& w = d.car->addWheel(at, down, axle, kRestLength, kWheelRadius, tuning, front);
      w.m_rollInfluence = 0.1f;
    }
    dynamics.addAction(d.car.get());
    drivers.push_back(std::move(d));
    place(drivers.back(), start);
  }

  // The point of the centre line nearest the car, followed from the last one.
  size_t track(Driver& d, const btVector3& p) const {
    const size_t n = centre.size();
    auto dist = [&](size_t i) { return centre[i % n].distance2(p); };
    for (int guard = 0; guard < 64 && dist(d.nearest + 1) < dist(d.nearest); ++guard)
      d.nearest = (d.nearest + 1) % n;
    for (int guard = 0; guard < 64 && dist(d.nearest + n - 1) < dist(d.nearest); ++guard)
      d.nearest = (d.nearest + n - 1) % n;
    return d.nearest;
  }

  // Refreshes the driver's sensing and sets steer, engine and brake, which World::step then
  // applies until the next decision.
  void decide(Driver& d) {
    const btTransform& pose = d.chassis->getWorldTransform();
    const btVector3 p = pose.getOrigin();
    const btMatrix3x3& basis = pose.getBasis();
    const btVector3 forward = basis.getColumn(2), up = basis.getColumn(1);
    const size_t i = track(d, p);
    // An up.y below 0.3 is a tilt of more than about 72 degrees; the other test is 20 m from the
    // line, compared squared to spare a root.
    if (up.y() < 0.3f || centre[i].distance2(p) > 20.0f * 20.0f) {
      // Over or off the verges: back on the road, facing along it.
      const btVector3 along = (centre[(i + 1) % centre.size()] - centre[i]).normalized();
      // Yaw is measured from +z towards +x, so a road running along +x gives 90 degrees.
      btTransform start(btQuaternion(std::atan2(along.x(), along.z()), 0, 0), centre[i]);
      place(d, start);
      ++owner->recoveries_;
      return;
    }

    // The rider's sensing: the fan of sphere casts, level and along the heading, and two rays down.
    const float heading = std::atan2(forward.x(), forward.z());
    const float sh = std::sin(heading), ch = std::cos(heading);
    const btVector3 origin = p + btVector3(0, 0.5f, 0);
    const btTransform from(btQuaternion::getIdentity(), origin);
    float nearAhead = 1;
    for (size_t r = 0; r < fan.size(); ++r) {
      const FanRay& f = fan[r];
      // The angle-sum formulas for sine and cosine turn the ray by the heading. Facing +x (sh = 1,
      // ch = 0), the ray at 0 degrees becomes (1, 0, 0).
      const btVector3 dir(f.sinA * ch + f.cosA * sh, 0, f.cosA * ch - f.sinA * sh);
      const btTransform to(btQuaternion::getIdentity(), origin + dir * f.range);
      btCollisionWorld::ClosestConvexResultCallback cb(from.getOrigin(), to.getOrigin());
      cb.m_collisionFilterGroup = kQuery;
      cb.m_collisionFilterMask = kCone | kBarrier;
      dynamics.convexSweepTest(&sphere, from, to, cb, 0);
      // Maps the hit fraction from 0..1 to -1..1, so on a 15 m ray a hit at 7.5 m reads 0. A
      // negative nearAhead therefore means something in the nearer half.
      d.sensed[r] = cb.hasHit() ? cb.m_closestHitFraction * 2 - 1 : 1;
      if (r < 5) nearAhead = std::min(nearAhead, d.sensed[r]);
    }
    for (int w = 0; w < 2; ++w) {
      const btVector3 a = d.car->getWheelInfo(w * 2).m_raycastInfo.m_hardPointWS;
      btCollisionWorld::ClosestRayResultCallback cb(a, a - btVector3(0, 2, 0));
      cb.m_collisionFilterGroup = kQuery;
      cb.m_collisionFilterMask = kGround;
      dynamics.rayTest(cb.m_rayFromWorld, cb.m_rayToWorld, cb);
      d.sensed[17 + w] = cb.hasHit() ? cb.m_closestHitFraction : 1;
    }

    // Steer at a point 9 m ahead on the centre line; slow for bends and for what is ahead.
    const btVector3 target = centre[(i + 6) % centre.size()];
    const btVector3 local = pose.invXform(target);
    const float bearing = std::atan2(local.x(), local.z());
    const btVector3 farther = centre[(i + 20) % centre.size()] - centre[i];
    // The angle is between the car's own heading and the line to a point further on, so a car
    // pointing away from the road slows down as well.
    const float bend = std::fabs(std::atan2(farther.cross(forward).y(), farther.dot(forward)));
    const float speed = d.chassis->getLinearVelocity().length();
    // A bend of 0.25 rad gives 1 - 0.3 = 0.7 of the target speed, and 0.49 with something close
    // ahead. The bend alone never takes it below 0.45.
    const float want =
        options.targetSpeed * std::clamp(1.0f - bend * 1.2f, 0.45f, 1.0f) * (nearAhead < 0 ? 0.7f : 1.0f);
    d.steer = std::clamp(bearing * 1.2f, -0.45f, 0.45f);
    // Full force applies from 4.5 m/s below the wanted speed and fades to zero on reaching it. Up
    // to 1 m/s above, the car coasts with neither engine nor brake.
    d.engine = std::clamp((want - speed) * 200.0f, 0.0f, 900.0f);
    d.brake = speed > want + 1 ? 8.0f : 0.0f;
  }

  World* owner = nullptr;
};

// The layout is read only here; what is needed later is copied, so the caller may drop it
// afterwards.
World::World(const Layout& layout, const Options& options) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.owner = this;
  m.options = options;
  m.centre = layout.centreLine;
  m.dynamics.setGravity(btVector3(0, -9.81f, 0));
  for (const Mesh* mesh : {&layout.road, &layout.verges}) {
    m.meshes.push_back(std::make_unique<MeshShape>(*mesh));
    m.addStatic(m.meshes.back()->shape.get(), btTransform::getIdentity(), kGround);
  }
  for (const Box& b : layout.barriers) {
    m.shapes.push_back(std::make_unique<btBoxShape>(b.halfExtents));
    m.addStatic(m.shapes.back().get(), b.pose, kBarrier);
  }
  m.coneShape = std::make_unique<btBoxShape>(layout.coneHalfExtents);
  btVector3 coneInertia;
  m.coneShape->calculateLocalInertia(layout.coneMass, coneInertia);
  for (const btTransform& c : layout.cones) {
    auto body = std::make_unique<btRigidBody>(
        btRigidBody::btRigidBodyConstructionInfo(layout.coneMass, nullptr, m.coneShape.get(), coneInertia));
    body->setWorldTransform(c);
    m.dynamics.addRigidBody(body.get(), kCone, kAll);
    body->setActivationState(ISLAND_SLEEPING);  // laid out at rest, woken when hit
    m.cones.push_back(std::move(body));
  }
  m.chassisShape = std::make_unique<btBoxShape>(btVector3(0.3f, 0.25f, 0.8f));
  m.drivers.reserve(layout.starts.size());
  for (const btTransform& s : layout.starts) m.addCar(s);
}

// The bodies are declared after the dynamics world and so are destroyed before it. They are taken
// out first, or the world would be left holding dangling pointers.
World::~World() {
  Impl& m = *impl_;
  for (Driver& d : m.drivers) {
    m.dynamics.removeAction(d.car.get());
    m.dynamics.removeRigidBody(d.chassis.get());
  }
  for (auto& c : m.cones) m.dynamics.removeRigidBody(c.get());
  for (auto& s : m.statics) m.dynamics.removeRigidBody(s.get());
}

// The index is not checked and must lie in 0 to cars() - 1.
btTransform World::carPose(int car) const {
  return impl_->drivers[static_cast<size_t>(car)].chassis->getWorldTransform();
}

btVector3 World::carVelocity(int car) const {
  return impl_->drivers[static_cast<size_t>(car)].chassis->getLinearVelocity();
}

int World::cars() const { return static_cast<int>(impl_->drivers.size()); }

// Averages over every car and step so far, recoveries included, and gives 0 before the first step
// or with no cars.
double World::meanSpeed() const {
  const double samples = static_cast<double>(steps_) * static_cast<double>(impl_->drivers.size());
  return samples > 0 ? impl_->speedSum / samples : 0;
}

void World::step() {
  Impl& m = *impl_;
  // Step 0 decides, so controls exist before Bullet first moves. With a period of 5, decisions
  // fall on steps 0, 5 and 10; the period must not be zero.
  if (steps_ % m.options.decisionPeriod == 0) {
    for (Driver& d : m.drivers) m.decide(d);
    decisions_ += static_cast<long>(m.drivers.size());
  }
  for (Driver& d : m.drivers) {
    d.car->setSteeringValue(d.steer, 0);
    d.car->setSteeringValue(d.steer, 1);
    d.car->applyEngineForce(d.engine * 0.5f, 2);
    d.car->applyEngineForce(d.engine * 0.5f, 3);
    for (int w = 0; w < 4; ++w) d.car->setBrake(d.brake, w);
  }
  // With zero substeps allowed, Bullet takes the given time as one whole step and neither
  // accumulates nor interpolates, so each call is exactly one tick.
  m.dynamics.stepSimulation(m.options.fixedStep, 0, m.options.fixedStep);
  for (const Driver& d : m.drivers) m.speedSum += d.chassis->getLinearVelocity().length();
  ++steps_;
}

}  // namespace Peer
