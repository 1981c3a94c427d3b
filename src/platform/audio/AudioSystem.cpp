#include "platform/audio/AudioSystem.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/AudioSource.h"
#include "platform/core/GameObject.h"

namespace Engine {

namespace {
// Moves a play position by `seconds` at `rate` clip samples per second; returns false when a
// non-looping clip ran out.
bool skip(double& cursor, double rate, double seconds, size_t length, bool loop) {
  cursor += rate * seconds;
  if (cursor < static_cast<double>(length)) return true;
  if (!loop || length == 0) return false;
  cursor = std::fmod(cursor, static_cast<double>(length));
  return true;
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
}

bool AudioSystem::closeOutput(std::string* error) { return output_->close(error); }

void AudioSystem::add(AudioSource* s) {
  if (std::find(sources_.begin(), sources_.end(), s) == sources_.end()) sources_.push_back(s);
}

void AudioSystem::remove(AudioSource* s) {
  sources_.erase(std::remove(sources_.begin(), sources_.end(), s), sources_.end());
  output_->forget(s);
}

bool AudioSystem::held(const AudioSource& s) const {
  if (!s.isActiveAndEnabled() || s.paused_) return true;
  return world_.time().timeScale() <= 0 && !s.ignorePause;
}

void AudioSystem::frameStep() { advance(world_.time().unscaledDeltaTime()); }

void AudioSystem::advance(double seconds) {
  if (seconds <= 0) return;
  for (AudioSource* s : sources_) {
    if (held(*s)) continue;
    if (s->playing_ && s->clip) {
      const double rate = static_cast<double>(s->pitch_) * s->clip->frequency();
      s->playing_ = skip(s->cursor_, rate, seconds, s->clip->sampleCount(), s->loop);
      if (!s->playing_) s->cursor_ = 0;
    }
    auto& shots = s->oneShots_;
    for (size_t i = 0; i < shots.size();) {
      auto& o = shots[i];
      const double rate = static_cast<double>(s->pitch_) * o.clip->frequency();
      if (skip(o.cursor, rate, seconds, o.clip->sampleCount(), false))
        ++i;
      else
        shots.erase(shots.begin() + static_cast<long>(i));
    }
  }
  const AudioListener* l = world_.findObjectOfType<AudioListener>();
  output_->update(
      {sources_, l ? &l->transform() : nullptr, masterVolume, world_.time().timeScale() <= 0, seconds});
}

}  // namespace Engine
