// `ostrel race`: the motorcycle race of learning riders, headless. Riders are driven by a
// policy file, by the autopilot baseline or by the manual-control hook (heuristic), for a
// number of simulated seconds; prints a table per rider (or JSON) at the end.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "Command.h"
#include "RaceCommon.h"
#include "platform/agents/Academy.h"
#include "platform/agents/PolicyFile.h"
#include "platform/core/Assets.h"
#include "race/agents/AutopilotPolicy.h"
#include "scenes/RaceScene.h"
#include "scenes/RaceWorlds.h"
#ifdef OSTREL_HAVE_VIEWER
#include "race/agents/AgentRanker.h"
#include "scenes/KeyLists.h"
#include "scenes/PlayMenus.h"
#include "scenes/RiderCamera.h"
#include "scenes/RiderView.h"
#include "viewer/ViewerCli.h"
#endif

namespace {

using Ostrel::Scenes::RaceSettings;

// Shared by the three ways to run: a single headless race, several worlds at once, and the watched
// window. Some fields matter to only one of them, such as threads to the worlds and watch and
// camera to the window.
struct RaceOptions {
  int riders = 8;
  int worlds = 1;
  int threads = 0;
  double seconds = 300;  // a little over two laps of the shipped road
  uint64_t seed = 1;
  std::string policy = "trained";
  bool noCones = false;
  bool json = false;
  std::string settings;
  std::string road;
  // This field and the next two exist in every build, but their options are added only with the
  // viewer; elsewhere view stays false.
  bool view = false;
  int watch = 1;                  // the rider watched first, from 1
  std::string camera = "follow";  // the view's camera at the start
#ifdef OSTREL_HAVE_VIEWER
  Engine::ViewCommandOptions viewer;
#endif
};

// K races in one process through the vectorised runner: a line per world and a total.
int runRaceWorlds(const RaceOptions& o, RaceSettings settings) {
  // The settings were passed by value: loading a policy file below changes their observation
  // layout, and that stays inside this call.
  Ostrel::Scenes::RaceWorldsOptions wo;
  wo.worlds = o.worlds;
  wo.seed = o.seed;
  wo.threads = o.threads;
  // Rounded, not cut off, because the quotient can land just below a whole number. At a step of
  // 0.02 s, 300 s make 15000 steps.
  wo.steps = static_cast<long>(std::llround(o.seconds / settings.fixedDeltaTime));
  wo.scene.riders = o.riders;
  wo.scene.cones = !o.noCones;
  wo.scene.roadFile = o.road;
  std::shared_ptr<const Engine::Agents::Policy> policy;
  std::string policyLabel;
  // A file is read before the worlds run, since they must be built with the layout it brings.
  if (o.policy != "autopilot" && o.policy != "heuristic")
    policy = Ostrel::Apps::LoadPolicyFile(o.policy, settings, wo.scene.behaviourName, policyLabel);
  if (o.policy == "autopilot") {
    policy = std::make_shared<const Ostrel::AutopilotPolicy>(Ostrel::Scenes::MakeAutopilot(settings));
    policyLabel = policy->name();
  } else if (o.policy == "heuristic") {
    // Refused here because the runner takes a policy object and the heuristic has none to give.
    std::fprintf(stderr,
                 "race: --worlds above 1 needs a policy (autopilot or a file); the heuristic decides "
                 "inside one world\n");
    return 2;
  }
  // Counts the steps of all worlds together: 4 worlds of 15000 steps make a total of 60000.
  Ostrel::Apps::Progress progress(wo.steps * wo.worlds);
  Ostrel::Scenes::RaceWorldsResult result =
      Ostrel::Scenes::RunRaceWorlds(settings, wo, policy, [&](long done, long) { progress.update(done); });
  long decisions = 0;
  // The runner does not know what the policy is called, so each report gets its label here, while
  // the decisions are added up for the total rate.
  for (Ostrel::Scenes::RaceReport& r : result.reports) {
    r.policy = policyLabel;
    decisions += r.riderDecisions;
  }
  // A run too short for the clock to measure gives a rate of 0 instead of a division by zero.
  const double rate = result.wallSeconds > 0 ? static_cast<double>(decisions) / result.wallSeconds : 0.0;
  char line[160];
  std::snprintf(line, sizeof line,
                "%ld rider decisions in %.1f s wall: %.0f rider-decisions per wall second\n", decisions,
                result.wallSeconds, rate);
  // With --json only the JSON goes to stdout; the runner's summary and the timing go to stderr, so
  // the output can be piped straight into a parser.
  if (o.json) {
    std::printf("%s\n", Ostrel::Scenes::RaceWorldsJson(result).c_str());
    std::fprintf(stderr, "%s%s", result.runnerSummary.c_str(), line);
  } else {
    std::printf("%s%s%s", Ostrel::Scenes::RaceWorldsTable(result).c_str(), result.runnerSummary.c_str(),
                line);
  }
  return 0;
}

// Runs one race, headless or in a window, or passes on to runRaceWorlds for more. The policy
// decides the order of the work: a file has to be read before the scene is built, as it changes
// the settings, while each policy object is handed to the academy only afterwards.
int runRace(const RaceOptions& o) {
#ifdef OSTREL_HAVE_VIEWER
  // The parser has made sure that watch is at least 1. The upper limit depends on another option,
  // so it is checked here, before anything is loaded.
  if (o.view && o.watch > o.riders) {
    std::fprintf(stderr, "ostrel race: --watch %d: the race has %d riders (--riders)\n", o.watch, o.riders);
    return 2;
  }
  if (o.view && !Engine::displayAvailable()) {
    std::fprintf(stderr,
                 "ostrel race: --view needs a display (DISPLAY is not set); run under xvfb-run, or "
                 "leave out --view for the headless race\n");
    return 1;
  }
#endif
  const std::string settingsPath =
      o.settings.empty() ? Ostrel::Scenes::DefaultRaceSettingsPath() : o.settings;
  RaceSettings settings = RaceSettings::Load(settingsPath);
  // Several worlds take their own path, which has no window, so --view is refused there instead of
  // being ignored.
  if (o.worlds > 1) {
    if (o.view) {
      std::fprintf(stderr, "race: --view watches one world; leave out --worlds\n");
      return 2;
    }
    return runRaceWorlds(o, settings);
  }

  Engine::World world(o.seed);
  Ostrel::Scenes::RaceSceneOptions opts;
  opts.riders = o.riders;
  opts.cones = !o.noCones;
  opts.roadFile = o.road;
  std::string policyLabel, panelLabel;  // the summary's name of the policy, and the race panel's
  // Has to be set before the scene is built, because the riders get their behaviour type from
  // these options.
  if (o.policy == "heuristic") opts.behaviourType = Engine::Agents::BehaviourType::HeuristicOnly;
  // A policy file is read first: the riders take its observation layout. A bad file stops here.
  std::shared_ptr<const Engine::Agents::MlpPolicy> file;
  if (o.policy != "autopilot" && o.policy != "heuristic")
    file = Ostrel::Apps::LoadPolicyFile(o.policy, settings, opts.behaviourName, policyLabel, &panelLabel);
  // By now the settings carry the layout of the policy file, if one was read; building earlier
  // would give the riders observations of another layout than the file's.
  Ostrel::Scenes::RaceScene scene = Ostrel::Scenes::BuildRaceScene(world, settings, opts);

  // The policy is registered under opts.behaviourName, the name the scene was built with and the
  // file was checked against.
  auto& academy = Engine::Agents::Academy::Instance(world);
  if (o.policy == "autopilot") {
    // Set as the riders' policy, like a policy file: they decide by inference, not as trainees.
    auto autopilot = std::make_shared<const Ostrel::AutopilotPolicy>(Ostrel::Scenes::MakeAutopilot(settings));
    academy.setPolicy(opts.behaviourName, autopilot);
    policyLabel = autopilot->name();
  } else if (o.policy == "heuristic") {
    // No policy is set in this case: the riders were built as HeuristicOnly and decide through the
    // hook.
    policyLabel = "heuristic (manual-control hook; no keyboard when headless)";
  } else {
    academy.setPolicy(opts.behaviourName, file);
  }

#ifdef OSTREL_HAVE_VIEWER
  if (o.view) {
    // Watched in real time from behind rider 0 (Tab moves to the next); --seconds does not apply.
    Ostrel::Scenes::RiderWatch watch = Ostrel::Scenes::WatchRiders(
        world, scene.road, scene.riders, panelLabel.empty() ? policyLabel : panelLabel,
        static_cast<size_t>(o.watch - 1));
    // The parser accepts only names from ModeNames(), so the name is a known one here.
    watch.cameraModes->setMode(Ostrel::Scenes::CameraModes::ModeNamed(o.camera));
    // Captured by value, so the menu entry does not depend on the scene variable. Without a
    // ranker, restarting does nothing.
    Ostrel::AgentRanker* ranker = scene.ranker;
    Ostrel::Scenes::AddPlayMenus(world, "Race view", Ostrel::Scenes::RaceViewKeys(), [ranker] {
      if (ranker) ranker->RestartField();
    });
    Engine::ViewCommandOptions view = o.viewer;
    // Set on a copy, as the options are read-only here.
    view.viewer.gamepad = Ostrel::Scenes::RaceViewPad();
    const int rc = Engine::runInViewer(world, view, watch.nextRider);
    // A window that never opened watched nothing: no table of a race that did not run.
    if (world.time().frameCount() == 0) return rc != 0 ? rc : 1;
    // Covers the time the window was open, however long that was.
    Ostrel::Scenes::RaceReport seen = Ostrel::Scenes::SummarizeRace(world, scene);
    seen.policy = policyLabel;
    std::printf("%s", Ostrel::Scenes::RaceReportTable(seen).c_str());
    return rc;
  }
#endif
  // Done once before the first step, so that the loop starts with the scene's objects in place.
  world.flushPending();
  const long steps = static_cast<long>(std::llround(o.seconds / settings.fixedDeltaTime));
  // Its clock starts here, so loading the policy and building the scene do not count towards the
  // decision rate.
  Ostrel::Apps::Progress progress(steps);
  // Reports s + 1, the steps completed, so the last pass reaches the total and the bar finishes.
  for (long s = 0; s < steps; ++s) {
    world.step();
    progress.update(s + 1);
  }
  // Taken before the summary is made, which keeps that work out of the measured time.
  const double wall = progress.seconds();

  Ostrel::Scenes::RaceReport report = Ostrel::Scenes::SummarizeRace(world, scene);
  report.policy = policyLabel;
  const double rate = wall > 0 ? static_cast<double>(report.riderDecisions) / wall : 0.0;
  if (o.json) {
    // Wall-clock figures vary from run to run; they stay off stdout so that the JSON of a seed
    // is the same byte for byte.
    std::printf("%s\n", Ostrel::Scenes::RaceReportJson(report).c_str());
    std::fprintf(stderr, "%ld rider decisions in %.1f s wall: %.0f rider-decisions per wall second\n",
                 report.riderDecisions, wall, rate);
  } else {
    std::printf("%s", Ostrel::Scenes::RaceReportTable(report).c_str());
    std::printf("%ld rider decisions in %.1f s wall: %.0f rider-decisions per wall second\n",
                report.riderDecisions, wall, rate);
  }
  return 0;
}

// Declares the options and returns the function that runs the race. The checks here look at one
// value at a time; limits that tie two options together are left to runRace.
std::function<int()> setupRace(CLI::App& cmd) {
  auto o = std::make_shared<RaceOptions>();
  // 64 is only the outer limit. The smaller one depends on the road and the ranker's settings,
  // neither of which is loaded while the command line is parsed.
  cmd.add_option(
         "--riders", o->riders,
         "motorcycles in the race, 1-64 and as many as the road takes: the start field spans at most half "
         "of the ranker's spread limit (ranker.maxSpacingDegrees) with riders 3 m apart or more, so 36 on "
         "the default road; riders start road.AgentSpacing frames apart, or closer when the field needs it")
      ->check(CLI::Range(1, 64))
      ->capture_default_str();
  cmd.add_option("--worlds", o->worlds,
                 "independent races in one process, stepped in parallel (world k has seed + k); a line per "
                 "world and a total")
      ->check(CLI::Range(1, 256))
      ->capture_default_str();
  cmd.add_option("--threads", o->threads, "with --worlds: worlds computing at once (0 = one per world)")
      ->check(CLI::Range(0, 256))
      ->capture_default_str();
  // Not-a-number and infinity are refused here because runRace divides this value and rounds it to
  // a step count. At a step of 0.02 s the lower bound still gives one step.
  cmd.add_option("--seconds", o->seconds, "simulated seconds")
      ->check(Ostrel::Apps::FiniteRange(0.02, 86400.0))
      ->capture_default_str();
  cmd.add_option("--seed", o->seed, "random seed (start offsets, placements, cones)")
      ->check(Ostrel::Apps::Unsigned64)
      ->capture_default_str();
  cmd.add_option("--policy", o->policy,
                 "who rides: 'trained' or 'rider' (the shipped trained policy, policies/rider.safetensors in "
                 "the data folder), 'racer' (riders that see each other: more passing and riding side by "
                 "side, but slower; policies/racer.safetensors), a policy file (.safetensors), "
                 "'autopilot' (the hand-written baseline) or 'heuristic' (the manual-control hook)")
      ->capture_default_str();
  cmd.add_flag("--no-cones", o->noCones, "race without cone obstacles");
  cmd.add_flag("--json", o->json, "print the result as one JSON object on stdout");
  cmd.add_option("--settings", o->settings,
                 "scene settings file (default: race_settings.json in the data folder, see --assets)");
  cmd.add_option("--road", o->road,
                 "road vertex data file to race on (default: the settings' road, roads/default_road.json in "
                 "the data folder)");
#ifdef OSTREL_HAVE_VIEWER
  cmd.add_flag("--view", o->view, "watch the race in a window behind rider 1 (Tab: next rider)");
  // Counted from 1 to match the riders' names; runRace subtracts 1 for the index, so --watch 1
  // picks rider 0.
  cmd.add_option("--watch", o->watch, "with --view: the rider watched first (1 = \"Motorcycle 1\")")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  // The accepted names come from CameraModes itself, so a mode added there is accepted here
  // without a change.
  cmd.add_option("--camera", o->camera, "with --view: the camera at the start (F2 cycles them)")
      ->check(CLI::IsMember(Ostrel::Scenes::CameraModes::ModeNames()))
      ->capture_default_str();
  Engine::addViewerOptions(cmd, o->viewer);
  cmd.footer("\nKeys with --view:\n" + Ostrel::Scenes::FormatKeys(Ostrel::Scenes::RaceViewKeys()));
#endif
  // Shares ownership of the options, to which the parser still has to write after this function
  // returns.
  return [o] { return runRace(*o); };
}

}  // namespace

OSTREL_COMMAND(race, "race", "the motorcycle race of learning riders (headless)", setupRace);
