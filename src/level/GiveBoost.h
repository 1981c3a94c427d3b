// A boost pad: the player bicycle that rolls over it pedals 5 harder for 4 s. Boosts stack;
// each takes its own 5 back four seconds after its own entry.
#pragma once

#include <vector>

#include "platform/core/Component.h"

namespace Engine {
class ParticleSystem;
class TrailRenderer;
}  // namespace Engine

class GiveBoost : public Engine::Component {
 public:
  static constexpr float kBoost = 5.0f;
  static constexpr float kSeconds = 4.0f;

  Engine::ParticleSystem* glowPart = nullptr;        // stopped at the first boost for good
  Engine::ParticleSystem* hitPart = nullptr;         // played at each boost
  Engine::ParticleSystem* boostParticles = nullptr;  // while a boost lasts
  std::vector<Engine::TrailRenderer*> boostTrails;   // emit while a boost lasts

  void OnTriggerEnter(Engine::Collider& other) override;
  OSTREL_CLONEABLE(GiveBoost)
};
