// Data-parallel training on loopback: ranks as threads of this test (the hovering body), and
// ostrel-train itself as processes (a rank killed mid-run, --local-ranks).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "HoverTask.h"
#include "TrainProgram.h"
#include "platform/agents/Safetensors.h"
#include "platform/distributed/LocalLauncher.h"
#include "support/ScratchFolder.h"
#include "train/DataParallel.h"
#include "train/PpoTrainer.h"

namespace {

using namespace Ostrel::Train;
namespace fs = std::filesystem;
using Ostrel::Testing::ScratchFolder;
using ::testing::HasSubstr;
using TrainProgram::slurp;
using TrainProgram::startTrainer;
using TrainProgram::tinyRaceConfig;
using TrainProgram::waitFor;

// Reads a CSV file into rows of text cells, leaving the header out, so the first row returned is
// the first update. The tests pick cells by position: 1 is the decisions so far and 6 the episode
// reward. Commas inside quotes are not recognised.
std::vector<std::vector<std::string>> csvRows(const fs::path& file) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(slurp(file));
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::istringstream l(line);
    std::string c;
    while (std::getline(l, c, ',')) cells.push_back(c);
    // Reading up to each comma yields nothing after the last one: "5,64," gives two cells. The
    // empty third is put back here, so a row whose last value is missing keeps its width.
    if (!line.empty() && line.back() == ',') cells.emplace_back();
    rows.push_back(cells);
  }
  return rows;
}

// The rows without their wall-clock column.
std::vector<std::vector<std::string>> repeatable(std::vector<std::vector<std::string>> rows) {
  // Removes cells 2, 3 and 4, the end of the range being exclusive. What stood at 6 stands at 3
  // afterwards, so the positions used on plain rows do not hold on the result. Each row needs at
  // least five cells.
  for (auto& r : rows) r.erase(r.begin() + 2, r.begin() + 5);  // the clock columns
  return rows;
}

TrainConfig hoverConfig(int worlds, int updates) {
  TrainConfig c = HoverTask::config();
  c.worlds = worlds;
  // One update is 4 worlds x 4 bodies x 32 decisions = 512, so 6 updates ask for 3072. The figure
  // ignores `worlds`: two ranks of 2 worlds gather the same 512 between them, and both layouts end
  // after the same number of updates.
  c.steps = static_cast<long>(4 * 4 * 32) * updates;  // 4 worlds' worth of samples per update
  c.threads = 1;
  c.learnerThreads = 1;
  c.checkpointEvery = 4;
  return c;
}

// On a failure `error` holds the exception's text and `state` is normally empty; on success
// `error` is empty.
struct RankResult {
  std::string state;  // the learner's parameters and optimiser, serialised
  std::string error;
};

// `world` ranks on threads, each training `config` into `out`/rank-R through a real process group.
std::vector<RankResult> trainOnRanks(int world, const TrainConfig& config, const fs::path& out) {
  const int port = Engine::Distributed::freeLoopbackPort();
  std::vector<std::future<RankResult>> ranks;
  for (int r = 0; r < world; ++r)
    ranks.push_back(std::async(std::launch::async, [=] {
      RankResult result;
      try {
        Engine::Distributed::GroupSettings s;
        s.rank = r;
        s.worldSize = world;
        s.port = port;
        s.token = "hovertesthovertest";
        s.timeout = std::chrono::seconds(30);
        // Declared before `trainer`, which gets its address through the options: locals are
        // destroyed in reverse, so the trainer goes first and does not outlive the group object.
        DataParallel parallel(s, config, 1);
        HoverTask::Environment env(4);
        TrainOptions o;
        o.outDir = (out / ("rank-" + std::to_string(r))).string();
        o.progressBar = false;
        o.plot = false;
        o.parallel = &parallel;
        // Torch's generator, which draws the first weights, is process-wide: ranks that share
        // this process build their learners one at a time.
        static std::mutex building;
        // The lock covers the constructor alone. Held through run(), it would keep the second rank
        // from building its trainer while the first waited for it to compare states after an
        // update.
        std::unique_lock lock(building);
        PpoTrainer trainer(config, env, o);
        lock.unlock();
        parallel.attach(trainer);
        trainer.run();
        Engine::Agents::SafetensorsFile f;
        trainer.learner().save(f);
        const std::vector<uint8_t> bytes = Engine::Agents::serializeSafetensors(f);
        result.state.assign(bytes.begin(), bytes.end());
        // The observation statistics are appended, so comparing two states also compares those,
        // not just the learner.
        result.state += trainer.observationStatistics().toText();
      } catch (const std::exception& e) {
        result.error = e.what();
      }
      return result;
    }));
  std::vector<RankResult> results;
  for (auto& f : ranks) results.push_back(f.get());
  return results;
}

TEST(DataParallel, TwoRanksHoldTheSameStateAfterEveryUpdateAndRepeatExactly) {
  const ScratchFolder tmp("ostrel-dp-test");
  // The ranks compare parameters, optimiser state and statistics after every update: a run that
  // ends without an error held them identical throughout.
  const TrainConfig c = hoverConfig(2, 6);
  const fs::path a = tmp / "same-a", b = tmp / "same-b";
  const std::vector<RankResult> first = trainOnRanks(2, c, a);
  // Without these checks two failed ranks, both with an empty state, would pass the comparison
  // that follows.
  ASSERT_EQ(first[0].error, "");
  ASSERT_EQ(first[1].error, "");
  EXPECT_TRUE(first[0].state == first[1].state);
  EXPECT_FALSE(fs::exists(a / "rank-1")) << "only rank 0 writes";
  const auto rows = csvRows(a / "rank-0" / "progress.csv");
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0][1], std::to_string(2 * 2 * 4 * 32)) << "decisions count both ranks";

  const std::vector<RankResult> second = trainOnRanks(2, c, b);
  ASSERT_EQ(second[0].error, "");
  EXPECT_TRUE(second[0].state == first[0].state);
  EXPECT_TRUE(slurp(a / "rank-0" / "policy.safetensors") == slurp(b / "rank-0" / "policy.safetensors"));
  EXPECT_EQ(repeatable(rows), repeatable(csvRows(b / "rank-0" / "progress.csv")));
}

// Trains 4 worlds in one trainer without a process group, then 2 ranks of 2 worlds each, and
// compares their learning curves. The parameters are not expected to match, only the sample counts
// and the reward trend.
TEST(DataParallel, TwoRanksOfKWorldsLearnLikeOneRankOf2KWorlds) {
  const ScratchFolder tmp("ostrel-dp-test");
  constexpr int kUpdates = 24;
  const fs::path alone = tmp / "alone", split = tmp / "split";
  {
    HoverTask::Environment env(4);
    TrainOptions o;
    o.outDir = alone.string();
    o.progressBar = false;
    o.plot = false;
    PpoTrainer(hoverConfig(4, kUpdates), env, o).run();
  }
  const std::vector<RankResult> r = trainOnRanks(2, hoverConfig(2, kUpdates), split);
  ASSERT_EQ(r[0].error, "");
  const auto one = csvRows(alone / "progress.csv"), two = csvRows(split / "rank-0" / "progress.csv");
  ASSERT_EQ(one.size(), static_cast<size_t>(kUpdates));
  ASSERT_EQ(two.size(), one.size());
  // Averages episode_reward over rows [from, to), passing over empty cells. With no value at all
  // it gives NaN, and as comparisons with NaN are false the expectations below then fail instead
  // of passing unnoticed.
  auto meanReward = [](const std::vector<std::vector<std::string>>& rows, size_t from, size_t to) {
    double sum = 0;
    int n = 0;
    for (size_t i = from; i < to; ++i)
      if (!rows[i][6].empty()) {  // episode_reward
        sum += std::stod(rows[i][6]);
        ++n;
      }
    return n ? sum / n : NAN;
  };
  for (size_t i = 0; i < one.size(); ++i) EXPECT_EQ(one[i][1], two[i][1]) << "samples per update, row " << i;
  // Same trend: both start where an untrained policy lets the body fall and end holding it.
  // Tolerance from seeds 1-11 of both kinds: the mean of the last six updates ended in -25.4 to
  // -33.1 for 21 of the 22 runs (one run alone lagged at -51.6), so two runs agree within that
  // band of 8, taken as 10; the seed is fixed (the runs repeat exactly), so this is no gamble.
  const double earlyOne = meanReward(one, 0, 6), earlyTwo = meanReward(two, 0, 6);
  const double lateOne = meanReward(one, one.size() - 6, one.size());
  const double lateTwo = meanReward(two, two.size() - 6, two.size());
  EXPECT_GT(lateOne, earlyOne + 30) << earlyOne << " -> " << lateOne;
  EXPECT_GT(lateTwo, earlyTwo + 30) << earlyTwo << " -> " << lateTwo;
  EXPECT_GT(std::min(lateOne, lateTwo), -35.0);
  EXPECT_NEAR(lateTwo, lateOne, 10.0);
}

// --- ostrel-train as processes: a tiny race run ---

TEST(DataParallel, LocalRanksTrainOnThisMachine) {
  const ScratchFolder tmp("ostrel-dp-test");
  const fs::path dir = tmp / "local", out = dir / "out";
  const fs::path config = tinyRaceConfig(dir), stores = dir / "tmp";
  // TMPDIR points the trainer here, so what it leaves behind can be seen. The folder must exist
  // beforehand, also for is_empty, which throws on a missing path.
  fs::create_directories(stores);
  const pid_t pid = startTrainer({"--local-ranks", "2", "--config", config.string(), "--steps", "256",
                                  "--out", out.string(), "--no-plot", "--quiet", "--check-every", "1"},
                                 {"TMPDIR=" + stores.string()}, dir / "log.txt");
  ASSERT_EQ(waitFor(pid), 0) << slurp(dir / "log.txt");
  EXPECT_TRUE(fs::is_empty(stores)) << "the ranks' store folder is left behind";
  const auto rows = csvRows(out / "progress.csv");
  ASSERT_EQ(rows.size(), 4u);  // 2 ranks x 2 riders x 16 decisions a rollout
  EXPECT_EQ(rows[0][1], "64");
  EXPECT_TRUE(fs::exists(out / "policy.safetensors"));
}

TEST(DataParallel, ARankAcrossMachinesNeedsAGoodTokenByFlagsAsByVariables) {
  const ScratchFolder tmp("ostrel-dp-test");
  const fs::path dir = tmp / "token";
  const fs::path config = tinyRaceConfig(dir);
  // The environment and the message wanted for it. The third token is 21 characters long, so its
  // length is fine and only the hyphens get it refused.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "--rank/--world-size: OSTREL_GROUP_TOKEN is not set"},
      {{"OSTREL_GROUP_TOKEN=short"},
       "--rank/--world-size: OSTREL_GROUP_TOKEN must be 16-128 letters and digits"},
      {{"OSTREL_GROUP_TOKEN=not-letters-or-digits"}, "OSTREL_GROUP_TOKEN must be 16-128 letters and digits"},
  };
  const std::string master = "127.0.0.1:" + std::to_string(Engine::Distributed::freeLoopbackPort());
  for (const auto& [env, message] : cases) {
    const pid_t pid =
        startTrainer({"--config", config.string(), "--steps", "256", "--out", (dir / "out").string(),
                      "--rank", "0", "--world-size", "2", "--master", master, "--group-timeout", "2"},
                     env, dir / "log.txt");
    EXPECT_EQ(waitFor(pid), 1);
    const std::string log = slurp(dir / "log.txt");
    EXPECT_THAT(log, HasSubstr(message));
    EXPECT_THAT(log, ::testing::Not(HasSubstr("not-letters"))) << "the token is never printed";
  }
  EXPECT_FALSE(fs::exists(dir / "out"));
}

// Both ranks are started before either is waited for, since they must meet for their settings to
// be compared. They differ in the seed alone, and each must exit with 1 and name rank 1 in its own
// log.
TEST(DataParallel, ARankStartedWithOtherSettingsIsRefusedAtTheStart) {
  const ScratchFolder tmp("ostrel-dp-test");
  const fs::path dir = tmp / "refused";
  const fs::path config = tinyRaceConfig(dir);
  const int port = Engine::Distributed::freeLoopbackPort();
  std::vector<pid_t> ranks;
  for (int r = 0; r < 2; ++r)
    ranks.push_back(
        startTrainer({"--config", config.string(), "--steps", "256", "--out", (dir / "out").string(),
                      "--no-plot", "--quiet", "--seed", r == 0 ? "1" : "2"},
                     {"MASTER_ADDR=127.0.0.1", "MASTER_PORT=" + std::to_string(port), "WORLD_SIZE=2",
                      "RANK=" + std::to_string(r), "OSTREL_GROUP_TOKEN=refusedrefusedrefused"},
                     dir / ("rank-" + std::to_string(r) + ".txt")));
  for (int r = 0; r < 2; ++r) {
    EXPECT_EQ(waitFor(ranks[static_cast<size_t>(r)]), 1);
    EXPECT_THAT(slurp(dir / ("rank-" + std::to_string(r) + ".txt")),
                HasSubstr("refused at the rendezvous: rank 1 started with other settings than rank 0"));
  }
  EXPECT_FALSE(fs::exists(dir / "out" / "progress.csv"));
}

TEST(DataParallel, ASurvivorStopsNamingAKilledRankAndItsCheckpointResumesAlone) {
  const ScratchFolder tmp("ostrel-dp-test");
  const fs::path dir = tmp / "killed", out = dir / "out";
  const fs::path config = tinyRaceConfig(dir);
  const int port = Engine::Distributed::freeLoopbackPort();
  // A million steps keep the run from finishing before the kill, and the group timeout of 3 s
  // bounds how long the survivor waits.
  const std::vector<std::string> args = {"--config",   config.string(), "--steps", "1000000",         "--out",
                                         out.string(), "--no-plot",     "--quiet", "--group-timeout", "3"};
  std::vector<pid_t> ranks;
  for (int r = 0; r < 2; ++r)
    ranks.push_back(
        startTrainer(args,
                     {"MASTER_ADDR=127.0.0.1", "MASTER_PORT=" + std::to_string(port), "WORLD_SIZE=2",
                      "RANK=" + std::to_string(r), "OSTREL_GROUP_TOKEN=killtestkilltest"},
                     dir / ("rank-" + std::to_string(r) + ".txt")));
  // Killed once rank 0 has written its second checkpoint.
  const auto started = std::chrono::steady_clock::now();
  // Polls every 20 ms and gives up after 60 s. Leaving the loop does not mean the file is there,
  // hence the assertion after it.
  while (!fs::exists(out / "checkpoint-4.safetensors") &&
         std::chrono::steady_clock::now() - started < std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(out / "checkpoint-4.safetensors")) << slurp(dir / "rank-0.txt");
  kill(ranks[1], SIGKILL);
  const auto killed = std::chrono::steady_clock::now();
  // The survivor is waited for first so that `took` measures its exit alone; the killed process is
  // collected afterwards.
  EXPECT_NE(waitFor(ranks[0]), 0);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
  waitFor(ranks[1]);
  EXPECT_LT(took, 3.0 + 4.0 + 2.0);  // the timeout, the diagnosis, and room for a loaded machine
  const std::string log = slurp(dir / "rank-0.txt");
  EXPECT_THAT(log, HasSubstr("ostrel-train: process group (rank 0 of 2): rank 1 stopped answering"));

  // What is on disk loads: a run of one rank goes on from the last checkpoint, two more updates
  // of half the decisions.
  const std::string last = latestCheckpoint(out.string());
  // "checkpoint-12.safetensors" has the stem "checkpoint-12", and dropping the prefix leaves 12,
  // the number of updates done.
  const int n = std::stoi(fs::path(last).stem().string().substr(std::string("checkpoint-").size()));
  // Two ranks made 64 decisions an update; one alone makes 2 x 16 = 32. With n = 4 the target is
  // 320 steps: 256 already done plus 64, which takes two updates.
  const pid_t alone = startTrainer({"--config", config.string(), "--steps", std::to_string(n * 64 + 64),
                                    "--resume", out.string(), "--no-plot", "--quiet"},
                                   {}, dir / "alone.txt");
  ASSERT_EQ(waitFor(alone), 0) << slurp(dir / "alone.txt");
  const auto rows = csvRows(out / "progress.csv");
  // Rows the first run logged after checkpoint n must be gone: with n = 4 exactly 6 rows remain,
  // even if it had reached update 5 before stopping.
  ASSERT_EQ(rows.size(), static_cast<size_t>(n + 2));
  EXPECT_EQ(rows.back()[1], std::to_string(n * 64 + 64));
}

}  // namespace
