// A small four-wheeled car on Engine::WheelCollider, shared by the vehicle and traffic tests.
#pragma once

#include <array>

#include "platform/core/World.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/Rigidbody.h"
#include "platform/vehicle/WheelCollider.h"
#include "support/Ground.h"

namespace carrig {

struct Car {
  Engine::GameObject* root = nullptr;
  Engine::Rigidbody* body = nullptr;
  // Front left, front right, rear left, rear right.
  std::array<Engine::WheelCollider*, 4> wheels{};
  std::array<Engine::GameObject*, 4> meshes{};
};

inline constexpr float Mass = 1200.0f;
inline constexpr float WheelRadius = 0.35f;
inline constexpr float Travel = 0.3f;
inline constexpr float Spring = 35000.0f;
// The wheels' tops sit this far below the body's origin.
inline constexpr float WheelTopY = -0.1f;

// A flat static ground box whose top is at y = 0.
inline Engine::GameObject& ground(Engine::World& w, float halfSize = 200.0f,
                                  int layer = Engine::Layer::Default) {
  return Ostrel::Testing::groundBox(w, 0, {2 * halfSize, 1, 2 * halfSize}, {}, layer);
}

inline Car car(Engine::World& w, const Engine::Vector3& at, float yawDegrees = 0) {
  using namespace Engine;
  Car c;
  GameObject& root = w.createObject("Car");
  root.transform().setPositionAndRotation(at, Quaternion::euler(0, yawDegrees, 0));
  root.addComponent<BoxCollider>().setSize({1.6f, 0.5f, 3.8f});
  Rigidbody& rb = root.addComponent<Rigidbody>();
  rb.setMass(Mass);
  c.root = &root;
  c.body = &rb;
  const Vector3 spots[4] = {
      {-0.8f, WheelTopY, 1.3f}, {0.8f, WheelTopY, 1.3f}, {-0.8f, WheelTopY, -1.3f}, {0.8f, WheelTopY, -1.3f}};
  const char* names[4] = {"WheelFL", "WheelFR", "WheelRL", "WheelRR"};
  for (int i = 0; i < 4; ++i) {
    GameObject& wo = w.createObject(names[i], &root.transform());
    wo.transform().setLocalPosition(spots[i]);
    WheelCollider& wc = wo.addComponent<WheelCollider>();
    wc.setRadius(WheelRadius);
    wc.setSuspensionDistance(Travel);
    wc.setSpring(Spring);
    wc.setDamper(4500);
    c.wheels[static_cast<size_t>(i)] = &wc;
    GameObject& mesh = w.createObject(std::string(names[i]) + "Mesh", &root.transform());
    c.meshes[static_cast<size_t>(i)] = &mesh;
  }
  return c;
}

}  // namespace carrig
