// A snapshot of an object hierarchy's local poses, taken once, that can be restored: every
// body in it is stopped and put to sleep, and every object goes back to its snapshot pose.
#pragma once

#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Transform.h"

namespace Engine {
class Rigidbody;
}

namespace Ostrel {

class ResettableItem {
 public:
  explicit ResettableItem(Engine::Transform& t);
  // Stops the body (if any), then restores the local pose.
  void Reset();

  Engine::Transform* tf;
  Engine::Vector3 pos;
  Engine::Quaternion rot;
  Engine::Rigidbody* rb;
};

class Resetter {
 public:
  // Takes the snapshot of `tf` and all its descendants.
  explicit Resetter(Engine::Transform& tf);
  // Restores every item, root first.
  void Reset();

  // Depth-first pre-order: an object, then each child (in child order) with its descendants.
  std::vector<ResettableItem> items;

 private:
  void Add(Engine::Transform& tf);
};

}  // namespace Ostrel
