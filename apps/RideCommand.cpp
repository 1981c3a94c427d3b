// `ostrel ride`: one motorcycle on the shipped road, ridden from the keyboard with the player's
// rules, a free ride seen from the follow camera with the player's HUD (laps by the start line)
// and sound.
#ifdef OSTREL_HAVE_VIEWER
#include <cstdio>
#include <functional>

#include "Command.h"
#include "scenes/KeyLists.h"
#include "scenes/PlayMenus.h"
#include "scenes/PlayView.h"
#include "scenes/RaceSettings.h"
#include "scenes/RideScene.h"
#include "viewer/ViewerCli.h"

namespace {

// Splits the command into a setup step that binds the options and a closure that rides once
// parsing is done. That run loads the settings, builds the scene in a seeded world, attaches the
// view and menus, and hands the world to the viewer, whose result is the exit code. One restart
// callback serves both view and menus, and acts on the scene held in runRide.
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
  // The restart callback keeps this pointer, so scene has to stay alive and in place until
  // runInViewer returns.
  Ostrel::Scenes::RideScene* s = &scene;
  const std::function<void()> restart = [s] { Ostrel::Scenes::RestartPlay(*s); };
  Ostrel::Scenes::WatchPlay(world, scene, "", o.view.viewer.debugView, {}, restart);
  Ostrel::Scenes::AddPlayMenus(world, "Ride", Ostrel::Scenes::RideKeys(), restart);
  std::printf("ride (F1 in the window lists these):\n%s",
              Ostrel::Scenes::FormatKeys(Ostrel::Scenes::RideKeys()).c_str());
  Engine::ViewCommandOptions view = o.view;
  view.viewer.gamepad = Ostrel::Scenes::RidePad();
  return Engine::runInViewer(world, view);
}

std::function<int()> setupRide(CLI::App& cmd) {
  // CLI11 writes into these fields after setupRide has returned; the closure's copy of the pointer
  // keeps them alive until the ride.
  auto o = std::make_shared<RideOptions>();
  cmd.add_option("--settings", o->settings,
                 "race settings JSON (default: race_settings.json in the data folder, see --assets)");
  cmd.add_option("--road", o->road, "road vertex data file (default: the settings' road)");
  cmd.add_option("--seed", o->seed, "random seed")->check(Ostrel::Apps::Unsigned64)->capture_default_str();
  Engine::addViewerOptions(cmd, o->view);
  cmd.footer("\nKeys:\n" + Ostrel::Scenes::FormatKeys(Ostrel::Scenes::RideKeys()));
  return [o] { return runRide(*o); };
}

}  // namespace

OSTREL_COMMAND(ride, "ride", "ride one motorcycle from the keyboard in a window", setupRide);
#endif  // OSTREL_HAVE_VIEWER
