/*
 * Holds a sound player's settings and play state; no sound is made here. Enabling registers the
 * source with the world's AudioSystem, which moves the cursors on and clears playing_ when a clip
 * runs out, while an output reads the result and spots restarts by generation_. Disabling takes
 * the source off that list.
 */
#include "platform/audio/AudioSource.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/AudioSystem.h"
#include "platform/core/GameObject.h"
#include "platform/core/World.h"

namespace Engine {

// Only settings are copied: the copy starts unregistered and silent, with one-shot ids from 1
// again.
AudioSource::AudioSource(const AudioSource& o)
    : Component(o),
      clip(o.clip),
      loop(o.loop),
      playOnAwake(o.playOnAwake),
      spatialBlend(o.spatialBlend),
      minDistance(o.minDistance),
      ignorePause(o.ignorePause),
      volumeCurve(o.volumeCurve),
      volume_(o.volume_),
      pitch_(o.pitch_) {}

void AudioSource::setVolume(float v) { volume_ = std::clamp(v, 0.0f, 1.0f); }
float AudioSource::heardGain(float scale) const {
  const float v = std::min(volume_ * scale, 1.0f);
  // Volume 0.5 with curve 2 gives 0.25. Zero and negative gains skip std::pow, which returns NaN
  // for a negative base with a fractional power.
  return volumeCurve == 1.0f || v <= 0 ? v : std::pow(v, volumeCurve);
}

void AudioSource::setPitch(float p) { pitch_ = std::clamp(p, 0.0f, 3.0f); }

void AudioSource::play() {
  ++generation_;
  cursor_ = 0;
  paused_ = false;
  playing_ = clip && clip->sampleCount() > 0;
}

void AudioSource::stop() {
  ++generation_;
  playing_ = false;
  cursor_ = 0;
  // oneShotCount_ is kept, so later ids still rise.
  oneShots_.clear();
}

float AudioSource::time() const {
  return clip && clip->frequency() > 0 ? static_cast<float>(cursor_ / clip->frequency()) : 0.0f;
}

void AudioSource::playOneShot(std::shared_ptr<const AudioClip> c, float volumeScale) {
  if (!c || c->sampleCount() == 0) return;
  ++oneShotCount_;
  lastOneShotScale_ = volumeScale;
  oneShots_.push_back({std::move(c), volumeScale, 0.0, oneShotCount_});
}

void AudioSource::OnEnable() {
  if (!registered_) {
    world().system<AudioSystem>().add(this);
    registered_ = true;
  }
  if (playOnAwake && !playing_) play();
}

void AudioSource::OnDisable() {
  if (registered_) {
    if (auto* sys = world().findSystem<AudioSystem>()) sys->remove(this);
    registered_ = false;
  }
  playing_ = false;
  oneShots_.clear();
}

void AudioSource::OnDestroy() { OnDisable(); }

}  // namespace Engine
