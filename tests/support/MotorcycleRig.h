// A motorcycle for the physical tests and benchmarks, built by the race scene's own builder from
// a MotorcycleSettings, so tests ride what the game rides. plainMotorcycle() is the small,
// fully specified tuning most rider tests reason about.
#pragma once

#include <string>

#include "platform/core/World.h"
#include "scenes/RaceScene.h"
#include "scenes/RaceSettings.h"

namespace Ostrel::Testing {

using MotorcycleRig = Scenes::MotorcycleParts;

// A 200 kg motorcycle whose root stands 0.25 m above the ground when its wheels rest on it:
// mounts 0.3 m above the root and 0.7 m fore and aft, 0.3 m of travel, 0.32 m wheels; four
// stabiliser points held at 0.71 m; a flat lean gain of 1. `response` is the smoothing rate of
// every wheel input (large: inputs apply at once).
inline constexpr float kPlainRestHeight = 0.25f;  // m, of the root above the ground
inline Scenes::MotorcycleSettings plainMotorcycle(float response = 1e4f) {
  Scenes::MotorcycleSettings m;
  m.mass = 200;
  m.bodySize = {0.4f, 0.5f, 1.2f};
  m.bodyCenter = {0, 0.7f, 0};
  m.com = {0, 0.45f, 0};
  m.stabilizers = {{0.3f, 0.46f, 0.6f}, {-0.3f, 0.46f, 0.6f}, {0.3f, 0.46f, -0.6f}, {-0.3f, 0.46f, -0.6f}};
  m.speedTilt = {{0.0f, 1.0f}};
  for (Scenes::WheelSettings* w : {&m.front, &m.rear}) {
    w->wheelRadius = 0.32f;
    w->wheelMass = 1;
    w->suspensionLength = 0.3f;
    w->spring = 20000;
    w->damper = 2500;
    w->maxBrakeTorque = 600;
    w->rpmLimit = 900;
    w->throttleResponse = w->steeringResponse = w->brakeResponse = response;
  }
  m.front.mount = {0, 0.3f, 0.7f};
  m.front.maxSteerAngle = 25;
  m.rear.mount = {0, 0.3f, -0.7f};
  m.rear.maxMotorTorque = 300;
  return m;
}

// The motorcycle named `name` with its root at `at`.
inline MotorcycleRig motorcycleRig(Engine::World& w, const Scenes::MotorcycleSettings& settings,
                                   const std::string& name = "Motorcycle", Engine::Vector3 at = {}) {
  MotorcycleRig m = Scenes::BuildMotorcycleBody(w, settings, name);
  m.root->transform().setPosition(at);
  return m;
}

}  // namespace Ostrel::Testing
