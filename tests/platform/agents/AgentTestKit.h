// Test agents and doubles shared by the agent framework's tests.
#pragma once

#include <cmath>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/agents/Academy.h"
#include "platform/agents/Agent.h"
#include "platform/agents/Batch.h"
#include "platform/core/World.h"

namespace AgentTestKit {

using namespace Engine;
using namespace Engine::Agents;

// An agent whose hooks record what they see into a shared journal and can be scripted.
struct Probe : Agent {
  std::vector<std::string>* journal = nullptr;
  int initializes = 0, begins = 0, observations = 0, actions = 0, heuristics = 0;
  int extraObservations = 0;  // written beyond the behaviour's size
  float value = 0;            // written as every observation
  std::vector<std::vector<float>> received;
  std::function<void(Probe&, std::span<float>)> onHeuristic;
  std::function<void(Probe&, std::span<const float>)> onAction;
  std::function<void(Probe&)> onBegin;

  Probe(std::string behaviourName = "Probe", int observations_ = 2, int actions_ = 2) {
    behaviour.behaviourName = std::move(behaviourName);
    behaviour.observationSize = observations_;
    behaviour.continuousActions = actions_;
  }
  void note(const std::string& what) {
    if (journal) journal->push_back(name() + "." + what);
  }
  void Initialize() override {
    ++initializes;
    note("Initialize");
  }
  void OnEpisodeBegin() override {
    ++begins;
    note("OnEpisodeBegin");
    if (onBegin) onBegin(*this);
  }
  void CollectObservations(VectorSensor& sensor) override {
    ++observations;
    note("CollectObservations");
    for (int i = 0; i < behaviour.observationSize + extraObservations; ++i)
      sensor.AddObservation(value + static_cast<float>(i));
  }
  void Heuristic(std::span<float> out) override {
    ++heuristics;
    note("Heuristic");
    if (onHeuristic) onHeuristic(*this, out);
  }
  void OnActionReceived(std::span<const float> a) override {
    ++actions;
    note("OnActionReceived");
    received.emplace_back(a.begin(), a.end());
    if (onAction) onAction(*this, a);
  }
};

// A trainer double: keeps a copy of every batch and answers with a scripted function.
struct RecordingTrainer : Trainer {
  std::vector<StepBatch> calls;
  std::function<void(StepBatch&)> answer;
  void decide(StepBatch& batch) override {
    if (answer) answer(batch);
    calls.push_back(batch);
  }
};

// A stand-in for the physics system: steps after the academy within a fixed step.
struct FakePhysics : WorldSystem {
  explicit FakePhysics(World&) {}
  std::vector<std::string>* journal = nullptr;
  int fixedOrder() const override { return 1000; }
  void fixedStep() override {
    if (journal) journal->push_back("physics");
  }
};

// A walker on a line with noisy dynamics: a small environment whose trajectory depends on every
// action and every random draw, for determinism tests.
struct Walker : Agent {
  float x = 0, v = 0, target = 0;
  Walker() {
    behaviour.behaviourName = "Walker";
    behaviour.observationSize = 5;
    behaviour.continuousActions = 2;
    behaviour.decisionPeriod = 2;
    behaviour.maxStep = 37;
  }
  void OnEpisodeBegin() override {
    x = world().random().range(-1.0f, 1.0f);
    v = 0;
    target = world().random().range(-2.0f, 2.0f);
  }
  void CollectObservations(VectorSensor& s) override {
    s.AddObservation(x);
    s.AddObservation(v);
    s.AddObservation(Vector3(target, x - target, static_cast<float>(StepCount()) * 0.01f));
  }
  void OnActionReceived(std::span<const float> a) override {
    v += 0.5f * a[0] + 0.2f * a[1] * world().random().range(-1.0f, 1.0f);
    x += v * 0.1f;
    AddReward(-std::fabs(x - target) * 0.01f);
    if (std::fabs(x) > 3) {
      AddReward(-1);
      EndEpisode();
    }
  }
};

inline void buildWalkers(World& w, int count) {
  for (int i = 0; i < count; ++i) w.createObject("walker" + std::to_string(i)).addComponent<Walker>();
}

}  // namespace AgentTestKit
