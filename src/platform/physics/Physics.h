// Scene queries: ray, sphere and capsule casts along a direction, filtered by a 32-bit layer
// mask (bit 31 included) and by whether triggers count. No allocation per query.
#pragma once

#include <cstdint>
#include <span>

#include "platform/core/Layers.h"
#include "platform/core/Math.h"

namespace Engine {

class World;
class Collider;
class Rigidbody;
class Transform;

enum class QueryTriggers {
  UseGlobal,  // the project setting: triggers are hit
  Ignore,
  Collide
};

struct RaycastHit {
  float distance = 0;  // along the cast from its start (for sweeps, travel of the shape)
  Vector3 point;       // contact point (world)
  Vector3 normal;      // surface normal at the point
  Collider* collider = nullptr;
  Rigidbody* rigidbody() const;
  Transform* transform() const;
};

namespace Physics {
inline constexpr float Infinity = 1e6f;

bool raycast(World& world, const Vector3& origin, const Vector3& direction, RaycastHit& hit,
             float maxDistance = Infinity, int32_t layerMask = Layer::DefaultRaycastLayers,
             QueryTriggers triggers = QueryTriggers::UseGlobal);
bool raycast(World& world, const Vector3& origin, const Vector3& direction, float maxDistance = Infinity,
             int32_t layerMask = Layer::DefaultRaycastLayers,
             QueryTriggers triggers = QueryTriggers::UseGlobal);
bool sphereCast(World& world, const Vector3& origin, float radius, const Vector3& direction, RaycastHit& hit,
                float maxDistance = Infinity, int32_t layerMask = Layer::DefaultRaycastLayers,
                QueryTriggers triggers = QueryTriggers::UseGlobal);
// Sphere casts of one radius from one origin along several directions (a sensor fan), each
// up to its own range: hits[i] and found[i] are what sphereCast would give for directions[i]
// and ranges[i]. One broadphase look-up serves them all. The spans must be of one length.
void sphereCastFan(World& world, const Vector3& origin, float radius, std::span<const Vector3> directions,
                   std::span<const float> ranges, std::span<RaycastHit> hits, std::span<bool> found,
                   int32_t layerMask = Layer::DefaultRaycastLayers,
                   QueryTriggers triggers = QueryTriggers::UseGlobal);
// A capsule between the centres of its two end spheres, swept along a direction.
bool capsuleCast(World& world, const Vector3& point1, const Vector3& point2, float radius,
                 const Vector3& direction, RaycastHit& hit, float maxDistance = Infinity,
                 int32_t layerMask = Layer::DefaultRaycastLayers,
                 QueryTriggers triggers = QueryTriggers::UseGlobal);
}  // namespace Physics

}  // namespace Engine
