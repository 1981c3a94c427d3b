/*
 * Turns wheel movement into dents: once the wheel is far enough from its last cast, a ray goes
 * down its axis, and a hit on the right layer is passed to that object's TerrainController.
 */
#include "terrain/TyreTracks.h"

#include "platform/core/ConfigError.h"
#include "platform/core/GameObject.h"
#include "platform/core/World.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "terrain/TerrainController.h"

using namespace Engine;

void TyreTracks::Update() {
  origin = transform().position();
  direction = -transform().up();
  world().debug().drawLine(origin, origin + direction * maxDistance, Color::green());
  if (castSpacing < 0) return;
  // Spacing counts from the last cast, hit or miss: at 0.1 m spacing and 0.04 m a frame, every
  // third frame casts.
  if (castYet_ && Vector3::distance(origin, lastCast_) < castSpacing) return;
  castYet_ = true;
  lastCast_ = origin;
  cast({origin, direction});
}

void TyreTracks::cast(const Ray& ray) {
  RaycastHit hit;
  if (!Physics::raycast(world(), ray.origin, ray.direction, hit, maxDistance)) return;
  if (hit.collider->gameObject().layer() != world().layers().nameToLayer("PostProcessing")) return;
  require(hit.collider->getComponent<TerrainController>(),
          "TerrainController on the \"PostProcessing\" object hit")
      .Deform(hit.point);
}
