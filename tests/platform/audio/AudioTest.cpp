#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>

#include "platform/audio/AudioSource.h"
#include "platform/audio/AudioSystem.h"
#include "platform/core/World.h"

using namespace Engine;

namespace {

struct AudioWorld : ::testing::Test {
  World world;
  AudioSource& source(const std::shared_ptr<const AudioClip>& clip, bool loop) {
    GameObject& go = world.createObject("Speaker");
    auto& s = go.addComponent<AudioSource>();
    s.clip = clip;
    s.loop = loop;
    world.flushPending();
    return s;
  }
  std::string tempPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("ostrel_audio_") + name)).string();
  }
};

float rms(const std::vector<float>& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += s[i] * s[i];
  return to > from ? static_cast<float>(std::sqrt(sum / static_cast<double>(to - from))) : 0.0f;
}

}  // namespace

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
  EXPECT_LT(looped.time(), looped.clip->length());
}

TEST_F(AudioWorld, OneShotsPlayOverTheLoopAndEnd) {
  auto& s = source(AudioClip::noise("skid", 300, 3000), true);
  s.play();
  auto thump = AudioClip::thump("thud", 0.2f);
  s.playOneShot(thump, 0.5f);
  s.playOneShot(thump, 1.0f);
  EXPECT_EQ(s.oneShotCount(), 2);
  EXPECT_FLOAT_EQ(s.lastOneShotScale(), 1.0f);
  ASSERT_EQ(s.oneShots().size(), 2u);
  world.system<AudioSystem>().advance(0.3);
  EXPECT_TRUE(s.oneShots().empty());
  EXPECT_TRUE(s.isPlaying());
  EXPECT_EQ(s.oneShotCount(), 2);
}

TEST_F(AudioWorld, WavFileHoldsTheMixAndItsLevelFollowsVolume) {
  const std::string path = tempPath("mix.wav");
  std::string error;
  auto out = WavFileOutput::create(path, &error);
  ASSERT_TRUE(out) << error;
  auto& audio = world.system<AudioSystem>();
  audio.setOutput(std::move(out));
  auto& s = source(AudioClip::engine("engine", 55), true);
  s.play();
  s.setVolume(0.25f);
  audio.advance(0.5);
  s.setVolume(1.0f);
  audio.advance(0.5);
  ASSERT_TRUE(audio.closeOutput(&error)) << error;

  WavData wav;
  ASSERT_TRUE(readWav(path, wav, &error)) << error;
  EXPECT_EQ(wav.sampleRate, 44100);
  ASSERT_NEAR(static_cast<double>(wav.samples.size()), 44100.0, 1.0);
  const float quiet = rms(wav.samples, 0, 22050), loud = rms(wav.samples, 22050, wav.samples.size());
  EXPECT_GT(quiet, 0.01f);
  EXPECT_NEAR(loud / quiet, 4.0f, 0.1f);
  std::filesystem::remove(path);
}

TEST_F(AudioWorld, FadesWithDistanceToTheListener) {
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
  ear.transform().setPosition({0, 0, 2});  // inside minDistance: full level
  audio.advance(0.5);
  ear.transform().setPosition({0, 0, 20});  // four times minDistance: a quarter
  audio.advance(0.5);
  ASSERT_TRUE(audio.closeOutput(&error)) << error;
  WavData wav;
  ASSERT_TRUE(readWav(path, wav, &error)) << error;
  const float nearLevel = rms(wav.samples, 0, 22050), farLevel = rms(wav.samples, 22050, wav.samples.size());
  EXPECT_NEAR(farLevel / nearLevel, 0.25f, 0.02f);
  std::filesystem::remove(path);
}

TEST(AudioClip, GeneratedClipsAreAudibleAndLoopsHaveNoSeam) {
  auto engine = AudioClip::engine("engine", 48, 8, 1.0f);
  auto skid = AudioClip::noise("skid", 400, 4000);
  auto thud = AudioClip::thump("thud");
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
  for (const auto& [target, reason] :
       {std::pair{"/dev/full", "is not a regular file"}, {"/tmp", "is a directory"}}) {
    EXPECT_FALSE(WavFileOutput::create(target, &error));
    EXPECT_EQ(error, std::string(target) + ": cannot create the WAV file (" + reason + ")");
  }

  const std::string path = (std::filesystem::temp_directory_path() / "ostrel_not_a.wav").string();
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
  auto size = [&] { return std::filesystem::file_size(path); };
  auto& audio = world.system<AudioSystem>();
  auto& s = source(AudioClip::engine("engine", 55), true);
  s.play();
  std::string error;
  {
    // A run that ends without closing its output (it failed, or was stopped) changes nothing.
    auto out = WavFileOutput::create(path, &error);
    ASSERT_TRUE(out) << error;
    EXPECT_EQ(size(), old.size());
    float samples[64] = {0.5f};
    out->write(samples, 64);
  }
  EXPECT_EQ(size(), old.size());

  audio.setOutput(WavFileOutput::create(path, &error));
  audio.advance(0.25);
  EXPECT_EQ(size(), old.size());
  ASSERT_TRUE(audio.closeOutput(&error)) << error;
  WavData wav;
  ASSERT_TRUE(readWav(path, wav, &error)) << error;
  EXPECT_NEAR(static_cast<double>(wav.samples.size()), 44100 * 0.25, 1.0);
  std::filesystem::remove(path);
}
