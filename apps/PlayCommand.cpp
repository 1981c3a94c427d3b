// `ostrel play`: race the riders. The player rides one motorcycle from the keyboard or a pad in
// a field driven by the trained policy: a grid, a 3-2-1-GO countdown, N laps, a finish and a
// results screen (Restart on the same grid, Quit); the results table also goes to stdout.
// `--autoplay` runs the whole race headless with a scripted driver on the player's input.
#include <cstdio>
#include <memory>
#include <string>

#include "Command.h"
#include "RaceCommon.h"
#include "platform/agents/Academy.h"
#include "platform/core/Files.h"
#include "race/agents/AutopilotPolicy.h"
#include "race/play/RaceRecords.h"
#include "race/play/ScriptedDriver.h"
#include "scenes/PlayScene.h"
#include "scenes/RaceHud.h"
#include "scenes/RaceScene.h"
#ifdef OSTREL_HAVE_VIEWER
#include "scenes/KeyLists.h"
#include "scenes/PlayMenus.h"
#include "scenes/PlayView.h"
#include "viewer/ViewerCli.h"
#endif

namespace {

using Ostrel::Scenes::RaceSettings;

// What the command line fills in. The play part goes to the scene builder, after runPlay has put
// the cones choice into its own copy; the other fields steer the command itself.
struct PlayCommandOptions {
  Ostrel::Scenes::PlayOptions play;
  uint64_t seed = 1;
  std::string policy = "trained";
  std::string settings;
  bool noCones = false;
  bool autoplay = false;
  bool attract = false;
  bool json = false;
  std::string records;  // empty: the default file (windowed), none (autoplay)
#ifdef OSTREL_HAVE_VIEWER
  Engine::ViewCommandOptions viewer;
#endif
};

// The riders' policy, read before the race is built (the riders take a policy file's observation
// layout) and set on their behaviour once it is; the label names it for the HUD and the summary.
struct RiderPolicy {
  std::shared_ptr<const Engine::Agents::Policy> policy;
  std::string label;
};
// The settings are taken by reference because loading a policy file changes their observation
// layout. The caller must therefore build the scene from the same settings object, and only after
// this call. The autopilot needs no file and leaves the settings as they are.
RiderPolicy readRiderPolicy(RaceSettings& settings, const std::string& choice) {
  if (choice == "autopilot") {
    auto autopilot = std::make_shared<const Ostrel::AutopilotPolicy>(Ostrel::Scenes::MakeAutopilot(settings));
    return {autopilot, autopilot->name()};
  }
  RiderPolicy p;
  // Receives the long name with the full path, which is not used here; the riders are labelled
  // with the short one, such as "rider.safetensors (trained)".
  std::string label;
  p.policy = Ostrel::Apps::LoadPolicyFile(choice, settings, "Rider", label, &p.label);
  return p;
}

// Records of the road and lap count: read at the start, the player's finished race offered at
// the end. A file that cannot be used is named and play goes on without it.
class Records {
 public:
  // An empty path means no records are kept: table_ stays null and offer() returns an empty text.
  Records(const std::string& path, const std::string& roadKey, int laps) : key_(roadKey), laps_(laps) {
    if (path.empty()) return;
    std::string problem;
    // The table is kept even when a problem is reported, so offer() still has something to compare
    // the race with.
    table_ = std::make_unique<Ostrel::RaceRecords>(Ostrel::RaceRecords::Load(path, &problem));
    if (!problem.empty()) std::fprintf(stderr, "ostrel play: %s\n", problem.c_str());
  }
  // The lines for the results screen and the terminal.
  std::string offer(const Ostrel::RaceReferee& referee, int player) {
    if (!table_) return "";
    // Only the player's own standing is offered; the times of the other riders never reach the
    // table.
    const Ostrel::RaceReferee::Standing& s = referee.standing(player);
    Ostrel::RaceRecords::Broken broken;
    // Records are of whole races: a race not finished sets none.
    if (s.finished && s.bestLap > 0) broken = table_->offer(key_, laps_, s.bestLap, s.finishTime);
    // The file is written only when a lap or race record was broken. A failed write becomes an
    // extra line under the records instead of an exception, so the results are still shown.
    std::string save;
    if (broken.lap || broken.race) try {
        table_->Save();
      } catch (const std::exception& e) {
        save = "\nrecords not saved: " + std::string(e.what());
      }
    // Read after the offer, because the text pairs these times with the "(new!)" marks that the
    // offer decided.
    const Ostrel::RaceRecords::Entry now = table_->get(key_, laps_);
    std::string text = "record lap " + Ostrel::Scenes::FormatLapTime(now.bestLap) +
                       (broken.lap ? " (new!)" : "") + "   record race " +
                       Ostrel::Scenes::FormatLapTime(now.bestRace) + (broken.race ? " (new!)" : "");
    return text + save;
  }

 private:
  std::string key_;
  int laps_;
  std::unique_ptr<Ostrel::RaceRecords> table_;
};

// The scripted driver on the player's input.
void addDriver(Ostrel::Scenes::PlayScene& scene, const RaceSettings& settings) {
  // The driver sits on the player's own game object. Both the headless race and --attract get
  // their rider this way.
  auto& driver = scene.player->gameObject().addComponent<Ostrel::ScriptedDriver>();
  driver.player = scene.player;
  driver.autopilot = Ostrel::Scenes::MakeAutopilot(settings);
}

// Steps the world as fast as it will go until the referee ends the race, then offers the player's
// result to the records and prints the outcome.
int runAutoplay(Engine::World& world, Ostrel::Scenes::PlayScene& scene, const PlayCommandOptions& o,
                const RaceSettings& settings, Records& records) {
  addDriver(scene, settings);
  // Comes after the driver is added and before the first step, so that the driver is among what is
  // flushed.
  world.flushPending();
  const double dt = settings.fixedDeltaTime;
  // The referee ends the race by its time limit at the latest; the cap only guards the loop.
  const long cap = static_cast<long>((scene.referee->timeLimit + scene.referee->countdownFrom + 5) / dt);
  // An estimate for the progress bar alone, at 130 s a lap: three laps after a countdown from 3
  // come to 393 s, about 19650 steps of 0.02 s. It has no say in when the race ends.
  const long expected = static_cast<long>((scene.referee->countdownFrom + 130.0 * o.play.laps) / dt);
  Ostrel::Apps::Progress progress(expected, "play");
  long steps = 0;
  while (scene.referee->state() != Ostrel::RaceReferee::State::Ended && steps < cap) {
    world.step();
    // A race slower than the estimate holds the bar at 100% instead of running past it.
    progress.update(std::min(++steps, expected));
  }
  // A race that ends before the estimate still completes the bar, which also ends its line on a
  // terminal.
  progress.update(expected);
  // Offered before the output form is chosen, so a --json run with a records file updates it as
  // well, although the record line is printed only with the table.
  const std::string recordLine = records.offer(*scene.referee, scene.playerEntrant);
  if (o.json) {
    std::printf("%s\n", Ostrel::Scenes::PlayJson(*scene.referee).c_str());
  } else {
    std::printf("%s", Ostrel::Scenes::PlayTable(*scene.referee).c_str());
    if (!recordLine.empty()) std::printf("%s\n", recordLine.c_str());
  }
  return 0;
}

// Checks what can be refused cheaply first, then loads the settings and the policy, builds the
// scene, opens the records, and hands over to the headless loop or the window. Exit code 1 means
// no window is to be had, 2 that the options do not fit together or do not suit the road.
int runPlay(const PlayCommandOptions& o) {
#ifdef OSTREL_HAVE_VIEWER
  if (!o.autoplay && !Engine::displayAvailable()) {
    std::fprintf(stderr,
                 "ostrel play: the race needs a display (DISPLAY is not set); run under xvfb-run, or use "
                 "--autoplay for the headless race\n");
    return 1;
  }
#else
  if (!o.autoplay) {
    std::fprintf(stderr, "ostrel play: this build has no window; use --autoplay\n");
    return 1;
  }
#endif
  if (o.json && !o.autoplay) {
    std::fprintf(stderr, "ostrel play: --json needs --autoplay (a window prints its table at exit)\n");
    return 2;
  }
  if (o.policy == "heuristic") {
    std::fprintf(stderr,
                 "ostrel play: --policy heuristic: the riders would ride on your keys; choose 'trained', "
                 "a policy file or 'autopilot'\n");
    return 2;
  }
  RaceSettings settings =
      RaceSettings::Load(o.settings.empty() ? Ostrel::Scenes::DefaultRaceSettingsPath() : o.settings);
  const RiderPolicy riderPolicy = readRiderPolicy(settings, o.policy);
  Engine::World world(o.seed);
  // A copy, since the options are read-only here; the negative flag --no-cones is turned into the
  // scene's positive one.
  Ostrel::Scenes::PlayOptions po = o.play;
  po.cones = !o.noCones;
  // Declared outside the try block because the rest of the function works on it.
  Ostrel::Scenes::PlayScene scene;
  try {
    scene = Ostrel::Scenes::BuildPlayScene(world, settings, po);
  } catch (const Ostrel::Scenes::PlayOptionError& e) {
    using Option = Ostrel::Scenes::PlayOptionError::Option;
    // The builder names the option it refuses, and this turns it back into the flag and the number
    // the user typed. A refused grid slot of 6 reads "--grid-slot 6:" followed by the reason.
    const char* flag = e.option == Option::Riders     ? "--riders"
                       : e.option == Option::GridSlot ? "--grid-slot"
                                                      : "--laps";
    const int value = e.option == Option::Riders     ? o.play.riders
                      : e.option == Option::GridSlot ? o.play.gridSlot
                                                     : o.play.laps;
    std::fprintf(stderr, "ostrel play: %s %d: %s\n", flag, value, e.what());
    return 2;
  }
  // The name has to be the one readRiderPolicy gave to LoadPolicyFile, which checks a policy file
  // against it.
  Engine::Agents::Academy::Instance(world).setPolicy("Rider", riderPolicy.policy);
  const std::string& policyLabel = riderPolicy.label;
  // A path given by the user wins. Otherwise a headless race gets an empty path, and so keeps no
  // records, while a window uses the default file.
  const std::string recordsPath =
      !o.records.empty() ? o.records : (o.autoplay ? std::string() : Ostrel::RaceRecords::DefaultPath());
  // Can only be made once the scene exists, because the key comes from the road the scene loaded.
  // The lap count is part of the lookup too, so races of different lengths have separate records.
  Records records(recordsPath, Ostrel::RaceRecords::RoadKey(scene.roadFile, scene.roadText), o.play.laps);
  if (o.autoplay) return runAutoplay(world, scene, o, settings, records);

#ifdef OSTREL_HAVE_VIEWER
  if (o.attract) addDriver(scene, settings);
  // The callbacks below hold this pointer and a reference to records. Both point at locals of this
  // function, which outlive the viewer's run.
  Ostrel::Scenes::PlayScene* s = &scene;
  Ostrel::Scenes::WatchPlay(
      world, scene, policyLabel, o.viewer.viewer.debugView,
      [&records, s] { return records.offer(*s->referee, s->playerEntrant); }, [s] { RestartPlay(*s); });
  Ostrel::Scenes::AddPlayMenus(world, "Race", Ostrel::Scenes::PlayKeys(), [s] { RestartPlay(*s); });
  std::printf("play (F1 in the window lists these):\n%s",
              Ostrel::Scenes::FormatKeys(Ostrel::Scenes::PlayKeys()).c_str());
  Engine::ViewCommandOptions view = o.viewer;
  view.viewer.gamepad = Ostrel::Scenes::RidePad();
  const int rc = Engine::runInViewer(world, view);
  // Without a single frame there was no race, so no table is printed.
  if (world.time().frameCount() > 0) std::printf("%s", Ostrel::Scenes::PlayTable(*scene.referee).c_str());
  return rc;
#else
  // A build without the viewer has already returned by here: at the top without --autoplay, or
  // from runAutoplay with it.
  return 1;
#endif
}

std::function<int()> setupPlay(CLI::App& cmd) {
  auto o = std::make_shared<PlayCommandOptions>();
  // The parser enforces only the fixed limit of 64. What the road's grid takes is known once the
  // road is loaded, so that limit comes back from the scene builder as a PlayOptionError.
  cmd.add_option(
         "--riders", o->play.riders,
         "motorcycles on the grid, yours included (1: you alone against the clock); at most 64 and as "
         "many as the road's grid takes (it may fill a tenth of the lap)")
      ->check(CLI::Range(1, 64))
      ->capture_default_str();
  cmd.add_option("--laps", o->play.laps, "laps of the race")
      ->check(CLI::Range(1, Ostrel::Scenes::kMaxPlayLaps))
      ->capture_default_str();
  // The range cannot depend on --riders, which may come later on the command line, so the check
  // here goes no further than the largest grid.
  cmd.add_option("--grid-slot", o->play.gridSlot,
                 "your place on the grid, 1 (pole) to --riders; 0: the last slot, in the back row")
      ->check(CLI::Range(0, 64))
      ->capture_default_str();
  cmd.add_option(
      "--road", o->play.roadFile,
      "road vertex data file (default: the settings' road, roads/default_road.json in the data folder)");
  cmd.add_option("--policy", o->policy,
                 "who rides the other motorcycles: 'trained' or 'rider' (the shipped policy), 'racer' "
                 "(riders that see each other: more passing, but slower), a policy file (.safetensors) "
                 "or 'autopilot'")
      ->capture_default_str();
  cmd.add_option("--seed", o->seed, "random seed (cones, riders' decisions where they draw)")
      ->check(Ostrel::Apps::Unsigned64)
      ->capture_default_str();
  cmd.add_option("--settings", o->settings,
                 "scene settings file (default: race_settings.json in the data folder, see --assets)");
  cmd.add_flag("--no-cones", o->noCones, "race without cone obstacles");
  cmd.add_flag("--autoplay", o->autoplay,
               "run the whole race headless, your motorcycle ridden by a scripted driver through the input");
  cmd.add_flag(
      "--attract", o->attract,
      "in the window, the scripted driver rides your motorcycle (a demonstration; the keys still act)");
  cmd.add_flag("--json", o->json,
               "with --autoplay: print the events and results as one JSON object on stdout");
  // Left empty when not given; runPlay then picks the default according to the mode.
  cmd.add_option("--records", o->records,
                 "records file (default: $XDG_DATA_HOME/ostrel/records.json, else ~/.local/share/ostrel/"
                 "records.json; --autoplay keeps none unless this is given)");
#ifdef OSTREL_HAVE_VIEWER
  Engine::addViewerOptions(cmd, o->viewer);
  cmd.footer("\nKeys:\n" + Ostrel::Scenes::FormatKeys(Ostrel::Scenes::PlayKeys()));
#endif
  // The captured pointer keeps the options alive from parsing until the race has run.
  return [o] { return runPlay(*o); };
}

}  // namespace

OSTREL_COMMAND(play, "play", "race the riders: you on the grid, N laps, a finish and results", setupPlay);
