// Inside the audio library: the world's sources mirrored onto OpenAL sources of one context,
// made current for the calling thread only (ALC_EXT_thread_local_context), so worlds with their
// own outputs may run on several threads.
// Positions go to OpenAL with x mirrored: the world is left-handed and OpenAL right-handed, so
// a source on the listener's right is heard on the right.
#pragma once

#include <al.h>
#include <alc.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/audio/AudioOutput.h"

namespace Engine {

class AudioClip;

class OpenALScene {
 public:
  // Takes the device and context (closed with the scene). `loopback` marks a device that renders
  // only when asked.
  OpenALScene(ALCdevice* device, ALCcontext* context, bool loopback);
  ~OpenALScene();
  OpenALScene(const OpenALScene&) = delete;
  OpenALScene& operator=(const OpenALScene&) = delete;

  void sync(const AudioFrame& frame);
  void forget(const AudioSource* source);
  // Loopback only: `frames` sample frames of float stereo into `out`, held within [-1, 1] by
  // the limiter.
  void render(float* out, int frames);
  ALCdevice* device() const { return device_; }

  // Attributes of a context with OpenAL Soft's output limiter on (and, for a loopback device,
  // its format); zero-terminated.
  static std::vector<ALCint> contextAttributes(bool loopback, int rate);

 private:
  struct Voice {
    ALuint source = 0;
    unsigned generation = 0;
    const AudioClip* clip = nullptr;
    int lastShot = 0;  // the newest one-shot started on OpenAL
  };
  struct ShotVoice {
    ALuint source;
    const AudioSource* owner;
  };
  ALuint buffer(const std::shared_ptr<const AudioClip>& clip);
  ALuint newSource();
  // Stops a source, takes its clip off and keeps it for the next newSource().
  void recycle(ALuint src);
  // Recycles the one-shots `done` picks (their order is not kept).
  template <class Pred>
  void recycleShots(Pred done) {
    for (size_t i = 0; i < shots_.size();) {
      if (done(shots_[i])) {
        recycle(shots_[i].source);
        shots_[i] = shots_.back();
        shots_.pop_back();
      } else {
        ++i;
      }
    }
  }
  void place(ALuint src, const AudioSource& s, bool spatial, float gain, float pitch);
  void hold(ALuint src, bool held);

  ALCdevice* device_;
  ALCcontext* context_;
  bool loopback_;
  std::unordered_map<const AudioSource*, Voice> voices_;
  std::vector<ShotVoice> shots_;
  std::vector<ALuint> spare_;
  // Buffers per clip; the clips are kept so an address is never reused while its buffer lives.
  std::unordered_map<const AudioClip*, std::pair<std::shared_ptr<const AudioClip>, ALuint>> buffers_;
};

}  // namespace Engine
