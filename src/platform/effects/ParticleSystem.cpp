/*
 * Steps existing particles first and only then adds new ones, so a newborn is first moved on the
 * next step. Births by time, by distance and through emit() all end in spawn(), which drops them
 * silently once maxParticles is reached. Size and colour are not stored but worked out from age
 * over lifetime when asked for.
 */
#include "platform/effects/ParticleSystem.h"

#include <algorithm>
#include <cmath>

#include "platform/core/GameObject.h"
#include "platform/core/World.h"

namespace Engine {

void ParticleSystem::Awake() {
  particles_.reserve(static_cast<size_t>(std::max(maxParticles, 0)));
  if (playOnAwake) emitting_ = true;
}

void ParticleSystem::Update() { simulate(world().time().deltaTime()); }

void ParticleSystem::spawn(const Vector3& at) {
  if (static_cast<int>(particles_.size()) >= maxParticles) return;
  Vector3 dir{jitter() * spread, 1.0f, jitter() * spread};
  // The jitter varies lifetime by up to 20% either way: 1.5 s becomes 1.2 to 1.8 s.
  particles_.push_back({at, dir.normalized() * startSpeed, 0.0f, startLifetime * (1.0f + 0.2f * jitter())});
}

float ParticleSystem::jitter() {
  // Xorshift state must stay nonzero, since zero would only yield zero again.
  seed_ ^= seed_ << 13;
  seed_ ^= seed_ >> 17;
  seed_ ^= seed_ << 5;
  return static_cast<float>(seed_) / 2147483647.5f - 1.0f;
}

void ParticleSystem::emit(int count) {
  const Vector3 at = transform().position();
  for (int i = 0; i < count; ++i) spawn(at);
}

void ParticleSystem::simulate(float dt) {
  const Vector3 g = world().gravity() * gravityModifier;
  // Exponential decay makes the drag factor over two half steps equal that of one full step.
  const float keep = std::exp(-drag * dt);
  for (Particle& p : particles_) {
    p.age += dt;
    p.velocity = (p.velocity + g * dt) * keep;
    p.position += p.velocity * dt;
  }
  particles_.erase(std::remove_if(particles_.begin(), particles_.end(),
                                  [](const Particle& p) { return p.age >= p.lifetime; }),
                   particles_.end());

  const Vector3 here = transform().position();
  const float moved = havePosition_ ? Vector3::distance(here, lastPosition_) : 0.0f;
  const Vector3 from = havePosition_ ? lastPosition_ : here;
  // Updated even while stopped, so play() after a move does not emit for the distance covered
  // meanwhile.
  lastPosition_ = here;
  havePosition_ = true;
  if (!emitting_) return;
  timeCarry_ += emission.rateOverTime * dt;
  distanceCarry_ += emission.rateOverDistance * moved;
  const int byTime = static_cast<int>(timeCarry_), byDistance = static_cast<int>(distanceCarry_);
  // The fraction carries over: 1.5 due spawns one and leaves 0.5 for the next step.
  timeCarry_ -= static_cast<float>(byTime);
  distanceCarry_ -= static_cast<float>(byDistance);
  for (int i = 0; i < byTime; ++i) spawn(here);
  // Spread distance-born particles along the path, so a fast emitter leaves a trail, not clumps.
  for (int i = 0; i < byDistance; ++i)
    spawn(Vector3::lerp(from, here, (static_cast<float>(i) + 0.5f) / static_cast<float>(byDistance)));
}

float ParticleSystem::sizeOf(const Particle& p) const {
  // A lifetime of zero or less counts as fully aged, which avoids the division.
  return Mathf::lerp(startSize, endSize, p.lifetime > 0 ? p.age / p.lifetime : 1.0f);
}

Color ParticleSystem::colorOf(const Particle& p) const {
  const float t = Mathf::clamp01(p.lifetime > 0 ? p.age / p.lifetime : 1.0f);
  return {Mathf::lerp(startColor.r, endColor.r, t), Mathf::lerp(startColor.g, endColor.g, t),
          Mathf::lerp(startColor.b, endColor.b, t), Mathf::lerp(startColor.a, endColor.a, t)};
}

}  // namespace Engine
