// A 2-D grid (world x and z) over one static triangle mesh, each cell listing the triangles
// that overlap it. A short ray (a wheel, a stabiliser or a ground probe) then tests only the few
// triangles under it, instead of walking the broadphase and the mesh's tree. Private to the
// physics folder.
#pragma once

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletCollisionCommon.h>

#include <vector>

namespace Engine {

class TriangleGrid {
 public:
  // From the shape's triangles (in its own space) placed at `pose`. Replaces what was there.
  void build(const btBvhTriangleMeshShape& shape, const btTransform& pose);
  bool built() const { return built_; }
  void clear();

  // A ray in the mesh's space with what Bullet's btTriangleRaycastCallback keeps of it (its
  // flags and closest fraction so far), and where its hits go. Bullet's own callback is built
  // and destroyed out of line, twice per ground ray; this one costs nothing.
  struct Ray {
    btVector3 from, to;
    unsigned flags = 0;
    btScalar hitFraction = 1;
    // As btTriangleRaycastCallback::reportHit: returns the new closest fraction.
    virtual btScalar reportHit(const btVector3& normalLocal, btScalar fraction, int part, int triangle) = 0;

   protected:
    ~Ray() = default;
  };

  // Tests the triangles under the ray's x-z bounds against `local` and reports hits to it, as
  // the mesh's own tree would; `local`'s ends are set to the ray taken into the mesh's space by
  // `toMesh`, only when some cell under it holds triangles (about half of the ground rays meet
  // none of a mesh beside the road). False, offering nothing, when the ray spans more cells
  // than a short ray does: the caller asks the tree then.
  bool raycast(const btVector3& fromWorld, const btVector3& toWorld, const btTransform& toMesh,
               Ray& local) const;

  static constexpr int MaxCellsPerRay = 9;

 private:
  struct Triangle {
    btVector3 v[3];    // in the mesh's space, as the shape holds them
    btVector3 normal;  // (v1 - v0) x (v2 - v0), not normalised, and its plane's offset
    btScalar offset;
    int part, index;
  };
  // Bullet's ray-triangle test (btTriangleRaycastCallback::processTriangle) with the plane
  // worked out once.
  static void test(const Triangle& t, Ray& local);
  bool built_ = false;
  float cell_ = 2, x0_ = 0, z0_ = 0;
  int nx_ = 0, nz_ = 0;
  std::vector<Triangle> triangles_;
  std::vector<int> start_;  // per cell, the first of its entries in items_; one more at the end
  std::vector<int> items_;  // triangle numbers
};

}  // namespace Engine
