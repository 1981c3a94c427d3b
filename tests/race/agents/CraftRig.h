// A rig for race craft: a loop of 200 cross-sections (a circle of radius 100 m) and bodies a test
// drives along set paths, put on them before every step.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "platform/core/World.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/Rigidbody.h"
#include "race/agents/RaceCraft.h"
#include "race/track/TrackFixtures.h"

namespace Ostrel::testing {

// From `from` seconds on: this speed along the road and this lateral offset.
struct Leg {
  double from;
  float speed;    // m/s
  float lateral;  // m towards the inner edge
};
struct Path {
  double start;                  // m along the road from frame 0
  std::vector<Leg> legs;         // by time
  std::vector<double> placedAt;  // s: put where it is, as a reset would
};

// Two-collider bodies (a 2 x 1 x 3 m box and a sphere inside its nose) floating over a 200-frame
// circle of radius 100 m, put on their paths before every step.
struct CraftRig {
  Engine::World world{1};
  Road* road = nullptr;
  RaceCraft* craft = nullptr;
  std::vector<Engine::GameObject*> bodies;
  std::vector<Engine::Rigidbody*> rbs;
  std::vector<long> placed;

  explicit CraftRig(int entrants) {
    world.setGravity(Engine::Vector3::zero());
    Engine::GameObject& r = world.createObject("Road");
    road = &r.addComponent<Road>();
    road->vertexData = Ostrel::testing::toJson(Ostrel::testing::circleRoad(200));
    road->Initialize();
    craft = &world.createObject("RaceCraft").addComponent<RaceCraft>();
    craft->road = road;
    placed.assign(static_cast<size_t>(entrants), 0);
    for (int i = 0; i < entrants; ++i) {
      Engine::GameObject& b = world.createObject("Rider " + std::to_string(i));
      auto& rb = b.addComponent<Engine::Rigidbody>();
      rb.setMass(300);
      b.addComponent<Engine::BoxCollider>().setSize({2, 1, 3});
      Engine::GameObject& nose = world.createObject("Nose", &b.transform());
      nose.transform().setLocalPosition({0, 0, 1});
      nose.addComponent<Engine::SphereCollider>().setRadius(0.45f);
      bodies.push_back(&b);
      rbs.push_back(&rb);
      long* count = &placed[static_cast<size_t>(i)];
      craft->AddEntrant({&b.transform(), &rb, [count] { return *count; }});
    }
    world.flushPending();
  }
  double lap() const { return 2.0 * road->GetFrame(0).Bounds().extents.z * road->frameCount(); }
  void put(int i, double s, float lateral, float speed) {
    const double spacing = lap() / road->frameCount();
    const double wrapped = std::fmod(std::fmod(s, lap()) + lap(), lap());
    const int k = static_cast<int>(wrapped / spacing);
    const Frame& f = road->GetFrame(k);
    Engine::Transform& t = bodies[static_cast<size_t>(i)]->transform();
    t.setPositionAndRotation(f.Position() + f.Forward() * static_cast<float>(wrapped - k * spacing) +
                                 f.Right() * lateral + f.Up() * 0.5f,
                             f.Rotation());
    rbs[static_cast<size_t>(i)]->setVelocity(f.Forward() * speed);
    rbs[static_cast<size_t>(i)]->setAngularVelocity(Engine::Vector3::zero());
  }
  // Rides every entrant along its path for `seconds`.
  void ride(const std::vector<Path>& paths, double seconds) {
    const double dt = world.time().fixedDeltaTime();
    std::vector<double> s;
    for (const Path& p : paths) s.push_back(p.start);
    const long steps = std::lround(seconds / dt);
    for (long k = 0; k < steps; ++k) {
      const double t = static_cast<double>(k) * dt;
      for (size_t i = 0; i < paths.size(); ++i) {
        const Leg* leg = &paths[i].legs.front();
        for (const Leg& l : paths[i].legs)
          if (l.from <= t + 1e-9) leg = &l;
        for (double at : paths[i].placedAt)
          if (at >= t - 1e-9 && at < t + dt - 1e-9) ++placed[i];
        put(static_cast<int>(i), s[i], leg->lateral, leg->speed);
        s[i] += leg->speed * dt;
      }
      world.step();
    }
  }
};

}  // namespace Ostrel::testing
