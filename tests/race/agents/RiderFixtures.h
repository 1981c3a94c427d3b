// Small scenes for the rider tests: a flat ground box, a motorcycle of plain tuning (optionally
// with a racing agent on a road), and white-box access to the agent's and the ranker's private
// steps.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/agents/Academy.h"
#include "platform/core/Layers.h"
#include "platform/core/World.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/Collision.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "race/agents/AgentRanker.h"
#include "race/agents/ArcadePhysics.h"
#include "race/agents/MotorcycleAgent.h"
#include "race/track/TrackFixtures.h"
#include "wheel/VexaWheelComponent.h"

namespace Ostrel {

struct MotorcycleAgentTestAccess {
  static void PlaceAtFrame(MotorcycleAgent& a, const Frame& f) { a.PlaceAtFrame(f); }
  static Engine::Vector3 GetRayOrigin(const MotorcycleAgent& a) { return a.GetRayOrigin(); }
};
struct AgentRankerTestAccess {
  static void OnAgentPreStep(AgentRanker& r, int n) { r.OnAgentPreStep(n); }
  static void ResetAll(AgentRanker& r) { r.ResetAll(); }
};

}  // namespace Ostrel

namespace ridertest {

using namespace Engine;
using namespace Ostrel;
using VexaWheel::VexaWheelComponent;

// A static box whose top face is at y = top.
inline GameObject& groundBox(World& w, float top, Vector3 size = {60, 1, 60}, Vector3 at = {}) {
  GameObject& o = w.createObject("Ground");
  o.setLayer(Layer::Ground);
  o.transform().setPosition({at.x, top - size.y * 0.5f, at.z});
  o.addComponent<BoxCollider>().setSize(size);
  return o;
}

struct Bike {
  GameObject* root = nullptr;
  Rigidbody* rb = nullptr;
  ArcadePhysics* physics = nullptr;
  VexaWheelComponent* front = nullptr;
  VexaWheelComponent* rear = nullptr;
};

// A 200 kg motorcycle whose root stands 0.25 m above the ground when its wheels rest on it:
// mounts 0.3 m above the root, 0.3 m of travel, 0.32 m wheels; four stabiliser points held
// at 0.71 m. `response` is the smoothing rate of all wheel inputs (large: inputs apply at once).
inline Bike addBike(World& w, const std::string& name, const Vector3& at, float response = 1e4f) {
  Bike b;
  GameObject& root = w.createObject(name);
  root.setLayer(Layer::Motorcycle);
  root.transform().setPosition(at);
  b.root = &root;
  b.rb = &root.addComponent<Rigidbody>();
  b.rb->setMass(200);
  GameObject& body = w.createObject("Body", &root.transform());
  body.setLayer(Layer::Motorcycle);
  body.transform().setLocalPosition({0, 0.7f, 0});
  body.addComponent<BoxCollider>().setSize({0.4f, 0.5f, 1.2f});
  GameObject& com = w.createObject("COM", &root.transform());
  com.transform().setLocalPosition({0, 0.45f, 0});
  b.physics = &root.addComponent<ArcadePhysics>();
  b.physics->COM = &com.transform();
  b.physics->speedTilt = AnimationCurve::flat({{0.0f, 1.0f}});
  for (Vector3 p : {Vector3(0.3f, 0.46f, 0.6f), Vector3(-0.3f, 0.46f, 0.6f), Vector3(0.3f, 0.46f, -0.6f),
                    Vector3(-0.3f, 0.46f, -0.6f)}) {
    GameObject& s = w.createObject("Stabilizer", &root.transform());
    s.transform().setLocalPosition(p);
    b.physics->stabilizers.push_back(&s.transform());
  }
  auto wheel = [&](const char* n, float z, float motor, float steer) {
    GameObject& mount = w.createObject(n, &root.transform());
    mount.setLayer(Layer::Motorcycle);
    mount.transform().setLocalPosition({0, 0.3f, z});
    auto& c = mount.addComponent<VexaWheelComponent>();
    c.rigidBody = b.rb;
    c.wheelRadius = 0.32f;
    c.suspensionLength = 0.3f;
    c.spring = 20000;
    c.damper = 2500;
    c.maxMotorTorque = motor;
    c.maxBrakeTorque = 600;
    c.maxSteerAngle = steer;
    c.rpmLimit = 900;
    c.throttleResponse = c.steeringResponse = c.brakeResponse = response;
    return &c;
  };
  b.front = wheel("WheelF", 0.7f, 0, 25);
  b.rear = wheel("WheelR", -0.7f, 300, 0);
  b.physics->WheelF = b.front;
  b.physics->WheelR = b.rear;
  return b;
}

// A road from vertex data (data only: its frames have no surface unless a ground is added).
inline Road& addRoad(World& w, const Road::VertexData& data, int offset = 0, int spacing = 10) {
  GameObject& o = w.createObject("Road");
  Road& r = o.addComponent<Road>();
  r.vertexData = Ostrel::testing::toJson(data);
  r.InitAgentOffset = offset;
  r.AgentSpacing = spacing;
  return r;
}

inline AgentRanker& addRanker(World& w) { return w.createObject("AgentRanker").addComponent<AgentRanker>(); }

// A racing rider on `road`. By default it takes no decisions of its own (decision period 0, no
// repeated actions), so a test drives its hooks directly.
inline MotorcycleAgent& addRider(World& w, Road& road, const std::string& name,
                                 std::vector<int> lookAhead = {}, const Vector3& at = {}) {
  Bike b = addBike(w, name, at);
  auto& a = b.root->addComponent<MotorcycleAgent>();
  a.road = &road;
  a.lookAhead = std::move(lookAhead);
  a.behaviour.behaviourName = "Rider";
  a.behaviour.observationSize = MotorcycleAgent::ObservationSize(static_cast<int>(a.lookAhead.size()));
  a.behaviour.continuousActions = 3;
  a.behaviour.behaviourType = Agents::BehaviourType::HeuristicOnly;
  a.behaviour.decisionPeriod = 0;
  a.behaviour.takeActionsBetweenDecisions = false;
  return a;
}

// Observations of one collection, written through the agent's hook.
inline std::vector<float> collect(MotorcycleAgent& a, int size = 63, int* written = nullptr) {
  std::vector<float> out(static_cast<size_t>(size), -99.0f);
  Agents::VectorSensor sensor(out);
  a.CollectObservations(sensor);
  if (written) *written = sensor.count();
  return out;
}

inline void act(MotorcycleAgent& a, float a0 = 0, float a1 = 0, float a2 = 0) {
  const float actions[3] = {a0, a1, a2};
  a.OnActionReceived(actions);
}

}  // namespace ridertest
