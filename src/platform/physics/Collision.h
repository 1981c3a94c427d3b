// What a component learns about a contact that began in the last physics step.
#pragma once

#include "platform/core/Math.h"

namespace Engine {

class Collider;
class Rigidbody;
class GameObject;

struct Collision {
  Collider* collider = nullptr;    // the other collider itself
  Rigidbody* rigidbody = nullptr;  // its body, or none when static
  // The object of the other collider's body when it has one (a whole vehicle is one object,
  // whichever of its colliders touched), else the collider's own object.
  GameObject* gameObject = nullptr;
  Vector3 point;             // a contact point (world)
  Vector3 normal;            // contact normal pointing towards the receiver
  Vector3 relativeVelocity;  // velocity of the other side relative to the receiver (m/s)
};

}  // namespace Engine
