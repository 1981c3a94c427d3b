// A small real motorcycle for the presentation tests, on the shared rig (tests/support): the
// race scene's motorcycle builder with its own tuning on a ground box, and an FX object with its
// six sound sources, tyre smoke and two posed rider bones. The wheels are tuned to reach their inputs in one update, so a test
// can set throttle, brake and steering exactly.
#pragma once

#include <gtest/gtest.h>

#include "platform/audio/AudioSource.h"
#include "platform/core/Layers.h"
#include "platform/core/World.h"
#include "platform/effects/ParticleSystem.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/Rigidbody.h"
#include "race/agents/ArcadePhysics.h"
#include "race/presentation/FX.h"
#include "race/presentation/PoseBlend.h"
#include "support/Ground.h"
#include "support/MotorcycleRig.h"
#include "wheel/VexaWheelComponent.h"

namespace Ostrel::Testing {

using namespace Engine;

struct Bike {
  World world;
  Rigidbody* rb = nullptr;
  ArcadePhysics* physics = nullptr;
  VexaWheel::VexaWheelComponent *front = nullptr, *rear = nullptr;
  FX* fx = nullptr;
  ParticleSystem* smoke = nullptr;
  std::vector<PoseBlend*> bones;

  static constexpr float rpmLimit = 1500;

  Bike() {
    groundBox(world, 0, {200, 1, 200});
    const MotorcycleRig m = motorcycleRig(world, settings());
    GameObject& root = *m.root;
    rb = m.rb;
    physics = m.physics;
    front = m.front;
    rear = m.rear;

    // Rider bones: a torso and a head below the motorcycle root (FX's parent).
    for (const char* name : {"Torso", "Head"}) {
      GameObject& bone = world.createObject(name, &root.transform());
      auto& b = bone.addComponent<PoseBlend>();
      b.rotations = {Quaternion::identity(), Quaternion::euler(0, 0, 20), Quaternion::euler(0, 0, -20)};
      bones.push_back(&b);
    }

    GameObject& fxObj = world.createObject("FX", &root.transform());
    fx = &fxObj.addComponent<FX>();
    AudioSource** slots[] = {&fx->motor1, &fx->motor2, &fx->tires1, &fx->tires2, &fx->thud1, &fx->thud2};
    const char* names[] = {"Motor1", "Motor2", "Tires1", "Tires2", "Thud1", "Thud2"};
    for (int i = 0; i < 6; ++i) {
      GameObject& s = world.createObject(names[i], &fxObj.transform());
      *slots[i] = &s.addComponent<AudioSource>();
    }
    fx->thud1->clip = AudioClip::thump("thud");
    fx->thud2->clip = fx->thud1->clip;
    GameObject& smokeObj = world.createObject("Smoke", &fxObj.transform());
    smoke = &smokeObj.addComponent<ParticleSystem>();

    world.flushPending();
    physics->Initialize();
  }

  // Both wheels driven and steered, tuned so one update reaches the input.
  static Scenes::MotorcycleSettings settings() {
    Scenes::MotorcycleSettings m;
    m.mass = 200;
    m.bodySize = {0.4f, 0.5f, 1.4f};
    m.bodyCenter = {0, 0.8f, 0};
    m.com = {0, 0.6f, 0};
    for (Scenes::WheelSettings* w : {&m.front, &m.rear}) {
      w->wheelRadius = 0.33f;
      w->wheelMass = 1;
      w->suspensionLength = 0.35f;
      w->spring = 30000;
      w->damper = 3000;
      w->maxMotorTorque = 300;
      w->maxBrakeTorque = 800;
      w->maxSteerAngle = 30;
      w->rpmLimit = rpmLimit;
      w->throttleResponse = w->steeringResponse = w->brakeResponse = 1000;
    }
    m.front.mount = {0, 0.6f, 0.7f};
    m.rear.mount = {0, 0.6f, -0.7f};
    return m;
  }

  // Runs one wheel update at the body's pose, then sets the motion state the effects read.
  struct State {
    Vector3 velocity{};
    Vector3 angularVelocity{};
    float rearBrake = 0, frontBrake = 0, steer = 0;
    float rearRpmRatio = 0;
    float rearSlip = 0, frontSlip = 0;
    float height = 0;  // of the body above its resting pose (m): > 0.5 lifts both wheels off
  };
  void set(const State& s) {
    rb->transform().setPosition({0, s.height, 0});
    rb->setVelocity({});
    rb->setAngularVelocity({});
    rear->UpdateWheel(0, s.rearBrake, 0, 0.02f);
    front->UpdateWheel(0, s.frontBrake, s.steer, 0.02f);
    rb->setVelocity(s.velocity);
    rb->setAngularVelocity(s.angularVelocity);
    rear->collider()->setRpm(s.rearRpmRatio * rpmLimit);
    rear->sLong = s.rearSlip;
    front->sLong = s.frontSlip;
  }
  // One rendered frame of the effects for that state.
  void frame(const State& s) {
    set(s);
    fx->Update();
  }
};

}  // namespace Ostrel::Testing
