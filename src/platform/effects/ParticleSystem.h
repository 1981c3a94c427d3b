// A simple particle emitter: particles born at the object's position by time and by distance
// travelled, drifting with a start velocity, gravity and drag, growing and fading over their
// life. Simulated in world space every frame; the viewer draws them as soft points.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/DebugDraw.h"
#include "platform/core/Math.h"

namespace Engine {

class ParticleSystem : public Component {
 public:
  struct Particle {
    Vector3 position, velocity;
    float age = 0, lifetime = 1;
  };
  struct Emission {
    float rateOverTime = 0;      // particles per second
    float rateOverDistance = 0;  // particles per metre the emitter moves
  };

  Emission emission;
  float startLifetime = 1.5f;  // s
  float startSpeed = 0.5f;     // m/s, in a random direction within `spread` of up
  float spread = 0.6f;         // 0 straight up .. 1 any direction
  float startSize = 0.4f;      // m
  float endSize = 1.5f;        // m at the end of life
  Color startColor{0.85f, 0.85f, 0.85f, 0.5f};
  Color endColor{0.9f, 0.9f, 0.9f, 0.0f};
  float gravityModifier = -0.05f;  // of world gravity; negative rises like smoke
  float drag = 1.0f;               // 1/s
  int maxParticles = 500;
  bool playOnAwake = true;

  void play() { emitting_ = true; }
  void stop() { emitting_ = false; }
  void clear() { particles_.clear(); }
  bool isEmitting() const { return emitting_; }
  // Adds `count` particles at the emitter now.
  void emit(int count);
  const std::vector<Particle>& particles() const { return particles_; }
  int particleCount() const { return static_cast<int>(particles_.size()); }
  // Size and colour of a particle for its age.
  float sizeOf(const Particle& p) const;
  Color colorOf(const Particle& p) const;
  // Advances every particle and emits by `dt` seconds (Update does this with the frame time).
  void simulate(float dt);

  void Awake() override;
  void Update() override;
  OSTREL_CLONEABLE(ParticleSystem)

 private:
  void spawn(const Vector3& at);
  // Looks only: its own generator, so smoke never shifts the world's random draws.
  float jitter();  // in [-1, 1]
  uint32_t seed_ = 0x9e3779b9u;
  std::vector<Particle> particles_;
  bool emitting_ = false;
  bool havePosition_ = false;
  Vector3 lastPosition_;
  float timeCarry_ = 0, distanceCarry_ = 0;
};

}  // namespace Engine
