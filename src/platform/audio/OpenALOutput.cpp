// The OpenAL side of the sound: the mirror of the world's sources, the sound card output and the
// loopback renderer behind the WAV file output.
#define AL_ALEXT_PROTOTYPES
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/OpenALScene.h"
#include "platform/core/Transform.h"

namespace Engine {

namespace {
// Sources that fade with distance reach nothing useful beyond this.
constexpr float kMaxDistance = 1e5f;

// OpenAL's axes are right-handed; negating x here and in the listener's vectors alike flips the
// handedness, so (3, 1, 2) is sent as (-3, 1, 2).
void alVector(ALuint src, ALenum what, const Vector3& v) { alSource3f(src, what, -v.x, v.y, v.z); }
}  // namespace

// Key and value pairs ended by a zero. A loopback device has no hardware to take a format from, so
// its channels, sample type and rate must be given; otherwise `rate` is unused.
std::vector<ALCint> OpenALScene::contextAttributes(bool loopback, int rate) {
  std::vector<ALCint> a = {ALC_OUTPUT_LIMITER_SOFT, ALC_TRUE};
  if (loopback)
    a.insert(a.end(), {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                       ALC_FREQUENCY, rate});
  a.push_back(0);
  return a;
}

OpenALScene::OpenALScene(ALCdevice* device, ALCcontext* context, bool loopback)
    : device_(device), context_(context), loopback_(loopback) {
  // AL calls act on the calling thread's current context, so each entry point that makes them sets
  // it first.
  alcSetThreadContext(context_);
  alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  // Positions jump when riders are put back; no velocities are given, so no Doppler shift.
  alDopplerFactor(0);
}

// The order matters: a buffer still attached to a source cannot be deleted, so the sources go
// first. The context is released before it is destroyed, and the device is closed last.
OpenALScene::~OpenALScene() {
  alcSetThreadContext(context_);
  for (auto& [s, v] : voices_) alDeleteSources(1, &v.source);
  for (const ShotVoice& v : shots_) alDeleteSources(1, &v.source);
  if (!spare_.empty()) alDeleteSources(static_cast<ALsizei>(spare_.size()), spare_.data());
  for (auto& [c, b] : buffers_) alDeleteBuffers(1, &b.second);
  alcSetThreadContext(nullptr);
  alcDestroyContext(context_);
  alcCloseDevice(device_);
}

// Converts a clip on first use and finds it by address afterwards, so the sources playing one clip
// share a buffer.
ALuint OpenALScene::buffer(const std::shared_ptr<const AudioClip>& clip) {
  auto it = buffers_.find(clip.get());
  if (it != buffers_.end()) return it->second.second;
  std::vector<int16_t> pcm(clip->sampleCount());
  const auto& s = clip->samples();
  // 0.5 becomes 16384 and -1 becomes -32767; the clamp keeps a sample beyond full scale from
  // overflowing 16 bits.
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<int16_t>(std::lround(std::clamp(s[i], -1.0f, 1.0f) * 32767.0f));
  ALuint b = 0;
  alGenBuffers(1, &b);
  // The size is in bytes, two per sample. Mono matters: OpenAL does not position stereo buffers in
  // space.
  alBufferData(b, AL_FORMAT_MONO16, pcm.data(), static_cast<ALsizei>(pcm.size() * 2), clip->frequency());
  buffers_.emplace(clip.get(), std::make_pair(clip, b));
  return b;
}

ALuint OpenALScene::newSource() {
  if (!spare_.empty()) {
    const ALuint s = spare_.back();
    spare_.pop_back();
    return s;
  }
  ALuint s = 0;
  alGenSources(1, &s);
  return s;
}

// The source must be stopped before its buffer can be detached. Looping, gain and the rest keep
// their old values, so whoever takes it from newSource() has to set them again.
void OpenALScene::recycle(ALuint src) {
  alSourceStop(src);
  alSourcei(src, AL_BUFFER, 0);
  spare_.push_back(src);
}

void OpenALScene::place(ALuint src, const AudioSource& s, bool spatial, float gain, float pitch) {
  alSourcef(src, AL_GAIN, gain);
  // sync() holds a source whose pitch is zero, so the floor only keeps the value positive.
  alSourcef(src, AL_PITCH, std::max(pitch, 0.001f));
  if (spatial) {
    alSourcei(src, AL_SOURCE_RELATIVE, AL_FALSE);
    alVector(src, AL_POSITION, s.transform().position());
    alSourcef(src, AL_REFERENCE_DISTANCE, std::max(s.minDistance, 0.01f));
    // The blend scales the fade: at distance 5 with reference distance 1, a factor of 1 gives gain
    // 1 / (1 + 4) = 0.2 and a factor of 0.5 gives 1 / (1 + 2) = 0.33.
    alSourcef(src, AL_ROLLOFF_FACTOR, std::min(s.spatialBlend, 1.0f));
    alSourcef(src, AL_MAX_DISTANCE, kMaxDistance);
  } else {
    // Relative to the listener at zero offset with no rolloff: the sound stays centred wherever
    // the listener goes.
    alSourcei(src, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(src, AL_POSITION, 0, 0, 0);
    alSourcef(src, AL_ROLLOFF_FACTOR, 0);
  }
}

// Acts only on a change of state: alSourcePlay on a playing source would start it over, and a
// stopped one must stay stopped or a finished clip would sound again.
void OpenALScene::hold(ALuint src, bool held) {
  ALint state = 0;
  alGetSourcei(src, AL_SOURCE_STATE, &state);
  if (held && state == AL_PLAYING) alSourcePause(src);
  if (!held && state == AL_PAUSED) alSourcePlay(src);
}

void OpenALScene::forget(const AudioSource* source) {
  alcSetThreadContext(context_);
  if (auto it = voices_.find(source); it != voices_.end()) {
    recycle(it->second.source);
    // The key is a bare address, so the entry must go with the source; if the source is enabled
    // again, sync() builds a new voice.
    voices_.erase(it);
  }
  recycleShots([&](const ShotVoice& v) { return v.owner == source; });
}

void OpenALScene::sync(const AudioFrame& f) {
  alcSetThreadContext(context_);
  if (f.listener) {
    const Vector3 p = f.listener->position(), at = f.listener->forward(), up = f.listener->up();
    alListener3f(AL_POSITION, -p.x, p.y, p.z);
    const ALfloat orientation[6] = {-at.x, at.y, at.z, -up.x, up.y, up.z};
    alListenerfv(AL_ORIENTATION, orientation);
  }
  alListenerf(AL_GAIN, std::max(f.masterVolume, 0.0f));

  // Finished one-shots give their sources back.
  recycleShots([](const ShotVoice& v) {
    ALint state = 0;
    alGetSourcei(v.source, AL_SOURCE_STATE, &state);
    // Held shots are paused, not stopped, and so are kept. Shots stopped further down are
    // collected by the next sync().
    return state == AL_STOPPED;
  });

  for (AudioSource* s : f.sources) {
    Voice& v = voices_[s];
    if (v.source == 0) {
      v.source = newSource();
      // Any differing value makes the restart branch run; unsigned wrap-around from 0 still
      // differs.
      v.generation = s->playGeneration() - 1;  // start the clip where the source is, below
      // With shots 4 and 5 still sounding this gives 3, so both are started below; with none it
      // gives the count, so none is.
      v.lastShot = s->oneShots().empty() ? s->oneShotCount() : s->oneShots().front().id - 1;
    }
    // Zero pitch counts as held because the source's own cursor stands still then, while the
    // floored pitch in place() would creep on.
    const bool held =
        !s->isActiveAndEnabled() || s->pausedByCode() || (f.paused && !s->ignorePause) || s->pitch() <= 0;
    const bool spatial = f.listener && s->spatialBlend > 0;
    place(v.source, *s, spatial, s->heardGain(), s->pitch());

    // The clip pointer is compared too, since `clip` can be swapped without a call to play().
    if (v.generation != s->playGeneration() || v.clip != s->clip.get()) {
      // play() or stop() since the last frame: the clip starts again (or ends), and stop()
      // silences the one-shots too.
      const bool restarted = v.generation != s->playGeneration();
      v.generation = s->playGeneration();
      alSourceStop(v.source);
      if (restarted)
        for (const ShotVoice& sv : shots_)
          if (sv.owner == s) alSourceStop(sv.source);
      v.clip = s->clip.get();
      alSourcei(v.source, AL_BUFFER, s->clip ? static_cast<ALint>(buffer(s->clip)) : 0);
      if (s->clip && s->playingClip()) {
        alSourcei(v.source, AL_LOOPING, s->loop ? AL_TRUE : AL_FALSE);
        // AudioSystem::advance has already moved the cursor this frame, so the clip starts there
        // and not at zero: after 1/60 s at 44100 Hz, near sample 735.
        alSourcei(v.source, AL_SAMPLE_OFFSET,
                  static_cast<ALint>(s->time() * static_cast<float>(s->clip->frequency())));
        alSourcePlay(v.source);
      }
    } else {
      // `loop` may change in mid-clip, which does not raise the generation.
      alSourcei(v.source, AL_LOOPING, s->loop ? AL_TRUE : AL_FALSE);
    }
    // A held source is started above and paused here, because hold() can later resume only a
    // paused one.
    hold(v.source, held);

    // One-shots started since the last frame, each on a source of its own at the same place.
    for (const AudioSource::OneShot& shot : s->oneShots()) {
      // Ids rise in list order, so the last one seen is enough to tell new shots from old.
      if (shot.id <= v.lastShot) continue;
      v.lastShot = shot.id;
      const ALuint src = newSource();
      place(src, *s, spatial, s->heardGain(shot.volumeScale), s->pitch());
      // A recycled source may still be set to loop from an earlier clip.
      alSourcei(src, AL_LOOPING, AL_FALSE);
      alSourcei(src, AL_BUFFER, static_cast<ALint>(buffer(shot.clip)));
      alSourcePlay(src);
      if (held) alSourcePause(src);
      shots_.push_back({src, s});
    }
    // Sounding shots follow the object and its pitch; their gain stays as set at the start.
    for (const ShotVoice& sv : shots_)
      if (sv.owner == s) {
        alVector(sv.source, AL_POSITION, spatial ? s->transform().position() : Vector3::zero());
        alSourcef(sv.source, AL_PITCH, std::max(s->pitch(), 0.001f));
        hold(sv.source, held);
      }
  }
}

// `frames` counts stereo frames, so `out` needs room for twice as many floats. On a sound card it
// returns with `out` untouched.
void OpenALScene::render(float* out, int frames) {
  if (!loopback_ || frames <= 0) return;
  alcSetThreadContext(context_);
  alcRenderSamplesSOFT(device_, out, frames);
}

namespace {

// The device mixes by itself, so an update only mirrors state and nothing is rendered here.
class SoundCardOutput : public AudioOutput {
 public:
  explicit SoundCardOutput(std::unique_ptr<OpenALScene> scene) : scene_(std::move(scene)) {}
  void update(const AudioFrame& frame) override { scene_->sync(frame); }
  void forget(const AudioSource* source) override { scene_->forget(source); }

 private:
  std::unique_ptr<OpenALScene> scene_;
};

}  // namespace

namespace {

// Says why nothing opened; the caller returns nothing.
std::nullptr_t refuse(std::string* why, std::string reason) {
  if (why) *why = std::move(reason);
  // A nullptr_t converts to a unique_ptr of any type, so functions with different return types can
  // return this call directly.
  return nullptr;
}

// A context on an opened device, or none (the device then closed).
std::unique_ptr<OpenALScene> sceneOn(ALCdevice* dev, bool loopback, int rate, std::string* why) {
  const auto attrs = OpenALScene::contextAttributes(loopback, rate);
  ALCcontext* ctx = alcCreateContext(dev, attrs.data());
  if (!ctx) {
    alcCloseDevice(dev);
    return refuse(
        why, loopback ? "the OpenAL loopback context could not be made" : "OpenAL context could not be made");
  }
  // From here the scene owns the device and context and frees both in its destructor.
  return std::make_unique<OpenALScene>(dev, ctx, loopback);
}

}  // namespace

std::unique_ptr<AudioOutput> openSoundCard(std::string* why) {
  // Checked before a device is opened, as the scene relies on alcSetThreadContext throughout.
  if (!alcIsExtensionPresent(nullptr, "ALC_EXT_thread_local_context"))
    return refuse(why, "OpenAL has no thread-local contexts (ALC_EXT_thread_local_context)");
  ALCdevice* dev = alcOpenDevice(nullptr);
  if (!dev) return refuse(why, "no OpenAL device opened");
  // The rate has no effect here, since contextAttributes() uses it only for loopback.
  std::unique_ptr<OpenALScene> scene = sceneOn(dev, false, 44100, why);
  if (!scene) return nullptr;
  return std::make_unique<SoundCardOutput>(std::move(scene));
}

std::unique_ptr<OpenALScene> openLoopback(int rate, std::string* why) {
  if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") ||
      !alcIsExtensionPresent(nullptr, "ALC_EXT_thread_local_context"))
    return refuse(why, "OpenAL has no loopback device (ALC_SOFT_loopback) to render sound into a file");
  ALCdevice* dev = alcLoopbackOpenDeviceSOFT(nullptr);
  if (!dev) return refuse(why, "the OpenAL loopback device could not be opened");
  // Tested before the context is made, with the same format contextAttributes() asks for and
  // render() delivers. The device is still owned here, so a refusal must close it.
  if (!alcIsRenderFormatSupportedSOFT(dev, rate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT)) {
    alcCloseDevice(dev);
    return refuse(why,
                  "the OpenAL loopback device cannot render float stereo at " + std::to_string(rate) + " Hz");
  }
  return sceneOn(dev, true, rate, why);
}

}  // namespace Engine
