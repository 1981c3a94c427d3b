// Streams the mix to the sound card: a ring of small buffers queued on one OpenAL source.
#include <al.h>
#include <alc.h>

#include <algorithm>
#include <cmath>

#include "platform/audio/AudioOutput.h"

namespace Engine {

namespace {

class OpenALOutput : public AudioOutput {
 public:
  OpenALOutput(ALCdevice* dev, ALCcontext* ctx) : dev_(dev), ctx_(ctx) {
    alGenSources(1, &source_);
    pcm_.reserve(8192);
  }
  ~OpenALOutput() override {
    alSourceStop(source_);
    alDeleteSources(1, &source_);
    if (!buffers_.empty()) alDeleteBuffers(static_cast<ALsizei>(buffers_.size()), buffers_.data());
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(ctx_);
    alcCloseDevice(dev_);
  }

  void write(const float* s, size_t n) override {
    ALint processed = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0) {
      ALuint b = 0;
      alSourceUnqueueBuffers(source_, 1, &b);
      free_.push_back(b);
    }
    ALint queued = 0;
    alGetSourcei(source_, AL_BUFFERS_QUEUED, &queued);
    // Far enough ahead already (a stalled or very fast loop): drop rather than lag.
    if (queued >= kMaxQueued) return;
    ALuint b = 0;
    if (!free_.empty()) {
      b = free_.back();
      free_.pop_back();
    } else {
      alGenBuffers(1, &b);
      buffers_.push_back(b);
    }
    pcm_.resize(n);
    for (size_t i = 0; i < n; ++i)
      pcm_[i] = static_cast<int16_t>(std::lround(std::clamp(s[i], -1.0f, 1.0f) * 32767));
    alBufferData(b, AL_FORMAT_MONO16, pcm_.data(), static_cast<ALsizei>(n * 2), sampleRate());
    alSourceQueueBuffers(source_, 1, &b);
    ALint state = 0;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING && queued + 1 >= 3) alSourcePlay(source_);
  }

 private:
  static constexpr ALint kMaxQueued = 12;
  ALCdevice* dev_;
  ALCcontext* ctx_;
  ALuint source_ = 0;
  std::vector<ALuint> buffers_, free_;
  std::vector<int16_t> pcm_;
};

}  // namespace

std::unique_ptr<AudioOutput> openSoundCard(std::string* why) {
  ALCdevice* dev = alcOpenDevice(nullptr);
  if (!dev) {
    if (why) *why = "no OpenAL device opened";
    return nullptr;
  }
  ALCcontext* ctx = alcCreateContext(dev, nullptr);
  if (!ctx || !alcMakeContextCurrent(ctx)) {
    if (ctx) alcDestroyContext(ctx);
    alcCloseDevice(dev);
    if (why) *why = "OpenAL context could not be made";
    return nullptr;
  }
  return std::make_unique<OpenALOutput>(dev, ctx);
}

}  // namespace Engine
