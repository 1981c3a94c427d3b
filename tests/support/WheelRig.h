// One VexaWheelComponent on a box body that cannot turn, stepped before each physics step as a
// vehicle's action step does it. Used by the wheel tests and bench_wheel.
#pragma once

#include "game/GameLayers.h"
#include "platform/core/ConfigError.h"
#include "platform/core/World.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/Rigidbody.h"
#include "wheel/VexaWheelComponent.h"

namespace Ostrel::Testing {

// Steps one wheel per fixed step with fixed inputs.
struct WheelDriver : Engine::Component {
  VexaWheel::VexaWheelComponent* wheel = nullptr;
  float motor = 0, brake = 0, steer = 0;
  void FixedUpdate() override {
    Engine::require(wheel, "wheel").UpdateWheel(motor, brake, steer, world().time().fixedDeltaTime());
  }
};

struct OneWheelRigSettings {
  float mass = 10;                       // kg
  Engine::Vector3 bodySize{1, 0.2f, 1};  // m
  float wheelRadius = 0.3f;              // m
  float suspensionLength = 0.5f;         // m
  float spring = 1000;                   // N/m: with the damper, settles within a second
  float damper = 150;                    // N s/m
  const char* mountName = "WheelR";
};

// The body at `at` with its wheel mount at the body's origin. Set the wheel's other fields,
// then call start().
struct OneWheelRig {
  Engine::GameObject* body = nullptr;
  Engine::Rigidbody* rb = nullptr;
  Engine::GameObject* mount = nullptr;
  VexaWheel::VexaWheelComponent* wheel = nullptr;
  WheelDriver* driver = nullptr;

  OneWheelRig(Engine::World& w, Engine::Vector3 at, const OneWheelRigSettings& s = {}) {
    body = &w.createObject("Body");
    body->setLayer(Ostrel::GameLayer::Motorcycle);
    body->transform().setPosition(at);
    rb = &body->addComponent<Engine::Rigidbody>();
    rb->setMass(s.mass);
    rb->setFreezeRotation(true);
    rb->setCenterOfMass(Engine::Vector3::zero());
    body->addComponent<Engine::BoxCollider>().setSize(s.bodySize);
    mount = &w.createObject(s.mountName, &body->transform());
    wheel = &mount->addComponent<VexaWheel::VexaWheelComponent>();
    wheel->rigidBody = rb;
    wheel->wheelRadius = s.wheelRadius;
    wheel->suspensionLength = s.suspensionLength;
    wheel->spring = s.spring;
    wheel->damper = s.damper;
    driver = &body->addComponent<WheelDriver>();
    driver->wheel = wheel;
  }
  OneWheelRig(Engine::World& w, Engine::Vector3 at, float mass, const char* mountName = "WheelR")
      : OneWheelRig(w, at, OneWheelRigSettings{.mass = mass, .mountName = mountName}) {}

  // After the settings: builds the collider and brings everything into the physics world.
  void start(Engine::World& w) {
    wheel->Initialize();
    w.flushPending();
  }
  VexaWheel::VexaWheelCollider& collider() const { return *wheel->collider(); }
};

}  // namespace Ostrel::Testing
