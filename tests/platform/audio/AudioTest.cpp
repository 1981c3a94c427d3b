/*
 * Plays generated clips through audio sources in a world and checks both the state of the sources
 * and the sound that comes out. Time moves when a test calls advance on the AudioSystem with a
 * number of seconds, so nothing waits for real playback. Tests that judge the sound install a
 * WavFileOutput, advance, close the output and only then read the file back, comparing RMS levels
 * over ranges of samples. At 44100 samples a second, half a second is 22050 samples, which is
 * where the ranges come from.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

#include "platform/audio/AudioSource.h"
#include "platform/audio/AudioSystem.h"
#include "platform/core/World.h"

using namespace Engine;

namespace {

// GoogleTest builds a new fixture for each test, so sources and outputs left in one world can't
// leak into the next test.
struct AudioWorld : ::testing::Test {
  World world;
  AudioSource& source(const std::shared_ptr<const AudioClip>& clip, bool loop) {
    GameObject& go = world.createObject("Speaker");
    auto& s = go.addComponent<AudioSource>();
    s.clip = clip;
    s.loop = loop;
    // The tests here advance the audio without stepping the world, so pending work is flushed
    // before the source is handed out.
    world.flushPending();
    return s;
  }
  std::string tempPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("ostrel_audio_") + name)).string();
  }
};

// Root mean square over the half-open range from..to. The sum is kept in double so that tens of
// thousands of small squares don't lose precision. An empty or reversed range gives 0, which
// avoids dividing by zero or by a wrapped size_t difference.
float rms(const std::vector<float>& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += s[i] * s[i];
  return to > from ? static_cast<float>(std::sqrt(sum / static_cast<double>(to - from))) : 0.0f;
}

}  // namespace

// Out-of-range values are clamped, not refused: volume 1.125 becomes 1, -0.5 becomes 0 and pitch 7
// becomes 3. Values inside the range come back unchanged.
TEST_F(AudioWorld, VolumeIsCappedAndPitchKeptInRange) {
  auto& s = source(AudioClip::engine("engine", 60), true);
  s.setVolume(9.0f / 8.0f);
  EXPECT_FLOAT_EQ(s.volume(), 1.0f);
  s.setVolume(-0.5f);
  EXPECT_FLOAT_EQ(s.volume(), 0.0f);
  s.setVolume(0.2f);
  EXPECT_FLOAT_EQ(s.volume(), 0.2f);
  s.setPitch(2.125f);
  EXPECT_FLOAT_EQ(s.pitch(), 2.125f);
  s.setPitch(7);
  EXPECT_FLOAT_EQ(s.pitch(), 3.0f);
}

TEST_F(AudioWorld, NullDeviceStillMovesPlayPositions) {
  auto clip = AudioClip::thump("thump", 0.25f);
  auto& once = source(clip, false);
  auto& looped = source(AudioClip::engine("engine", 50), true);
  once.play();
  looped.play();
  auto& audio = world.system<AudioSystem>();
  audio.advance(0.1);
  EXPECT_TRUE(once.isPlaying());
  EXPECT_NEAR(once.time(), 0.1f, 1e-3f);
  audio.advance(0.2);  // past the end of the quarter-second clip
  EXPECT_FALSE(once.isPlaying());
  EXPECT_TRUE(looped.isPlaying());
  // A looping position wraps, so it stays below the clip length however long the source has been
  // playing.
  EXPECT_LT(looped.time(), looped.clip->length());
}

TEST_F(AudioWorld, OneShotsPlayOverTheLoopAndEnd) {
  auto& s = source(AudioClip::noise("skid", 300, 3000), true);
  s.play();
  auto thump = AudioClip::thump("thud", 0.2f);
  s.playOneShot(thump, 0.5f);
  s.playOneShot(thump, 1.0f);
  // The count is of one-shots started, while oneShots() lists those still sounding. After the 0.3
  // s advance below, both 0.2 s thumps have left the list but the count is still 2.
  EXPECT_EQ(s.oneShotCount(), 2);
  EXPECT_FLOAT_EQ(s.lastOneShotScale(), 1.0f);
  ASSERT_EQ(s.oneShots().size(), 2u);
  world.system<AudioSystem>().advance(0.3);
  EXPECT_TRUE(s.oneShots().empty());
  EXPECT_TRUE(s.isPlaying());
  EXPECT_EQ(s.oneShotCount(), 2);
}

TEST_F(AudioWorld, WavFileHoldsTheMixAndItsLevelFollowsVolume) {
  // Linear, and through the square: full volume as loud, a quarter of it at a sixteenth.
  for (const auto& [curve, ratio] : {std::pair{1.0f, 4.0f}, std::pair{2.0f, 16.0f}}) {
    const std::string path = tempPath("mix.wav");
    std::string error;
    auto out = WavFileOutput::create(path, &error);
    ASSERT_TRUE(out) << error;
    auto& audio = world.system<AudioSystem>();
    audio.setOutput(std::move(out));
    auto& s = source(AudioClip::engine("engine", 55), true);
    s.volumeCurve = curve;
    s.play();
    s.setVolume(0.25f);
    audio.advance(0.5);
    s.setVolume(1.0f);
    audio.advance(0.5);
    // Both cases share one world and this source keeps looping, so at any other volume it would be
    // mixed into the next case's file and spoil its ratio.
    s.setVolume(0);  // silent for the next case
    EXPECT_FLOAT_EQ(s.heardGain(), 0.0f);
    ASSERT_TRUE(audio.closeOutput(&error)) << error;

    WavData wav;
    ASSERT_TRUE(readWav(path, wav, &error)) << error;
    std::filesystem::remove(path);
    EXPECT_EQ(wav.sampleRate, 44100);
    ASSERT_NEAR(static_cast<double>(wav.samples.size()), 44100.0, 1.0);
    // The first 22050 samples were rendered at volume 0.25 and the rest at 1. With curve 2 the
    // quiet half has gain 0.25 * 0.25 = 0.0625, hence the ratio of 16.
    const float quiet = rms(wav.samples, 0, 22050), loud = rms(wav.samples, 22050, wav.samples.size());
    EXPECT_GT(quiet, 0.01f / curve);
    // The tolerance scales with the ratio, 2.5 percent of it: 0.1 for the linear case and 0.4 for
    // the squared one.
    EXPECT_NEAR(loud / quiet, ratio, ratio * 0.025f) << "curve " << curve;
  }
}

TEST_F(AudioWorld, FadesWithDistanceToTheListenerAndIsHeardFromItsSide) {
  const std::string path = tempPath("far.wav");
  std::string error;
  auto& audio = world.system<AudioSystem>();
  audio.setOutput(WavFileOutput::create(path, &error));
  auto& s = source(AudioClip::engine("engine", 55), true);
  s.spatialBlend = 1;
  s.minDistance = 5;
  GameObject& ear = world.createObject("Ear");
  ear.addComponent<AudioListener>();
  s.play();
  // The listener looks along +z at the source from behind it, then has it on its right.
  const Vector3 places[] = {{0, 0, -2}, {0, 0, -5}, {0, 0, -10}, {0, 0, -40}, {-10, 0, 0}};
  // Each place gets half a second in the same file, so place number i fills samples 22050 * i up
  // to 22050 * (i + 1).
  for (const Vector3& p : places) {
    ear.transform().setPosition(p);
    audio.advance(0.5);
  }
  ASSERT_TRUE(audio.closeOutput(&error)) << error;
  WavData wav;
  ASSERT_TRUE(readWav(path, wav, &error)) << error;
  ASSERT_EQ(wav.channels, 2);
  // Part 2, for example, is measured from sample 48510 to 66150. The skipped 4410 samples are 0.1
  // s.
  auto level = [&](int part, const std::vector<float>& ch) {
    // The last 0.4 s of each half second, past the glide to the new place.
    return rms(ch, 22050 * static_cast<size_t>(part) + 4410, 22050 * static_cast<size_t>(part + 1));
  };
  // Inside minDistance the level is full; beyond it it falls as minDistance / distance.
  EXPECT_NEAR(level(0, wav.samples) / level(1, wav.samples), 1.0f, 0.03f);
  // With minDistance 5 the gain is 5/10 = 0.5 at distance 10 and 5/40 = 0.125 at distance 40, so
  // the levels differ by a factor of 0.25.
  EXPECT_NEAR(level(3, wav.samples) / level(2, wav.samples), 0.25f, 0.02f);
  // Straight ahead both channels are alike; on the right, the right one is louder.
  EXPECT_NEAR(level(2, wav.right) / level(2, wav.samples), 1.0f, 0.01f);
  // From x = -10, facing +z, the source lies towards +x, the listener's right. The samples vector
  // holds the left channel.
  EXPECT_GT(level(4, wav.right), 2.0f * level(4, wav.samples));
  std::filesystem::remove(path);
}

TEST(AudioClip, GeneratedClipsAreAudibleAndLoopsHaveNoSeam) {
  auto engine = AudioClip::engine("engine", 48, 8, 1.0f);
  auto skid = AudioClip::noise("skid", 400, 4000);
  auto thud = AudioClip::thump("thud");
  // These are borrowed pointers; the shared pointers above keep the clips alive. The thump is left
  // out of the seam check further down and has to end near zero instead.
  for (auto* c : {engine.get(), skid.get(), thud.get()}) {
    EXPECT_GT(c->rms(), 0.05f) << c->name();
    EXPECT_GT(c->sampleCount(), 1000u) << c->name();
  }
  // The jump from the last sample back to the first is no larger than a usual step.
  for (auto* c : {engine.get(), skid.get()}) {
    const auto& s = c->samples();
    float largestStep = 0;
    for (size_t i = 1; i < s.size(); ++i) largestStep = std::max(largestStep, std::fabs(s[i] - s[i - 1]));
    EXPECT_LE(std::fabs(s.front() - s.back()), largestStep) << c->name();
  }
  // The thump dies away.
  EXPECT_LT(std::fabs(thud->samples().back()), 0.01f);
}

TEST(WavFile, ErrorsNameTheFile) {
  std::string error;
  EXPECT_FALSE(WavFileOutput::create("/nonexistent-dir/x.wav", &error));
  EXPECT_NE(error.find("/nonexistent-dir/x.wav"), std::string::npos) << error;
  // On Linux /dev/full can be opened but every write to it fails for lack of space. Expecting the
  // file-type reason shows that the target is refused at creation, before any sound is rendered.
  for (const auto& [target, reason] :
       {std::pair{"/dev/full", "is not a regular file"}, {"/tmp", "is a directory"}}) {
    EXPECT_FALSE(WavFileOutput::create(target, &error));
    EXPECT_EQ(error, std::string(target) + ": cannot create the WAV file (" + reason + ")");
  }

  const std::string path = (std::filesystem::temp_directory_path() / "ostrel_not_a.wav").string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before readWav opens it.
  std::ofstream(path) << "hello, not a wav";
  WavData wav;
  EXPECT_FALSE(readWav(path, wav, &error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_NE(error.find("RIFF"), std::string::npos) << error;
  std::filesystem::remove(path);
}

TEST_F(AudioWorld, AnOldWavFileStaysUntilTheNewOneIsComplete) {
  const std::string path = tempPath("kept.wav");
  const std::string old(100'000, 'o');
  std::ofstream(path, std::ios::binary) << old;
  // Asks the file system anew on each call, so every check sees the file as it is on disk at that
  // moment.
  auto size = [&] { return std::filesystem::file_size(path); };
  auto& audio = world.system<AudioSystem>();
  auto& s = source(AudioClip::engine("engine", 55), true);
  s.play();
  std::string error;
  {
    // A run that ends without closing its output (it failed, or was stopped) changes nothing.
    auto out = WavFileOutput::create(path, &error);
    ASSERT_TRUE(out) << error;
    // Creating the output must not truncate the existing file; the 100,000 old bytes are still
    // there.
    EXPECT_EQ(size(), old.size());
    float samples[64] = {0.5f};
    out->write(samples, 64);
  }
  EXPECT_EQ(size(), old.size());

  audio.setOutput(WavFileOutput::create(path, &error));
  audio.advance(0.25);
  // Rendering through the audio system leaves the old file alone too. Only the successful
  // closeOutput below puts the new sound at this path, 0.25 s or about 11025 samples a channel.
  EXPECT_EQ(size(), old.size());
  ASSERT_TRUE(audio.closeOutput(&error)) << error;
  WavData wav;
  ASSERT_TRUE(readWav(path, wav, &error)) << error;
  EXPECT_NEAR(static_cast<double>(wav.samples.size()), 44100 * 0.25, 1.0);
  std::filesystem::remove(path);
}

TEST_F(AudioWorld, ManyLoudSourcesAreLimitedNotClipped) {
  const std::string path = tempPath("loud.wav");
  std::string error;
  auto& audio = world.system<AudioSystem>();
  audio.setOutput(WavFileOutput::create(path, &error));
  audio.masterVolume = 1;
  // Sixteen engines in step at full volume, all at once: eight times full scale.
  auto clip = AudioClip::engine("engine", 60);
  // All sources share one clip and start before the first advance, so their peaks coincide and add
  // up, the hardest case for the limiter.
  for (int i = 0; i < 16; ++i) source(clip, true).play();
  audio.advance(1.0);
  // Read while the output is still installed. The cast to a reference throws if the installed
  // output is of another type, so a wrong one can't pass unnoticed.
  EXPECT_EQ(dynamic_cast<WavFileOutput&>(audio.output()).clippedSamples(), 0);
  ASSERT_TRUE(audio.closeOutput(&error)) << error;
  WavData wav;
  ASSERT_TRUE(readWav(path, wav, &error)) << error;
  int fullScale = 0;
  float peak = 0;
  for (const auto* ch : {&wav.samples, &wav.right})
    for (float v : *ch) {
      // 32767/32768 is the largest positive 16-bit sample as a fraction of full scale. The
      // comparison adds 1 for each sample that reaches it, in either direction.
      fullScale += std::fabs(v) >= 32767.0f / 32768.0f;
      peak = std::max(peak, std::fabs(v));
    }
  EXPECT_EQ(fullScale, 0) << "peak " << peak;
  EXPECT_GT(peak, 0.5f);  // loud, only held under full scale
  std::filesystem::remove(path);
}

TEST_F(AudioWorld, APausedGameHoldsItsSoundsButNotTheMenuClick) {
  const std::string path = tempPath("paused.wav");
  std::string error;
  auto& audio = world.system<AudioSystem>();
  audio.setOutput(WavFileOutput::create(path, &error));
  auto& engine = source(AudioClip::engine("engine", 55), true);
  auto& click = source(AudioClip::noise("tick", 1000, 4000), true);
  click.ignorePause = true;
  // The click loops from the start but muted, so the file has three parts of half a second: engine
  // alone, click alone while paused, then nothing.
  click.setVolume(0);
  engine.play();
  click.play();
  audio.advance(0.5);
  const float before = engine.time();
  world.time().setTimeScale(0);
  click.setVolume(1);
  // The paused engine is at full volume, so the silence in the last part can only come from its
  // being held.
  engine.setVolume(1);
  audio.advance(0.5);
  EXPECT_FLOAT_EQ(engine.time(), before);  // held where it was
  EXPECT_TRUE(engine.isPlaying());
  click.setVolume(0);
  audio.advance(0.5);
  ASSERT_TRUE(audio.closeOutput(&error)) << error;
  WavData wav;
  ASSERT_TRUE(readWav(path, wav, &error)) << error;
  ASSERT_NEAR(static_cast<double>(wav.samples.size()), 1.5 * 44100, 2);  // real time goes on
  const float running = rms(wav.samples, 4410, 22050);
  const float menu = rms(wav.samples, 22050 + 4410, 44100);
  const float silent = rms(wav.samples, 44100 + 4410, wav.samples.size());
  EXPECT_GT(running, 0.02f);
  EXPECT_GT(menu, 0.02f);  // the click's source plays on
  EXPECT_LT(silent, 0.001f);
  std::filesystem::remove(path);
}

TEST(WavFile, WorldsOnSeveralThreadsRenderTheirOwnSound) {
  // Two worlds at once, each with its own loopback output and a different engine note.
  auto render = [](float hz, std::vector<int16_t>* out) {
    World world;
    auto& audio = world.system<AudioSystem>();
    std::string error;
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("ostrel_audio_thread_" + std::to_string(static_cast<int>(hz)) + ".wav"))
                                 .string();
    auto wav = WavFileOutput::create(path, &error);
    ASSERT_TRUE(wav) << error;
    // Ownership moves to the audio system on the next line. This pointer stays usable because the
    // output is neither closed nor replaced before pcm() is read, and the world outlives that
    // read.
    WavFileOutput* file = wav.get();
    audio.setOutput(std::move(wav));
    auto& s = world.createObject("Speaker").addComponent<AudioSource>();
    s.clip = AudioClip::engine("engine", hz);
    s.loop = true;
    world.flushPending();
    s.play();
    // Fifty advances of 0.01 s render half a second in small blocks, giving the two threads many
    // chances to overlap.
    for (int i = 0; i < 50; ++i) audio.advance(0.01);
    *out = file->pcm();
  };
  // Each note is first rendered with no other thread running, as the reference. The file name
  // contains the frequency, so the two threads write to different paths.
  std::vector<int16_t> aloneLow, aloneHigh, low, high;
  render(50, &aloneLow);
  render(90, &aloneHigh);
  std::thread a(render, 50.0f, &low), b(render, 90.0f, &high);
  a.join();
  b.join();
  // Samples must match exactly, not just in level: any state shared between the worlds could show
  // up as a difference.
  EXPECT_EQ(low, aloneLow);
  EXPECT_EQ(high, aloneHigh);
  // Guards against an empty success, such as both renders producing nothing.
  EXPECT_NE(low, high);
}
