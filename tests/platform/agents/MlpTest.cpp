/*
 * Checks how an MlpPolicy turns observation rows into action rows. Two small networks with
 * hand-worked results fix the arithmetic: weights, biases, activation, normalisation and clipping.
 * The other evaluation tests build networks from a seed, feed them seeded random observations, and
 * compare two results either bit for bit or within a tolerance. The rest expect
 * std::invalid_argument when layers do not fit together or a batch has the wrong width.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/agents/Mlp.h"
#include "platform/core/Random.h"

using namespace Engine;
using namespace Engine::Agents;

namespace {

// The values depend only on the seed, shape and scale, so a failure can be reproduced exactly.
RowMatrix randomObservations(int rows, int cols, uint64_t seed, float scale = 3.0f) {
  Random rng(seed);
  RowMatrix m(rows, cols);
  for (Eigen::Index i = 0; i < m.size(); ++i) m.data()[i] = rng.range(-scale, scale);
  return m;
}

// Compares bytes, not values, so 0.0 and -0.0 count as different. The shape check comes first
// because memcmp reads a's size from both buffers.
bool sameBits(const RowMatrix& a, const RowMatrix& b) {
  return a.rows() == b.rows() && a.cols() == b.cols() &&
         std::memcmp(a.data(), b.data(), sizeof(float) * static_cast<size_t>(a.size())) == 0;
}

struct Shape {
  int obs, act;
  std::vector<int> hidden;
  Activation activation;
};

}  // namespace

TEST(Mlp, HandComputedTinyNetwork) {
  // 2 inputs -> 2 hidden (ReLU) -> 1 output.
  MlpLayer h{RowMatrix(2, 2), Eigen::VectorXf(2)};
  // Weights are filled row by row, one row per output and one column per input, so the second
  // hidden unit computes 0.5 * x0 + 2 * x1 - 1.
  h.weight << 1, -1, 0.5f, 2;
  h.bias << 0, -1;
  MlpLayer o{RowMatrix(1, 2), Eigen::VectorXf(1)};
  o.weight << 2, 3;
  o.bias << 0.25f;
  MlpPolicy p({h, o}, Activation::Relu);
  RowMatrix x(2, 2);
  x << 1, 2, 3, -1;
  RowMatrix y = p.evaluate(x);
  // row 0: hidden = relu(1-2, 0.5+4-1) = (0, 3.5) -> 2*0 + 3*3.5 + 0.25
  EXPECT_FLOAT_EQ(y(0, 0), 10.75f);
  // row 1: hidden = relu(3+1, 1.5-2-1) = (4, 0) -> 8.25
  EXPECT_FLOAT_EQ(y(1, 0), 8.25f);
  EXPECT_EQ(p.hiddenSizes(), std::vector<int>{2});
}

TEST(Mlp, TanhHiddenLinearOutputAndNormalisation) {
  // Identity weights and zero biases leave only the activation visible. A second tanh on the
  // output layer would give tanh(tanh(0.5)) and fail.
  MlpLayer h{RowMatrix::Identity(2, 2), Eigen::VectorXf::Zero(2)};
  MlpLayer o{RowMatrix::Identity(2, 2), Eigen::VectorXf::Zero(2)};
  ObservationNormalisation n;
  n.mean = Eigen::Vector2f(1, -2);
  n.variance = Eigen::Vector2f(4, 0.25f);
  // With no epsilon the divisors are exactly the square roots of the variances, 2 and 0.5.
  n.epsilon = 0;
  n.clip = 3;
  MlpPolicy p({h, o}, Activation::Tanh, n);
  RowMatrix x(1, 2);
  x << 2, 0;  // normalised: (2-1)/2 = 0.5; (0+2)/0.5 = 4 -> clipped to 3
  RowMatrix y = p.evaluate(x);
  EXPECT_NEAR(y(0, 0), std::tanh(0.5f), 1e-6f);
  EXPECT_NEAR(y(0, 1), std::tanh(3.0f), 1e-6f);
}

TEST(Mlp, LayersThatDoNotChainAreRefused) {
  MlpLayer a{RowMatrix::Zero(4, 3), Eigen::VectorXf::Zero(4)};
  MlpLayer b{RowMatrix::Zero(2, 5), Eigen::VectorXf::Zero(2)};
  EXPECT_THROW(MlpPolicy({a, b}, Activation::Tanh), std::invalid_argument);
  // This layer does accept the 4 outputs of a, but it has 3 biases for 2 outputs, so it is wrong
  // in itself.
  MlpLayer c{RowMatrix::Zero(2, 4), Eigen::VectorXf::Zero(3)};
  EXPECT_THROW(MlpPolicy({a, c}, Activation::Tanh), std::invalid_argument);
}

// Every row of any batch gets bit for bit what it gets alone: the rows a policy decides
// together do not change each other's actions.
TEST(Mlp, BatchedInferenceEqualsPerAgentInference) {
  // The empty hidden list makes a network with a single linear layer.
  const std::vector<Shape> shapes = {{63, 3, {128, 128}, Activation::Tanh},
                                     {5, 1, {7}, Activation::Relu},
                                     {2, 2, {}, Activation::Tanh},
                                     {17, 5, {33, 9}, Activation::Relu},
                                     {1, 1, {1}, Activation::Tanh}};
  for (const Shape& s : shapes) {
    const MlpPolicy p = MlpPolicy::random(s.obs, s.act, s.hidden, s.activation, 42);
    const RowMatrix all = randomObservations(70, s.obs, 7);
    const RowMatrix batched = p.evaluate(all);
    for (int size : {1, 2, 3, 5, 8, 13, 64}) {
      // Only whole blocks are compared: size 3 covers rows 0 to 68 in 23 blocks, and size 64 gives
      // one block.
      for (int start = 0; start + size <= all.rows(); start += size) {
        const RowMatrix part = p.evaluate(RowMatrix(all.middleRows(start, size)));
        ASSERT_TRUE(sameBits(part, RowMatrix(batched.middleRows(start, size))))
            << "obs " << s.obs << ", batch " << size << " at row " << start;
      }
    }
  }
}

TEST(Mlp, FastModeAgreesClosely) {
  MlpPolicy exact = MlpPolicy::random(63, 3, {128, 128}, Activation::Tanh, 1);
  MlpPolicy fast = exact;
  // Only the flag differs between the two copies, so any difference in output comes from the
  // evaluation mode. Fast mode is held to a tolerance, even between a batch and its single rows,
  // not to equal bits.
  fast.exact = false;
  const RowMatrix x = randomObservations(9, 63, 3);
  const RowMatrix a = exact.evaluate(x), b = fast.evaluate(x);
  EXPECT_LT((a - b).cwiseAbs().maxCoeff(), 1e-5f);
  for (int r = 0; r < 9; ++r) {
    const RowMatrix one = fast.evaluate(RowMatrix(x.row(r)));
    EXPECT_LT((one.row(0) - b.row(r)).cwiseAbs().maxCoeff(), 1e-5f);
  }
}

TEST(Mlp, DeterministicAndRandomIsSeeded) {
  const RowMatrix x = randomObservations(4, 10, 1);
  MlpPolicy a = MlpPolicy::random(10, 2, {6}, Activation::Tanh, 5);
  MlpPolicy b = MlpPolicy::random(10, 2, {6}, Activation::Tanh, 5);
  MlpPolicy c = MlpPolicy::random(10, 2, {6}, Activation::Tanh, 6);
  EXPECT_TRUE(sameBits(a.evaluate(x), a.evaluate(x)));
  EXPECT_TRUE(sameBits(a.evaluate(x), b.evaluate(x)));
  EXPECT_FALSE(sameBits(a.evaluate(x), c.evaluate(x)));
}

TEST(Mlp, WrongBatchShapesAreRefused) {
  MlpPolicy p = MlpPolicy::random(4, 2, {3}, Activation::Tanh, 1);
  // The policy takes 4 observations and x has 5 columns; y has the right shape, so only the input
  // can cause the refusal.
  RowMatrix x(3, 5), y(3, 2);
  MlpWorkspace ws;
  EXPECT_THROW(p.evaluate(ConstRowMatrixMap(x.data(), 3, 5), RowMatrixMap(y.data(), 3, 2), ws),
               std::invalid_argument);
}
