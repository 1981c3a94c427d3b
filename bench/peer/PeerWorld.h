// The yardstick for the race's speed: the same work written as a plain Bullet program, the way a
// good game developer would without our engine. Bullet's btRaycastVehicle cars (four wheel rays
// each) on the same road surface, verges, barriers and cones, every car sensing like a rider at
// each decision (17 sphere casts and 2 ground rays) and steering along the centre line.
//
// Built to be fast: static objects in their own filter groups (no static-static pairs), a fixed
// ground body per car (Bullet's shared one is written on every wheel hit), queries filtered by
// group, nothing allocated per step.
#pragma once

#include <memory>
#include <vector>

#include <btBulletDynamicsCommon.h>

namespace Peer {

struct Box {
  btTransform pose;
  btVector3 halfExtents;
};

struct Mesh {
  std::vector<btVector3> vertices;
  std::vector<int> triangles;
};

// What the world is made of, in world space.
struct Layout {
  Mesh road, verges;
  std::vector<Box> barriers;
  std::vector<btTransform> cones;  // centre of each cone's box
  btVector3 coneHalfExtents{0.2f, 0.35f, 0.2f};
  float coneMass = 2;
  std::vector<btTransform> starts;    // one per car: the chassis origin on the road
  std::vector<btVector3> centreLine;  // closed loop, about 1.5 m apart
};

struct Options {
  float fixedStep = 0.02f;
  int decisionPeriod = 5;
  float targetSpeed = 20;  // m/s
};

class World {
 public:
  explicit World(const Layout& layout, const Options& options = {});
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // One fixed step: the decisions that are due, then one Bullet step (which runs the cars).
  void step();
  long steps() const { return steps_; }
  long decisions() const { return decisions_; }
  int cars() const;
  // Mean speed of the cars over all steps so far (m/s): a check that they drive.
  double meanSpeed() const;
  btTransform carPose(int car) const;
  btVector3 carVelocity(int car) const;
  // Times a car had to be put back on the road.
  long recoveries() const { return recoveries_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  long steps_ = 0;
  long decisions_ = 0;
  long recoveries_ = 0;
};

}  // namespace Peer
