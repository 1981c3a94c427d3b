// A small real motorcycle for the presentation tests, on the shared rig (tests/support): its
// plain motorcycle with both wheels driven and steered, on a ground box, and an FX object with
// its six sound sources, tyre smoke and two posed rider bones. The wheels reach their inputs in
// one update, so a test can set throttle, brake and steering exactly.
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

  Bike() {
    groundBox(world, 0, {200, 1, 200});
    const MotorcycleRig m = motorcycleRig(world, settings(), "Motorcycle", {0, kPlainRestHeight, 0});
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

  // The rig's plain motorcycle with both wheels driven and steered, so a test can set either;
  // its inputs reach their value in one update.
  static Scenes::MotorcycleSettings settings() {
    Scenes::MotorcycleSettings m = plainMotorcycle(1000);
    m.front.maxMotorTorque = m.rear.maxMotorTorque;
    m.rear.maxSteerAngle = m.front.maxSteerAngle;
    return m;
  }

  // Runs one wheel update at the body's pose, then sets the motion state the effects read.
  struct State {
    Vector3 velocity{};
    Vector3 angularVelocity{};
    float rearBrake = 0, frontBrake = 0, steer = 0;
    float rearRpmRatio = 0;
    float rearSlip = 0, frontSlip = 0;
    float height = 0;  // of the body above its resting pose (m): > 0.1 lifts both wheels off
  };
  void set(const State& s) {
    rb->transform().setPosition({0, kPlainRestHeight + s.height, 0});
    rb->setVelocity({});
    rb->setAngularVelocity({});
    rear->UpdateWheel(0, s.rearBrake, 0, 0.02f);
    front->UpdateWheel(0, s.frontBrake, s.steer, 0.02f);
    rb->setVelocity(s.velocity);
    rb->setAngularVelocity(s.angularVelocity);
    rear->collider()->setRpm(s.rearRpmRatio * rear->rpmLimit);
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
