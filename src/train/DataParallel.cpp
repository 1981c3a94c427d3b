/*
 * Connects a PpoTrainer to a process group: attach() installs callbacks that average gradients and
 * merge observation statistics, and the trainer later calls them from its update loop. The
 * callbacks hold this object's address, so it must outlive the trainer's use of them.
 */
#include "train/DataParallel.h"

#include <vector>

namespace Ostrel::Train {

// A checkEvery below 1 becomes 1, because the trainer takes the update count modulo it.
DataParallel::DataParallel(const Engine::Distributed::GroupSettings& settings, const TrainConfig& config,
                           int checkEvery)
    : group_(Engine::Distributed::ProcessGroup::join(
          settings, config.identity() + "\nsteps " + std::to_string(config.steps))),
      checkEvery_(checkEvery < 1 ? 1 : checkEvery) {}

void DataParallel::attach(PpoTrainer& trainer) {
  trainer.learner().afterBackward = [this](std::span<float> gradients) { group_->allReduceMean(gradients); };
  trainer.mergeObservationStatistics = [this](RunningStats& s) { mergeStatistics(s); };
}

void DataParallel::checkSame(uint64_t hash, int update) {
  group_->checkSame(
      hash, "parameters, optimiser state or observation statistics after update " + std::to_string(update));
}

void DataParallel::mergeStatistics(RunningStats& statistics) {
  const size_t n = static_cast<size_t>(statistics.size());
  std::vector<double> mine;
  mine.reserve(1 + 2 * n);
  mine.push_back(statistics.count());
  mine.insert(mine.end(), statistics.mean().begin(), statistics.mean().end());
  mine.insert(mine.end(), statistics.m2().begin(), statistics.m2().end());
  const std::vector<double> all = group_->allGather(mine);
  RunningStats merged(statistics.size());
  // With n = 2 a rank sends 5 numbers (the count, 2 means, 2 m2), so rank 1's block starts at
  // index 5.
  for (int k = 0; k < worldSize(); ++k) {
    const double* p = all.data() + static_cast<size_t>(k) * mine.size();
    merged.merge(RunningStats::fromMoments(p[0], std::vector<double>(p + 1, p + 1 + n),
                                           std::vector<double>(p + 1 + n, p + 1 + 2 * n)));
  }
  statistics = merged;
}

}  // namespace Ostrel::Train
