// The ride's sound mixed into a WAV file, as `ostrel ride --audio-out` does: audible, and
// louder once the throttle opens.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "platform/audio/AudioSystem.h"
#include "scenes/RideScene.h"
#include "scenes/RiderView.h"
#include "viewer/ViewerCli.h"

using namespace Engine;

namespace {
float rms(const std::vector<float>& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
  return to > from ? static_cast<float>(std::sqrt(sum / static_cast<double>(to - from))) : 0.0f;
}
}  // namespace

TEST(RideSound, WavIsNotSilentAndRisesWithThrottle) {
  World world;
  auto scene = Ostrel::Scenes::BuildRideScene(
      world, Ostrel::Scenes::RaceSettings::Load(Ostrel::Scenes::DefaultRaceSettingsPath()));
  Ostrel::Scenes::WatchRiders(world, scene.road, {scene.rider});
  ViewCommandOptions o;
  o.audioOut = (std::filesystem::temp_directory_path() / "ostrel_ride_sound.wav").string();
  std::string error;
  ASSERT_TRUE(startAudio(world, o, false, &error)) << error;

  const int idle = 100, open = 150;  // steps of 0.02 s
  for (int i = 0; i < idle; ++i) world.step();
  world.input().setKey(Key::W, true);
  for (int i = 0; i < open; ++i) world.step();
  ASSERT_TRUE(finishAudio(world, &error)) << error;
  EXPECT_GT(scene.rider->Physics()->Velocity().magnitude(), 3.0f);  // it did ride off

  WavData wav;
  ASSERT_TRUE(readWav(o.audioOut, wav, &error)) << error;
  const size_t perStep =
      static_cast<size_t>(static_cast<float>(wav.sampleRate) * world.time().fixedDeltaTime());
  ASSERT_NEAR(static_cast<double>(wav.samples.size()), static_cast<double>(perStep * (idle + open)),
              static_cast<double>(perStep));
  // Idle: the settled second before the throttle; open: the last second.
  const float idleLevel = rms(wav.samples, perStep * (idle - 50), perStep * idle);
  const float openLevel = rms(wav.samples, wav.samples.size() - perStep * 50, wav.samples.size());
  EXPECT_GT(idleLevel, 0.01f);
  EXPECT_GT(openLevel, idleLevel * 1.2f) << "idle " << idleLevel << ", throttle " << openLevel;
  std::filesystem::remove(o.audioOut);
}
