/*
 * Answers ray tests against the Bullet world from two sets of its objects: static triangle meshes,
 * each with a grid and an inverse pose, and the rest, listed by the bits of their collision filter
 * group. A ray test refreshes both, then hands the whole ray to Bullet if the mask picks too many
 * listed objects. Otherwise it casts through the mesh grids first and tests the listed objects
 * after. A remake redoes both sets, or just the cleared grids when nothing else is stale.
 */
#include "platform/physics/RayIndex.h"

#include <bit>

namespace Engine {

namespace {

// The bridge from a mesh's triangles to a ray result, as Bullet's own rayTest builds it.
struct MeshRay final : TriangleGrid::Ray {
  btCollisionWorld::RayResultCallback& result;
  const btCollisionObject* object;
  const btTransform& pose;
  MeshRay(btCollisionWorld::RayResultCallback& r, const btCollisionObject* o, const btTransform& p)
      : result(r), object(o), pose(p) {
    flags = r.m_flags;
  }
  // A normal is a direction, so only the pose's rotation applies; the true marks it as already in
  // world space. The callback may read info only during this call, as it lives on the stack.
  btScalar reportHit(const btVector3& normalLocal, btScalar fraction, int part, int triangle) override {
    btCollisionWorld::LocalShapeInfo info;
    info.m_shapePart = part;
    info.m_triangleIndex = triangle;
    btCollisionWorld::LocalRayResult r(object, &info, pose.getBasis() * normalLocal, fraction);
    return result.addSingleResult(r, true);
  }
};

bool isIndexedMesh(const btCollisionObject& o) {
  return o.isStaticObject() && o.getCollisionShape()->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE;
}

}  // namespace

// The entry stays and only its grid is emptied, so the next remake builds it again at the object's
// present pose.
void RayIndex::forget(const btCollisionObject* object) {
  for (Mesh& m : meshes_)
    if (m.object == object && m.grid) {
      m.grid->clear();
      gridsStale_ = true;
    }
}

void RayIndex::remake(btCollisionWorld& world) {
  if (!stale_) {
    for (Mesh& m : meshes_)
      if (!m.grid->built()) {
        m.grid->build(*m.shape, m.object->getWorldTransform());
        // Grid and inverse must belong to the same pose, so they are renewed together.
        m.inverse = m.object->getWorldTransform().inverse();
      }
    gridsStale_ = false;
    return;
  }
  stale_ = false;
  gridsStale_ = false;
  std::vector<Mesh> kept;
  kept.swap(meshes_);
  for (auto& list : byLayer_) list.clear();
  btCollisionObjectArray& all = world.getCollisionObjectArray();
  for (int i = 0; i < all.size(); ++i) {
    btCollisionObject* o = all[i];
    if (!o->getBroadphaseHandle()) continue;
    if (isIndexedMesh(*o)) {
      const auto* shape = static_cast<const btBvhTriangleMeshShape*>(o->getCollisionShape());
      std::unique_ptr<TriangleGrid> grid;
      // A grid is carried over only if object and shape both match, which spares building it
      // again.
      for (Mesh& k : kept)
        if (k.object == o && k.shape == shape && k.grid) grid = std::move(k.grid);
      if (!grid) grid = std::make_unique<TriangleGrid>();
      if (!grid->built()) grid->build(*shape, o->getWorldTransform());
      meshes_.push_back({o, shape, std::move(grid), o->getWorldTransform().inverse()});
      continue;
    }
    auto group = static_cast<uint32_t>(o->getBroadphaseHandle()->m_collisionFilterGroup);
    // Each turn strips the lowest set bit: group 0b1010 puts the object in lists 1 and 3.
    for (; group; group &= group - 1) byLayer_[static_cast<size_t>(std::countr_zero(group))].push_back(o);
  }
}

void RayIndex::rayTest(btCollisionWorld& world, const btVector3& from, const btVector3& to, int32_t mask,
                       btCollisionWorld::RayResultCallback& cb) {
  refresh(world);
  const auto bits = static_cast<uint32_t>(mask);
  size_t listed = 0;
  // An object on two of the mask's layers counts twice, which can only bring the fallback sooner.
  for (uint32_t b = bits; b; b &= b - 1) listed += byLayer_[static_cast<size_t>(std::countr_zero(b))].size();
  if (listed > MaxListed) {
    world.rayTest(from, to, cb);
    return;
  }
  const btTransform fromPose(btQuaternion::getIdentity(), from), toPose(btQuaternion::getIdentity(), to);
  for (Mesh& m : meshes_) {
    // Meshes are in no layer list, so the callback's filter decides here, not the mask.
    if (!cb.needsCollision(m.object->getBroadphaseHandle())) continue;
    const btTransform& pose = m.object->getWorldTransform();
    MeshRay local(cb, m.object, pose);
    local.hitFraction = cb.m_closestHitFraction;
    if (!m.grid->raycast(from, to, m.inverse, local))
      btCollisionWorld::rayTestSingle(fromPose, toPose, m.object, m.shape, pose, cb);
  }
  if (listed == 0) return;
  // The box around the ray: from (0,5,0) to (3,1,0) gives lo (0,1,0) and hi (3,5,0).
  btVector3 lo = from, hi = from;
  lo.setMin(to);
  hi.setMax(to);
  for (uint32_t b = bits; b; b &= b - 1) {
    const int layer = std::countr_zero(b);
    for (btCollisionObject* o : byLayer_[static_cast<size_t>(layer)]) {
      btBroadphaseProxy* proxy = o->getBroadphaseHandle();
      // An object on several of the mask's layers is tested under the first of them only.
      const auto shared = static_cast<uint32_t>(proxy->m_collisionFilterGroup) & bits;
      if (std::countr_zero(shared) != layer) continue;
      if (!TestAabbAgainstAabb2(lo, hi, proxy->m_aabbMin, proxy->m_aabbMax)) continue;
      if (!cb.needsCollision(proxy)) continue;
      btCollisionWorld::rayTestSingle(fromPose, toPose, o, o->getCollisionShape(), o->getWorldTransform(),
                                      cb);
    }
  }
}

}  // namespace Engine
