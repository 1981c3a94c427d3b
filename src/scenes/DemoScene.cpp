/*
 * Drops alternating balls and crates onto a ground box, then steps the world and records where
 * each body started, where it ended and when it first slept. BuildDemoScene has to run first on
 * the same world, as RunDemo reports the rigid bodies it finds there.
 */
#include "scenes/DemoScene.h"
#include "game/GameLayers.h"

#include "platform/physics/Colliders.h"
#include "platform/physics/Rigidbody.h"

namespace Ostrel::Scenes {

using namespace Engine;

void BuildDemoScene(World& world, int count) {
  Ostrel::GameLayer::registerLayerNames(world.layers());
  GameObject& ground = world.createObject("Ground");
  ground.setLayer(Ostrel::GameLayer::Ground);
  ground.transform().setPosition({0, -0.5f, 0});
  // Half the box's height of 1 below zero, which puts the ground's surface at y = 0.
  ground.addComponent<BoxCollider>().setSize({20, 1, 20});
  Random& rnd = world.random();
  // All sizes, places and masses come from one random sequence, so adding or moving a draw changes
  // every body after it.
  for (int i = 0; i < count; ++i) {
    bool sphere = i % 2 == 0;
    GameObject& body = world.createObject((sphere ? "Ball " : "Crate ") + std::to_string(i + 1));
    // Bodies start 1.5 m apart in height. The largest ball (0.6) and the largest crate's half
    // diagonal (about 0.87) add up to less, so neighbours never start overlapping.
    body.transform().setPosition(
        {rnd.range(-3.0f, 3.0f), 2.0f + 1.5f * static_cast<float>(i), rnd.range(-3.0f, 3.0f)});
    body.transform().setRotation(Quaternion::euler(rnd.range(0.0f, 360.0f), rnd.range(0.0f, 360.0f), 0));
    if (sphere) {
      SphereCollider& c = body.addComponent<SphereCollider>();
      c.setRadius(rnd.range(0.3f, 0.6f));
      c.setMaterial({"Rubber", 0.4f, 0.6f, 0.6f});
    } else {
      body.addComponent<BoxCollider>().setSize(Vector3::one() * rnd.range(0.5f, 1.0f));
    }
    body.addComponent<Rigidbody>().setMass(rnd.range(1.0f, 5.0f));
  }
}

std::vector<DemoBodyReport> RunDemo(World& world, float seconds) {
  world.flushPending();
  std::vector<Rigidbody*> bodies = world.findObjectsOfType<Rigidbody>();
  std::vector<DemoBodyReport> out;
  for (Rigidbody* rb : bodies) out.push_back({rb->name(), rb->transform().position(), {}, -1, false});
  // Adding 0.5 rounds to the nearest step, so a quotient of 49.99 gives 50 steps, not 49.
  const int steps = static_cast<int>(seconds / world.time().fixedDeltaTime() + 0.5f);
  for (int s = 0; s < steps; ++s) {
    world.step();
    // Only the first sleep is timed. A body that is knocked awake later keeps that time, while its
    // final sleeping flag can still be false.
    for (size_t i = 0; i < bodies.size(); ++i)
      if (out[i].settledAt < 0 && bodies[i]->isSleeping())
        out[i].settledAt = static_cast<float>(world.time().time());
  }
  for (size_t i = 0; i < bodies.size(); ++i) {
    out[i].end = bodies[i]->transform().position();
    out[i].sleeping = bodies[i]->isSleeping();
  }
  return out;
}

}  // namespace Ostrel::Scenes
