// Running mean and variance of the observations, per observation index, in double precision.
// Batches are merged with the parallel formula (Chan et al.), so statistics gathered apart (by
// another process, say) merge into the same figures as one pass over all the rows.
#pragma once

#include <string>
#include <vector>

#include "platform/agents/Batch.h"
#include "platform/agents/Mlp.h"

namespace Ostrel::Train {

class RunningStats {
 public:
  explicit RunningStats(int size = 0)
      : mean_(static_cast<size_t>(size), 0.0), m2_(static_cast<size_t>(size), 0.0) {}
  int size() const { return static_cast<int>(mean_.size()); }
  double count() const { return count_; }
  const std::vector<double>& mean() const { return mean_; }
  // Sums of squared differences from the mean; with count and mean, exactly what merge() needs.
  const std::vector<double>& m2() const { return m2_; }
  // Throws std::invalid_argument when the sizes differ or count is negative.
  static RunningStats fromMoments(double count, std::vector<double> mean, std::vector<double> m2);
  // Population variance; 1 where nothing has been seen yet.
  std::vector<double> variance() const;

  void add(Engine::Agents::ConstRowMatrixMap rows);
  void merge(const RunningStats& other);

  // As the inference path applies it: mean 0 and variance 1 until something has been seen.
  Engine::Agents::ObservationNormalisation normalisation(float epsilon, float clip) const;

  // Exact text form (for checkpoints): "count;m0,m1,...;v0,v1,..." with round-trip precision.
  std::string toText() const;
  // Throws std::invalid_argument when the text is not one of ours or its size differs.
  static RunningStats fromText(const std::string& text, int size);

 private:
  double count_ = 0;
  std::vector<double> mean_, m2_;
};

// Applies a normalisation to rows as MlpPolicy does, into `out` (same shape).
void normalise(const Engine::Agents::ObservationNormalisation& n, Engine::Agents::ConstRowMatrixMap rows,
               Engine::Agents::RowMatrix& out);

}  // namespace Ostrel::Train
