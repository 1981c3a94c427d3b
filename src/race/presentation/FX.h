// The sound, smoke and rider lean of one motorcycle, read from its body and wheels every
// rendered frame: two engine sounds cross-faded by load, a skid sound and tyre smoke from yaw
// rate and wheel slip, a braking sound, a thud when a wheel lands, and the rider's bones
// posed by the steering. Optionally gives the motorcycle its own shirt and paint. Nothing in
// the simulation reads it.
#pragma once

#include <vector>

#include "platform/audio/AudioSource.h"
#include "platform/core/Component.h"
#include "platform/render/MeshRenderer.h"

namespace Engine {
class ParticleSystem;
}

namespace Ostrel {

class ArcadePhysics;
class PoseBlend;

class FX : public Engine::Component {
 public:
  Engine::AudioSource* motor1 = nullptr;         // engine, loud at low load
  Engine::AudioSource* motor2 = nullptr;         // engine, loud at high load
  Engine::AudioSource* tires1 = nullptr;         // skid
  Engine::AudioSource* tires2 = nullptr;         // braking
  Engine::AudioSource* thud1 = nullptr;          // rear-wheel landing (its clip plays once per landing)
  Engine::AudioSource* thud2 = nullptr;          // front-wheel landing
  float smokeDensity = 10;                       // smoke particles per metre at full skid
  bool setMaterials = false;                     // give this motorcycle its own shirt and paint
  Engine::MeshRenderer* shirt = nullptr;         // the rider's body; material slot 6 is the shirt
  std::vector<Engine::Material> shirtMaterials;  // one per motorcycle
  std::vector<Engine::MeshRenderer*> paint;      // the painted parts
  std::vector<Engine::Material> paintMaterials;  // one per motorcycle
  std::vector<PoseBlend*> nemriAnim;             // the rider's posable bones, found at start
  Engine::ParticleSystem* particles = nullptr;   // tyre smoke, found at start
  ArcadePhysics* physics = nullptr;              // found at start
  bool groundedF = false;                        // front wheel on the ground at the last frame
  bool groundedR = false;                        // rear wheel on the ground at the last frame

  static constexpr int shirtSlot = 6;
  // Body speed (m/s) at or below which wheel slip makes no skid: there a slip ratio compares two
  // tiny speeds, so one step's rolling resistance would read as a 60-100 % skid.
  static constexpr float creepSpeed = 0.5f;

  void Awake() override;
  void Update() override;
  OSTREL_CLONEABLE(FX)

 private:
  void chooseMaterials();
};

}  // namespace Ostrel
