// Where the world's sound goes. The sources keep their own play state (so a run with no sound
// card reads exactly what the game set); an output mirrors them each frame. OpenAL does the
// mixing: one OpenAL source per audio source, placed at its object and heard from the listener,
// with OpenAL Soft's output limiter so many loud sources do not clip. Outputs: nowhere (the null
// device), the sound card, or a WAV file rendered through OpenAL Soft's loopback device, so the
// file holds what the speakers would play.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Engine {

class AudioSource;
class Transform;

// What an output sees of one frame.
struct AudioFrame {
  const std::vector<AudioSource*>& sources;
  const Transform* listener;  // none: every source plays as if close by
  float masterVolume;
  bool paused;     // the game is paused: sources that do not ignore it are held
  double seconds;  // real time this frame lasted
};

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  virtual int sampleRate() const { return 44100; }
  // Brings the device in line with the sources after their play positions moved; an offline
  // device renders the frame's seconds.
  virtual void update(const AudioFrame& frame) { (void)frame; }
  // The source is going (disabled or destroyed).
  virtual void forget(const AudioSource* source) { (void)source; }
  // Finishes the output; returns false with `error` set when that fails.
  virtual bool close(std::string* error) {
    (void)error;
    return true;
  }
};

class NullAudioOutput : public AudioOutput {};

class OpenALScene;

// Renders the sources through an OpenAL Soft loopback device (float stereo, limited to full
// scale) and writes a 16-bit stereo WAV file on close, whole or not at all: an existing file
// stays as it was until then, and stays for good if close() is never reached.
class WavFileOutput : public AudioOutput {
 public:
  // Fails (nullptr, `error` naming the file) when the file could not be written: a directory,
  // a device, a folder that does not exist or cannot be written; or when OpenAL has no loopback
  // device.
  static std::unique_ptr<WavFileOutput> create(const std::string& path, std::string* error,
                                               int sampleRate = 44100);
  ~WavFileOutput() override;
  int sampleRate() const override { return rate_; }
  void update(const AudioFrame& frame) override;
  void forget(const AudioSource* source) override;
  // Appends interleaved stereo samples in [-1, 1] (what the renderer produced), kHeadroom
  // below full scale: the limiter holds a loud mix right at full scale, and the file should
  // show no sample there.
  void write(const float* samples, size_t count);
  static constexpr float kHeadroom = 0.97f;
  // Samples that came out of the renderer beyond full scale and were cut (none while the
  // limiter works: it holds the mix at full scale, give or take a float's last bits).
  long clippedSamples() const { return clipped_; }
  static constexpr float kClipLevel = 1.0001f;
  bool close(std::string* error) override;
  static constexpr int kChannels = 2;
  const std::vector<int16_t>& pcm() const { return pcm_; }

 private:
  WavFileOutput(std::string path, int rate);
  std::string path_;
  int rate_;
  std::vector<int16_t> pcm_;
  std::unique_ptr<OpenALScene> scene_;
  std::vector<float> rendered_;
  long clipped_ = 0;
  double carry_ = 0;  // fraction of a sample frame left from the last frame
  bool closed_ = false;
};

// The default sound device through OpenAL, or nullptr with `why` when none opens.
std::unique_ptr<AudioOutput> openSoundCard(std::string* why);

// A WAV file read back: 16-bit PCM; `samples` is the first channel, `right` the second (empty
// for a mono file).
struct WavData {
  int sampleRate = 0;
  int channels = 0;
  std::vector<float> samples;
  std::vector<float> right;
};
// False with `error` naming the file and the fault for anything that is not such a WAV.
bool readWav(const std::string& path, WavData& out, std::string* error);

}  // namespace Engine
