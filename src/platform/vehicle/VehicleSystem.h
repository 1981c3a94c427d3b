// The world's raycast vehicles: one per Rigidbody that carries wheels. Just before each physics
// step it (re)builds vehicles whose wheels or body changed and hands them the wheels' settings
// and drive inputs; Bullet then updates every vehicle inside its one step, from its pre-tick
// callback (this system owns that callback of the world's Bullet world). Not as a Bullet
// action: actions run after the positions are integrated, so a car at rest would carry one
// step of gravity in its velocity and its dampers would push against it.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/World.h"
#include "platform/physics/PhysicsWorld.h"

class btDynamicsWorld;

namespace Engine {

class WheelCollider;

class VehicleSystem : public WorldSystem {
 public:
  explicit VehicleSystem(World& world);
  ~VehicleSystem() override;

  // Right before physics, so inputs set in FixedUpdate reach this step.
  int fixedOrder() const override { return PhysicsWorld::Order - 1; }
  void fixedStep() override;

  void add(WheelCollider& w);
  void remove(WheelCollider& w);
  int vehicleCount() const { return static_cast<int>(vehicles_.size()); }

  struct Vehicle;

 private:
  static void preTick(btDynamicsWorld* world, float step);
  bool needsRebuild() const;
  void rebuild();
  void clear();
  void prepare(Vehicle& v);

  World& world_;
  std::vector<WheelCollider*> wheels_;  // enable order
  std::vector<std::unique_ptr<Vehicle>> vehicles_;
  bool dirty_ = false;
};

}  // namespace Engine
