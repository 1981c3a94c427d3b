/*
 * Drags the camera after its target in the horizontal plane, then sets its height and aim.
 */
#include "race/presentation/FollowCam.h"

#include "platform/core/ConfigError.h"
#include "platform/core/GameObject.h"

namespace Ostrel {

using Engine::Vector3;

void FollowCam::LateUpdate() {
  const Vector3 p = Engine::require(target, "FollowCam.target").position();
  Vector3 c = transform().position();
  const Vector3 flat{c.x - p.x, 0, c.z - p.z};
  // With a distance of 5, a camera 8 m away is pulled in to 5 m along the same bearing.
  if (flat.magnitude() > distance) {
    const Vector3 leash = p + flat.normalized() * distance;
    c.x = leash.x;
    c.z = leash.z;
  }
  c.y = p.y + camOffset;
  transform().setPosition(c);
  transform().lookAt(p + Vector3{0, lookOffset, 0}, Vector3::up());
}

}  // namespace Ostrel
