// `ostrel ride`: one motorcycle on the shipped road, ridden from the keyboard, seen from the
// follow camera with the rider's HUD and sound.
#ifdef OSTREL_HAVE_VIEWER
#include <cstdio>

#include "Command.h"
#include "scenes/RaceSettings.h"
#include "scenes/RideScene.h"
#include "scenes/RiderView.h"
#include "viewer/ViewerCli.h"

namespace {

struct RideOptions {
  std::string settings;
  std::string road;
  uint64_t seed = 1;
  Engine::ViewCommandOptions view;
};

int runRide(const RideOptions& o) {
  Engine::World world(o.seed);
  Ostrel::Scenes::RideScene scene;
  try {
    const std::string path = o.settings.empty() ? Ostrel::Scenes::DefaultRaceSettingsPath() : o.settings;
    scene = Ostrel::Scenes::BuildRideScene(world, Ostrel::Scenes::RaceSettings::Load(path), o.road);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ostrel ride: %s\n", e.what());
    return 1;
  }
  Ostrel::Scenes::RiderWatch watch = Ostrel::Scenes::WatchRiders(world, scene.road, {scene.rider});
  std::printf(
      "ride: W/S or Up/Down throttle and brake, A/D or Left/Right steer, Shift front brake, "
      "Space both brakes, R restart\n");
  return Engine::runInViewer(world, o.view);
}

std::function<int()> setupRide(CLI::App& cmd) {
  auto o = std::make_shared<RideOptions>();
  cmd.add_option("--settings", o->settings,
                 "race settings JSON (default: race_settings.json in the data folder, see --assets)");
  cmd.add_option("--road", o->road, "road vertex data file (default: the settings' road)");
  cmd.add_option("--seed", o->seed, "random seed")->check(Ostrel::Apps::Unsigned64)->capture_default_str();
  Engine::addViewerOptions(cmd, o->view);
  return [o] { return runRide(*o); };
}

}  // namespace

OSTREL_COMMAND(ride, "ride", "ride one motorcycle from the keyboard in a window", setupRide);
#endif  // OSTREL_HAVE_VIEWER
