// A mono sound in memory, and the generators that make the game's clips at start-up (no sound
// files are shipped): engine harmonics, filtered noise for tyres and brakes, a landing thump.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Engine {

class AudioClip {
 public:
  AudioClip(std::string name, int sampleRate, std::vector<float> samples);

  const std::string& name() const { return name_; }
  int frequency() const { return sampleRate_; }
  size_t sampleCount() const { return samples_.size(); }
  float length() const {
    return sampleRate_ > 0 ? static_cast<float>(samples_.size()) / static_cast<float>(sampleRate_) : 0.0f;
  }
  const std::vector<float>& samples() const { return samples_; }
  // Root-mean-square level of the whole clip.
  float rms() const;

  // --- procedural clips ---
  // An engine hum: harmonics of `baseHz` with falling weights and a slow firing pulse. The
  // length holds a whole number of base periods, so the clip loops without a click.
  static std::shared_ptr<const AudioClip> engine(std::string name, float baseHz, int harmonics = 8,
                                                 float seconds = 1.0f, int sampleRate = 44100);
  // White noise through a band-pass of [lowHz, highHz]; filtered round the loop so its ends meet.
  static std::shared_ptr<const AudioClip> noise(std::string name, float lowHz, float highHz,
                                                float seconds = 1.0f, int sampleRate = 44100,
                                                uint32_t seed = 1);
  // A short low thump with a fast attack and exponential decay (landing on a wheel).
  static std::shared_ptr<const AudioClip> thump(std::string name, float seconds = 0.25f,
                                                int sampleRate = 44100);
  // A soft, short tick for menu buttons: a high tone that dies within a few milliseconds.
  static std::shared_ptr<const AudioClip> click(std::string name, int sampleRate = 44100);

 private:
  std::string name_;
  int sampleRate_;
  std::vector<float> samples_;
};

}  // namespace Engine
