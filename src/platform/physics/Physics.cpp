/*
 * Answers ray, sphere and capsule queries against the Bullet world with the closest hit that
 * passes a layer mask and trigger rule. Queries fetch the physics world through physicsOf(), which
 * syncs it first, then run a callback that relies on Filter at two levels: coarsely per Bullet
 * object and exactly per collider. takeHit() turns the callback's fraction back into metres. The
 * fan variant gathers candidates once for all directions and then sweeps each direction against
 * that list.
 */
#include "platform/physics/Physics.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <vector>

#include "platform/core/GameObject.h"
#include "platform/core/World.h"
#include "platform/physics/BulletConvert.h"
#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/RayIndex.h"

namespace Engine {

Rigidbody* RaycastHit::rigidbody() const { return collider ? collider->attachedRigidbody() : nullptr; }
Transform* RaycastHit::transform() const { return collider ? &collider->transform() : nullptr; }

namespace {

// Accepts a collider by layer mask and trigger rule; compound bodies are filtered per child.
struct Filter {
  PhysicsWorld& physics;
  int32_t mask;
  bool hitTriggers;

  bool objectMayHit(const btBroadphaseProxy* proxy) const {
    auto* obj = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (!hitTriggers && (obj->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE)) return false;
    return (proxy->m_collisionFilterGroup & mask) != 0;
  }
  Collider* accept(const btCollisionObject* obj, const btCollisionWorld::LocalShapeInfo* info) const {
    // colliderOf() gets the index to tell a compound's children apart; -1 is passed when Bullet
    // gives no shape info.
    Collider* c = physics.colliderOf(obj, info ? info->m_triangleIndex : -1);
    if (!c) return nullptr;
    if (!Layer::inMask(c->gameObject().layer(), mask)) return nullptr;
    if (!hitTriggers && c->isTrigger()) return nullptr;
    return c;
  }
};

const btCollisionObject* hitObject(const btCollisionWorld::LocalRayResult& r) { return r.m_collisionObject; }
const btCollisionObject* hitObject(const btCollisionWorld::LocalConvexResult& r) {
  return r.m_hitCollisionObject;
}

// Bullet's closest-hit callback (ray or sweep) that keeps only what the filter accepts.
template <class Base, class Result>
struct Filtered : Base {
  Filter filter;
  Collider* collider = nullptr;
  Filtered(const btVector3& from, const btVector3& to, Filter f) : Base(from, to), filter(f) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override { return filter.objectMayHit(proxy); }
  btScalar addSingleResult(Result& r, bool normalInWorldSpace) override {
    Collider* c = filter.accept(hitObject(r), r.m_localShapeInfo);
    // Returning the unchanged fraction leaves the search as long as before, so a rejected collider
    // does not hide what lies behind it.
    if (!c) return this->m_closestHitFraction;
    // Bullet reports only hits no farther than the current fraction, so the last accepted collider
    // is the closest and matches the base class's point and normal.
    collider = c;
    return Base::addSingleResult(r, normalInWorldSpace);
  }
};
using RayCallback = Filtered<btCollisionWorld::ClosestRayResultCallback, btCollisionWorld::LocalRayResult>;
using SweepCallback =
    Filtered<btCollisionWorld::ClosestConvexResultCallback, btCollisionWorld::LocalConvexResult>;

// The closest hit of a ray or sweep callback, if it has one.
template <class Callback>
bool takeHit(const Callback& cb, float maxDistance, RaycastHit& hit) {
  if (!cb.hasHit()) return false;
  // The callback must have run over exactly maxDistance: a fraction of 0.25 over 40 m is 10 m.
  // When there is no hit, the caller's struct is left as it was.
  hit.distance = cb.m_closestHitFraction * maxDistance;
  hit.point = bt::v(cb.m_hitPointWorld);
  hit.normal = bt::v(cb.m_hitNormalWorld).normalized();
  hit.collider = cb.collider;
  return true;
}

PhysicsWorld& physicsOf(World& world) {
  PhysicsWorld& p = world.system<PhysicsWorld>();
  p.sync();
  return p;
}

bool sweep(World& world, const btConvexShape& shape, const Quaternion& rot, const Vector3& start,
           const Vector3& direction, RaycastHit& hit, float maxDistance, int32_t mask,
           QueryTriggers triggers) {
  Vector3 dir = direction.normalized();
  // A zero direction gives no line to sweep, and the fraction needs a positive length to become
  // metres.
  if (dir == Vector3::zero() || maxDistance <= 0) return false;
  PhysicsWorld& p = physicsOf(world);
  Vector3 end = start + dir * maxDistance;
  SweepCallback cb(bt::v(start), bt::v(end), {p, mask, triggers != QueryTriggers::Ignore});
  p.bullet().convexSweepTest(&shape, bt::tf(start, rot), bt::tf(end, rot), cb, 0.0f);
  return takeHit(cb, maxDistance, hit);
}

}  // namespace

namespace Physics {

bool raycast(World& world, const Vector3& origin, const Vector3& direction, RaycastHit& hit,
             float maxDistance, int32_t layerMask, QueryTriggers triggers) {
  Vector3 dir = direction.normalized();
  if (dir == Vector3::zero() || maxDistance <= 0) return false;
  PhysicsWorld& p = physicsOf(world);
  btVector3 from = bt::v(origin), to = bt::v(origin + dir * maxDistance);
  RayCallback cb(from, to, {p, layerMask, triggers != QueryTriggers::Ignore});
  // Bullet's default ray against convex shapes lands a few millimetres off; GJK is exact.
  cb.m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
  // The index runs this ray in place of a direct call to Bullet's world test, with cb still
  // filtering the hits.
  p.rayIndex().rayTest(p.bullet(), from, to, layerMask, cb);
  return takeHit(cb, maxDistance, hit);
}

bool raycast(World& world, const Vector3& origin, const Vector3& direction, float maxDistance,
             int32_t layerMask, QueryTriggers triggers) {
  RaycastHit hit;
  return raycast(world, origin, direction, hit, maxDistance, layerMask, triggers);
}

bool sphereCast(World& world, const Vector3& origin, float radius, const Vector3& direction, RaycastHit& hit,
                float maxDistance, int32_t layerMask, QueryTriggers triggers) {
  btSphereShape sphere(radius);  // on the stack: a query allocates nothing
  return sweep(world, sphere, Quaternion::identity(), origin, direction, hit, maxDistance, layerMask,
               triggers);
}

void sphereCastFan(World& world, const Vector3& origin, float radius, std::span<const Vector3> directions,
                   std::span<const float> ranges, std::span<RaycastHit> hits, std::span<bool> found,
                   int32_t layerMask, QueryTriggers triggers) {
  // The shortest span sets how many directions run, yet all of found is cleared, so entries past
  // it read false.
  const size_t n = std::min({directions.size(), ranges.size(), hits.size(), found.size()});
  std::fill(found.begin(), found.end(), false);
  PhysicsWorld& p = physicsOf(world);
  const Filter filter{p, layerMask, triggers != QueryTriggers::Ignore};
  // Everything the mask sees within reach of the whole fan, once.
  btVector3 lo = bt::v(origin), hi = lo;
  for (size_t i = 0; i < n; ++i) {
    // Negative ranges count as 0, so they add only the origin. Radius 0.5 at the origin with 10 m
    // along +x and +z gives, after padding, a box from -0.51 to 10.51 on x and z and from -0.51 to
    // 0.51 on y.
    const btVector3 end = bt::v(origin + directions[i].normalized() * std::max(ranges[i], 0.0f));
    lo.setMin(end);
    hi.setMax(end);
  }
  const btVector3 pad(radius + 0.01f, radius + 0.01f, radius + 0.01f);
  struct Gather : btBroadphaseAabbCallback {
    const Filter& filter;
    std::vector<btCollisionObject*>& out;
    Gather(const Filter& f, std::vector<btCollisionObject*>& o) : filter(f), out(o) {}
    bool process(const btBroadphaseProxy* proxy) override {
      if (filter.objectMayHit(proxy)) out.push_back(static_cast<btCollisionObject*>(proxy->m_clientObject));
      return true;
    }
  };
  // A buffer lent by the physics world and reused between calls to spare allocations; its contents
  // last only until the next user clears it.
  std::vector<btCollisionObject*>& candidates = p.queryScratch();
  candidates.clear();
  Gather gather(filter, candidates);
  p.bullet().getBroadphase()->aabbTest(lo - pad, hi + pad, gather);

  btSphereShape sphere(radius);  // on the stack: a query allocates nothing
  for (size_t i = 0; i < n; ++i) {
    const Vector3 dir = directions[i].normalized();
    // A skipped direction keeps found false and its hit untouched.
    if (dir == Vector3::zero() || ranges[i] <= 0) continue;
    const btVector3 from = bt::v(origin), to = bt::v(origin + dir * ranges[i]);
    SweepCallback cb(from, to, filter);
    const btTransform fromPose(btQuaternion::getIdentity(), from), toPose(btQuaternion::getIdentity(), to);
    btVector3 sweptLo = from, sweptHi = from;
    sweptLo.setMin(to);
    sweptHi.setMax(to);
    sweptLo -= pad;
    sweptHi += pad;
    // As Bullet's own sweep does for each object its broadphase finds along the way.
    for (btCollisionObject* o : candidates) {
      const btBroadphaseProxy* proxy = o->getBroadphaseHandle();
      // The list covers the whole fan, so each direction first discards objects outside its own
      // swept box.
      if (!TestAabbAgainstAabb2(sweptLo, sweptHi, proxy->m_aabbMin, proxy->m_aabbMax)) continue;
      if (cb.m_closestHitFraction == 0) break;
      // cb carries the closest fraction from one object to the next, so the candidates need not be
      // sorted. objectMayHit() was already applied while gathering; accept() still runs for each
      // reported hit.
      btCollisionWorld::objectQuerySingle(&sphere, fromPose, toPose, o, o->getCollisionShape(),
                                          o->getWorldTransform(), cb, 0.0f);
    }
    found[i] = takeHit(cb, ranges[i], hits[i]);
  }
}

bool capsuleCast(World& world, const Vector3& point1, const Vector3& point2, float radius,
                 const Vector3& direction, RaycastHit& hit, float maxDistance, int32_t layerMask,
                 QueryTriggers triggers) {
  Vector3 axis = point2 - point1;
  float len = axis.magnitude();
  Vector3 mid = (point1 + point2) * 0.5f;
  // A near-zero axis has no direction to rotate to, and such a capsule is practically a sphere
  // anyway.
  if (len < 1e-6f) return sphereCast(world, mid, radius, direction, hit, maxDistance, layerMask, triggers);
  // The points are the cap centres: (0,0,0) and (0,0,2) with radius 0.5 give a length of 2, a
  // middle at (0,0,1) and 3 m from end to end.
  btCapsuleShape capsule(radius, len);  // along local y
  Quaternion rot = Quaternion::fromToRotation(Vector3::up(), axis);
  return sweep(world, capsule, rot, mid, direction, hit, maxDistance, layerMask, triggers);
}

}  // namespace Physics
}  // namespace Engine
