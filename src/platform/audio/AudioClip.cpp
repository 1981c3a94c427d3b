#include "platform/audio/AudioClip.h"

#include <algorithm>
#include <cmath>

namespace Engine {

namespace {
constexpr double kTwoPi = 6.283185307179586;

// Scales the samples so that the loudest one has magnitude `peak`.
void normalise(std::vector<float>& s, float peak) {
  float m = 0;
  for (float v : s) m = std::max(m, std::fabs(v));
  if (m > 0)
    for (float& v : s) v *= peak / m;
}
}  // namespace

AudioClip::AudioClip(std::string name, int sampleRate, std::vector<float> samples)
    : name_(std::move(name)), sampleRate_(sampleRate), samples_(std::move(samples)) {}

float AudioClip::rms() const {
  if (samples_.empty()) return 0;
  double sum = 0;
  for (float v : samples_) sum += static_cast<double>(v) * v;
  return static_cast<float>(std::sqrt(sum / static_cast<double>(samples_.size())));
}

std::shared_ptr<const AudioClip> AudioClip::engine(std::string name, float baseHz, int harmonics,
                                                   float seconds, int rate) {
  const int periods = std::max(1, static_cast<int>(std::lround(seconds * baseHz)));
  const double f = baseHz;
  const size_t n = static_cast<size_t>(std::lround(periods / f * rate));
  const double exactF = periods * static_cast<double>(rate) / static_cast<double>(n);  // whole periods in n
  std::vector<float> s(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    double v = 0;
    for (int h = 1; h <= harmonics; ++h) {
      // Odd harmonics a little stronger, as in a rough exhaust note.
      const double w = (h % 2 ? 1.0 : 0.6) / h;
      v += w * std::sin(kTwoPi * exactF * h * t + 0.7 * h);
    }
    // Firing pulse at half the base frequency (a twin's uneven beat).
    v *= 0.75 + 0.25 * std::sin(kTwoPi * exactF * 0.5 * t);
    s[i] = static_cast<float>(v);
  }
  normalise(s, 0.8f);
  return std::make_shared<AudioClip>(std::move(name), rate, std::move(s));
}

std::shared_ptr<const AudioClip> AudioClip::noise(std::string name, float lowHz, float highHz, float seconds,
                                                  int rate, uint32_t seed) {
  const size_t n = static_cast<size_t>(std::max(1.0f, seconds * static_cast<float>(rate)));
  std::vector<float> white(n);
  uint32_t x = seed ? seed : 1;
  for (float& v : white) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = static_cast<float>(x) / 4294967295.0f * 2.0f - 1.0f;
  }
  // One-pole high-pass then low-pass; two laps round the buffer so the filter state at the
  // end matches the start and the loop has no seam.
  const float aLow = 1.0f - std::exp(static_cast<float>(-kTwoPi * highHz / rate));
  const float rcHigh = 1.0f / static_cast<float>(kTwoPi * std::max(1.0f, lowHz));
  const float aHigh = rcHigh / (rcHigh + 1.0f / static_cast<float>(rate));
  std::vector<float> s(n);
  float hp = 0, prevIn = 0, lp = 0;
  for (int lap = 0; lap < 2; ++lap)
    for (size_t i = 0; i < n; ++i) {
      hp = aHigh * (hp + white[i] - prevIn);
      prevIn = white[i];
      lp += aLow * (hp - lp);
      s[i] = lp;
    }
  normalise(s, 0.7f);
  return std::make_shared<AudioClip>(std::move(name), rate, std::move(s));
}

std::shared_ptr<const AudioClip> AudioClip::thump(std::string name, float seconds, int rate) {
  const size_t n = static_cast<size_t>(std::max(1.0f, seconds * static_cast<float>(rate)));
  std::vector<float> s(n);
  double phase = 0;
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double env = (1.0 - std::exp(-t / 0.002)) * std::exp(-t / 0.05);
    // Pitch drops from 110 Hz to 45 Hz: a body hitting the ground.
    const double hz = 45.0 + 65.0 * std::exp(-t / 0.03);
    phase += kTwoPi * hz / rate;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const double click = (static_cast<double>(x) / 4294967295.0 * 2.0 - 1.0) * std::exp(-t / 0.004);
    s[i] = static_cast<float>(env * std::sin(phase) + 0.3 * click);
  }
  normalise(s, 0.9f);
  return std::make_shared<AudioClip>(std::move(name), rate, std::move(s));
}

std::shared_ptr<const AudioClip> AudioClip::click(std::string name, int rate) {
  const size_t n = static_cast<size_t>(0.04 * rate);
  std::vector<float> s(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    // A millisecond's rise and a quick fall: heard as a tap, not a beep.
    const double env = (1.0 - std::exp(-t / 0.001)) * std::exp(-t / 0.006);
    s[i] = static_cast<float>(env * (std::sin(kTwoPi * 1800.0 * t) + 0.3 * std::sin(kTwoPi * 3100.0 * t)));
  }
  normalise(s, 0.35f);
  return std::make_shared<AudioClip>(std::move(name), rate, std::move(s));
}

}  // namespace Engine
