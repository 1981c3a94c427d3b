// The world's sound. Every rendered frame (after the Update hooks) it moves each playing source
// on by the frame's real time (play positions, the end of clips and one-shots), then hands the
// sources and the listener to the output, which plays them through OpenAL (or nowhere). While
// the game is paused (time scale 0) the sources are held, except those that ignore the pause.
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
  // Gain of the listener, over the whole mix.
  float masterVolume = 0.6f;

  void frameStep() override;
  // Moves the sources on by `seconds` now and updates the output (frameStep uses the frame's
  // real time).
  void advance(double seconds);

  const std::vector<AudioSource*>& sources() const { return sources_; }
  // Held now: disabled, paused by code, or paused with the game.
  bool held(const AudioSource& s) const;

 private:
  friend class AudioSource;
  void add(AudioSource* s);
  void remove(AudioSource* s);

  World& world_;
  std::unique_ptr<AudioOutput> output_;
  std::vector<AudioSource*> sources_;
};

}  // namespace Engine
