// The PPO trainer end to end in real worlds: a hovering body it must learn to hold, the race,
// the policy file it writes, repeatability and resume.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "HoverTask.h"
#include "platform/agents/PolicyFile.h"
#include "platform/agents/Safetensors.h"
#include "platform/core/Assets.h"
#include "support/ScratchFolder.h"
#include "train/PpoTrainer.h"
#include "train/RaceEnvironment.h"

namespace {

using namespace Ostrel::Train;
using Ostrel::Testing::ScratchFolder;
namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are, which the file comparisons rely on. A file that cannot
// be opened gives an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// progress.csv as cells, its header first.
std::vector<std::vector<std::string>> progressRows(const fs::path& dir) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(slurp(dir / "progress.csv"));
  std::string line, cell;
  // Cells are split at plain commas with no quoting. A line ending in a comma yields no cell for
  // the empty last field, so a row can be shorter than the header.
  while (std::getline(in, line)) {
    std::istringstream l(line);
    rows.emplace_back();
    while (std::getline(l, cell, ',')) rows.back().push_back(cell);
  }
  return rows;
}

// progress.csv without its wall-clock columns.
std::vector<std::string> rowsWithoutWallClock(const fs::path& dir) {
  std::vector<std::string> rows;
  for (std::vector<std::string>& cells : progressRows(dir)) {
    cells.erase(cells.begin() + 2, cells.begin() + 5);  // wall_seconds, simulation_seconds, learning_seconds
    std::string joined;
    for (const std::string& x : cells) joined += x + ",";
    rows.push_back(joined);
  }
  return rows;
}

// One column of progress.csv, a value per row (NaN where it is empty).
std::vector<double> csvColumn(const fs::path& dir, const std::string& name) {
  const std::vector<std::vector<std::string>> rows = progressRows(dir);
  // A name missing from the header gives the index one past its end, which then reads as NaN for
  // rows no longer than the header.
  const size_t at = std::find(rows.at(0).begin(), rows.at(0).end(), name) - rows.at(0).begin();
  std::vector<double> values;
  for (size_t r = 1; r < rows.size(); ++r)
    values.push_back(at < rows[r].size() && !rows[r][at].empty() ? std::stod(rows[r][at]) : NAN);
  return values;
}

// Value of a named column in the run's last row, NaN when the column is absent or its cell empty.
// Comparisons with NaN are false, so an EXPECT_GT on a missing value fails instead of passing
// unnoticed.
double column(const TrainSummary& s, const std::string& name) {
  for (size_t i = 0; i < s.columns.size(); ++i)
    if (s.columns[i] == name) return s.lastRow[i].empty() ? NAN : std::stod(s.lastRow[i]);
  return NAN;
}

// Hover settings kept small for a test, with a checkpoint every second update so that short runs
// leave several. Callers lower the number of worlds or space out the checkpoints after this.
TrainConfig hoverConfig(long steps) {
  TrainConfig c = HoverTask::config();
  c.steps = steps;
  c.worlds = 4;
  c.threads = 2;
  c.learnerThreads = 2;
  c.checkpointEvery = 2;
  return c;
}

TrainOptions quiet(const fs::path& out) {
  TrainOptions o;
  o.outDir = out.string();
  o.progressBar = false;
  o.plot = false;
  return o;
}

// Why the trainer refuses to start, or "no error".
std::string refusal(const TrainConfig& config, Environment& env, const TrainOptions& o) {
  try {
    PpoTrainer t(config, env, o);
  } catch (const TrainError& e) {
    return e.what();
  }
  return "no error";
}

// Why a run stops, or "no error".
std::string refusalToRun(const TrainConfig& config, Environment& env, const TrainOptions& o) {
  try {
    PpoTrainer(config, env, o).run();
  } catch (const TrainError& e) {
    return e.what();
  }
  return "no error";
}

// Every file under `dir` with its bytes, by its path inside `dir`.
std::map<std::string, std::string> contents(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    files[fs::relative(e.path(), dir).string()] = e.is_regular_file() ? slurp(e.path()) : "(folder)";
  return files;
}

// The id of a process that has ended (a child that exits at once).
pid_t endedProcess() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST(Trainer, LearnsToHoldABodyAtItsTargetHeightAndWritesThePolicyItEvaluated) {
  const ScratchFolder tmp("ostrel-train-test");
  HoverTask::Environment env(4);
  const fs::path out = tmp / "hover";
  TrainConfig c = hoverConfig(4 * 4 * 32 * 24);
  c.checkpointEvery = 8;
  PpoTrainer trainer(c, env, quiet(out));
  const TrainSummary s = trainer.run();
  // The first policy lets the body fall, about -95 an episode; held near the target within
  // 24 updates, better than -35 over the last six (not every update sees an episode end).
  double late = 0;
  int ends = 0;
  const std::vector<double> rewards = csvColumn(out, "episode_reward");
  for (size_t i = rewards.size() - 6; i < rewards.size(); ++i)
    if (!std::isnan(rewards[i])) {
      late += rewards[i];
      ++ends;
    }
  ASSERT_GT(ends, 0) << s.text();
  EXPECT_GT(late / ends, -35.0) << s.text();

  // The file rides exactly what the trainer evaluates: torch on the normalised observations.
  const Engine::Agents::MlpPolicy file =
      Engine::Agents::readPolicyFile((out / "policy.safetensors").string());
  const auto norm = trainer.observationStatistics().normalisation(1e-8f, 5.0f);
  ASSERT_GT(trainer.observationStatistics().count(), 0);
  RowMatrix obs(9, 2);
  for (int i = 0; i < 9; ++i)
    obs.row(i) << static_cast<float>(i - 4) * 0.7f, static_cast<float>(i % 3 - 1) * 2.5f;
  RowMatrix normalised;
  normalise(norm, Engine::Agents::ConstRowMatrixMap(obs.data(), obs.rows(), obs.cols()), normalised);
  const RowMatrix torchMean = trainer.learner().meanActions(normalised);
  const RowMatrix eigenMean = file.evaluate(obs);
  ASSERT_EQ(eigenMean.rows(), 9);
  EXPECT_LT((torchMean - eigenMean).cwiseAbs().maxCoeff(), 1e-5f);
  EXPECT_GT(torchMean.cwiseAbs().maxCoeff(), 1e-3f);  // a policy that does something
}

// The first minibatch of an update learns from the policy that sampled the rollout: its
// probability ratios are 1 (to rounding between the sampler and the learner), also at the first
// update, when the observation statistics change the most.
TEST(Trainer, TheFirstMinibatchsRatioIsOneAgainstThePolicyThatSampled) {
  const ScratchFolder tmp("ostrel-train-test");
  HoverTask::Environment env(4);
  TrainOptions o = quiet(tmp / "ratio");
  for (const int updates : {1, 3}) {
    o.stopAfterUpdates = updates;
    fs::remove_all(tmp / "ratio");
    PpoTrainer trainer(hoverConfig(4 * 4 * 32 * 4), env, o);
    trainer.run();
    EXPECT_LT(trainer.learner().lastUpdate().firstRatioDeviation, 1e-5) << "update " << updates;
  }
}

TEST(Trainer, SameSeedSameFilesAndAResumedRunGoesOnExactly) {
  const ScratchFolder tmp("ostrel-train-test");
  HoverTask::Environment env(2);
  TrainConfig c = hoverConfig(2 * 2 * 32 * 6);
  c.worlds = 2;
  const fs::path a = tmp / "a", b = tmp / "b", cut = tmp / "cut";
  PpoTrainer(c, env, quiet(a)).run();
  PpoTrainer(c, env, quiet(b)).run();
  EXPECT_TRUE(slurp(a / "policy.safetensors") == slurp(b / "policy.safetensors"));
  EXPECT_TRUE(fs::exists(a / "checkpoint-2.safetensors"));  // the last three are kept
  // Every checkpoint's policy stays; the last one is the run's policy.
  EXPECT_TRUE(fs::exists(a / "policies" / "policy-2.safetensors"));
  EXPECT_TRUE(slurp(a / "policies" / "policy-6.safetensors") == slurp(a / "policy.safetensors"));
  const std::vector<std::string> rows = rowsWithoutWallClock(a);
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows, rowsWithoutWallClock(b));

  // Interrupted after update 3 (the last checkpoint is 2), then resumed in place.
  TrainOptions o = quiet(cut);
  o.stopAfterUpdates = 3;
  PpoTrainer(c, env, o).run();
  EXPECT_FALSE(fs::exists(cut / "policy.safetensors") && fs::exists(cut / "checkpoint-4.safetensors"));
  TrainOptions resume = quiet(cut);
  resume.resumeDir = cut.string();
  const TrainSummary s = PpoTrainer(c, env, resume).run();
  EXPECT_EQ(s.resumedFrom, 2);
  EXPECT_EQ(rowsWithoutWallClock(cut), rows);
  EXPECT_TRUE(slurp(cut / "policy.safetensors") == slurp(a / "policy.safetensors"));
  EXPECT_TRUE(slurp(cut / "policies" / "policy-6.safetensors") ==
              slurp(a / "policies" / "policy-6.safetensors"));
}

// Hovering worlds whose environment asks for an earlier policy of the run two updates old, and
// keeps what it is handed before each set of worlds is built.
class SnapshotWatch final : public Environment {
 public:
  std::string behaviour() const override { return hover.behaviour(); }
  int observationSize() const override { return hover.observationSize(); }
  int actionSize() const override { return hover.actionSize(); }
  void build(Engine::World& world, int index, uint64_t seed) override {
    if (index == 0) handed.push_back(next);
    hover.build(world, index, seed);
  }
  int snapshotAge() const override { return 2; }
  void setSnapshot(std::shared_ptr<const Engine::Agents::MlpPolicy> policy) override {
    next = std::move(policy);
  }
  HoverTask::Environment hover;
  std::shared_ptr<const Engine::Agents::MlpPolicy> next;
  std::vector<std::shared_ptr<const Engine::Agents::MlpPolicy>> handed;  // per set of worlds
};

// What a policy answers to a few observations, to tell policies apart exactly.
std::vector<float> answers(const Engine::Agents::Policy& p) {
  Engine::Agents::RowMatrix obs(3, 2), act(3, 1);
  obs << 0.5f, -1, 2, 0.25f, -3, 1;
  Engine::Agents::PolicyWorkspace ws;
  p.decide(Engine::Agents::ConstRowMatrixMap(obs.data(), 3, 2),
           Engine::Agents::RowMatrixMap(act.data(), 3, 1), ws);
  return {act.data(), act.data() + act.size()};
}

// Each set of worlds gets the policy of the last checkpoint at least two updates before it (none
// before there is one), exactly as the run wrote it; a resumed run hands the same ones.
TEST(Trainer, TheWorldsGetTheRunsEarlierPolicyAndAResumedRunTheSameOnes) {
  const ScratchFolder tmp("ostrel-train-test");
  TrainConfig c = hoverConfig(32 * 7);  // 7 updates of one hovering body
  c.worlds = 1;
  c.threads = c.learnerThreads = 1;
  c.checkpointEvery = 2;  // worlds built at updates 0, 2, 4, 6
  SnapshotWatch whole;
  PpoTrainer(c, whole, quiet(tmp / "whole")).run();
  const std::vector<int> expected = {0, 0, 2, 4};  // the update of the policy handed; 0: none
  ASSERT_EQ(whole.handed.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE(::testing::Message() << "worlds of update " << 2 * k);
    if (expected[k] == 0) {
      EXPECT_EQ(whole.handed[k], nullptr);
      continue;
    }
    ASSERT_NE(whole.handed[k], nullptr);
    const std::string file =
        (tmp / "whole" / "policies" / ("policy-" + std::to_string(expected[k]) + ".safetensors")).string();
    EXPECT_EQ(answers(*whole.handed[k]), answers(Engine::Agents::readPolicyFile(file)));
  }

  TrainOptions cut = quiet(tmp / "cut");
  cut.stopAfterUpdates = 5;  // resumed from update 4, which needs update 2's policy from its file
  SnapshotWatch first, second;
  PpoTrainer(c, first, cut).run();
  // A resumed run whose earlier policy is gone stops, naming it.
  fs::copy(tmp / "cut", tmp / "gone", fs::copy_options::recursive);
  fs::remove(tmp / "gone" / "policies" / "policy-2.safetensors");
  TrainOptions broken = quiet(tmp / "gone");
  broken.resumeDir = (tmp / "gone").string();
  const std::string why = refusalToRun(c, second, broken);
  EXPECT_NE(why.find("ride the policy of update 2, which is gone"), std::string::npos) << why;
  second.handed.clear();
  TrainOptions resume = quiet(tmp / "cut");
  resume.resumeDir = (tmp / "cut").string();
  PpoTrainer(c, second, resume).run();
  ASSERT_EQ(second.handed.size(), 2u);
  EXPECT_EQ(answers(*second.handed[0]), answers(*whole.handed[2]));
  EXPECT_EQ(answers(*second.handed[1]), answers(*whole.handed[3]));
  EXPECT_EQ(rowsWithoutWallClock(tmp / "cut"), rowsWithoutWallClock(tmp / "whole"));
}

// A run written before the return statistics and the timing columns were kept goes on: the
// reward scale starts afresh (said on stderr) and the earlier rows keep their cells, the new
// columns empty there.
TEST(Trainer, ARunWrittenBeforeReturnStatisticsAndTimingColumnsResumes) {
  const ScratchFolder tmp("ostrel-train-test");
  HoverTask::Environment env(2);
  TrainConfig c = hoverConfig(2 * 2 * 32 * 4);
  c.worlds = 2;
  const fs::path run = tmp / "old";
  TrainOptions o = quiet(run);
  o.stopAfterUpdates = 2;
  PpoTrainer(c, env, o).run();
  // Made as the earlier trainer wrote them.
  const fs::path checkpoint = run / "checkpoint-2.safetensors";
  Engine::Agents::SafetensorsFile f = Engine::Agents::readSafetensors(checkpoint.string());
  ASSERT_EQ(f.metadata.erase("return_statistics"), 1u);
  const std::vector<uint8_t> bytes = Engine::Agents::serializeSafetensors(f);
  std::ofstream(checkpoint, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::vector<std::vector<std::string>> rows = progressRows(run);
  std::string old;
  for (std::vector<std::string>& r : rows) {
    r.erase(r.begin() + 3, r.begin() + 5);
    for (size_t i = 0; i < r.size(); ++i) old += (i ? "," : "") + r[i];
    old += "\n";
  }
  std::ofstream(run / "progress.csv") << old;

  TrainOptions resume = quiet(run);
  resume.resumeDir = run.string();
  testing::internal::CaptureStderr();
  const TrainSummary s = PpoTrainer(c, env, resume).run();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("checkpoint-2.safetensors keeps no return statistics"), std::string::npos) << said;
  EXPECT_EQ(s.updates, 4);
  const std::vector<std::vector<std::string>> now = progressRows(run);
  ASSERT_EQ(now.size(), 5u);
  EXPECT_EQ(now[0], PpoTrainer(c, env, quiet(tmp / "fresh")).columns());
  for (size_t r = 1; r < now.size(); ++r) {
    std::vector<std::string> kept = now[r];
    const bool earlier = r <= 2;
    EXPECT_EQ(kept.at(3).empty(), earlier) << "row " << r;
    EXPECT_EQ(kept.at(4).empty(), earlier) << "row " << r;
    if (earlier) {
      kept.erase(kept.begin() + 3, kept.begin() + 5);
      EXPECT_EQ(kept, rows[r]);
    }
  }
}

TEST(Trainer, AFreshRunStartsFromACheckpointsNetworksAndStatisticsUnderItsOwnConfig) {
  const ScratchFolder tmp("ostrel-train-test");
  HoverTask::Environment env(2);
  TrainConfig c = hoverConfig(2 * 2 * 32 * 4);
  c.worlds = 2;
  const fs::path a = tmp / "init-a", b = tmp / "init-b";
  PpoTrainer(c, env, quiet(a)).run();

  TrainConfig other = c;  // a new schedule and seed
  other.seed = 9;
  other.ppo.learningRate = 1e-4f;
  other.ppo.finalLearningRate = 1e-5f;
  TrainOptions o = quiet(b);
  o.initFrom = (a / "checkpoint-4.safetensors").string();
  PpoTrainer warm(other, env, o);
  // Before any update it acts as the checkpoint's policy does, normalisation included.
  const Engine::Agents::MlpPolicy at4 =
      Engine::Agents::readPolicyFile((a / "policies" / "policy-4.safetensors").string());
  RowMatrix obs(5, 2);
  for (int i = 0; i < 5; ++i)
    obs.row(i) << static_cast<float>(i - 2) * 0.9f, static_cast<float>(i % 2) * 1.5f;
  RowMatrix normalised;
  normalise(warm.observationStatistics().normalisation(1e-8f, 5.0f),
            Engine::Agents::ConstRowMatrixMap(obs.data(), obs.rows(), obs.cols()), normalised);
  EXPECT_LT((warm.learner().meanActions(normalised) - at4.evaluate(obs)).cwiseAbs().maxCoeff(), 1e-5f);
  warm.run();
  const Engine::Agents::SafetensorsFile written =
      Engine::Agents::readSafetensors((b / "policy.safetensors").string());
  ASSERT_TRUE(written.metadata.count("initialised_from"));
  EXPECT_EQ(written.metadata.at("initialised_from").rfind("checkpoint-4.safetensors (4 updates", 0), 0u);

  auto refused = [&](const std::string& init, const std::string& resume) {
    TrainOptions bad = quiet(tmp / "init-bad");
    bad.initFrom = init;
    bad.resumeDir = resume;
    try {
      PpoTrainer t(other, env, bad);
    } catch (const TrainError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_NE(refused((a / "policy.safetensors").string(), "").find("not a trainer checkpoint"),
            std::string::npos);
  EXPECT_NE(refused((a / "checkpoint-4.safetensors").string(), a.string()).find("--init"), std::string::npos);
  TrainConfig wider = other;
  wider.network.hidden = {16};
  TrainOptions shaped = quiet(tmp / "init-shape");
  shaped.initFrom = (a / "checkpoint-4.safetensors").string();
  try {
    PpoTrainer t(wider, env, shaped);
    ADD_FAILURE() << "a checkpoint of other shapes was taken";
  } catch (const TrainError& e) {
    EXPECT_NE(std::string(e.what()).find("has shape"), std::string::npos) << e.what();
  }
}

TEST(Trainer, RefusesBeforeAnyWorkWhatCannotGoOn) {
  const ScratchFolder tmp("ostrel-train-test");
  HoverTask::Environment env(1);
  TrainConfig c = hoverConfig(256);
  c.worlds = 1;
  const fs::path done = tmp / "done";
  PpoTrainer(c, env, quiet(done)).run();

  auto message = [&](const TrainConfig& config, const TrainOptions& o) { return refusal(config, env, o); };
  const fs::path file = tmp / "file";
  fs::create_directories(file.parent_path());
  std::ofstream(file.string()) << "x";
  EXPECT_NE(message(c, quiet(file)).find("--out '" + file.string() + "'"), std::string::npos);

  TrainOptions noCheckpoint = quiet(tmp / "other");
  noCheckpoint.resumeDir = (tmp / "empty").string();
  fs::create_directories(noCheckpoint.resumeDir);
  EXPECT_NE(message(c, noCheckpoint).find("holds no checkpoint"), std::string::npos);

  TrainConfig changed = c;
  changed.ppo.gamma = 0.8f;
  TrainOptions resume = quiet(done);
  resume.resumeDir = done.string();
  const std::string m = message(changed, resume);
  EXPECT_NE(m.find("other settings"), std::string::npos) << m;
  EXPECT_NE(m.find("ppo/gamma"), std::string::npos) << m;
  // Steps and threads may change on resume.
  TrainConfig longer = c;
  longer.steps = 512;
  longer.threads = 1;
  EXPECT_EQ(message(longer, resume), "no error");

  // A checkpoint whose settings are no JSON is named with the flag, as every checkpoint fault.
  const fs::path broken = tmp / "broken", checkpoint = broken / "checkpoint-8.safetensors";
  fs::create_directories(broken);
  Engine::Agents::SafetensorsFile f =
      Engine::Agents::readSafetensors((done / "checkpoint-8.safetensors").string());
  f.metadata["settings"] = "{\"seed\": ";
  const std::vector<uint8_t> bytes = Engine::Agents::serializeSafetensors(f);
  std::ofstream(checkpoint, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  TrainOptions fromBroken = quiet(broken);
  fromBroken.resumeDir = broken.string();
  EXPECT_EQ(message(c, fromBroken),
            "--resume '" + checkpoint.string() + "': its 'settings' are not valid JSON");

  // Where each checkpoint's policy goes, a file: refused at the start, not at the first checkpoint.
  const fs::path blocked = tmp / "blocked";
  fs::copy(done, blocked, fs::copy_options::recursive);
  fs::remove_all(blocked / "policies");
  std::ofstream(blocked / "policies") << "x";
  TrainOptions intoBlocked = quiet(blocked);
  intoBlocked.resumeDir = blocked.string();
  EXPECT_EQ(message(longer, intoBlocked),
            "--out '" + blocked.string() + "': " + (blocked / "policies").string() +
                " is not a folder (the policy of every checkpoint is kept there)");
}

// A fresh run writes only into an empty folder and a resumed one into its own: a second run
// into a run's folder or into anyone's files is refused before it changes a byte there.
TEST(Trainer, WritesOnlyIntoAnEmptyFolderOrTheRunItGoesOn) {
  const ScratchFolder tmp("ostrel-train-test");
  HoverTask::Environment env(1);
  TrainConfig c = hoverConfig(64);
  c.worlds = 1;
  const fs::path run = tmp / "run", others = tmp / "others";
  PpoTrainer(c, env, quiet(run)).run();
  fs::create_directories(others);
  for (const char* name :
       {"notes.txt", ".write-test", "checkpoint-9.safetensors", "config.json", "progress.csv"})
    std::ofstream(others / name) << "someone's " << name;
  const std::map<std::string, std::string> before = contents(tmp.path());

  TrainConfig reseeded = c;
  reseeded.seed = 99;
  TrainOptions resumedElsewhere = quiet(others);
  resumedElsewhere.resumeDir = run.string();
  const struct {
    TrainOptions options;
    std::string message;
  } cases[] = {
      {quiet(run), "--out '" + run.string() +
                       "': the folder is not empty; to go on with the run in it give --resume " +
                       run.string() + ", else another --out"},
      {quiet(others), "--out '" + others.string() + "': the folder is not empty; to go on"},
      {resumedElsewhere,
       "--out '" + others.string() +
           "': the folder is not empty; a resumed run writes into its own folder (no --out) "
           "or an empty one"},
  };
  for (const auto& k : cases) {
    const std::string m = refusal(reseeded, env, k.options);
    EXPECT_EQ(m.rfind(k.message, 0), 0u) << m;
  }
  EXPECT_TRUE(contents(tmp.path()) == before) << "a refused run changed files";
}

// A run killed mid-write leaves a temporary, or a checkpoint without its policy. Resumed in its
// folder, the trainer removes the temporaries of its own files whose process is gone, writes
// the missing policy, and prunes the run's old checkpoints but never a file it did not write.
TEST(Trainer, AResumedRunTidiesWhatAKilledOneLeftAndPrunesOnlyItsOwnCheckpoints) {
  const ScratchFolder tmp("ostrel-train-test");
  HoverTask::Environment env(1);
  TrainConfig c = hoverConfig(32 * 8);  // 8 updates, a checkpoint every 2
  c.worlds = 1;
  const fs::path cut = tmp / "cut";
  TrainOptions first = quiet(cut);
  first.stopAfterUpdates = 3;
  PpoTrainer(c, env, first).run();
  const std::string policy2 = slurp(cut / "policies" / "policy-2.safetensors");
  fs::remove(cut / "policies" / "policy-2.safetensors");  // killed after checkpoint-2 was written

  const std::string ended = std::to_string(endedProcess()), alive = std::to_string(getpid());
  const std::vector<fs::path> left = {cut / (".checkpoint-4.safetensors." + ended + "-3.tmp"),
                                      cut / (".progress.csv." + ended + "-0.tmp"),
                                      cut / "policies" / (".policy-4.safetensors." + ended + "-5.tmp")};
  const std::vector<fs::path> notLeft = {cut / (".notes.txt." + ended + "-0.tmp"),
                                         cut / (".checkpoint-4.safetensors." + alive + "-7.tmp"),
                                         cut / "checkpoint-4.safetensors.tmp", cut / ".write-test"};
  for (const auto& list : {left, notLeft})
    for (const fs::path& p : list) std::ofstream(p) << "half";
  TrainOptions resume = quiet(cut);
  resume.resumeDir = cut.string();
  PpoTrainer resumed(c, env, resume);
  std::ofstream(cut / "checkpoint-1.safetensors") << "someone's";  // put there during the run
  resumed.run();

  EXPECT_TRUE(slurp(cut / "policies" / "policy-2.safetensors") == policy2);
  for (const fs::path& p : left) EXPECT_FALSE(fs::exists(p)) << p;
  for (const fs::path& p : notLeft) EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_FALSE(fs::exists(cut / "checkpoint-2.safetensors")) << "the run's own, pruned after update 8";
  EXPECT_EQ(slurp(cut / "checkpoint-1.safetensors"), "someone's");
  for (int n : {4, 6, 8})
    EXPECT_TRUE(fs::exists(cut / ("checkpoint-" + std::to_string(n) + ".safetensors"))) << n;
}

// The shipped config on a small field: `worlds` worlds, a thread each, of `riders` riders, for
// `updates` updates of `rolloutLength` decisions per rider.
TrainConfig smallRace(int worlds, int riders, int rolloutLength, int updates) {
  TrainConfig c = TrainConfig::Load(Engine::Assets::path("train/rider.json"));
  c.worlds = worlds;
  c.threads = worlds;
  c.learnerThreads = worlds;
  c.race.riders = riders;
  c.ppo.rolloutLength = rolloutLength;
  c.steps = static_cast<long>(worlds) * riders * rolloutLength * updates;
  return c;
}

TEST(Trainer, TrainsInRaceWorldsAndWritesAPolicyTheRaceLoads) {
  const ScratchFolder tmp("ostrel-train-test");
  TrainConfig c = smallRace(2, 3, 32, 3);
  c.race.baselineSeconds = 1;
  RaceEnvironment env(c);
  const fs::path out = tmp / "race";
  TrainOptions o = quiet(out);
  o.plot = true;
  const TrainSummary s = PpoTrainer(c, env, o).run();
  EXPECT_EQ(s.updates, 3);
  EXPECT_GT(column(s, "speed_along_road"), 0.5);  // the action prior rides off
  const Engine::Agents::PolicyExpectation rider{"Rider", env.observationSize(), 3};
  EXPECT_NO_THROW(Engine::Agents::readPolicyFile((out / "policy.safetensors").string(), rider));
  // The run names its config as it lies in the data folder, not by this machine's folders.
  const auto meta = Engine::Agents::readSafetensors((out / "policy.safetensors").string()).metadata;
  ASSERT_TRUE(meta.count("training_run"));
  EXPECT_EQ(meta.at("training_run").rfind("PPO, train/rider.json, seed " + std::to_string(c.seed) + ", ", 0),
            0u)
      << meta.at("training_run");
  EXPECT_TRUE(fs::exists(out / "learning-curve.png") || std::system("command -v gnuplot >/dev/null") != 0);
}

// A run with the sight layout trains riders that see one another: every file it writes records
// the layout, the race rides its policy with it, and a checkpoint of the other layout is
// refused at --init and at --resume, naming the file and both layouts.
TEST(Trainer, ASightRunRecordsItsLayoutAndACheckpointOfTheOtherIsRefused) {
  const ScratchFolder tmp("ostrel-train-test");
  TrainConfig standard = smallRace(1, 2, 16, 1);
  standard.race.baselineSeconds = 0;
  standard.checkpointEvery = 1;
  TrainConfig sight = standard;
  sight.race.observationLayout = Ostrel::ObservationLayout::Sight;
  RaceEnvironment sightEnv(sight), standardEnv(standard);
  EXPECT_EQ(sightEnv.observationSize(),
            standardEnv.observationSize() + Ostrel::MotorcycleAgent::kSightValues);
  const fs::path a = tmp / "sight", b = tmp / "standard";
  PpoTrainer(sight, sightEnv, quiet(a)).run();
  PpoTrainer(standard, standardEnv, quiet(b)).run();
  for (const fs::path& file :
       {a / "policy.safetensors", a / "checkpoint-1.safetensors", a / "policies" / "policy-1.safetensors"})
    EXPECT_EQ(Engine::Agents::readSafetensors(file.string()).metadata.at("observation_layout"), "sight")
        << file;
  EXPECT_EQ(
      Engine::Agents::readSafetensors((b / "policy.safetensors").string()).metadata.at("observation_layout"),
      "standard");
  EXPECT_NO_THROW(Engine::Agents::readPolicyFile(
      (a / "policy.safetensors").string(),
      Engine::Agents::PolicyExpectation{"Rider", sightEnv.observationSize(), 3}));

  struct Case {
    const TrainConfig& config;
    RaceEnvironment& env;
    fs::path init, resume;
    std::string message;
  };
  const std::string sightCheckpoint = (a / "checkpoint-1.safetensors").string();
  const std::string standardCheckpoint = (b / "checkpoint-1.safetensors").string();
  const Case cases[] = {
      {standard, standardEnv, sightCheckpoint, "",
       "--init '" + sightCheckpoint +
           "': was trained on the \"sight\" observation layout, but this run's riders "
           "have the \"standard\" one"},
      {sight, sightEnv, standardCheckpoint, "",
       "--init '" + standardCheckpoint + "': was trained on the \"standard\""},
      {standard, standardEnv, "", a,
       "--resume '" + (a / "checkpoint-1.safetensors").string() +
           "': was trained on the \"sight\" observation layout"},
  };
  for (const Case& c : cases) {
    TrainOptions o = quiet(c.resume.empty() ? tmp / "refused" : c.resume);
    o.initFrom = c.init.string();
    o.resumeDir = c.resume.string();
    const std::string why = refusal(c.config, c.env, o);
    EXPECT_NE(why.find(c.message), std::string::npos) << why;
    EXPECT_NE(why.find("race.observationLayout of"), std::string::npos) << why;
  }
  // A checkpoint of its own layout starts a run as before.
  TrainOptions warm = quiet(tmp / "warm");
  warm.initFrom = sightCheckpoint;
  EXPECT_NO_THROW(PpoTrainer(sight, sightEnv, warm));
}

// Riders that start out steering half-way to one side leave the road at once; within a few
// updates they learn to ride straighter and the episodes earn more.
TEST(Trainer, RaceRidersImproveTheirEpisodeRewardWithinAFewUpdates) {
  const ScratchFolder tmp("ostrel-train-test");
  TrainConfig c = TrainConfig::Load(Engine::Assets::path("train/rider.json"));
  c.seed = 1;
  c.worlds = 2;
  c.threads = 2;
  c.learnerThreads = 2;
  c.race.riders = 8;
  c.race.roads.clear();
  c.race.maxStep = 640;
  c.race.baselineSeconds = 0;
  c.race.endEpisodePenalty = 1.0f;
  c.race.offRoadPenaltyFactorFinal.reset();
  c.network.initialActionMean = {0.6f, -0.6f, 0.5f};
  c.ppo.learningRate = c.ppo.finalLearningRate = 1e-3f;
  c.steps = 16L * c.worlds * c.race.riders * c.ppo.rolloutLength;
  c.checkpointEvery = 1000;
  RaceEnvironment env(c);
  const fs::path out = tmp / "race-learns";
  PpoTrainer(c, env, quiet(out)).run();
  std::vector<double> reward;
  for (double r : csvColumn(out, "episode_reward"))
    if (!std::isnan(r)) reward.push_back(r);
  ASSERT_GE(reward.size(), 12u);
  const auto mean3 = [](auto first) { return (first[0] + first[1] + first[2]) / 3; };
  EXPECT_GT(mean3(reward.end() - 3), mean3(reward.begin()) + 3.0)
      << "first three " << mean3(reward.begin()) << ", last three " << mean3(reward.end() - 3);
}

}  // namespace
