// Keeps the camera trailing one object on a horizontal leash: it is dragged along at exactly
// `distance` metres once the target pulls away, stays put while the target is within reach,
// always sits `camOffset` above the target and looks at a point just above it.
#pragma once

#include "platform/core/Component.h"

namespace Engine {
class Transform;
}

namespace Ostrel {

class FollowCam : public Engine::Component {
 public:
  Engine::Transform* target = nullptr;  // the object followed
  float distance = 5;                   // greatest horizontal distance from the target (m)
  float camOffset = 5;                  // height above the target (m)
  float lookOffset = 1;                 // height above the target of the point looked at (m)

  void LateUpdate() override;
  OSTREL_CLONEABLE(FollowCam)
};

}  // namespace Ostrel
