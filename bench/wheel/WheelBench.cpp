// Cost of one VexaWheelComponent::UpdateWheel (smoothing, sweep, spring, tyre, forces, visuals)
// for each sweep shape, on a wheel resting on a ground box among a few hundred other boxes.
#include <benchmark/benchmark.h>

#include "game/GameLayers.h"
#include "platform/core/World.h"
#include "platform/physics/Colliders.h"
#include "support/Ground.h"
#include "support/WheelRig.h"
#include "wheel/VexaWheelComponent.h"

using namespace Engine;
using VexaWheel::VexaWheelComponent;
using VexaWheel::VexaWheelSweepType;

namespace {

// The shared one-wheel rig (tests/support), heavier and stiffer, on a road box with clutter in
// the broadphase like cones and barriers beside a road. The bench drives the wheel itself.
struct Rig {
  World w;
  VexaWheelComponent* wheel = nullptr;

  explicit Rig(VexaWheelSweepType type) {
    Ostrel::Testing::groundBox(w, 0, {200, 1, 200}, {}, Ostrel::GameLayer::Road);
    for (int i = 0; i < 400; ++i) {
      GameObject& b = w.createObject("box");
      b.setLayer(i % 2 ? Ostrel::GameLayer::Cone : Ostrel::GameLayer::Barrier);
      b.transform().setPosition({-90.0f + static_cast<float>(i % 20) * 9.0f, 0.5f,
                                 -90.0f + static_cast<float>(i / 20) * 9.0f + 4.5f});
      b.addComponent<BoxCollider>().setSize({1, 1, 1});
    }
    Ostrel::Testing::OneWheelRigSettings s;
    s.mass = 150;
    s.bodySize = {0.6f, 0.4f, 1.8f};
    s.spring = 20000;
    s.damper = 2000;
    Ostrel::Testing::OneWheelRig rig(w, {0, 0.75f, 0}, s);
    rig.driver->setEnabled(false);
    wheel = rig.wheel;
    wheel->maxMotorTorque = 100;
    wheel->maxBrakeTorque = 100;
    wheel->maxSteerAngle = 30;
    wheel->sweepType = type;
    rig.start(w);
    for (int i = 0; i < 100; ++i) {
      wheel->UpdateWheel(0, 0, 0, w.time().fixedDeltaTime());
      w.step();
    }
  }
};

void BM_UpdateWheel(benchmark::State& state) {
  Rig rig(static_cast<VexaWheelSweepType>(state.range(0)));
  if (!rig.wheel->IsGrounded()) state.SkipWithError("wheel not on the ground");
  const float dt = rig.w.time().fixedDeltaTime();
  int i = 0;
  for (auto _ : state) {
    // Alternate inputs so the smoothing and the tyre do real work.
    const float s = (++i & 64) ? 0.5f : -0.5f;
    rig.wheel->UpdateWheel(0.3f, 0.05f, s, dt);
    benchmark::DoNotOptimize(rig.wheel->fLong);
  }
  state.SetLabel(state.range(0) == 0 ? "ray" : state.range(0) == 1 ? "sphere" : "capsule");
}
BENCHMARK(BM_UpdateWheel)->Arg(0)->Arg(1)->Arg(2);

// The whole fixed step of the rig (wheel update plus one Bullet step), for scale.
void BM_RigStep(benchmark::State& state) {
  Rig rig(static_cast<VexaWheelSweepType>(state.range(0)));
  const float dt = rig.w.time().fixedDeltaTime();
  for (auto _ : state) {
    rig.wheel->UpdateWheel(0.0f, 0.0f, 0.0f, dt);
    rig.w.step();
  }
  state.SetLabel(state.range(0) == 0 ? "ray" : state.range(0) == 1 ? "sphere" : "capsule");
}
BENCHMARK(BM_RigStep)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
