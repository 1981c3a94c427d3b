// What a component learns about a contact that began in the last physics step.
#pragma once

#include "platform/core/Math.h"

namespace Engine {

class Collider;
class Rigidbody;
class GameObject;

struct Collision {
  Collider* collider = nullptr;    // the other collider
  Rigidbody* rigidbody = nullptr;  // its body, or none when static
  GameObject* gameObject = nullptr;
  Vector3 point;             // a contact point (world)
  Vector3 normal;            // contact normal pointing towards the receiver
  Vector3 relativeVelocity;  // velocity of the other side relative to the receiver (m/s)
};

}  // namespace Engine
