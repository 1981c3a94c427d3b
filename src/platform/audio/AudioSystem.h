// The world's sound mixer. Every rendered frame (after the Update hooks) it advances each
// playing source by the frame's real time, mixes them with their volume, pitch and distance
// fade, and hands the mix to the output. With the null output only play positions move.
#pragma once

#include <memory>
#include <vector>

#include "platform/audio/AudioOutput.h"
#include "platform/core/World.h"

namespace Engine {

class AudioSource;

class AudioSystem : public WorldSystem {
 public:
  explicit AudioSystem(World& world);
  ~AudioSystem() override;

  // Replaces the output (the null device by default). The old one is dropped unclosed: a WAV
  // file is written only by closeOutput.
  void setOutput(std::unique_ptr<AudioOutput> out);
  AudioOutput& output() { return *output_; }
  // Closes the output (writes a WAV file); false with `error` when that fails.
  bool closeOutput(std::string* error);
  // Gain applied to the whole mix, so several loud sources do not clip at once.
  float masterVolume = 0.6f;

  void frameStep() override;
  // Mixes `seconds` of sound now (frameStep uses the frame's real time).
  void advance(double seconds);

  const std::vector<AudioSource*>& sources() const { return sources_; }

 private:
  friend class AudioSource;
  void add(AudioSource* s);
  void remove(AudioSource* s);
  float distanceGain(const AudioSource& s) const;

  World& world_;
  std::unique_ptr<AudioOutput> output_;
  std::vector<AudioSource*> sources_;
  std::vector<float> mix_;
  double carry_ = 0;  // fraction of a sample left from the last frame
};

}  // namespace Engine
