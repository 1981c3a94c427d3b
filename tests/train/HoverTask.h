// A small learning task in a real world: one body under gravity that must hold a target height
// with one action (the lift, 0 = its weight). Reward per decision: minus the height error (m).
#pragma once

#include <cmath>
#include <span>

#include "platform/agents/Agent.h"
#include "platform/core/World.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/Rigidbody.h"
#include "train/Environment.h"
#include "train/TrainConfig.h"

namespace HoverTask {

struct Hover : Engine::Agents::Agent {
  Engine::Rigidbody* body = nullptr;
  float target = 3.0f;  // m above the ground
  Hover() {
    behaviour.behaviourName = "Hover";
    behaviour.observationSize = 2;
    behaviour.continuousActions = 1;
    behaviour.decisionPeriod = 5;
    behaviour.maxStep = 250;
  }
  void OnEpisodeBegin() override {
    body->setPosition({0, target + world().random().range(-1.5f, 1.5f), 0});
    body->setVelocity({0, 0, 0});
  }
  void CollectObservations(Engine::Agents::VectorSensor& s) override {
    const float error = body->position().y - target;
    s.AddObservation(error);
    s.AddObservation(body->velocity().y);
    AddReward(-std::fabs(error));
  }
  void OnActionReceived(std::span<const float> a) override {
    body->addForce({0, (1.0f + a[0]) * body->mass() * 9.81f, 0});
  }
};

// A network and PPO settings that learn the task in a few dozen updates; a test sets the
// worlds, threads, steps and checkpoints it needs.
inline Ostrel::Train::TrainConfig config() {
  Ostrel::Train::TrainConfig c;
  c.seed = 7;
  c.network.hidden = {32, 32};
  c.network.initialLogStd = -1.0f;
  c.ppo.rolloutLength = 32;
  c.ppo.epochs = 8;
  c.ppo.minibatches = 4;
  c.ppo.gamma = 0.9f;
  c.ppo.learningRate = 3e-3f;
  c.ppo.finalLearningRate = 1e-3f;
  c.ppo.rewardScale = 0.2f;
  return c;
}

// Worlds of `agents` hovering bodies each, standing on a ground box.
class Environment final : public Ostrel::Train::Environment {
 public:
  explicit Environment(int agents = 1) : agents_(agents) {}
  std::string behaviour() const override { return "Hover"; }
  int observationSize() const override { return 2; }
  int actionSize() const override { return 1; }
  void build(Engine::World& world, int, uint64_t) override {
    world.time().setFixedDeltaTime(0.02f);
    Engine::GameObject& ground = world.createObject("Ground");
    ground.transform().setLocalPosition({0, -0.5f, 0});
    ground.addComponent<Engine::BoxCollider>().setSize({100, 1, 100});
    for (int i = 0; i < agents_; ++i) {
      Engine::GameObject& o = world.createObject("Body" + std::to_string(i));
      o.transform().setLocalPosition({static_cast<float>(i) * 3.0f, 3, 0});
      auto& rb = o.addComponent<Engine::Rigidbody>();
      rb.setMass(1.0f);
      rb.setFreezeRotation(true);
      o.addComponent<Engine::SphereCollider>().setRadius(0.25f);
      auto& h = o.addComponent<Hover>();
      h.body = &rb;
    }
  }

 private:
  int agents_;
};

}  // namespace HoverTask
