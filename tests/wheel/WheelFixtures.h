// Small scenes for the wheel tests: a ground box, a one-wheel rig on a body, and a driver that
// steps the wheel in FixedUpdate (before the physics step, as a vehicle's action step does).
#pragma once

#include <string>

#include "platform/core/Layers.h"
#include "platform/core/World.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "wheel/VexaWheelCollider.h"
#include "wheel/VexaWheelComponent.h"

namespace VexaWheel {

// White-box access to the collider's private steps and state.
struct VexaWheelColliderAccess {
  static float calcLongSlip(const VexaWheelCollider& c, float vLong, float vWheel) {
    return c.calcLongSlip(vLong, vWheel);
  }
  static float calcLatSlip(const VexaWheelCollider& c, float vLong, float vLat) {
    return c.calcLatSlip(vLong, vLat);
  }
  static void combinatorialFriction(const VexaWheelCollider& c, float fLat, float fLong, float& lat,
                                    float& lon) {
    c.combinatorialFriction(fLat, fLong, lat, lon);
  }
  static Engine::Vector3 calcAG(const VexaWheelCollider& c, Engine::Vector3 n, float f) {
    return c.calcAG(n, f);
  }
  static void calcSpring(VexaWheelCollider& c) { c.calcSpring(); }
  static void calcFriction(VexaWheelCollider& c) { c.calcFriction(); }
  static void integrateUngroundedTorques(VexaWheelCollider& c) { c.integrateUngroundedTorques(); }
  static const Engine::RaycastHit* closerCapsuleHit(bool f, const Engine::RaycastHit& a, bool r,
                                                    const Engine::RaycastHit& b) {
    return VexaWheelCollider::closerCapsuleHit(f, a, r, b);
  }
  static float& compression(VexaWheelCollider& c) { return c.currentSuspensionCompression; }
  static float& prevCompression(VexaWheelCollider& c) { return c.prevSuspensionCompression; }
  static Engine::Vector3& localForce(VexaWheelCollider& c) { return c.localForce; }
  static Engine::Vector3& localVelocity(VexaWheelCollider& c) { return c.localVelocity; }
  static Engine::Vector3& wF(VexaWheelCollider& c) { return c.wF; }
  static Engine::Vector3& wR(VexaWheelCollider& c) { return c.wR; }
  static float& prevFLong(VexaWheelCollider& c) { return c.prevFLong; }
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

// A static box whose top face is at height `top`.
inline GameObject& groundBox(World& w, float top, Vector3 size = {40, 1, 40}, Vector3 at = {0, 0, 0},
                             int layer = Layer::Ground, const char* name = "ground") {
  GameObject& o = w.createObject(name);
  o.setLayer(layer);
  o.transform().setPosition({at.x, top - size.y * 0.5f, at.z});
  o.addComponent<BoxCollider>().setSize(size);
  return o;
}

// Steps one wheel per fixed step with fixed inputs.
struct WheelDriver : Component {
  VexaWheelComponent* wheel = nullptr;
  float motor = 0, brake = 0, steer = 0;
  void FixedUpdate() override {
    require(wheel, "wheel").UpdateWheel(motor, brake, steer, world().time().fixedDeltaTime());
  }
};

// A box body that cannot turn, with one wheel mount at its origin; the wheel's spring and
// damper are chosen so the rig settles within a second.
struct OneWheelRig {
  GameObject* body = nullptr;
  Rigidbody* rb = nullptr;
  GameObject* mount = nullptr;
  VexaWheelComponent* wheel = nullptr;
  WheelDriver* driver = nullptr;

  OneWheelRig(World& w, Vector3 at, float mass = 10, const char* mountName = "WheelR") {
    body = &w.createObject("Body");
    body->setLayer(Layer::Motorcycle);
    body->transform().setPosition(at);
    rb = &body->addComponent<Rigidbody>();
    rb->setMass(mass);
    rb->setFreezeRotation(true);
    rb->setCenterOfMass(Vector3::zero());
    body->addComponent<BoxCollider>().setSize({1, 0.2f, 1});
    mount = &w.createObject(mountName, &body->transform());
    wheel = &mount->addComponent<VexaWheelComponent>();
    wheel->rigidBody = rb;
    wheel->wheelRadius = 0.3f;
    wheel->suspensionLength = 0.5f;
    wheel->spring = 1000;
    wheel->damper = 150;
    driver = &body->addComponent<WheelDriver>();
    driver->wheel = wheel;
  }
  // After the settings: builds the collider and brings everything into the physics world.
  void start(World& w) {
    wheel->Initialize();
    w.flushPending();
  }
  VexaWheelCollider& collider() const { return *wheel->collider(); }
};

}  // namespace wheeltest
