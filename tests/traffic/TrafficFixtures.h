// Paths and AI cars for the traffic tests, on the shared test car.
#pragma once

#include <initializer_list>

#include "platform/vehicle/CarRig.h"
#include "traffic/AIPath.h"
#include "traffic/SimpleAICarController.h"

namespace trafficfix {

// Builds a waypoint path as a parent object with one child per point, in list order, and a car
// whose controller follows such a path. The path must exist before the car, which keeps a pointer
// to it.
inline AIPath& path(Engine::World& w, std::initializer_list<Engine::Vector3> points) {
  Engine::GameObject& obj = w.createObject("Path");
  AIPath& p = obj.addComponent<AIPath>();
  int i = 0;
  for (const Engine::Vector3& at : points) {
    Engine::GameObject& node = w.createObject("Node" + std::to_string(i++), &obj.transform());
    node.transform().setPosition(at);
  }
  return p;
}

struct AICar {
  carrig::Car car;
  SimpleAICarController* ai;
};

inline AICar aiCar(Engine::World& w, AIPath& p, const Engine::Vector3& at, float yaw = 0) {
  AICar c{carrig::car(w, at, yaw), nullptr};
  SimpleAICarController& ai = c.car.root->addComponent<SimpleAICarController>();
  // The controller checks this in its Start, during the first world step, so setting it after
  // addComponent is in time.
  ai.path = &p;
  ai.aiCarPower = 300;
  ai.maxSpeed = 30;
  ai.aiCarBrakePower = 2000;
  // Writes by index, so both lists must already hold four entries; equal indices pair each
  // collider with its mesh.
  for (size_t i = 0; i < 4; ++i) {
    ai.collidersOfWheels[i] = c.car.wheels[i];
    ai.wheelMeshes[i] = c.car.meshes[i];
  }
  c.ai = &ai;
  return c;
}

}  // namespace trafficfix
