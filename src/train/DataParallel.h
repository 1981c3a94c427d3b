// A rank of a data-parallel PPO run over a process group (platform/distributed): every rank
// steps its own worlds, and the ranks average each minibatch's gradients, merge each rollout's
// observation statistics and add up its totals, so that every rank holds the same parameters,
// optimiser state and statistics after every update. No libtorch in here.
#pragma once

#include <memory>
#include <string>

#include "platform/distributed/ProcessGroup.h"
#include "train/PpoTrainer.h"

namespace Ostrel::Train {

class DataParallel final : public Parallel {
 public:
  // Joins the group; the identity that every rank must share is the config's (and its step
  // count, since the ranks must stop at the same update). `checkEvery`: updates between two
  // comparisons of the parameters.
  DataParallel(const Engine::Distributed::GroupSettings& settings, const TrainConfig& config, int checkEvery);

  // Routes the trainer's gradient and statistics seams through the group.
  void attach(PpoTrainer& trainer);

  int rank() const override { return group_->rank(); }
  int worldSize() const override { return group_->worldSize(); }
  void sum(std::span<double> values) override { group_->allReduceSum(values); }
  void checkSame(uint64_t hash, int update) override;
  int checkEvery() const override { return checkEvery_; }

  // Every rank's statistics merged in rank order, the same on every rank.
  void mergeStatistics(RunningStats& statistics);
  Engine::Distributed::ProcessGroup& group() { return *group_; }

 private:
  std::unique_ptr<Engine::Distributed::ProcessGroup> group_;
  int checkEvery_;
};

}  // namespace Ostrel::Train
