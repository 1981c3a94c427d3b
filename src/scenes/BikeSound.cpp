/*
 * Builds five clips in code and plays them from the bicycle's motion. AddBikeSound takes the
 * shared clips, puts an audio source for each on a child object and leaves pointers to them in the
 * component. Each frame Update sets the volume and pitch of the two loops, then fires the
 * one-shots by comparing the bicycle's state with the state it saved a frame earlier. That state
 * must therefore be saved after the comparisons.
 */
#include "scenes/BikeSound.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "platform/audio/AudioSource.h"
#include "platform/bicycle/BicycleController.h"
#include "platform/core/GameObject.h"
#include "platform/core/World.h"
#include "platform/physics/Rigidbody.h"

namespace Ostrel::Scenes {

using Engine::AudioClip;
using Clip = std::shared_ptr<const AudioClip>;

namespace {

// Every clip here is made at this rate, and shaped() relies on it to turn a sample index into
// seconds.
constexpr int kRate = 44100;
constexpr float kPi = 3.14159265f;

// `clip`'s samples times `envelope` of the time in seconds.
Clip shaped(const Clip& clip, const std::function<float(float)>& envelope) {
  // Works on a copy, since the source clip is const and may be shared.
  std::vector<float> s = clip->samples();
  for (size_t i = 0; i < s.size(); ++i) s[i] *= envelope(static_cast<float>(i) / static_cast<float>(kRate));
  return std::make_shared<AudioClip>(clip->name(), kRate, std::move(s));
}

// The bicycle's clips, made once: noise from seeds of their own.
struct BikeClips {
  Clip freewheel, wind, thud, whoosh, crash;
  BikeClips() {
    // A second of 16 pawl ticks (a short high ring each) over a soft chain rattle; whole
    // periods of both, so the loop has no seam.
    std::vector<float> loop = AudioClip::noise("Chain", 150, 700, 1.0f, kRate, 21)->samples();
    for (float& v : loop) v *= 0.25f;
    for (int k = 0; k < 16; ++k) {
      // Multiplies before dividing, so rounding doesn't build up: 44100 / 16 is 2756.25, and the
      // ticks start at 0, 2756, 5512, 8268, then exactly 11025.
      const size_t at = static_cast<size_t>(k) * kRate / 16;
      // 180 samples are about 4 ms, by which time the 1.2 ms decay has brought the ring down to
      // some 3% of its start.
      for (size_t i = 0; i < 180 && at + i < loop.size(); ++i) {
        const float t = static_cast<float>(i) / kRate;
        loop[at + i] += 0.6f * std::exp(-t / 0.0012f) * std::sin(2 * kPi * 3200 * t);
      }
    }
    freewheel = std::make_shared<AudioClip>("Freewheel", kRate, std::move(loop));
    wind = AudioClip::noise("Wind", 80, 900, 2.0f, kRate, 22);
    thud = AudioClip::thump("BikeThud");
    whoosh = shaped(AudioClip::noise("Whoosh", 400, 2500, 0.9f, kRate, 23), [](float t) {
      // The squared sine is 0 at both ends of the 0.9 s clip and 1 at 0.45 s, so the whoosh swells
      // and fades without a click.
      const float s = std::sin(kPi * t / 0.9f);
      return s * s;
    });
    // Noise that dies in a fifth of a second over a thump: the bicycle hitting the ground.
    const Clip hit = AudioClip::thump("Hit");
    crash = shaped(AudioClip::noise("Crash", 150, 5000, 0.7f, kRate, 24),
                   [](float t) { return std::exp(-t / 0.15f); });
    std::vector<float> c = crash->samples();
    // Mixes only where both clips have samples, so the crash keeps its own length. The sum can
    // pass full scale, hence the clamp after it.
    for (size_t i = 0; i < hit->samples().size() && i < c.size(); ++i) c[i] += hit->samples()[i];
    for (float& v : c) v = std::clamp(v, -1.0f, 1.0f);
    crash = std::make_shared<AudioClip>("Crash", kRate, std::move(c));
  }
};

// The clips are built on the first call and kept until the program ends, so later loads of the
// level reuse them.
const BikeClips& clips() {
  static const BikeClips c;
  return c;
}

Engine::AudioSource& source(Engine::World& world, Engine::GameObject& parent, const char* name,
                            const Clip& clip, bool loop) {
  Engine::GameObject& o = world.createObject(name, &parent.transform());
  auto& s = o.addComponent<Engine::AudioSource>();
  s.clip = clip;
  s.loop = loop;
  s.playOnAwake = loop;
  s.setVolume(loop ? 0.0f : 1.0f);  // the loops wait for speed; one-shots play at their scale
  return s;
}

}  // namespace

void BikeSound::Update() {
  Engine::BicycleController* bike = getComponent<Engine::BicycleController>();
  Engine::Rigidbody* body = getComponent<Engine::Rigidbody>();
  if (!bike || !body) return;
  // A frozen body counts as standing still, which silences both loops after a fall.
  const Engine::Vector3 v = body->isKinematic() ? Engine::Vector3::zero() : body->velocity();
  // With fullSpeed 12, 3 m/s gives a share of 0.25: freewheel volume 0.3 at pitch 1, wind volume
  // only about 0.04. Above 12 m/s nothing rises further.
  const float share = std::min(v.magnitude() / fullSpeed, 1.0f);
  if (freewheel) {
    freewheel->setVolume(0.6f * std::sqrt(share));  // heard from the first turns of the wheel
    freewheel->setPitch(0.4f + 2.4f * share);       // 6 to 45 ticks a second
  }
  if (wind) {
    wind->setVolume(0.7f * share * share);
    wind->setPitch(0.8f + 0.4f * share);
  }

  const bool grounded = bike->isGrounded(), frozen = body->isKinematic();
  const float power = bike->pedallingPower;
  // Keeps the fastest fall of the whole time in the air, because the contact may already have
  // stopped the body in the frame that reports the landing.
  if (!grounded) fall_ = std::max(fall_, -v.y);
  // The first frame has nothing to compare with. Without this check a starting power of 10 would
  // look like a boost from 0 and play the whoosh.
  if (seen_) {
    if (grounded && !grounded_ && fall_ >= minFall && thud)
      thud->playOneShot(thud->clip, std::min(std::sqrt(fall_) / 2, 1.0f));
    // The 0.5 margin ignores tiny changes, and a drop in power plays nothing.
    if (power > power_ + 0.5f && whoosh) whoosh->playOneShot(whoosh->clip);
    if (frozen && !frozen_ && crash) crash->playOneShot(crash->clip);
  }
  // Cleared after the landing test, which still needs the value.
  if (grounded) fall_ = 0;
  seen_ = true;
  grounded_ = grounded;
  frozen_ = frozen;
  power_ = power;
}

BikeSound& AddBikeSound(Engine::World& world, Engine::GameObject& bicycle) {
  const BikeClips& c = clips();
  auto& s = bicycle.addComponent<BikeSound>();
  s.freewheel = &source(world, bicycle, "FreewheelSound", c.freewheel, true);
  s.wind = &source(world, bicycle, "WindSound", c.wind, true);
  s.thud = &source(world, bicycle, "LandingSound", c.thud, false);
  s.whoosh = &source(world, bicycle, "BoostSound", c.whoosh, false);
  s.crash = &source(world, bicycle, "CrashSound", c.crash, false);
  return s;
}

LevelExtension BikeSoundExtension() {
  return [](Engine::World& world, BicycleLevel& level) {
    if (level.player) AddBikeSound(world, *level.player);
  };
}

}  // namespace Ostrel::Scenes
