// What a ray is tested against, sorted for short rays: every static triangle mesh with its
// grid, and every other Bullet object listed under each layer of its filter group. A ray whose
// layer mask sees few objects besides the meshes (the wheels' and stabilisers' ground rays)
// skips the broadphase; any other ray goes through Bullet's rayTest. Both find the same hits.
// Private to the physics folder.
#pragma once

#include <btBulletCollisionCommon.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/physics/TriangleGrid.h"

namespace Engine {

class RayIndex {
 public:
  // Objects came, went or changed their shape or group: the lists are remade at the next
  // refresh.
  void invalidate() { stale_ = true; }
  // A static object moved or goes away: its grid (if it has one) is remade at the next refresh.
  void forget(const btCollisionObject* object);
  // Remakes what changed (the physics world's sync calls it, so that rays allocate nothing).
  void refresh(btCollisionWorld& world) {
    if (stale_ || gridsStale_) remake(world);
  }

  // Closest-hit ray from `from` to `to` into `cb`, whose needsCollision applies `mask` (and
  // whatever else it filters); as `world.rayTest(from, to, cb)` would.
  void rayTest(btCollisionWorld& world, const btVector3& from, const btVector3& to, int32_t mask,
               btCollisionWorld::RayResultCallback& cb);

  // More objects than this beside the meshes under a ray's mask, and Bullet's broadphase is faster.
  static constexpr size_t MaxListed = 16;

 private:
  struct Mesh {
    btCollisionObject* object;
    const btBvhTriangleMeshShape* shape;
    std::unique_ptr<TriangleGrid> grid;
    btTransform inverse;  // of the pose the grid was built at: a moved mesh gets a new grid
  };
  void remake(btCollisionWorld& world);

  bool stale_ = true;
  bool gridsStale_ = false;
  std::vector<Mesh> meshes_;
  std::array<std::vector<btCollisionObject*>, 32> byLayer_;
};

}  // namespace Engine
