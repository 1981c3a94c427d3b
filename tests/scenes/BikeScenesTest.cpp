// The built level, its settings file and the scripted autoplay run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "level/FinishResult.h"
#include "level/GameManager.h"
#include "level/Ui_Manager.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/AudioSystem.h"
#include "platform/core/Assets.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/MeshRenderer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Graphic.h"
#include "scenes/BicycleLevelScene.h"
#include "scenes/BikeAutoplay.h"
#include "scenes/BikeSettings.h"
#include "scenes/BikeSound.h"
#include "scenes/BikeView.h"

namespace {

using Ostrel::Scenes::BikeSettings;
using Ostrel::Scenes::BikeSettingsError;

// Each case pairs a bad text with the part of the message that must appear. FromJson takes the
// name to report as its second argument, so the cases need no file on disk. Load, which reads from
// a path, is checked separately at both ends of the test.
TEST(BikeSettings, TheShippedFileLoadsAndBadFieldsNameFileAndField) {
  EXPECT_NO_THROW(BikeSettings::Load(Engine::Assets::path("bike_level.json")));
  struct Case {
    const char* text;
    const char* message;
  };
  // The cases pin strictness as well as wording. Names are case-sensitive, so roadwidth is unknown
  // although roadWidth exists. A repeated key is refused even when both values, 12 and 20, lie
  // within the range 4 to 40. 1e400 is valid JSON but exceeds the largest double, about 1.8e308,
  // and must be reported rather than become infinity.
  for (const Case c :
       {Case{"{", "level.json: not valid JSON"}, Case{"[]", "level.json: (top level): must be an object"},
        Case{R"({"isBuildMode": 1})", "level.json: isBuildMode: must be true or false"},
        Case{R"({"companionSpeed": "fast"})", "level.json: companionSpeed: must be a number"},
        Case{R"({"roadWidth": 2})", "level.json: roadWidth: must be between 4 and 40, not 2"},
        Case{R"({"roadwidth": 12})", "level.json: roadwidth: unknown field"},
        Case{R"({"roadWidth": 12, "jumpSpeed": 9, "roadWidth": 20})",
             "level.json: roadWidth: given twice (a key may appear only once)"},
        Case{R"({"jumpSpeed": 1e400})", "level.json: jumpSpeed: the number is too large to read"},
        Case{R"({"roadWidth": 12, "companionSpeed": -1e400})",
             "level.json: companionSpeed: the number is too large to read"}}) {
    try {
      BikeSettings::FromJson(c.text, "level.json");
      // Reached only when FromJson returns without throwing, which would otherwise let a bad text
      // pass unnoticed.
      ADD_FAILURE() << c.text;
    } catch (const BikeSettingsError& e) {
      // A substring match leaves room for further text around the message; the directory case
      // below compares the whole message.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(BikeSettings::Load("no/such/file.json"), BikeSettingsError);
  try {
    // The assets root exists but cannot be read as a file, so it gets a message of its own,
    // distinct from a syntax error.
    BikeSettings::Load(Engine::Assets::root().string());
    ADD_FAILURE();
  } catch (const BikeSettingsError& e) {
    EXPECT_EQ(e.what(), Engine::Assets::root().string() + ": is a directory, not a settings file");
  }
}

TEST(BicycleLevelScene, BuildsEveryAreaAndRunsExtensionsBeforeTheNavigationMesh) {
  Engine::World w;
  // The capture has to be in place before the build, since the error count at the end covers what
  // is logged while building.
  Engine::LogCapture log(w.log());
  int extensionRuns = 0;
  auto level =
      Ostrel::Scenes::BuildBicycleLevelScene(w, {}, {[&](Engine::World&, Ostrel::Scenes::BicycleLevel& l) {
                                               // The callback adds a walkable slab during the
                                               // build. No frame is stepped before the checks, so
                                               // the extension must have run inside the build call
                                               // itself.
                                               ++extensionRuns;
                                               l.addWalkableTop({200, -0.5f, 0}, {20, 1, 20});
                                             }});
  EXPECT_EQ(extensionRuns, 1);
  EXPECT_EQ(level.boostPads.size(), 3u);
  EXPECT_EQ(level.jumpZones.size(), 2u);
  EXPECT_EQ(level.driftZones.size(), 2u);
  EXPECT_EQ(level.failZones.size(), 2u);
  ASSERT_NE(level.finishZone, nullptr);
  EXPECT_EQ(level.player->tag(), "Player");
  // The layer number is looked up by name in this world, so the check holds however the layers are
  // numbered.
  EXPECT_EQ(level.player->layer(), w.layers().nameToLayer("Player"));
  EXPECT_EQ(level.companion->tag(), "Companion");
  EXPECT_EQ(level.companion->layer(), w.layers().nameToLayer("Companion"));
  for (const char* name : {"keyboardControls", "keyboardControlsCompanion", "camSwitcher", "GameManager",
                           "CameraController", "PlayerFollowCam", "CompanionFollowCam", "bot", "Rbound_L"})
    EXPECT_NE(w.find(name), nullptr) << name;
  EXPECT_EQ(log.count(Engine::LogLevel::Error), 0) << "the navigation mesh was built";
}

TEST(BikeAutoplay, TheScriptedRunPassesAndSeesTheWholeCycle) {
  const auto r = Ostrel::Scenes::RunBikeAutoplay({}, 1);
  // The run's own failure texts are reported first, so a failed run says why and not just that it
  // did not pass.
  for (const auto& f : r.failures) ADD_FAILURE() << f;
  EXPECT_TRUE(r.passed);
  // An empty detail matches every event of the kind; otherwise the detail must be equal in full.
  auto count = [&](const std::string& kind, const std::string& detail) {
    return std::count_if(r.events.begin(), r.events.end(), [&](const auto& e) {
      return e.kind == kind && (detail.empty() || e.detail == detail);
    });
  };
  EXPECT_EQ(count("StartGame", ""), 3);
  EXPECT_EQ(count("screen shown", "MainMenu"), 1);
  EXPECT_EQ(count("screen shown", "ContinueUi"), 1);
  EXPECT_EQ(count("screen shown", "FailedUi"), 1);
  EXPECT_EQ(count("trigger", "FinishZone <- CompanionBicycle"), 1);
  EXPECT_GE(count("log", "Hit Player"), 2);
  EXPECT_GE(count("log", "Jump"), 2);
  EXPECT_EQ(count("log", "Failed"), 1);
  // Same seed, same run.
  const auto again = Ostrel::Scenes::RunBikeAutoplay({}, 1);
  // The sizes must match before the loop, which indexes the second run by the length of the first.
  ASSERT_EQ(again.events.size(), r.events.size());
  for (size_t i = 0; i < r.events.size(); ++i) EXPECT_EQ(again.events[i].detail, r.events[i].detail);
}

TEST(BikeAutoplay, ASdkThatCannotStartLogsOnceAndTheLevelPlaysOn) {
  BikeSettings s;
  s.sdkFailInitialization = true;
  const auto r = Ostrel::Scenes::RunBikeAutoplay(s, 1);
  EXPECT_TRUE(r.passed);
  // The count spans the whole run and ignores the event's kind, so a repeat of the message
  // anywhere would make it two.
  EXPECT_EQ(std::count_if(r.events.begin(), r.events.end(),
                          [](const auto& e) { return e.detail == "Failed to Initialize the Facebook SDK"; }),
            1);
}

// The level up and waiting in its menu, as `ostrel bike` starts it.
struct LevelRun {
  Engine::World w;
  LevelRun() {
    Ostrel::Scenes::RegisterBikeScenes(w, {});
    // Five frames let the registered scene come up, so tests can use the manager instances and
    // look objects up by name straight after construction.
    seconds(0.1);
  }
  void seconds(double s) {
    // Rounds to the nearest whole number of 0.02 s frames. Truncating could lose a frame when the
    // division lands just under a whole number; 4.1 s should be 205 frames.
    for (int i = 0; i < static_cast<int>(std::lround(s / 0.02)); ++i) w.frame(0.02f);
  }
  // Looks the object up afresh on each call and dereferences without a check, so the name must
  // belong to an object in the loaded level that has a rigidbody.
  Engine::Rigidbody& body(const char* name) { return *w.find(name)->getComponent<Engine::Rigidbody>(); }
  Engine::Vector3 at(const char* name) { return w.find(name)->transform().position(); }
};

TEST(FinishResult, TheContinueScreenShowsThePlayersOwnTimeAndWhoArrivedFirst) {
  const Engine::Vector3 finish = {104, 0.4f, 242};
  for (const bool playerFirst : {false, true}) {
    SCOPED_TRACE(playerFirst ? "the player first" : "the companion first");
    // Each order gets a new level. The static manager instances are read only after it is built.
    LevelRun run;
    GameManager::instance->StartGame();
    run.seconds(1);
    // Put straight into the finish zone, one after the other.
    const char* first = playerFirst ? "PlayerBicycle" : "CompanionBicycle";
    const char* second = playerFirst ? "CompanionBicycle" : "PlayerBicycle";
    run.body(first).setPosition(finish);
    run.seconds(1);
    // When the companion is first, the player stays away for now, so that the screen can be
    // checked without a player time.
    if (playerFirst) run.body(second).setPosition(finish);
    // Both orders reach this check 6.1 s after the start: 1 s of waiting, 1 s after the first
    // arrival, then 4.1 s. With the player first, the companion arrives at 2 s, so the screen has
    // to be up within 4.1 s of that.
    run.seconds(4.1);
    ASSERT_TRUE(Ui_Manager::instance->ContinueUi->activeSelf()) << "the companion completes the level";
    ASSERT_NE(Ui_Manager::instance->ContinueUi->transform().find("Result"), nullptr);
    ASSERT_NE(run.w.find("FinishZone")->getComponent<FinishResult>(), nullptr);
    // The reference is kept because the same text is read again after the player's late arrival.
    const Engine::Text& result = *Ui_Manager::instance->ContinueUi->transform()
                                      .find("Result")
                                      ->gameObject()
                                      .getComponent<Engine::Text>();
    const auto& times = *run.w.find("FinishZone")->getComponent<FinishResult>();
    if (playerFirst) {
      EXPECT_NEAR(times.playerTime(), 1.0, 0.05);
      EXPECT_NEAR(times.companionTime(), 2.0, 0.05);
      EXPECT_EQ(result.text(), "Your time 1.00 s  \u00b7  your companion's 2.00 s\nYou arrived first");
    } else {
      // A negative time marks a rider who has not arrived.
      EXPECT_LT(times.playerTime(), 0) << "the player never got there";
      EXPECT_EQ(result.text(),
                "You did not reach the finish  \u00b7  your companion's 1.00 s\nYour companion "
                "arrived first");
      run.body(second).setPosition(finish);
      run.seconds(0.5);
      // The player is moved at about 6.1 s, while the screen is already showing. The text must
      // take up the late time, and the order of arrival must stay as it was. Matching only 6.1
      // allows any second decimal.
      EXPECT_NE(result.text().find("Your time 6.1"), std::string::npos) << result.text();
      EXPECT_NE(result.text().find("Your companion arrived first"), std::string::npos);
    }
  }
}

TEST(BicycleLevelRails, ABicycleRiddenIntoTheRailOfTheFirstBendSlidesOnAlongIt) {
  LevelRun run;
  GameManager::instance->StartGame();
  // The axis keeps its value until it is set again, so the pedalling lasts for the whole test.
  run.w.input().setAxis("Vertical", 1);
  // Pedalling up the first straight, then steering right for the bend too soon: into the
  // right-hand rail at about 7 m/s, and the steer held on, as a player would.
  bool hit = false;
  double hitAt = 0;
  // At most 2000 frames, or 40 s of level time; after the rail is reached, the ride goes on for 8
  // s more.
  for (int i = 0; i < 2000 && !(hit && run.w.time().time() > hitAt + 8); ++i) {
    const Engine::Vector3 p = run.at("PlayerBicycle");
    // Only the first crossing of x = 5.2 counts, so hitAt is not moved on while the bicycle slides
    // along the rail.
    if (!hit && p.x > 5.2f) {
      hit = true;
      hitAt = run.w.time().time();
    }
    run.w.input().setAxis("Horizontal", p.z > 70 ? 1.0f : 0.0f);
    run.w.frame(0.02f);
  }
  // Without contact the loop just runs out, and the distance check below would say nothing about
  // the rail.
  ASSERT_TRUE(hit) << "the rail was reached";
  // Before, it stood against the rail with its heading into it, too slow to steer away.
  EXPECT_GT(run.at("PlayerBicycle").z, 112) << "along the rail to its end at the bend";
}

}  // namespace

TEST(BikeChaseView, AKeyShowsTheChaseCameraAndAgainTheLiveVirtualCamera) {
  Engine::World w;
  Ostrel::Scenes::RegisterBikeScenes(w, {});
  auto& view = Ostrel::Scenes::AddBikeChaseView(w);
  for (int i = 0; i < 5; ++i) w.frame(0.02f);
  // The camera drawn is the enabled one of greatest depth.
  auto drawn = [&] {
    Engine::Camera* best = nullptr;
    // The cameras are gathered anew on every call, because a reload replaces the level's own. At
    // equal depth the first one found is kept.
    for (Engine::Camera* c : w.findObjectsOfType<Engine::Camera>())
      if (c->enabled() && (!best || c->depth > best->depth)) best = c;
    return best ? best->gameObject().name() : std::string("none");
  };
  EXPECT_EQ(drawn(), "MainCamera");
  // One frame with the key down and one with it up, so that the next tap counts as a new press.
  auto tap = [&] {
    w.input().setKey(Engine::Key::F2, true);
    w.frame(0.02f);
    w.input().setKey(Engine::Key::F2, false);
    w.frame(0.02f);
  };
  tap();
  EXPECT_TRUE(view.chaseShown());
  EXPECT_EQ(drawn(), "BackCamera");
  // It survives a reload of the level, whose new chase camera is shown as well.
  w.loadScene(1);
  for (int i = 0; i < 3; ++i) w.frame(0.02f);
  // No key was pressed since the reload, so the choice of view must be held outside the level's
  // objects.
  EXPECT_EQ(drawn(), "BackCamera");
  tap();
  EXPECT_EQ(drawn(), "MainCamera");
}

TEST(MenuClicks, EveryMenuButtonClicksOnceAcrossReloads) {
  Engine::World w;
  Ostrel::Scenes::RegisterBikeScenes(w, {});
  auto& clicks = Ostrel::Scenes::AddMenuClicks(w);
  for (int i = 0; i < 5; ++i) w.frame(0.02f);
  Engine::Button* start = nullptr;
  for (Engine::Button* b : w.findObjectsOfType<Engine::Button>(true))
    if (b->gameObject().name() == "StartButton") start = b;
  ASSERT_NE(start, nullptr);
  start->click();
  EXPECT_EQ(clicks.source->oneShotCount(), 1);
  // A reload brings the level's objects again; the menus' buttons still click once each.
  w.loadScene(1);
  for (int i = 0; i < 3; ++i) w.frame(0.02f);
  Ui_Manager::instance->mainMenuObj->setActive(true);  // the start button shows again
  // The button found before the reload is clicked again, so the menu must outlive the level. A
  // listener added a second time on reload would bring the count to 3 instead of 2.
  start->click();
  EXPECT_EQ(clicks.source->oneShotCount(), 2);
  // Gentle: short and well under full scale.
  EXPECT_LT(clicks.clip->length(), 0.05f);
  float peak = 0;
  for (float v : clicks.clip->samples()) peak = std::max(peak, std::fabs(v));
  // The loudest sample times the source's volume is the level that is bounded, at a fifth of full
  // scale.
  EXPECT_LE(peak * clicks.source->volume(), 0.2f);
}

namespace {
// Root mean square of the samples from `from` up to but not including `to`, which must not exceed
// the size of the vector. Samples 0.3 and -0.4 give the root of 0.25 / 2, about 0.354. The sum is
// kept in double so that many small squares add up accurately, and an empty range gives 0 instead
// of dividing by zero.
float wavRms(const std::vector<float>& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
  return to > from ? static_cast<float>(std::sqrt(sum / static_cast<double>(to - from))) : 0.0f;
}
}  // namespace

// The level's WAV as the window mixes it: silent at the start line, louder the faster the player
// rides (over the first boost pad, with its whoosh), a landing from a drop heard over the ride,
// and a crash when the bicycle falls into the water.
TEST(BikeSound, RidingIsHeardLouderWithSpeedAndALandingThuds) {
  Engine::World w;
  Ostrel::Scenes::RegisterBikeScenes(w, {}, {Ostrel::Scenes::BikeSoundExtension()});
  const std::string path = (std::filesystem::temp_directory_path() / "ostrel_bike_sound.wav").string();
  std::string error;
  auto& audio = w.system<Engine::AudioSystem>();
  // The output is set before the first frame, so sample 0 of the file matches the start of the run
  // and frame counts can be turned into sample positions.
  audio.setOutput(Engine::WavFileOutput::create(path, &error));
  ASSERT_TRUE(error.empty()) << error;
  const float dt = 0.02f;
  for (int i = 0; i < 10; ++i) w.frame(dt);
  auto* player = w.findObjectOfType<Ostrel::Scenes::BikeSound>();
  ASSERT_NE(player, nullptr);
  auto& body = *player->getComponent<Engine::Rigidbody>();
  w.input().setKey(Engine::Key::Insert, true);
  w.frame(dt);
  w.input().setKey(Engine::Key::Insert, false);
  w.input().setKey(Engine::Key::W, true);
  std::vector<float> speed;  // at the end of each half second
  for (int k = 0; k < 12; ++k) {
    // 25 frames of 0.02 s make half a second, so the twelve rounds cover 6 s and speed[k] belongs
    // to the same half second as the k-th stretch of the recording.
    for (int i = 0; i < 25; ++i) w.frame(dt);
    speed.push_back(body.velocity().magnitude());
  }
  w.input().setKey(Engine::Key::W, false);
  // Thuds from the ride itself are subtracted, and the difference is taken before the plunge, so
  // only the drop is counted.
  const int thudsBefore = player->thud->oneShotCount();
  body.setPosition(body.position() + Engine::Vector3::up() * 1.5f);
  for (int i = 0; i < 40; ++i) w.frame(dt);
  const int thuds = player->thud->oneShotCount() - thudsBefore;
  body.setPosition({0, -9, 60});  // into the water below the course
  for (int i = 0; i < 5; ++i) w.frame(dt);
  // The output is closed before the file is read back, so that the recording is complete.
  ASSERT_TRUE(audio.closeOutput(&error)) << error;
  Engine::WavData wav;
  ASSERT_TRUE(Engine::readWav(path, wav, &error)) << error;
  std::filesystem::remove(path);

  // The 10 idle frames and the one with Insert held come before the ride. At 44100 samples a
  // second a frame is 882 samples, so the ride starts at sample 9702.
  const size_t half = static_cast<size_t>(wav.sampleRate / 2), start = 11 * static_cast<size_t>(dt * 44100);
  const float still = wavRms(wav.samples, 0, start);
  // The third half second of the ride against the twelfth, the same stretches whose end speeds are
  // compared below.
  const float slow = wavRms(wav.samples, start + 2 * half, start + 3 * half);
  const float fast = wavRms(wav.samples, start + 11 * half, start + 12 * half);
  EXPECT_GT(speed[11], speed[2] + 2) << "the bicycle did ride off";
  EXPECT_LT(still, 0.001f);
  EXPECT_GT(slow, 0.005f);
  EXPECT_GT(fast, 2 * slow);
  EXPECT_EQ(thuds, 1);
  EXPECT_EQ(player->whoosh->oneShotCount(), 1) << "the first boost pad";
  EXPECT_EQ(player->crash->oneShotCount(), 1);
  // The landing, about half a second after the drop, before the crash: its peak stands well
  // above the ride's.
  const size_t drop = start + 12 * half;
  float peak = 0, ridePeak = 0;
  // The window is 0.75 s long, within the 40 frames (0.8 s) between the lift and the plunge, so
  // the crash cannot supply the peak.
  for (size_t i = drop; i < drop + 3 * half / 2; ++i) peak = std::max(peak, std::fabs(wav.samples[i]));
  for (size_t i = drop - half; i < drop; ++i) ridePeak = std::max(ridePeak, std::fabs(wav.samples[i]));
  EXPECT_GT(peak, 1.6f * ridePeak);
}
