// Where the mixed sound goes: nowhere (the null device), the sound card through OpenAL, or a
// WAV file so a run can be listened to or measured without speakers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Engine {

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  virtual int sampleRate() const { return 44100; }
  // False for the null device: the mixer then only advances play positions.
  virtual bool wantsSamples() const { return true; }
  // Mono samples in [-1, 1].
  virtual void write(const float* samples, size_t count) = 0;
  // Flushes what is buffered; returns false with `error` set when that fails.
  virtual bool close(std::string* error) {
    (void)error;
    return true;
  }
};

class NullAudioOutput : public AudioOutput {
 public:
  bool wantsSamples() const override { return false; }
  void write(const float*, size_t) override {}
};

// Collects the mix and writes a 16-bit mono PCM WAV on close, whole or not at all: an existing
// file stays as it was until then, and stays for good if close() is never reached.
class WavFileOutput : public AudioOutput {
 public:
  // Fails (nullptr, `error` naming the file) when the file could not be written: a directory,
  // a device, a folder that does not exist or cannot be written.
  static std::unique_ptr<WavFileOutput> create(const std::string& path, std::string* error,
                                               int sampleRate = 44100);
  ~WavFileOutput() override;
  int sampleRate() const override { return rate_; }
  void write(const float* samples, size_t count) override;
  bool close(std::string* error) override;
  const std::vector<int16_t>& pcm() const { return pcm_; }

 private:
  WavFileOutput(std::string path, int rate) : path_(std::move(path)), rate_(rate) {}
  std::string path_;
  int rate_;
  std::vector<int16_t> pcm_;
  bool closed_ = false;
};

// The default sound device through OpenAL, or nullptr with `why` when none opens.
std::unique_ptr<AudioOutput> openSoundCard(std::string* why);

// A WAV file read back: 16-bit PCM, mono or the first channel of more.
struct WavData {
  int sampleRate = 0;
  std::vector<float> samples;
};
// False with `error` naming the file and the fault for anything that is not such a WAV.
bool readWav(const std::string& path, WavData& out, std::string* error);

}  // namespace Engine
