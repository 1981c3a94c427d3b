// The inference policy: a small multilayer perceptron evaluated with Eigen over a whole batch
// of agents at once (one matrix multiply per layer). Observations are normalised first,
// x' = clamp((x - mean) / sqrt(var + epsilon), -clip, clip), then each hidden layer is
// linear + activation (tanh or ReLU) and the output layer is linear: its values are the mean
// actions of the policy. Deterministic: no sampling.
//
// Batch invariance: in exact mode (the default) every row of a batch gets bit for bit the same
// actions as it would alone or in any other batch. Eigen's product picks different kernels by
// shape (a matrix-vector kernel for one row, other summation orders for a last 1-3 rows), so the
// evaluation pads the batch to a multiple of four rows and every layer width to a multiple of
// four columns with zeros; every row then goes through the same kernel path. The price is a
// fixed cost at very small batches (see the benchmark); fast mode skips the padding and its
// rows may differ from the exact ones in the last bits.
#pragma once

#include <Eigen/Core>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/agents/Batch.h"
#include "platform/agents/Policy.h"

namespace Engine::Agents {

enum class Activation { Tanh, Relu };
std::string_view activationName(Activation a);  // "tanh", "relu"
std::optional<Activation> parseActivation(std::string_view name);

// One linear layer as it is stored in a policy file (PyTorch's nn.Linear layout).
struct MlpLayer {
  RowMatrix weight;      // outputs x inputs
  Eigen::VectorXf bias;  // outputs
};

// The MLP's scratch space is the policies' common one (Policy.h).
using MlpWorkspace = PolicyWorkspace;

// x' = clamp((x - mean) / sqrt(variance + epsilon), -clip, clip), per observation.
struct ObservationNormalisation {
  Eigen::VectorXf mean;      // observationSize; empty = zeros
  Eigen::VectorXf variance;  // observationSize; empty = ones
  float epsilon = 1e-8f;
  float clip = 5.0f;  // 0 or less: no clipping
};

class MlpPolicy final : public Policy {
 public:
  using Normalisation = ObservationNormalisation;

  // `layers` are the hidden layers then the output layer; each layer's inputs must equal the
  // previous layer's outputs. Throws std::invalid_argument naming the first inconsistency.
  MlpPolicy(std::vector<MlpLayer> layers, Activation activation, Normalisation normalisation = {});

  // A policy with Glorot-uniform weights and small biases drawn from a seeded generator, and
  // identity normalisation (tests, benchmarks, a trainer's first policy).
  static MlpPolicy random(int observationSize, int actionSize, const std::vector<int>& hiddenSizes,
                          Activation activation, uint64_t seed);

  int observationSize() const override { return observationSize_; }
  int actionSize() const override { return actionSize_; }
  std::string name() const override { return source; }
  std::vector<int> hiddenSizes() const;
  Activation activation() const { return activation_; }
  const std::vector<MlpLayer>& layers() const { return layers_; }
  const Normalisation& normalisation() const { return norm_; }

  // Where the policy came from (a file path, or a description), for messages.
  std::string source = "(in memory)";
  // Exact (batch-invariant) evaluation; see the header comment.
  bool exact = true;

  // Mean actions for each row of `observations` (rows x observationSize) into `actions`
  // (rows x actionSize).
  void evaluate(ConstRowMatrixMap observations, RowMatrixMap actions, MlpWorkspace& ws) const;
  RowMatrix evaluate(const RowMatrix& observations) const;
  void decide(ConstRowMatrixMap observations, RowMatrixMap actions, MlpWorkspace& ws) const override {
    evaluate(observations, actions, ws);
  }

 private:
  struct Packed {
    Eigen::MatrixXf weightT;  // inputs x outputs (column-major), widths padded to a multiple of 4
    Eigen::RowVectorXf bias;  // padded outputs
    int outputs = 0;          // padded
  };
  void pack();

  int observationSize_ = 0;
  int actionSize_ = 0;
  Activation activation_ = Activation::Tanh;
  std::vector<MlpLayer> layers_;
  Normalisation norm_;
  Eigen::RowVectorXf mean_, invStd_;
  std::vector<Packed> packed_;
  int smallestProduct_ = 0;  // least inputs + outputs over the layers
};

}  // namespace Engine::Agents
