/*
 * Turns the motion of one motorcycle into sound, smoke and rider pose. Awake finds the bones,
 * particles and body around this object; Update then reads the wheels and body afresh each frame
 * and derives a load and a skid figure that drive the volumes, pitches and emission. Only the two
 * grounded flags carry over between frames, so that a landing can be told from rolling.
 */
#include "race/presentation/FX.h"

#include <algorithm>
#include <cmath>

#include "platform/core/ConfigError.h"
#include "platform/core/GameObject.h"
#include "platform/core/World.h"
#include "platform/effects/ParticleSystem.h"
#include "race/agents/ArcadePhysics.h"
#include "race/presentation/PoseBlend.h"
#include "wheel/VexaWheelComponent.h"

namespace Ostrel {

using Engine::require;

// The rider's bones are looked for on the parent and below each of its children, since they sit
// beside this object rather than under it. Clearing first keeps a repeated call from listing a
// bone twice.
void FX::Awake() {
  nemriAnim.clear();
  if (Engine::Transform* parent = transform().parent()) {
    Engine::GameObject& p = parent->gameObject();
    for (PoseBlend* b : p.getComponents<PoseBlend>()) nemriAnim.push_back(b);
    for (Engine::Transform* child : parent->children())
      for (PoseBlend* b : child->gameObject().getComponentsInChildren<PoseBlend>()) nemriAnim.push_back(b);
  }
  particles = getComponentInChildren<Engine::ParticleSystem>();
  physics = getComponentInParent<ArcadePhysics>();
  if (setMaterials) chooseMaterials();
}

// This object's place among all FX objects picks its entry in both material lists, so each list
// needs at least as many entries as there are motorcycles.
void FX::chooseMaterials() {
  const std::vector<FX*> all = world().findObjectsOfType<FX>();
  const long index = std::find(all.begin(), all.end(), this) - all.begin();
  Engine::MeshRenderer& body = require(shirt, "FX.shirt");
  std::vector<Engine::Material> list = body.sharedMaterials;
  Engine::requireAt(list, shirtSlot, "shirt renderer materials") =
      Engine::requireAt(shirtMaterials, index, "FX.shirtMaterials");
  body.sharedMaterials = std::move(list);
  const Engine::Material& coat = Engine::requireAt(paintMaterials, index, "FX.paintMaterials");
  for (Engine::MeshRenderer* r : paint) require(r, "FX.paint entry").setMaterial(coat);
}

void FX::Update() {
  ArcadePhysics& body = require(physics, "FX.physics (no ArcadePhysics above the FX object)");
  VexaWheel::VexaWheelComponent& front = require(body.WheelF, "ArcadePhysics.WheelF");

  const float steer = front.NormSteer();
  for (PoseBlend* b : nemriAnim) b->Blend(steer);

  // Looked up only here, where it is first needed: without it the rider still leans.
  VexaWheel::VexaWheelComponent& rear = require(body.WheelR, "ArcadePhysics.WheelR");

  const Engine::Vector3 v = body.Velocity();
  const float bodySpeed = v.magnitude();
  const float speed = std::min(bodySpeed / 25.0f, 1.0f);  // 25 m/s counts as full speed
  const float rpm = rear.RPMRatio();
  const float thudVolume = std::min(std::sqrt(std::fabs(v.y)), 1.0f);
  const float yaw = body.Localize(body.AngularVelocity()).y;
  // Slips of 0.5 and 0.4 give 0.2. Opposite signs give a negative product, which loses to the yaw
  // term below. The negated comparisons also turn a NaN into 0.
  float slip = rear.sLong * front.sLong;
  if (!(slip < 1.0f)) slip = 0;  // a product of 1 or more is a wheel spinning free, not a skid
  if (!(bodySpeed > creepSpeed)) slip = 0;
  const float skid = std::max(std::fabs(yaw / 2.5f), slip);
  const float brakeR = rear.BrakeRatio(), brakeF = front.BrakeRatio();

  if (particles) particles->emission.rateOverDistance = skid * smokeDensity;

  // With speed and rpm both 0 the load is 0.125, so motor1 plays at 0.6 and motor2 at 0.125; with
  // both at 1 it is 1.125, giving 0.2 and 1.125.
  const float load = (speed + 0.5f) * (rpm + 0.5f) * 0.5f;
  Engine::AudioSource& m1 = require(motor1, "FX.motor1");
  m1.setVolume(0.65f - 0.4f * load);
  m1.setPitch(1 + load);
  Engine::AudioSource& m2 = require(motor2, "FX.motor2");
  m2.setVolume(load);
  m2.setPitch(0.7f + 0.3f * load);
  require(tires1, "FX.tires1").setVolume(0.75f * skid);
  require(tires2, "FX.tires2").setVolume(2 * speed * (brakeR + brakeF));

  // The flag is updated on both edges but the thud plays only on touching down. As it starts
  // false, a wheel already on the ground at the first frame thuds once.
  if (rear.IsGrounded() != groundedR) {
    groundedR = rear.IsGrounded();
    if (groundedR) require(thud1, "FX.thud1").playOneShot(thud1->clip, thudVolume);
  }
  if (front.IsGrounded() != groundedF) {
    groundedF = front.IsGrounded();
    if (groundedF) require(thud2, "FX.thud2").playOneShot(thud2->clip, thudVolume);
  }
}

}  // namespace Ostrel
