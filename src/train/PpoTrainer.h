// The PPO trainer: steps an Environment's worlds in a vectorised runner, one batched decision
// per round for every agent of every world, gathers rollouts, and updates the policy through
// a PpoLearner. It writes, into its output folder:
//   progress.csv                 one row per update (see columns())
//   checkpoint-N.safetensors     after N updates: parameters, optimiser and trainer state
//   policy.safetensors           the policy as `ostrel race --policy` loads it
//   config.json                  the settings the run used
//   learning-curve.png           the curve, drawn by gnuplot from progress.csv
// Every file is written whole or not at all (temporary file, then rename). The folder is a new or
// empty one, or the resumed run's own: no file of another run or of anyone else is replaced.
//
// Repeatable: the same settings, seed and thread counts give the same files (wall-clock
// columns aside). The worlds are rebuilt at every checkpoint, from seeds that depend only on
// the run's seed and the update count, so a run resumed from a checkpoint goes on exactly as
// the uninterrupted run did.
//
// Seams for data-parallel training: `mergeObservationStatistics` sees each rollout's
// observation statistics before they join the running ones (an all-reduce goes there), and the
// learner's `afterBackward` sees each minibatch's gradients.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "train/Environment.h"
#include "train/PpoLearner.h"
#include "train/Random.h"
#include "train/RunningStats.h"
#include "train/TrainConfig.h"

namespace Ostrel::Train {

struct TrainError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The other ranks of a data-parallel run (train/DataParallel.h joins them over a process group).
// Every rank calls these at the same points of every update, in the same order: the rollout's
// totals are summed (so every rank counts the same decisions and ends at the same update),
// parameters are compared every checkEvery() updates. Gradients and observation statistics go
// through the learner's and the trainer's own seams (afterBackward, mergeObservationStatistics).
class Parallel {
 public:
  virtual ~Parallel() = default;
  virtual int rank() const = 0;
  virtual int worldSize() const = 0;
  // Element-wise sums over the ranks, in place.
  virtual void sum(std::span<double> values) = 0;
  // Stops the run (throws, naming the ranks) when `hash` differs between the ranks.
  virtual void checkSame(uint64_t hash, int update) = 0;
  virtual int checkEvery() const = 0;
};

struct TrainOptions {
  std::string outDir;
  std::string resumeDir;  // "" = a fresh run
  // A checkpoint whose networks and observation statistics a fresh run starts from (its
  // optimiser, schedule and rewards are this run's own); "" = networks from the seed.
  std::string initFrom;
  bool progressBar = true;   // on stderr
  bool plot = true;          // learning-curve.png (needs gnuplot; a warning without it)
  std::string command;       // the command line, kept in the policy file's metadata
  int stopAfterUpdates = 0;  // > 0: stop there as if interrupted (no final policy or plot)
  // A rank of a data-parallel run; null: trains alone. Rank r steps worlds seeded from (seed, r)
  // (rank 0 the same as alone), and only rank 0 writes files and shows progress.
  Parallel* parallel = nullptr;
};

struct TrainSummary {
  double wallSeconds = 0, simulationSeconds = 0, learningSeconds = 0;
  long decisions = 0;
  int updates = 0;
  int resumedFrom = 0;  // updates loaded from a checkpoint
  std::vector<std::string> columns;
  std::vector<std::string> lastRow;  // as written to progress.csv
  std::string policyPath;
  std::string json() const;
  std::string text() const;
};

class PpoTrainer {
 public:
  // Checks everything that can be checked before work starts (output folder writable and
  // empty, unless it is the resumed run's own; resume folder holding a checkpoint of these
  // settings) and throws TrainError if not. Files of the folder that this run did not write are
  // never replaced, and only this run's checkpoints are pruned.
  PpoTrainer(TrainConfig config, Environment& env, TrainOptions options);
  ~PpoTrainer();

  TrainSummary run();

  std::vector<std::string> columns() const;
  PpoLearner& learner() { return *learner_; }
  const RunningStats& observationStatistics() const { return stats_; }

  std::function<void(RunningStats& rolloutStatistics)> mergeObservationStatistics;

 private:
  struct Loop;
  // What one update did, for its row of progress.csv.
  struct Progress {
    float learningRate = 0;
    long decisionsBefore = 0;
    std::vector<double> metrics;
    double simulationSeconds = 0, learningSeconds = 0;
    UpdateStats stats;
  };
  // The loop: new worlds at every checkpoint, then per update collect, learn and report.
  void buildWorlds(Loop& loop);
  std::vector<double> collect(Loop& loop);  // the environment's metrics of the rollout
  UpdateStats learn(Loop& loop, float learningRate);
  void report(Loop& loop, const Progress& progress);
  // One round of the rollout: the loop's batch opened in it, its actions sampled with the acting
  // policy (the noise drawn here in batch order, each world's rows evaluated on that world's own
  // thread) and kept with their log-probabilities if `logProbs`, then the next batch. With
  // `atRest`, the worlds rest in between and it is called there; else they run straight on.
  void sampleRound(Loop& loop, bool logProbs, const std::function<void()>& atRest = {});
  // The policy that acts from now on: the learner's, with the observation statistics so far.
  void actWithLearner(Loop& loop);
  Engine::Agents::BehaviourBatch& behaviourOf(Engine::Agents::StepBatch& batch) const;
  // What the rewards are multiplied by for learning: 1 / the standard deviation of the running
  // discounted returns, which the rollout's `returnSamples` join first.
  float rewardScale(std::span<const float> returnSamples);
  double progressAt(long decisions) const;
  // Makes or checks the output folder (rank 0 only) and removes what a killed run left of its writes.
  void prepareOutputFolder();
  void loadCheckpoint(const std::string& path);
  void startFrom(const std::string& path);
  void writeCheckpoint(int updates, long decisions, double wall);
  // policy.safetensors; with snapshot, also kept as policies/policy-N.safetensors.
  void writePolicy(long decisions, int updates, bool snapshot = false);
  // The policy the learner acts with now, as a policy file holds it.
  Engine::Agents::MlpPolicy currentPolicy() const;
  // The environment's opponents: the policy of update `updates` is kept (a checkpoint's, on
  // every rank) while a later set of worlds may still want it; snapshotFor finds the one for
  // the worlds built at update `update` (kept, else the resumed run's policies/ file).
  void keepSnapshot(int updates);
  std::shared_ptr<const Engine::Agents::MlpPolicy> snapshotFor(int update);
  bool leads() const { return !options_.parallel || options_.parallel->rank() == 0; }

  TrainConfig config_;
  Environment& env_;
  TrainOptions options_;
  std::unique_ptr<PpoLearner> learner_;
  RunningStats stats_;
  RunningStats returnStats_{1};  // of the discounted returns, as learning sees the rewards
  Rng rng_;
  int startUpdate_ = 0;
  long startDecisions_ = 0;
  std::string initialisedFrom_;  // the --init checkpoint, as the policy's metadata names it
  double startWall_ = 0;
  std::vector<std::string> keptRows_;  // progress rows of a resumed run, up to its checkpoint
  std::set<int> runCheckpoints_;       // checkpoint-N of this run in the output folder, the N
  std::map<int, std::shared_ptr<const Engine::Agents::MlpPolicy>> snapshots_;  // by update
};

// The checkpoint with the most updates in `dir`, or "" when there is none.
std::string latestCheckpoint(const std::string& dir);

// Draws DIR/learning-curve.png from DIR/progress.csv with gnuplot: reward and the headline
// metric against decisions, and the reference as a line. Returns false (with `why`) when
// gnuplot is missing or fails.
bool drawLearningCurve(const std::string& dir, const std::string& headline,
                       const std::optional<Environment::Reference>& reference, std::string& why);

}  // namespace Ostrel::Train
