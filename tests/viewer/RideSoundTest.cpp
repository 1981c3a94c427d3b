// The ride's sound mixed into a WAV file, as `ostrel ride --audio-out` does: audible, louder
// once the throttle opens, and a landing is heard; tyre noise (the band above 2 kHz) is heard
// under hard braking and not from a field riding cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "platform/agents/Academy.h"
#include "platform/agents/PolicyFile.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/AudioSystem.h"
#include "platform/core/Assets.h"
#include "platform/physics/Rigidbody.h"
#include "race/agents/AutopilotPolicy.h"
#include "race/agents/MotorcycleAgent.h"
#include "race/presentation/FX.h"
#include "scenes/PlayView.h"
#include "scenes/RaceScene.h"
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
// Both channels together: a rider a little off the camera's axis is louder on its side.
float level(const WavData& w, size_t from, size_t to) {
  const float l = rms(w.samples, from, to), r = w.right.empty() ? l : rms(w.right, from, to);
  return std::sqrt((l * l + r * r) / 2);
}

// dB of full scale of both channels averaged to one, as `sox FILE -n remix - stats` reads it;
// with `highBand` only what lies above 2 kHz (a 4th-order high-pass, like `sinc 2k` within a
// dB or two for the broad noises measured here).
float monoDb(const WavData& w, size_t from, size_t to, bool highBand) {
  constexpr double kPi = 3.14159265358979323846;
  const double k = std::tan(kPi * 2000.0 / w.sampleRate), q = std::sqrt(0.5);
  const double norm = 1 / (1 + k / q + k * k);
  const double b0 = norm, b1 = -2 * norm, a1 = 2 * (k * k - 1) * norm, a2 = (1 - k / q + k * k) * norm;
  double z[2][2] = {{0, 0}, {0, 0}}, sum = 0;
  for (size_t i = 0; i < to; ++i) {
    double x = (w.samples[i] + (w.right.empty() ? w.samples[i] : w.right[i])) / 2;
    if (highBand)
      for (auto& st : z) {  // two Butterworth sections in a row (transposed direct form II)
        const double y = b0 * x + st[0];
        st[0] = b1 * x - a1 * y + st[1];
        st[1] = b0 * x - a2 * y;
        x = y;
      }
    if (i >= from) sum += x * x;
  }
  return static_cast<float>(10 * std::log10(std::max(sum / static_cast<double>(to - from), 1e-12)));
}

// The ride's WAV over `settle` steps at rest, then `after` steps from a drop of `drop` metres.
// With `silenceThuds` the landing sources are turned down, as a reference without the thuds.
struct DropRun {
  std::vector<float> samples;
  size_t perStep = 0;
  int thudsAfterDrop = 0;
};
DropRun rideWithDrop(int settle, int after, float drop, bool silenceThuds) {
  World world;
  auto scene = Ostrel::Scenes::BuildRideScene(
      world, Ostrel::Scenes::RaceSettings::Load(Ostrel::Scenes::DefaultRaceSettingsPath()));
  Ostrel::Scenes::WatchPlay(world, scene, "", false, {}, {});
  Engine::Transform* fxObject = scene.rider->transform().find("FX");
  EXPECT_NE(fxObject, nullptr);
  if (!fxObject) return {};
  Ostrel::FX& fx = *fxObject->gameObject().getComponent<Ostrel::FX>();
  if (silenceThuds) {
    fx.thud1->setVolume(0);
    fx.thud2->setVolume(0);
  }
  ViewCommandOptions o;
  o.audioOut = (std::filesystem::temp_directory_path() /
                (silenceThuds ? "ostrel_drop_quiet.wav" : "ostrel_drop_thud.wav"))
                   .string();
  std::string error;
  DropRun run;
  EXPECT_TRUE(startAudio(world, o, false, &error)) << error;
  for (int i = 0; i < settle; ++i) world.step();
  auto& rb = *scene.rider->getComponent<Rigidbody>();
  rb.setPosition(rb.position() + Vector3::up() * drop);
  rb.setVelocity(Vector3::zero());
  rb.setAngularVelocity(Vector3::zero());
  const int before = fx.thud1->oneShotCount() + fx.thud2->oneShotCount();
  for (int i = 0; i < after; ++i) world.step();
  run.thudsAfterDrop = fx.thud1->oneShotCount() + fx.thud2->oneShotCount() - before;
  EXPECT_TRUE(finishAudio(world, &error)) << error;
  WavData wav;
  EXPECT_TRUE(readWav(o.audioOut, wav, &error)) << error;
  run.samples = wav.samples;
  run.perStep = static_cast<size_t>(static_cast<float>(wav.sampleRate) * world.time().fixedDeltaTime());
  std::filesystem::remove(o.audioOut);
  return run;
}

// The ride as `ostrel ride` shows it, its sound mixed into a temporary WAV file.
struct SoundRide {
  World world;
  Ostrel::Scenes::RideScene scene;
  ViewCommandOptions o;
  std::string error;
  bool started = false;
  explicit SoundRide(const char* file)
      : scene(Ostrel::Scenes::BuildRideScene(
            world, Ostrel::Scenes::RaceSettings::Load(Ostrel::Scenes::DefaultRaceSettingsPath()))) {
    Ostrel::Scenes::WatchPlay(world, scene, "", false, {}, {});
    o.audioOut = (std::filesystem::temp_directory_path() / file).string();
    started = startAudio(world, o, false, &error);
  }
};

// Eight riders on the shipped road as `race --view` shows them, ridden by the shipped policy
// (`trained`) or by the autopilot.
void WatchField(World& world, bool trained) {
  Ostrel::Scenes::RaceSceneOptions ro;
  ro.riders = 8;
  auto settings = Ostrel::Scenes::RaceSettings::Load(Ostrel::Scenes::DefaultRaceSettingsPath());
  auto scene = Ostrel::Scenes::BuildRaceScene(world, settings, ro);
  std::shared_ptr<const Engine::Agents::Policy> policy;
  if (trained) {
    const Engine::Agents::PolicyExpectation expect{
        ro.behaviourName,
        Ostrel::MotorcycleAgent::ObservationSize(static_cast<int>(settings.agent.lookAhead.size())), 3};
    policy = std::make_shared<const Engine::Agents::MlpPolicy>(
        Engine::Agents::readPolicyFile(Engine::Assets::path("policies/rider.safetensors"), expect));
  } else {
    policy = std::make_shared<const Ostrel::AutopilotPolicy>(Ostrel::Scenes::MakeAutopilot(settings));
  }
  Engine::Agents::Academy::Instance(world).setPolicy(ro.behaviourName, policy);
  Ostrel::Scenes::WatchRiders(world, scene.road, scene.riders, trained ? "trained" : "autopilot");
}

}  // namespace

TEST(RideSound, ADropOf60CentimetresLandsWithAnAudibleThud) {
  const int settle = 100, after = 60;
  const DropRun thud = rideWithDrop(settle, after, 0.6f, false);
  const DropRun quiet = rideWithDrop(settle, after, 0.6f, true);
  ASSERT_GE(thud.thudsAfterDrop, 1) << "the wheels left the ground and landed again";
  ASSERT_EQ(thud.samples.size(), quiet.samples.size());
  // The runs differ only by the thuds: what they add after the drop is the landing heard.
  std::vector<float> added(thud.samples.size());
  for (size_t i = 0; i < added.size(); ++i) added[i] = thud.samples[i] - quiet.samples[i];
  const size_t from = thud.perStep * settle, to = added.size();
  float peak = 0;
  for (size_t i = from; i < to; ++i) peak = std::max(peak, std::fabs(added[i]));
  EXPECT_GT(peak, 0.2f) << "landing thud peak " << peak << ", level " << rms(added, from, to);
  EXPECT_GT(rms(thud.samples, from, to), rms(quiet.samples, from, to));
}

TEST(RideSound, WavIsNotSilentAndRisesWithThrottle) {
  SoundRide ride("ostrel_ride_sound.wav");
  ASSERT_TRUE(ride.started) << ride.error;
  World& world = ride.world;

  const int idle = 100, open = 150;  // steps of 0.02 s
  for (int i = 0; i < idle; ++i) world.step();
  world.input().setKey(Key::W, true);
  for (int i = 0; i < open; ++i) world.step();
  ASSERT_TRUE(finishAudio(world, &ride.error)) << ride.error;
  EXPECT_GT(ride.scene.rider->Physics()->Velocity().magnitude(), 3.0f);  // it did ride off

  WavData wav;
  ASSERT_TRUE(readWav(ride.o.audioOut, wav, &ride.error)) << ride.error;
  const size_t perStep =
      static_cast<size_t>(static_cast<float>(wav.sampleRate) * world.time().fixedDeltaTime());
  ASSERT_NEAR(static_cast<double>(wav.samples.size()), static_cast<double>(perStep * (idle + open)),
              static_cast<double>(perStep));
  // Idle: the settled second before the throttle; open: the last second.
  const float idleLevel = level(wav, perStep * (idle - 50), perStep * idle);
  const float openLevel = level(wav, wav.samples.size() - perStep * 50, wav.samples.size());
  EXPECT_GT(idleLevel, 0.01f);
  // The engines' volumes give about 1.19 (motor1 0.6 -> 0.55, motor2 0.125 -> 0.25).
  EXPECT_GT(openLevel, idleLevel * 1.15f) << "idle " << idleLevel << ", throttle " << openLevel;
  std::filesystem::remove(ride.o.audioOut);
}

TEST(RaceSound, EightRidersNeverReachFullScale) {
  World world;
  WatchField(world, false);
  ViewCommandOptions o;
  o.audioOut = (std::filesystem::temp_directory_path() / "ostrel_race_sound.wav").string();
  std::string error;
  ASSERT_TRUE(startAudio(world, o, false, &error)) << error;
  for (int i = 0; i < 750; ++i) world.step();  // 15 s: the start, the field pulling away
  EXPECT_EQ(dynamic_cast<WavFileOutput&>(world.system<AudioSystem>().output()).clippedSamples(), 0);
  ASSERT_TRUE(finishAudio(world, &error)) << error;
  WavData wav;
  ASSERT_TRUE(readWav(o.audioOut, wav, &error)) << error;
  ASSERT_EQ(wav.channels, 2);
  long fullScale = 0;
  float peak = 0;
  for (const auto* ch : {&wav.samples, &wav.right})
    for (float v : *ch) {
      fullScale += v >= 32767.0f / 32768.0f || v <= -1.0f;
      peak = std::max(peak, std::fabs(v));
    }
  EXPECT_EQ(fullScale, 0) << "peak " << peak;
  EXPECT_GT(level(wav, 0, wav.samples.size()), 0.02f);  // and the race is heard
  std::filesystem::remove(o.audioOut);
}

TEST(RideSound, HardBrakingFrom57KphHissesAndRidingStraightDoesNot) {
  SoundRide ride("ostrel_ride_brake.wav");
  ASSERT_TRUE(ride.started) << ride.error;
  World& world = ride.world;
  world.input().setKey(Key::W, true);
  int riding = 0;
  do {
    world.step();
  } while (ride.scene.rider->Physics()->Velocity().magnitude() < 57 / 3.6f && ++riding < 1000);
  world.input().setKey(Key::W, false);
  world.input().setKey(Key::Space, true);
  const int braking = 50;
  float brakeGain = 0;
  Ostrel::FX& fx = *ride.scene.rider->transform().find("FX")->gameObject().getComponent<Ostrel::FX>();
  for (int i = 0; i < braking; ++i) {
    world.step();
    brakeGain = std::max(brakeGain, fx.tires2->heardGain());
  }
  ASSERT_TRUE(finishAudio(world, &ride.error)) << ride.error;
  WavData wav;
  ASSERT_TRUE(readWav(ride.o.audioOut, wav, &ride.error)) << ride.error;
  std::filesystem::remove(ride.o.audioOut);
  ASSERT_LT(riding, 1000) << "never reached 57 kph";
  const size_t perStep =
      static_cast<size_t>(static_cast<float>(wav.sampleRate) * world.time().fixedDeltaTime());
  const size_t end = wav.samples.size(), brakeFrom = end - perStep * braking;
  EXPECT_EQ(brakeGain, 1.0f);
  // The second before the brakes, at 45-57 kph on the straight, and the first second of them.
  const float straight = monoDb(wav, brakeFrom - perStep * 50, brakeFrom, true);
  const float brake = monoDb(wav, brakeFrom, end, true);
  EXPECT_LT(straight, -45.0f);
  EXPECT_GT(brake, -24.0f) << "straight " << straight;
}

// The shipped policy's riders ride the launch and the first straight with a light touch on the
// brakes much of the time; that is no slide, and the band above 2 kHz stays well under the mix.
TEST(RaceSound, TrainedFieldOnTheFirstStraightDoesNotHiss) {
  World world;
  WatchField(world, true);
  ViewCommandOptions o;
  o.audioOut = (std::filesystem::temp_directory_path() / "ostrel_race_hiss.wav").string();
  std::string error;
  ASSERT_TRUE(startAudio(world, o, false, &error)) << error;
  for (int i = 0; i < 400; ++i) world.step();
  ASSERT_TRUE(finishAudio(world, &error)) << error;
  WavData wav;
  ASSERT_TRUE(readWav(o.audioOut, wav, &error)) << error;
  std::filesystem::remove(o.audioOut);
  // 4-8 s: the field at 10-20 m/s on the straight, past the launch's wheel spin.
  const size_t from = static_cast<size_t>(4 * wav.sampleRate), to = wav.samples.size();
  const float mix = monoDb(wav, from, to, false), band = monoDb(wav, from, to, true);
  EXPECT_LT(band, mix - 18) << "mix " << mix << " dB, above 2 kHz " << band << " dB";
}
