// `ostrel demo`: bodies fall onto a ground box and settle; prints what happened.
#include <nlohmann/json.hpp>

#include <cstdio>

#include "Command.h"
#include "scenes/DemoScene.h"
#ifdef OSTREL_HAVE_VIEWER
#include "viewer/ViewerCli.h"
#endif

namespace {

// Builds a world of falling bodies from a seed, then either shows it in a window or simulates a
// fixed time and prints one row, or one JSON entry, per body. setupDemo binds the options and
// returns the closure that calls runDemo after parsing.
struct DemoOptions {
  int bodies = 6;
  float seconds = 6;
  uint64_t seed = 1;
  bool json = false;
  bool view = false;
#ifdef OSTREL_HAVE_VIEWER
  Engine::ViewCommandOptions viewer;
#endif
};

int runDemo(const DemoOptions& o) {
  Engine::World world(o.seed);
  Ostrel::Scenes::BuildDemoScene(world, o.bodies);
#ifdef OSTREL_HAVE_VIEWER
  // Leaves before the simulation and the report, so --seconds and --json have no effect with
  // --view.
  if (o.view) return Engine::runInViewer(world, o.viewer);
#endif
  auto reports = Ostrel::Scenes::RunDemo(world, o.seconds);
  if (o.json) {
    nlohmann::json j;
    j["seed"] = o.seed;
    j["seconds"] = o.seconds;
    for (const auto& r : reports)
      j["bodies"].push_back({{"name", r.name},
                             {"start", {r.start.x, r.start.y, r.start.z}},
                             {"end", {r.end.x, r.end.y, r.end.z}},
                             {"settledAt", r.settledAt},
                             {"sleeping", r.sleeping}});
    std::printf("%s\n", j.dump(2).c_str());
    return 0;
  }
  std::printf("Demo: %d bodies dropped onto a 20 m ground box, %.1f s simulated (seed %llu)\n\n", o.bodies,
              o.seconds, static_cast<unsigned long long>(o.seed));
  std::printf("%-10s %22s %22s %10s\n", "body", "start (m)", "end (m)", "settled");
  int settled = 0;
  for (const auto& r : reports) {
    char when[32];
    // A negative settledAt marks a body that has not settled; 1.5 prints as "1.50 s", a negative
    // value as "moving".
    if (r.settledAt >= 0)
      std::snprintf(when, sizeof when, "%.2f s", r.settledAt);
    else
      std::snprintf(when, sizeof when, "moving");
    std::printf("%-10s (%6.2f, %5.2f, %6.2f) (%6.2f, %5.2f, %6.2f) %10s\n", r.name.c_str(), r.start.x,
                r.start.y, r.start.z, r.end.x, r.end.y, r.end.z, when);
    // Adds 1 for a sleeping body and 0 otherwise; the closing count rests on this flag, not on the
    // settledAt shown in the table.
    settled += r.sleeping;
  }
  std::printf("\n%d of %d bodies at rest at the end.\n", settled, static_cast<int>(reports.size()));
  return 0;
}

std::function<int()> setupDemo(CLI::App& cmd) {
  // Held by the returned closure, because the parser fills the fields only after this function has
  // ended.
  auto o = std::make_shared<DemoOptions>();
  cmd.add_option("--bodies", o->bodies, "bodies to drop")->check(CLI::Range(1, 200))->capture_default_str();
  cmd.add_option("--seconds", o->seconds, "simulated seconds")
      ->check(Ostrel::Apps::FiniteRange(0.02, 3600.0))
      ->capture_default_str();
  // Unsigned64 refuses "-1", which the plain conversion would turn into a huge seed.
  cmd.add_option("--seed", o->seed, "random seed for the drop positions")
      ->check(Ostrel::Apps::Unsigned64)
      ->capture_default_str();
  cmd.add_flag("--json", o->json, "print the result as JSON");
#ifdef OSTREL_HAVE_VIEWER
  cmd.add_flag("--view", o->view, "show the scene in a window instead of printing a report");
  Engine::addViewerOptions(cmd, o->viewer);
#endif
  return [o] { return runDemo(*o); };
}

}  // namespace

OSTREL_COMMAND(demo, "demo", "headless physics demo: bodies fall and settle", setupDemo);
