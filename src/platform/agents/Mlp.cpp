/*
 * Runs a fully connected network over a batch of observations, one row per agent. Construction
 * checks that the layer shapes chain together, then pack() derives transposed, zero-padded copies
 * of the weights, and evaluate() reads those copies rather than the original layers. Evaluation
 * normalises the observations, passes them through each layer and copies the unpadded corner of
 * the result to the caller. Its intermediate buffers live in the caller's workspace, so the policy
 * itself is not modified.
 */
#include "platform/agents/Mlp.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/core/Random.h"

namespace Engine::Agents {

namespace {
constexpr int kBlock = 4;  // rows and widths are padded to this in exact mode
// Next multiple of m for non-negative n: roundUp(5, 4) is 8 and roundUp(8, 4) stays 8.
int roundUp(int n, int m) { return (n + m - 1) / m * m; }
std::string shapeText(Eigen::Index r, Eigen::Index c) {
  return "[" + std::to_string(r) + ", " + std::to_string(c) + "]";
}
}  // namespace

std::string_view activationName(Activation a) { return a == Activation::Tanh ? "tanh" : "relu"; }

std::optional<Activation> parseActivation(std::string_view name) {
  if (name == "tanh") return Activation::Tanh;
  if (name == "relu") return Activation::Relu;
  return std::nullopt;
}

MlpPolicy::MlpPolicy(std::vector<MlpLayer> layers, Activation activation, Normalisation normalisation)
    : activation_(activation), layers_(std::move(layers)), norm_(std::move(normalisation)) {
  // Must come before front() and back() below, which are undefined on an empty vector.
  if (layers_.empty()) throw std::invalid_argument("an MLP needs at least an output layer");
  observationSize_ = static_cast<int>(layers_.front().weight.cols());
  actionSize_ = static_cast<int>(layers_.back().weight.rows());
  for (size_t i = 0; i < layers_.size(); ++i) {
    const MlpLayer& l = layers_[i];
    if (l.weight.rows() <= 0 || l.weight.cols() <= 0)
      throw std::invalid_argument("layer " + std::to_string(i) + " has an empty weight matrix");
    if (l.bias.size() != l.weight.rows())
      throw std::invalid_argument("layer " + std::to_string(i) + " has " + std::to_string(l.bias.size()) +
                                  " biases for " + std::to_string(l.weight.rows()) + " outputs");
    // A weight matrix is outputs x inputs, so its columns must equal the previous layer's rows: a
    // 64 x 10 layer can only be followed by one with 64 columns.
    if (i > 0 && l.weight.cols() != layers_[i - 1].weight.rows())
      throw std::invalid_argument("layer " + std::to_string(i) + " weight shape " +
                                  shapeText(l.weight.rows(), l.weight.cols()) + " does not take the " +
                                  std::to_string(layers_[i - 1].weight.rows()) + " outputs of layer " +
                                  std::to_string(i - 1));
  }
  // Omitted statistics become mean 0 and variance 1, which leaves observations unchanged apart
  // from epsilon and clipping. Filling them in first lets the size check below cover both cases.
  if (norm_.mean.size() == 0) norm_.mean = Eigen::VectorXf::Zero(observationSize_);
  if (norm_.variance.size() == 0) norm_.variance = Eigen::VectorXf::Ones(observationSize_);
  if (norm_.mean.size() != observationSize_ || norm_.variance.size() != observationSize_)
    throw std::invalid_argument("normalisation has " + std::to_string(norm_.mean.size()) + " means and " +
                                std::to_string(norm_.variance.size()) + " variances for " +
                                std::to_string(observationSize_) + " observations");
  // Written as a negated comparison so that NaN is rejected too.
  if (!(norm_.epsilon >= 0)) throw std::invalid_argument("normalisation epsilon is negative");
  pack();
}

// Derives everything evaluate() reads from layers_ and norm_, so it has to run again if either
// changes. Weights are transposed because observations are rows, making each layer a product of
// rows x inputs with inputs x outputs.
void MlpPolicy::pack() {
  mean_ = norm_.mean.transpose();
  invStd_.resize(observationSize_);
  for (int i = 0; i < observationSize_; ++i)
    invStd_[i] = static_cast<float>(1.0 / std::sqrt(static_cast<double>(norm_.variance[i]) + norm_.epsilon));
  packed_.clear();
  int inputs = observationSize_;  // the first layer reads the observations unpadded
  smallestProduct_ = 1 << 30;
  for (const MlpLayer& l : layers_) {
    Packed p;
    const int outs = static_cast<int>(l.weight.rows());
    // Padding outputs have zero weights and zero bias, so they stay 0 through tanh and relu, and
    // the next layer's matching weight rows are zero as well. Five outputs become eight columns
    // without altering the first five results.
    p.outputs = roundUp(outs, kBlock);
    p.weightT = Eigen::MatrixXf::Zero(inputs, p.outputs);
    p.weightT.topLeftCorner(l.weight.cols(), outs) = l.weight.transpose();
    p.bias = Eigen::RowVectorXf::Zero(p.outputs);
    p.bias.head(outs) = l.bias.transpose();
    // The row count is added at evaluation time; this keeps the smallest inputs + outputs sum over
    // the layers, the one that decides how many rows are needed.
    smallestProduct_ = std::min(smallestProduct_, inputs + p.outputs);
    packed_.push_back(std::move(p));
    // The next layer reads this one's padded width, not its real output count.
    inputs = packed_.back().outputs;
  }
}

std::vector<int> MlpPolicy::hiddenSizes() const {
  std::vector<int> h;
  for (size_t i = 0; i + 1 < layers_.size(); ++i) h.push_back(static_cast<int>(layers_[i].weight.rows()));
  return h;
}

// Weights are drawn before biases, layer by layer, from one generator, so reordering the draws
// changes the network a given seed yields.
MlpPolicy MlpPolicy::random(int observationSize, int actionSize, const std::vector<int>& hiddenSizes,
                            Activation activation, uint64_t seed) {
  Random rng(seed);
  std::vector<MlpLayer> layers;
  int inputs = observationSize;
  std::vector<int> widths = hiddenSizes;
  widths.push_back(actionSize);
  for (int outs : widths) {
    MlpLayer l;
    // Glorot uniform bound, which shrinks as the layer widens: 2 inputs and 4 outputs give sqrt(6
    // / 6) = 1.
    const float bound = std::sqrt(6.0f / static_cast<float>(inputs + outs));
    l.weight.resize(outs, inputs);
    for (Eigen::Index i = 0; i < l.weight.size(); ++i) l.weight.data()[i] = rng.range(-bound, bound);
    l.bias.resize(outs);
    for (int i = 0; i < outs; ++i) l.bias[i] = rng.range(-0.1f, 0.1f);
    layers.push_back(std::move(l));
    inputs = outs;
  }
  MlpPolicy p(std::move(layers), activation);
  p.source = "(random, seed " + std::to_string(seed) + ")";
  return p;
}

void MlpPolicy::evaluate(ConstRowMatrixMap observations, RowMatrixMap actions, MlpWorkspace& ws) const {
  const int n = static_cast<int>(observations.rows());
  if (observations.cols() != observationSize_ || actions.cols() != actionSize_ || actions.rows() != n)
    throw std::invalid_argument("policy " + source + " evaluated with observations " +
                                shapeText(observations.rows(), observations.cols()) + " and actions " +
                                shapeText(actions.rows(), actions.cols()) + "; it takes " +
                                std::to_string(observationSize_) + " observations and gives " +
                                std::to_string(actionSize_) + " actions");
  if (n == 0) return;
  int rows = n;
  if (exact) {
    rows = roundUp(n, kBlock);
    // Eigen evaluates products whose sizes sum below 20 coefficient by coefficient; keep
    // every product on the blocked kernel so that tiny networks stay batch-invariant too.
    if (smallestProduct_ + rows < 20) rows = roundUp(20 - smallestProduct_, kBlock);
  }

  ws.input.resize(static_cast<size_t>(rows) * observationSize_);
  RowMatrixMap x(ws.input.data(), rows, observationSize_);
  x.topRows(n) = ((observations.rowwise() - mean_).array().rowwise() * invStd_.array()).matrix();
  // Clipping applies to normalised values, so the limit is in standard deviations; a clip of 0 or
  // less turns it off.
  if (norm_.clip > 0) x.topRows(n) = x.topRows(n).cwiseMax(-norm_.clip).cwiseMin(norm_.clip);
  // The workspace is reused, so these rows could still hold values from an earlier call.
  if (rows > n) x.bottomRows(rows - n).setZero();

  ws.layers.resize(packed_.size());
  const float* prev = ws.input.data();
  int prevWidth = observationSize_;
  for (size_t i = 0; i < packed_.size(); ++i) {
    const Packed& p = packed_[i];
    std::vector<float>& buf = ws.layers[i];
    buf.resize(static_cast<size_t>(rows) * p.outputs);
    ConstRowMatrixMap in(prev, rows, prevWidth);
    RowMatrixMap out(buf.data(), rows, p.outputs);
    // noalias() skips Eigen's temporary, which is valid because input and output are always
    // different workspace buffers.
    out.noalias() = in * p.weightT;
    out.rowwise() += p.bias;
    // The last layer stays linear, so the actions returned are not bounded here.
    if (i + 1 < packed_.size()) {
      if (activation_ == Activation::Tanh)
        out = out.array().tanh().matrix();
      else
        out = out.cwiseMax(0.0f);
    }
    prev = buf.data();
    prevWidth = p.outputs;
  }
  // Drops padding rows and columns. The map was passed by value but refers to the caller's memory,
  // so this assignment fills the caller's actions.
  actions = ConstRowMatrixMap(prev, rows, prevWidth).topLeftCorner(n, actionSize_);
}

// Allocates a fresh workspace and result on each call; repeated evaluation is cheaper through the
// overload above with a kept workspace.
RowMatrix MlpPolicy::evaluate(const RowMatrix& observations) const {
  RowMatrix actions(observations.rows(), actionSize_);
  MlpWorkspace ws;
  evaluate(ConstRowMatrixMap(observations.data(), observations.rows(), observations.cols()),
           RowMatrixMap(actions.data(), actions.rows(), actions.cols()), ws);
  return actions;
}

}  // namespace Engine::Agents
