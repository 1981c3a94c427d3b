/*
 * Gathers per-column mean and spread of observations and turns them into a normalisation for
 * network input. The state is a count, the means and the sums of squared differences; add()
 * reduces a batch to that same form and lets merge() do the combining. Variance is derived only on
 * request, so merging and saving work on the raw sums. normalise() is separate and uses only the
 * figures it is handed.
 */
#include "train/RunningStats.h"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace Ostrel::Train {

using Engine::Agents::ConstRowMatrixMap;
using Engine::Agents::ObservationNormalisation;
using Engine::Agents::RowMatrix;

// Divides by the count, not the count less one: the values 1 and 3 have a sum of squares of 2 and
// a variance of 1.
std::vector<double> RunningStats::variance() const {
  std::vector<double> v(mean_.size(), 1.0);
  if (count_ > 0)
    for (size_t i = 0; i < v.size(); ++i) v[i] = m2_[i] / count_;
  return v;
}

// Takes two passes per column, mean first and then squared differences from it. Rows must have
// size() columns.
void RunningStats::add(ConstRowMatrixMap rows) {
  // An empty batch would divide by a zero count below.
  if (rows.rows() == 0) return;
  RunningStats batch(size());
  batch.count_ = static_cast<double>(rows.rows());
  for (int c = 0; c < size(); ++c) {
    double sum = 0;
    for (Eigen::Index r = 0; r < rows.rows(); ++r) sum += rows(r, c);
    const double m = sum / batch.count_;
    double sq = 0;
    for (Eigen::Index r = 0; r < rows.rows(); ++r) {
      const double d = rows(r, c) - m;
      sq += d * d;
    }
    batch.mean_[static_cast<size_t>(c)] = m;
    batch.m2_[static_cast<size_t>(c)] = sq;
  }
  merge(batch);
}

// Merging count 2, mean 2, sum 2 (values 1 and 3) with count 1, mean 5, sum 0 gives delta 3, mean
// 2 + 3 * 1 / 3 = 3 and sum 2 + 9 * 2 * 1 / 3 = 8, the same as for 1, 3, 5 in one pass. Into an
// empty object it copies the other's figures.
void RunningStats::merge(const RunningStats& o) {
  if (o.size() != size()) throw std::invalid_argument("running statistics of different sizes");
  if (o.count_ <= 0) return;
  const double n = count_ + o.count_;
  for (size_t i = 0; i < mean_.size(); ++i) {
    const double delta = o.mean_[i] - mean_[i];
    mean_[i] += delta * o.count_ / n;
    m2_[i] += o.m2_[i] + delta * delta * count_ * o.count_ / n;
  }
  // Updated last, because the loop weighs by the count from before the merge.
  count_ = n;
}

// Narrows the double figures to float; the running state keeps its full precision.
ObservationNormalisation RunningStats::normalisation(float epsilon, float clip) const {
  ObservationNormalisation n;
  n.epsilon = epsilon;
  n.clip = clip;
  n.mean = Eigen::VectorXf::Zero(size());
  n.variance = Eigen::VectorXf::Ones(size());
  const std::vector<double> var = variance();
  for (int i = 0; i < size(); ++i) {
    n.mean[i] = static_cast<float>(mean_[static_cast<size_t>(i)]);
    n.variance[i] = static_cast<float>(var[static_cast<size_t>(i)]);
  }
  return n;
}

// Seventeen significant digits are enough to read a double back unchanged. The second list holds
// the sums m2_, not variances.
std::string RunningStats::toText() const {
  std::string s;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g;", count_);
  s += buf;
  for (const auto* v : {&mean_, &m2_}) {
    for (size_t i = 0; i < v->size(); ++i) {
      std::snprintf(buf, sizeof buf, "%s%.17g", i ? "," : "", (*v)[i]);
      s += buf;
    }
    if (v == &mean_) s += ";";
  }
  return s;
}

RunningStats RunningStats::fromText(const std::string& text, int size) {
  RunningStats s(size);
  std::istringstream in(text);
  std::string part;
  // The target vector already has the expected size, so a list that is longer or shorter is
  // refused rather than resized to fit.
  auto numbers = [&](const std::string& t, std::vector<double>& out) {
    std::istringstream p(t);
    std::string item;
    size_t i = 0;
    while (std::getline(p, item, ',')) {
      if (i >= out.size()) throw std::invalid_argument("too many values in observation statistics");
      out[i++] = std::stod(item);
    }
    if (i != out.size()) throw std::invalid_argument("too few values in observation statistics");
  };
  if (!std::getline(in, part, ';')) throw std::invalid_argument("no count in observation statistics");
  s.count_ = std::stod(part);
  if (!std::getline(in, part, ';')) throw std::invalid_argument("no mean in observation statistics");
  numbers(part, s.mean_);
  if (!std::getline(in, part, ';')) throw std::invalid_argument("no variance in observation statistics");
  numbers(part, s.m2_);
  // Written as a negation so that NaN, which fails every comparison, is refused too.
  if (!(s.count_ >= 0)) throw std::invalid_argument("negative count in observation statistics");
  return s;
}

RunningStats RunningStats::fromMoments(double count, std::vector<double> mean, std::vector<double> m2) {
  if (mean.size() != m2.size()) throw std::invalid_argument("observation statistics of different sizes");
  if (!(count >= 0)) throw std::invalid_argument("negative count in observation statistics");
  RunningStats s;
  s.count_ = count;
  s.mean_ = std::move(mean);
  s.m2_ = std::move(m2);
  return s;
}

// A column with variance 4, mean 3 and epsilon 0 turns 7 into (7 - 3) * 0.5 = 2.
void normalise(const ObservationNormalisation& n, ConstRowMatrixMap rows, RowMatrix& out) {
  out.resize(rows.rows(), rows.cols());
  const Eigen::Index cols = rows.cols();
  Eigen::RowVectorXf mean = Eigen::RowVectorXf::Zero(cols), invStd = Eigen::RowVectorXf::Ones(cols);
  for (Eigen::Index i = 0; i < cols; ++i) {
    // A mean or variance whose length does not match the columns is ignored, leaving mean 0 or
    // variance 1.
    if (n.mean.size() == cols) mean[i] = n.mean[i];
    const double var = n.variance.size() == cols ? static_cast<double>(n.variance[i]) : 1.0;
    invStd[i] = static_cast<float>(1.0 / std::sqrt(var + n.epsilon));
  }
  out = ((rows.rowwise() - mean).array().rowwise() * invStd.array()).matrix();
  // A clip of 0 turns clipping off instead of flattening everything to 0.
  if (n.clip > 0) out = out.cwiseMax(-n.clip).cwiseMin(n.clip);
}

}  // namespace Ostrel::Train
