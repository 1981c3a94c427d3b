// Values on the command line that the option parser would let through or turn into another
// value (NaN past a range check, "-1" as 2^64 - 1, a field too large for the road) are refused
// naming the flag, before any work.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/agents/PolicyFile.h"
#include "support/ScratchFolder.h"

namespace {

// rc stays -1 when the pipe cannot be opened and is set to -1 when the command does not exit
// normally.
struct Outcome {
  int rc = -1;
  std::string out;
};

// Runs the program; `out` gets its stdout and, unless `stderrToo` is false (for what it prints
// as JSON), its stderr as well.
Outcome run(const std::string& args, bool stderrToo = true) {
  Outcome r;
  const std::string cmd = std::string(OSTREL_PROGRAM) + " " + args + (stderrToo ? " 2>&1" : " 2>/dev/null");
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = pclose(p);
  r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

Outcome runForStdout(const std::string& args) { return run(args, false); }

TEST(CommandLine, NumbersThatWouldWrapOrSlipPastARangeAreRefusedByTheFlag) {
  const std::string commands = run("--help").out;
  const struct {
    const char* command;
    const char* args;
    const char* message;
  } cases[] = {
      {"race", "--seed -1", "--seed: must be a whole number from 0 to 18446744073709551615"},
      {"race", "--seed 18446744073709551616", "--seed: is larger than 18446744073709551615"},
      {"race", "--seed 1.5", "--seed: must be a whole number"},
      {"race", "--seconds nan", "--seconds: must be a finite number, not nan"},
      {"race", "--seconds inf", "--seconds: must be a finite number"},
      {"race", "--seconds 1e400", "--seconds: must be a finite number"},
      {"race", "--seconds 0", "--seconds: Value 0 not in range"},
      {"race", "--riders 40", "40 riders do not fit on road"},
      {"demo", "--seconds nan", "--seconds: must be a finite number"},
      {"demo", "--seed -1", "--seed: must be a whole number"},
      {"bike", "--autoplay --time-limit nan", "--time-limit: must be a finite number"},
      {"bike", "--seed -1", "--seed: must be a whole number"},
      {"ride", "--seed -1", "--seed: must be a whole number"},
      {"ride", "--frame-time nan", "--frame-time: must be a finite number"},
      {"play", "--laps 0", "--laps: Value 0 not in range"},
      {"play", "--laps 1000000", "--laps: Value 1000000 not in range"},
      {"play", "--riders 65", "--riders: Value 65 not in range"},
      {"play", "--riders 0", "--riders: Value 0 not in range"},
      {"play", "--autoplay --grid-slot 9", "--grid-slot 9: the grid has slots 1 to 8, not 9"},
      {"play", "--autoplay --riders 60 --road assets/roads/train_3.json", "--riders 60: "},
      {"play", "--autoplay --riders 60 --road assets/roads/train_3.json", "grid takes 1 to 48 motorcycles"},
      {"play", "--seed -1", "--seed: must be a whole number"},
      {"play", "--autoplay --policy heuristic", "--policy heuristic: the riders would ride on your keys"},
  };
  for (const auto& c : cases) {
    if (commands.find(std::string("  ") + c.command) == std::string::npos) continue;  // not in this build
    const std::string args = std::string(c.command) + " " + c.args;
    SCOPED_TRACE(args);
    const Outcome r = run(args);
    EXPECT_NE(r.rc, 0) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
}

// A folder of the test's own with files in it, removed with it also when the test fails.
struct Folder {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("ostrel_apps_" + std::to_string(::getpid()) + "_" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  Folder() {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  ~Folder() { std::filesystem::remove_all(dir); }
  std::string put(const std::string& name, const std::string& bytes) const {
    std::ofstream((dir / name).string(), std::ios::binary) << bytes;
    return (dir / name).string();
  }
  std::string read(const std::string& name) const {
    std::ifstream f((dir / name).string(), std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST(CommandLine, OutputsThatCannotBeWrittenAreRefusedBeforeTheRun) {
  const std::string commands = run("--help").out;
  Folder f;
  const std::string wav = f.put("old.wav", std::string(1000, 'w'));
  const std::string log = f.put("old.log", "the last run's log\n");
  std::filesystem::create_directory(f.dir / "shots");
  const std::string dir = (f.dir / "shots").string(), missing = (f.dir / "none").string();
  const std::vector<std::string> before = f.names();
  const struct {
    const char* command;
    std::string args;
    std::string message;
  } cases[] = {
      {"ride", "--screenshot /dev/full", "--screenshot /dev/full: is not a regular file"},
      {"ride", "--screenshot " + dir, "--screenshot " + dir + ": is a directory"},
      {"ride", "--screenshot " + missing + "/x.png",
       "--screenshot " + missing + "/x.png: cannot create a file in " + missing +
           " (No such file or directory)"},
      {"demo", "--view --screenshot /dev/full", "--screenshot /dev/full: is not a regular file"},
      {"bike", "--screenshot /dev/full", "--screenshot /dev/full: is not a regular file"},
  };
  for (const auto& c : cases) {
    if (commands.find(std::string("  ") + c.command) == std::string::npos) continue;  // not in this build
    // A build without the window has no windowed outputs.
    if (run(std::string(c.command) + " --help").out.find("--screenshot") == std::string::npos) continue;
    // The other outputs are good, and the files there stay as they were.
    const std::string args =
        std::string(c.command) + " --frames 1 --mute " + c.args + " --audio-out " + wav + " --log " + log;
    SCOPED_TRACE(args);
    const Outcome r = run(args);
    EXPECT_NE(r.rc, 0) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("frames/s"), std::string::npos) << r.out;  // no frame was run
    EXPECT_EQ(f.read("old.wav"), std::string(1000, 'w'));
    EXPECT_EQ(f.read("old.log"), "the last run's log\n");
    EXPECT_EQ(f.names(), before);
  }
  // A bad sound target as well: the screenshot that could be written is not begun either.
  if (commands.find("  ride") != std::string::npos &&
      run("ride --help").out.find("--screenshot") != std::string::npos) {
    const Outcome r = run("ride --frames 1 --mute --audio-out /dev/full --screenshot " + dir + "/x.png");
    EXPECT_NE(r.rc, 0) << r.out;
    EXPECT_NE(r.out.find("--audio-out /dev/full: is not a regular file"), std::string::npos) << r.out;
    EXPECT_EQ(f.names(), before);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
  }
}

// The headless race from the countdown to the results: every motorcycle placed once, the
// player's row there, events in order, and the same bytes for the same seed.
TEST(CommandLine, PlayAutoplayRacesToTheEndAndPrintsTheSameJsonForTheSameSeed) {
  if (run("--help").out.find("  play") == std::string::npos) GTEST_SKIP() << "no play in this build";
  const std::string args = "play --autoplay --json --laps 2 --seed 3";
  const Outcome a = runForStdout(args), b = runForStdout(args);
  ASSERT_EQ(a.rc, 0) << a.out;
  EXPECT_EQ(a.out, b.out);
  const nlohmann::json j = nlohmann::json::parse(a.out);
  const auto& results = j.at("results");
  ASSERT_EQ(results.size(), 8u);
  int players = 0, finishes = 0;
  bool finishersFirst = true, seenUnfinished = false;
  for (size_t k = 0; k < results.size(); ++k) {
    const auto& r = results[k];
    EXPECT_EQ(r.at("place").get<int>(), static_cast<int>(k) + 1);
    players += r.at("player").get<bool>() ? 1 : 0;
    if (r.at("finished").get<bool>()) {
      finishersFirst = finishersFirst && !seenUnfinished;
      EXPECT_EQ(r.at("laps").get<int>(), 2);
      EXPECT_TRUE(r.at("totalTime").is_number());
      ++finishes;
    } else {
      seenUnfinished = true;
      EXPECT_TRUE(r.at("totalTime").is_null());
    }
  }
  EXPECT_EQ(players, 1);
  EXPECT_TRUE(finishersFirst);
  const auto& events = j.at("events");
  ASSERT_GE(events.size(), 5u);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(events[static_cast<size_t>(c)].at("type"), "countdown");
    EXPECT_EQ(events[static_cast<size_t>(c)].at("count").get<int>(), 3 - c);
    EXPECT_DOUBLE_EQ(events[static_cast<size_t>(c)].at("time").get<double>(), c - 3.0);
  }
  EXPECT_EQ(events[3].at("type"), "go");
  EXPECT_EQ(events.back().at("type"), "end");
  int finishEvents = 0;
  for (size_t k = 1; k < events.size(); ++k) {
    EXPECT_LE(events[k - 1].at("time").get<double>(), events[k].at("time").get<double>());
    if (events[k].at("type") == "finish") ++finishEvents;
  }
  EXPECT_EQ(finishEvents, finishes);
}

// A records file play cannot use is named and play goes on: a corrupt one is moved aside (its
// bytes kept) and the race's records start a new file; a folder in its place is left alone.
TEST(CommandLine, PlayGoesOnWithARecordsFileItCannotUse) {
  if (run("--help").out.find("  play") == std::string::npos) GTEST_SKIP() << "no play in this build";
  Folder f;
  const std::string corrupt = f.put("records.json", "not json");
  Outcome r = run("play --autoplay --laps 1 --riders 1 --no-cones --records " + corrupt);
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_NE(r.out.find(corrupt), std::string::npos) << r.out;
  EXPECT_EQ(f.read("records.json.bad"), "not json");
  EXPECT_NE(f.read("records.json").find("\"bestLap\""), std::string::npos) << "the finished race's records";
  std::filesystem::create_directory(f.dir / "folder");
  const std::string folder = (f.dir / "folder").string();
  r = run("play --autoplay --laps 1 --riders 1 --no-cones --records " + folder);
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_NE(r.out.find(folder), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::is_directory(f.dir / "folder"));
  EXPECT_TRUE(std::filesystem::is_empty(f.dir / "folder"));
}

// Races of several worlds run on the road asked for, as a single race does.
TEST(CommandLine, RaceWorldsRideTheRoadGiven) {
  const Outcome r =
      runForStdout("race --worlds 2 --riders 1 --seconds 0.02 --json --road assets/roads/train_3.json");
  ASSERT_EQ(r.rc, 0) << r.out;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  size_t roads = 0;
  for (const auto& w : j.at("worlds")) {
    EXPECT_EQ(w.at("road").get<std::string>(), "assets/roads/train_3.json");
    ++roads;
  }
  EXPECT_EQ(roads, 2u);
}

TEST(CommandLine, TheLargestSeedIsKeptAsGiven) {
  // One rider and 0.02 s keep the run short. The seed is 2^64 - 1, which a double would round to
  // 2^64, so finding the exact digits shows that none were lost on the way to the JSON output.
  const Outcome r = run("race --riders 1 --seconds 0.02 --json --seed 18446744073709551615");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_NE(r.out.find("\"seed\": 18446744073709551615"), std::string::npos) << r.out;
}

// The riders take the observation layout of the policy file they ride with; settings that ask
// for the other layout are refused naming both files and both layouts, before any race, and the
// size check of a policy file still holds within a layout.
TEST(CommandLine, RidersTakeThePolicysObservationLayoutAndAMismatchIsRefused) {
  namespace fs = std::filesystem;
  using namespace Engine::Agents;
  const Ostrel::Testing::ScratchFolder tmp("ostrel-layout-cli");
  auto policy = [&](const std::string& name, int observations) {
    SafetensorsFile f =
        policyToSafetensors(MlpPolicy::random(observations, 3, {8}, Activation::Tanh, 1), "Rider");
    f.metadata[kObservationLayoutKey] = "sight";
    writeSafetensors((tmp / name).string(), f);
    return (tmp / name).string();
  };
  const std::string sight = policy("sight.safetensors", 63 + 6);
  const std::string narrow = policy("narrow.safetensors", 63);
  auto settings = [&](const std::string& layout) {
    std::ifstream in("assets/race_settings.json");
    nlohmann::json j = nlohmann::json::parse(in);
    j["agent"]["observationLayout"] = layout;
    j["road"]["file"] = fs::absolute("assets/roads/default_road.json").string();
    const std::string path = (tmp / (layout + ".json")).string();
    std::ofstream(path) << j.dump();
    return path;
  };
  const std::string standardSettings = settings("standard"), sightSettings = settings("sight");
  const std::string shipped = fs::absolute("assets/policies/rider.safetensors").string();
  const std::string commands = run("--help").out;
  const std::string quick = " --riders 2 --seconds 0.2 --json";
  const struct {
    std::string args;
    std::string message;  // empty: it races
  } cases[] = {
      {"race --policy " + sight + quick, ""},
      {"race --policy " + sight + " --settings " + sightSettings + quick, ""},
      {"race --policy autopilot --settings " + sightSettings + quick, ""},
      {"race --policy " + sight + " --settings " + standardSettings + quick,
       "policy file '" + sight + "' was trained on the \"sight\" observation layout, but " +
           standardSettings + " asks for \"standard\" (agent.observationLayout)"},
      {"race --policy " + shipped + " --settings " + sightSettings + quick,
       "policy file '" + shipped + "' was trained on the \"standard\" observation layout, but " +
           sightSettings + " asks for \"sight\""},
      {"race --worlds 2 --policy " + sight + " --settings " + standardSettings + quick,
       "was trained on the \"sight\" observation layout"},
      // The shipped policies by name: the racer sees the others, the rider does not.
      {"race --policy racer" + quick, ""},
      {"race --policy rider --settings " + standardSettings + quick, ""},
      {"race --policy racer --settings " + standardSettings + quick,
       "racer.safetensors' was trained on the \"sight\" observation layout"},
      {"race --policy " + narrow + quick,
       "has observation size 63, but behaviour 'Rider' has 69 observations"},
      {"play --autoplay --policy " + sight + " --settings " + standardSettings,
       "was trained on the \"sight\" observation layout"},
  };
  for (const auto& c : cases) {
    if (commands.find("  " + c.args.substr(0, c.args.find(' '))) == std::string::npos) continue;
    SCOPED_TRACE(c.args);
    const Outcome r = run(c.args, c.message.size() > 0);
    if (c.message.empty()) {
      ASSERT_EQ(r.rc, 0) << r.out;
      EXPECT_EQ(nlohmann::json::parse(r.out).at("riders").get<int>(), 2);
    } else {
      EXPECT_NE(r.rc, 0) << r.out;
      EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
  }
}

}  // namespace
