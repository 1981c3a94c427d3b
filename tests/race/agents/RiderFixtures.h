// Small scenes for the rider tests on the shared rig (tests/support): a flat ground box, the
// plain motorcycle (optionally with a racing agent on a road), and white-box access to the
// agent's and the ranker's private steps.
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
#include "support/Ground.h"
#include "support/MotorcycleRig.h"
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

using Ostrel::Testing::groundBox;
using Bike = Ostrel::Testing::MotorcycleRig;

// The plain motorcycle of the shared rig (see tests/support/MotorcycleRig.h).
inline Bike addBike(World& w, const std::string& name, const Vector3& at, float response = 1e4f) {
  return Ostrel::Testing::motorcycleRig(w, Ostrel::Testing::plainMotorcycle(response), name, at);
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
