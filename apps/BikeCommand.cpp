// `ostrel bike`: the bicycle level in the window (menus drawn with ImGui, Insert starts), or
// `--autoplay`: a scripted headless run that checks the attempt cycle and prints its events.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>

#include "Command.h"
#include "platform/core/Assets.h"
#include "platform/social/Application.h"
#include "scenes/BicycleLevelScene.h"
#include "scenes/BikeAutoplay.h"
#include "scenes/BikeSettings.h"
#ifdef OSTREL_HAVE_VIEWER
#include "level/GameManager.h"
#include "level/Ui_Manager.h"
#include "platform/ui/Button.h"
#include "scenes/BikeSound.h"
#include "scenes/BikeView.h"
#include "scenes/KeyLists.h"
#include "scenes/PlayMenus.h"
#include "viewer/ViewerCli.h"
#endif

namespace {

// The option parser writes straight into these fields, so their initial values are the defaults
// that the help shows and that apply when a flag is left out.
struct BikeOptions {
  std::string settings;  // empty: bike_level.json in the data folder
  uint64_t seed = 1;
  bool autoplay = false;
  bool json = false;
  bool editor = Engine::Application::kEditorDefault;
  bool sdkFail = false;
  bool demoRide = false;
  double timeLimit = 600;
#ifdef OSTREL_HAVE_VIEWER
  Engine::ViewCommandOptions viewer;
#endif
};

// Log lines that repeat in a short cycle (a per-frame diagnostic) are printed once with a count;
// the JSON output keeps every event.
void printEvents(const Ostrel::Scenes::BikeAutoplayResult& r) {
  const auto& ev = r.events;
  // Times are left out of the comparison: a repeated line always comes later, so comparing
  // gameTime or realTime would keep repeats from matching.
  auto same = [&](size_t a, size_t b) { return ev[a].kind == ev[b].kind && ev[a].detail == ev[b].detail; };
  std::printf("%9s %9s  %-14s %s\n", "game (s)", "real (s)", "event", "detail");
  for (size_t i = 0; i < ev.size();) {
    size_t period = 0, reps = 1;
    // Looks for the shortest cycle of 1 to 4 events starting at i. For the log lines A B A B A B,
    // p = 1 counts one repetition, then p = 2 counts three, so period is 2, reps is 3, and the
    // search ends.
    for (size_t p = 1; p <= 4 && !period; ++p) {
      bool logs = i + p <= ev.size();
      for (size_t k = i; logs && k < i + p; ++k) logs = ev[k].kind == "log";
      // A block that runs past the end or holds an event other than a log rules out the longer
      // blocks too, since they contain it.
      if (!logs) break;
      size_t n = 1;
      // Only whole blocks count. A cycle cut off part way is left for the next passes of the outer
      // loop.
      for (size_t j = i + p; j + p <= ev.size(); j += p) {
        bool match = true;
        for (size_t k = 0; k < p && match; ++k) match = same(i + k, j + k);
        if (!match) break;
        ++n;
      }
      // Two equal blocks in a row are still printed in full; folding starts at three.
      if (n >= 3) period = p, reps = n;
    }
    // Without a cycle the block is the single event at i and reps is still 1, so the loop moves on
    // by one.
    const size_t block = period ? period : 1;
    for (size_t k = i; k < i + block; ++k)
      std::printf("%9.2f %9.2f  %-14s %s\n", ev[k].gameTime, ev[k].realTime, ev[k].kind.c_str(),
                  ev[k].detail.c_str());
    if (period) {
      // The last event of the last repetition: with i = 0, period 2 and reps 3 this is ev[5].
      const auto& last = ev[i + period * reps - 1];
      std::printf("%9s %9s  %-14s (the %zu line%s above repeated %zu times, until %.2f s)\n", "", "", "",
                  period, period > 1 ? "s" : "", reps, last.gameTime);
    }
    i += block * reps;
  }
}

// Runs the scripted attempt cycle and prints one result in either form. The verdict is also the
// exit code, 0 for passed and 1 for failed, so a script need not read the output.
int runAutoplay(const BikeOptions& o, const Ostrel::Scenes::BikeSettings& s) {
  const auto r = Ostrel::Scenes::RunBikeAutoplay(s, o.seed, o.timeLimit);
  if (o.json) {
    nlohmann::json j;
    j["passed"] = r.passed;
    j["seed"] = o.seed;
    j["frames"] = r.frames;
    j["editor"] = o.editor;
    j["failures"] = r.failures;
    // Made an array up front, so that a run without events prints [] instead of leaving the key
    // out.
    j["events"] = nlohmann::json::array();
    for (const auto& e : r.events)
      j["events"].push_back(
          {{"gameTime", e.gameTime}, {"realTime", e.realTime}, {"kind", e.kind}, {"detail", e.detail}});
    std::printf("%s\n", j.dump(2).c_str());
  } else {
    std::printf("Bicycle level autoplay (seed %llu, %ld frames)\n\n", static_cast<unsigned long long>(o.seed),
                r.frames);
    printEvents(r);
    std::printf("\n%s", r.passed ? "PASSED: start, finish, continue, restart, fail, continue, restart.\n"
                                 : "FAILED:\n");
    for (const auto& f : r.failures) std::printf("  - %s\n", f.c_str());
  }
  return r.passed ? 0 : 1;
}

#ifdef OSTREL_HAVE_VIEWER
int runWindow(const BikeOptions& o, const Ostrel::Scenes::BikeSettings& s) {
  Engine::World world(o.seed);
  // One pilot serves both uses: its course reader is registered with the scenes, and the demo hook
  // below steers with the same object. The hook holds its own shared pointer.
  auto pilot = std::make_shared<Ostrel::Scenes::BikeAutopilot>();
  Ostrel::Scenes::RegisterBikeScenes(world, s, {pilot->courseReader(), Ostrel::Scenes::BikeSoundExtension()});
  // Stays empty unless --demo-ride is given.
  std::function<void(Engine::World&)> before;
  if (o.demoRide)
    before = [pilot, pressed = false](Engine::World& w) mutable {
      // Presses start once the level is up, then rides the course by itself.
      if (!pressed && GameManager::instance && Ui_Manager::instance && w.time().frameCount() > 30) {
        if (auto* t = Ui_Manager::instance->gameObject().transform().find("StartButton"))
          t->gameObject().getComponent<Engine::Button>()->click();
        pressed = true;
      }
      // Tested after the press, so the pilot's first update comes in the same call as the click on
      // the start button.
      if (pressed) pilot->update(w, true);
    };
  // Restart is the level's own: the continue path reloads it and starts the attempt 2 s later.
  Ostrel::Scenes::AddPlayMenus(
      world, "Bicycle level", Ostrel::Scenes::BikeKeys(),
      [] {
        // The instance is looked up when the menu entry is chosen, not captured beforehand;
        // without a manager at that moment the entry does nothing.
        if (Ui_Manager::instance) Ui_Manager::instance->OnContinueButtonPressed();
      },
      true);
  Ostrel::Scenes::AddBikeChaseView(world);
  Ostrel::Scenes::AddMenuClicks(world);
  Engine::ViewCommandOptions view = o.viewer;
  view.viewer.gamepad = Ostrel::Scenes::BikePad();
  return Engine::runInViewer(world, view, before);
}
#endif

// The configuration is set before the settings are read and a world is made. Unusable settings, or
// asking for a window in a build without one, give exit code 2, which keeps them apart from a
// failed autoplay's 1.
int runBike(const BikeOptions& o) {
  Engine::Application::setEditor(o.editor);
  Ostrel::Scenes::BikeSettings s;
  try {
    s = Ostrel::Scenes::BikeSettings::Load(o.settings.empty() ? Engine::Assets::path("bike_level.json")
                                                              : o.settings);
  } catch (const Ostrel::Scenes::BikeSettingsError& e) {
    std::fprintf(stderr, "ostrel bike: %s\n", e.what());
    return 2;
  }
  // The flag can only switch the failure on; without it the value from the settings file stands.
  if (o.sdkFail) s.sdkFailInitialization = true;
  if (o.autoplay) return runAutoplay(o, s);
#ifdef OSTREL_HAVE_VIEWER
  return runWindow(o, s);
#else
  std::fprintf(stderr, "ostrel bike: this build has no window; use --autoplay\n");
  return 2;
#endif
}

// Parsing happens after this function has returned, and the parser then writes through references
// into the options. The returned function shares ownership of them, which keeps those references
// valid until the command runs.
std::function<int()> setupBike(CLI::App& cmd) {
  auto o = std::make_shared<BikeOptions>();
  cmd.add_option(
      "--settings", o->settings,
      "scene values of the level (JSON; default: bike_level.json in the data folder, see --assets)");
  cmd.add_option("--seed", o->seed, "random seed of the world")
      ->check(Ostrel::Apps::Unsigned64)
      ->capture_default_str();
  cmd.add_flag("--autoplay", o->autoplay,
               "scripted headless run of the attempt cycle; exit code 0 when it passes");
  cmd.add_flag("--json", o->json, "with --autoplay: print the events as one JSON object");
  cmd.add_option("--time-limit", o->timeLimit, "with --autoplay: game seconds before giving up")
      ->check(Ostrel::Apps::FiniteRange(10.0, 7200.0))
      ->capture_default_str();
  // One field with two spellings: --editor sets it to true and --device to false.
  cmd.add_flag("--editor,!--device", o->editor,
               "run as the editor (development) configuration: level start and "
               "success events are logged too")
      ->capture_default_str();
  cmd.add_flag("--sdk-offline-fail", o->sdkFail, "make the offline social SDK fail to initialise");
#ifdef OSTREL_HAVE_VIEWER
  cmd.add_flag("--demo-ride", o->demoRide, "in the window: press start and ride the course by itself");
  Engine::addViewerOptions(cmd, o->viewer);
  cmd.footer("\nKeys in the window:\n" + Ostrel::Scenes::FormatKeys(Ostrel::Scenes::BikeKeys()));
#endif
  return [o] { return runBike(*o); };
}

}  // namespace

// Defines a static Registrar whose constructor adds the command to the list during static
// initialisation, so nothing has to call setupBike by name.
OSTREL_COMMAND(bike, "bike", "the bicycle level: window with menus, or --autoplay headless", setupBike);
