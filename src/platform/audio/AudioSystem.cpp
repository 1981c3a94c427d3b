#include "platform/audio/AudioSystem.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/AudioSource.h"
#include "platform/core/GameObject.h"

namespace Engine {

namespace {
// Moves a play position by `steps` output samples at `rate` clip samples per output sample;
// returns false when a non-looping clip ran out.
bool skip(double& cursor, double rate, double steps, size_t length, bool loop) {
  cursor += rate * steps;
  if (cursor < static_cast<double>(length)) return true;
  if (!loop) return false;
  cursor = std::fmod(cursor, static_cast<double>(length));
  return true;
}

// Adds a clip into the mix with linear interpolation; returns false when it ran out.
bool mixInto(float* out, size_t n, const AudioClip& clip, double& cursor, double rate, float gain,
             bool loop) {
  const std::vector<float>& s = clip.samples();
  const size_t len = s.size();
  for (size_t i = 0; i < n; ++i) {
    if (cursor >= static_cast<double>(len)) {
      if (!loop) return false;
      cursor = std::fmod(cursor, static_cast<double>(len));
    }
    const size_t a = static_cast<size_t>(cursor);
    const size_t b = a + 1 < len ? a + 1 : (loop ? 0 : a);
    const float f = static_cast<float>(cursor - static_cast<double>(a));
    out[i] += gain * (s[a] + (s[b] - s[a]) * f);
    cursor += rate;
  }
  return loop || cursor < static_cast<double>(len);
}
}  // namespace

AudioSystem::AudioSystem(World& world) : world_(world), output_(std::make_unique<NullAudioOutput>()) {}

// An output is finished only by closeOutput, whose failure the caller sees; one dropped here
// (the world ended early, the run failed) is discarded, so a WAV file that was there stays.
AudioSystem::~AudioSystem() {
  for (AudioSource* s : sources_) s->registered_ = false;
}

void AudioSystem::setOutput(std::unique_ptr<AudioOutput> out) {
  output_ = out ? std::move(out) : std::make_unique<NullAudioOutput>();
  carry_ = 0;
}

bool AudioSystem::closeOutput(std::string* error) { return output_->close(error); }

void AudioSystem::add(AudioSource* s) {
  if (std::find(sources_.begin(), sources_.end(), s) == sources_.end()) sources_.push_back(s);
}

void AudioSystem::remove(AudioSource* s) {
  sources_.erase(std::remove(sources_.begin(), sources_.end(), s), sources_.end());
}

float AudioSystem::distanceGain(const AudioSource& s) const {
  if (s.spatialBlend <= 0) return 1;
  AudioListener* l = world_.findObjectOfType<AudioListener>();
  if (!l) return 1;
  const float d = Vector3::distance(l->transform().position(), s.transform().position());
  const float fade = d > s.minDistance ? s.minDistance / d : 1.0f;
  return 1.0f + (fade - 1.0f) * std::min(s.spatialBlend, 1.0f);
}

void AudioSystem::frameStep() { advance(world_.time().unscaledDeltaTime()); }

void AudioSystem::advance(double seconds) {
  if (seconds <= 0) return;
  const int outRate = output_->sampleRate();
  const double exact = seconds * outRate + carry_;
  const size_t n = static_cast<size_t>(exact);
  carry_ = exact - static_cast<double>(n);
  if (n == 0) return;
  const bool mixing = output_->wantsSamples();
  if (mixing) {
    if (mix_.size() < n) mix_.resize(n);
    std::fill(mix_.begin(), mix_.begin() + static_cast<long>(n), 0.0f);
  }
  for (AudioSource* s : sources_) {
    if (!s->isActiveAndEnabled() || s->paused_) continue;
    const float place = mixing ? distanceGain(*s) * masterVolume : 0.0f;
    if (s->playing_ && s->clip) {
      const double rate = static_cast<double>(s->pitch_) * s->clip->frequency() / outRate;
      s->playing_ = mixing ? mixInto(mix_.data(), n, *s->clip, s->cursor_, rate, s->volume_ * place, s->loop)
                           : skip(s->cursor_, rate, static_cast<double>(n), s->clip->sampleCount(), s->loop);
      if (!s->playing_) s->cursor_ = 0;
    }
    auto& shots = s->oneShots_;
    for (size_t i = 0; i < shots.size();) {
      auto& o = shots[i];
      const double rate = static_cast<double>(s->pitch_) * o.clip->frequency() / outRate;
      const bool alive =
          mixing ? mixInto(mix_.data(), n, *o.clip, o.cursor, rate, s->volume_ * o.volumeScale * place, false)
                 : skip(o.cursor, rate, static_cast<double>(n), o.clip->sampleCount(), false);
      if (alive)
        ++i;
      else
        shots.erase(shots.begin() + static_cast<long>(i));
    }
  }
  if (mixing) {
    for (size_t i = 0; i < n; ++i) mix_[i] = std::clamp(mix_[i], -1.0f, 1.0f);
    output_->write(mix_.data(), n);
  }
}

}  // namespace Engine
