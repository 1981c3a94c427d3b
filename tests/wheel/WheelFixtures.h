// White-box access for the wheel tests, and the shared rig (tests/support): a ground box and a
// one-wheel rig on a body whose driver steps the wheel before each physics step.
#pragma once

#include <string>

#include "platform/core/Layers.h"
#include "platform/core/World.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "support/Ground.h"
#include "support/WheelRig.h"
#include "wheel/VexaWheelCollider.h"
#include "wheel/VexaWheelComponent.h"

namespace VexaWheel {

// White-box access to the collider's private steps and state.
struct VexaWheelColliderAccess {
  // Reaching private members from here needs a friend declaration in the collider, which names
  // this struct by name and namespace, so renaming or moving it breaks every forwarder.
  static float calcLongSlip(const VexaWheelCollider& c, float vLong, float vWheel) {
    return c.calcLongSlip(vLong, vWheel);
  }
  // The forward speed comes first here too, but both arguments are plain floats, so the compiler
  // accepts them swapped without a word.
  static float calcLatSlip(const VexaWheelCollider& c, float vLong, float vLat) {
    return c.calcLatSlip(vLong, vLat);
  }
  // Lateral comes before longitudinal here, the reverse of the slip helpers. The results come back
  // through lat and lon, so the caller must supply two variables.
  static void combinatorialFriction(const VexaWheelCollider& c, float fLat, float fLong, float& lat,
                                    float& lon) {
    c.combinatorialFriction(fLat, fLong, lat, lon);
  }
  static Engine::Vector3 calcAG(const VexaWheelCollider& c, Engine::Vector3 n, float f) {
    return c.calcAG(n, f);
  }
  // This and the next two steps return nothing and take a mutable collider: set its state first,
  // then read the effects from it.
  static void calcSpring(VexaWheelCollider& c) { c.calcSpring(); }
  static void calcFriction(VexaWheelCollider& c) { c.calcFriction(); }
  static void integrateUngroundedTorques(VexaWheelCollider& c) { c.integrateUngroundedTorques(); }
  // Static in the collider, so no instance is needed. Pass named hits rather than temporaries, as
  // the returned pointer may refer to one of them.
  static const Engine::RaycastHit* closerCapsuleHit(bool f, const Engine::RaycastHit& a, bool r,
                                                    const Engine::RaycastHit& b) {
    return VexaWheelCollider::closerCapsuleHit(f, a, r, b);
  }
  // A reference to the live field: compression(c) = 0.1f writes into the collider, whereas auto x
  // = compression(c) copies and misses later changes.
  static float& compression(VexaWheelCollider& c) { return c.currentSuspensionCompression; }
  // Stored apart from the current compression, so setting one leaves the other; a test that needs
  // a particular change between steps sets both.
  static float& prevCompression(VexaWheelCollider& c) { return c.prevSuspensionCompression; }
  static Engine::Vector3& localForce(VexaWheelCollider& c) { return c.localForce; }
  static Engine::Vector3& localVelocity(VexaWheelCollider& c) { return c.localVelocity; }
  static Engine::Vector3& wF(VexaWheelCollider& c) { return c.wF; }
  static Engine::Vector3& wR(VexaWheelCollider& c) { return c.wR; }
  static float& prevFLong(VexaWheelCollider& c) { return c.prevFLong; }
  // The inverses are returned by value from a const collider, so tests can check them but not
  // overwrite them.
  static float inertiaInverse(const VexaWheelCollider& c) { return c.inertiaInverse; }
  static float radiusInverse(const VexaWheelCollider& c) { return c.radiusInverse; }
  static float massInverse(const VexaWheelCollider& c) { return c.massInverse; }
};

}  // namespace VexaWheel

namespace wheeltest {

using namespace Engine;
using VexaWheel::VexaWheelCollider;
using VexaWheel::VexaWheelComponent;
using Access = VexaWheel::VexaWheelColliderAccess;

using Ostrel::Testing::groundBox;
using Ostrel::Testing::OneWheelRig;
using Ostrel::Testing::WheelDriver;

}  // namespace wheeltest
