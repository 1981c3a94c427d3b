// The only source file that includes torch (its headers cost half a minute per file).
#include "train/PpoLearner.h"

#include <dlfcn.h>
#include <torch/torch.h>

#include <cmath>
#include <stdexcept>

namespace Ostrel::Train {

namespace {

constexpr double kHalfLog2Pi = 0.91893853320467274178;  // 0.5 * log(2 pi)

// Torch's intra-op threads and OpenBLAS's own pool are set together: left at their defaults
// they compete for the cores and an update runs several times slower. OpenBLAS is reached
// by name because which BLAS the system's alternatives select is only known at run time.
void setThreads(int threads) {
  torch::set_num_threads(threads);
  using SetThreads = void (*)(int);
  if (auto fn = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"))) fn(threads);
}

// A plain feed-forward network that sets its weights at construction: orthogonal weights, zero
// biases, and a separate gain for the output layer.
struct Mlp {
  std::vector<torch::nn::Linear> layers;
  bool relu = false;

  Mlp(int inputs, const std::vector<int>& hidden, int outputs, bool useRelu, double outputGain)
      : relu(useRelu) {
    int prev = inputs;
    std::vector<int> widths = hidden;
    widths.push_back(outputs);
    torch::NoGradGuard noGrad;
    for (size_t i = 0; i < widths.size(); ++i) {
      torch::nn::Linear l(torch::nn::LinearOptions(prev, widths[i]));
      const bool last = i + 1 == widths.size();
      // Hidden layers get a gain of sqrt(2). The actor passes 0.01 for its output layer, so its
      // first mean actions lie close to that layer's bias; the critic passes 1.
      torch::nn::init::orthogonal_(l->weight, last ? outputGain : std::sqrt(2.0));
      l->bias.zero_();
      layers.push_back(l);
      prev = widths[i];
    }
  }
  torch::Tensor forward(torch::Tensor x) {
    for (size_t i = 0; i < layers.size(); ++i) {
      x = layers[i]->forward(x);
      if (i + 1 < layers.size()) x = relu ? torch::relu(x) : torch::tanh(x);
    }
    return x;
  }
  void collect(const std::string& prefix, std::vector<std::pair<std::string, torch::Tensor>>& out) const {
    for (size_t i = 0; i < layers.size(); ++i) {
      out.emplace_back(prefix + ".layers." + std::to_string(i) + ".weight", layers[i]->weight);
      out.emplace_back(prefix + ".layers." + std::to_string(i) + ".bias", layers[i]->bias);
    }
  }
};

// from_blob only borrows the matrix's memory, so the clone is what lets the tensor outlive it.
torch::Tensor toTensor(const RowMatrix& m) {
  return torch::from_blob(const_cast<float*>(m.data()), {m.rows(), m.cols()}, torch::kFloat32).clone();
}
torch::Tensor toTensor(std::span<const float> v) {
  return torch::from_blob(const_cast<float*>(v.data()), {static_cast<int64_t>(v.size())}, torch::kFloat32)
      .clone();
}
// -mean(min(r A, clip(r, 1 - e, 1 + e) A)): the clipped surrogate, as a loss.
torch::Tensor clippedSurrogateLoss(const torch::Tensor& ratio, const torch::Tensor& adv, double clip) {
  // The larger of the negated terms is the negated smaller one. With clip 0.2 and ratio 1.5, A = 1
  // gives max(-1.5, -1.2) = -1.2, a constant with no gradient, while A = -1 gives max(1.5, 1.2) =
  // 1.5, which still pulls the ratio back.
  return torch::max(-adv * ratio, -adv * torch::clamp(ratio, 1.0 - clip, 1.0 + clip)).mean();
}

RowMatrix toMatrix(const torch::Tensor& t) {
  torch::Tensor c = t.contiguous();
  RowMatrix m(c.size(0), c.size(1));
  std::memcpy(m.data(), c.data_ptr<float>(), sizeof(float) * static_cast<size_t>(m.size()));
  return m;
}
std::vector<float> toVector(const torch::Tensor& t) {
  torch::Tensor c = t.contiguous();
  return std::vector<float>(c.data_ptr<float>(), c.data_ptr<float>() + c.numel());
}

}  // namespace

// Holds the networks and their optimiser. The order of params is also the order of the flat
// gradient vector, and its names are the tensor names in a checkpoint, so renaming an entry makes
// load() reject older files.
struct PpoLearner::Impl {
  int obs, act;
  Mlp actor, critic;
  torch::Tensor logStd;
  std::vector<std::pair<std::string, torch::Tensor>> params;  // every parameter, in a fixed order
  std::unique_ptr<torch::optim::Adam> adam;
  bool relu;
  std::vector<int> hidden;

  Impl(const NetworkConfig& n, int o, int a)
      : obs(o),
        act(a),
        actor(o, n.hidden, a, n.activation == "relu", 0.01),
        critic(o, n.hidden, 1, n.activation == "relu", 1.0),
        logStd(torch::full({a}, static_cast<double>(n.initialLogStd), torch::kFloat32).requires_grad_(true)),
        relu(n.activation == "relu"),
        hidden(n.hidden) {
    if (!n.initialActionMean.empty()) {
      // Checked by hand because copy_ would broadcast: a single value would silently fill the bias
      // of all actions.
      if (static_cast<int>(n.initialActionMean.size()) != a)
        throw std::invalid_argument("network.initialActionMean has " +
                                    std::to_string(n.initialActionMean.size()) + " values for " +
                                    std::to_string(a) + " actions");
      torch::NoGradGuard noGrad;
      actor.layers.back()->bias.copy_(toTensor(std::span<const float>(n.initialActionMean)));
    }
    actor.collect("actor", params);
    params.emplace_back("log_std", logStd);
    critic.collect("critic", params);
    std::vector<torch::Tensor> all;
    for (auto& [name, p] : params) all.push_back(p);
    // update() writes the configured learning rate and epsilon over these two before it takes a
    // step.
    adam = std::make_unique<torch::optim::Adam>(all, torch::optim::AdamOptions(3e-4).eps(1e-5));
  }

  // Log density of a diagonal Gaussian, summed over the actions of a row. An action equal to its
  // mean, with logStd 0, contributes -0.919.
  torch::Tensor logProb(const torch::Tensor& mean, const torch::Tensor& actions) const {
    const torch::Tensor z = (actions - mean) * torch::exp(-logStd);
    return (-0.5 * z * z - logStd - kHalfLog2Pi).sum(-1);
  }
  // Adam's state map is keyed by the text of the parameter's TensorImpl address. Adam makes the
  // entry at a parameter's first step, so before that, or after a load without optimiser state,
  // this gives null.
  torch::optim::AdamParamState* stateOf(const torch::Tensor& p) const {
    auto& states = adam->state();
    auto it = states.find(c10::guts::to_string(p.unsafeGetTensorImpl()));
    return it == states.end() ? nullptr : static_cast<torch::optim::AdamParamState*>(it->second.get());
  }
};

PpoLearner::PpoLearner(const NetworkConfig& network, int observationSize, int actionSize, uint64_t seed,
                       int threads) {
  setThreads(std::max(1, threads));
  // Seeds torch's global generator, which the orthogonal initialisation draws from, so it must
  // come before Impl is built.
  torch::manual_seed(seed);
  impl_ = std::make_unique<Impl>(network, observationSize, actionSize);
}

PpoLearner::~PpoLearner() = default;

int PpoLearner::observationSize() const { return impl_->obs; }
int PpoLearner::actionSize() const { return impl_->act; }

RowMatrix PpoLearner::meanActions(const RowMatrix& observations) const {
  torch::NoGradGuard noGrad;
  return toMatrix(impl_->actor.forward(toTensor(observations)));
}

std::vector<float> PpoLearner::values(const RowMatrix& observations) const {
  if (observations.rows() == 0) return {};
  torch::NoGradGuard noGrad;
  return toVector(impl_->critic.forward(toTensor(observations)).squeeze(-1));
}

std::vector<float> PpoLearner::logStd() const {
  torch::NoGradGuard noGrad;
  return toVector(impl_->logStd);
}

// Copies the weights out, so the returned policy keeps acting as the network does now while later
// updates change it. The trainer has to ask for a new one after an update.
Engine::Agents::MlpPolicy PpoLearner::actor(
    const Engine::Agents::ObservationNormalisation& normalisation) const {
  torch::NoGradGuard noGrad;
  std::vector<Engine::Agents::MlpLayer> layers;
  for (const auto& l : impl_->actor.layers) {
    Engine::Agents::MlpLayer m;
    m.weight = toMatrix(l->weight);
    const std::vector<float> b = toVector(l->bias);
    m.bias = Eigen::Map<const Eigen::VectorXf>(b.data(), static_cast<Eigen::Index>(b.size()));
    layers.push_back(std::move(m));
  }
  return Engine::Agents::MlpPolicy(
      std::move(layers), impl_->relu ? Engine::Agents::Activation::Relu : Engine::Agents::Activation::Tanh,
      normalisation);
}

// Minimises policy loss + valueCoefficient * value loss - entropyCoefficient * entropy. The old
// log-probabilities, advantages, returns and old values stay fixed over the epochs while the
// weights move. The returned losses are means over the minibatches, each measured before its own
// step.
UpdateStats PpoLearner::update(const UpdateBatch& batch, const PpoConfig& cfg, float learningRate,
                               const std::function<void(std::vector<int>&)>& shuffle) {
  Impl& m = *impl_;
  const auto n = static_cast<int>(batch.observations->rows());
  UpdateStats stats;
  if (n == 0) return stats;
  // The rate changes from update to update and is not part of a checkpoint, so it is written into
  // the optimiser's options each time.
  for (auto& group : m.adam->param_groups()) {
    auto& o = static_cast<torch::optim::AdamOptions&>(group.options());
    o.lr(static_cast<double>(learningRate));
    o.eps(static_cast<double>(cfg.adamEpsilon));
  }
  const torch::Tensor obs = toTensor(*batch.observations);
  const torch::Tensor actions = toTensor(*batch.actions);
  const torch::Tensor advantages = toTensor(batch.advantages);
  const torch::Tensor returns = toTensor(batch.returns);
  const torch::Tensor oldValues = toTensor(batch.oldValues);
  torch::Tensor oldLogProb;
  {
    // Taken with the weights as they are before the first step, and from the same normalised
    // observations the epochs use, so the first minibatch starts at a ratio of 1. No gradient may
    // flow into it.
    torch::NoGradGuard noGrad;
    oldLogProb = m.logProb(m.actor.forward(obs), actions);
  }
  std::vector<torch::Tensor> all;
  for (auto& [name, p] : m.params) all.push_back(p);
  std::vector<float> flat;

  std::vector<int> order(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
  // Not more minibatches than rows, so that none is empty.
  const int minibatches = std::min(cfg.minibatches, n);
  const double clip = cfg.clipRange;
  double count = 0;
  for (int epoch = 0; epoch < cfg.epochs; ++epoch) {
    shuffle(order);
    for (int k = 0; k < minibatches; ++k) {
      // Boundaries are scaled rather than stepped, so sizes differ by at most one and no row is
      // dropped: 10 rows in 4 minibatches split at 0, 2, 5, 7 and 10. The product is taken as long
      // to keep it from overflowing int.
      const int begin = static_cast<int>(static_cast<long>(n) * k / minibatches);
      const int end = static_cast<int>(static_cast<long>(n) * (k + 1) / minibatches);
      std::vector<int64_t> rows(order.begin() + begin, order.begin() + end);
      const torch::Tensor ix = torch::tensor(rows, torch::kInt64);
      const torch::Tensor o = obs.index_select(0, ix);
      torch::Tensor adv = advantages.index_select(0, ix);
      // The standard deviation of a single value is NaN, hence the size check; the small constant
      // covers advantages that are all equal.
      if (cfg.normalizeAdvantages && adv.numel() > 1) adv = (adv - adv.mean()) / (adv.std() + 1e-8);
      const torch::Tensor ret = returns.index_select(0, ix);
      const torch::Tensor oldV = oldValues.index_select(0, ix);

      const torch::Tensor logProb = m.logProb(m.actor.forward(o), actions.index_select(0, ix));
      const torch::Tensor logRatio = logProb - oldLogProb.index_select(0, ix);
      const torch::Tensor ratio = torch::exp(logRatio);
      const torch::Tensor policyLoss = clippedSurrogateLoss(ratio, adv, clip);
      const torch::Tensor v = m.critic.forward(o).squeeze(-1);
      torch::Tensor valueLoss;
      if (cfg.valueClipRange > 0) {
        // The worse of the two errors counts, so a value that has already moved more than vc
        // toward the return gains nothing from moving on. With old value 1, new 2, return 3 and vc
        // 0.2 the clipped value is 1.2, and 3.24 beats 1: the loss is 1.62, with no gradient.
        const double vc = cfg.valueClipRange;
        const torch::Tensor clipped = oldV + torch::clamp(v - oldV, -vc, vc);
        valueLoss = 0.5 * torch::max((v - ret).pow(2), (clipped - ret).pow(2)).mean();
      } else {
        valueLoss = 0.5 * (v - ret).pow(2).mean();
      }
      // Closed form for a Gaussian: logStd + 0.5 + 0.5 log(2 pi) per action. It depends on logStd
      // alone, so the bonus widens the noise and gives the mean network no gradient.
      const torch::Tensor entropy = (m.logStd + 0.5 + kHalfLog2Pi).sum();
      const torch::Tensor loss = policyLoss + static_cast<double>(cfg.valueCoefficient) * valueLoss -
                                 static_cast<double>(cfg.entropyCoefficient) * entropy;
      m.adam->zero_grad();
      loss.backward();
      if (afterBackward) {
        flat.clear();
        // Flattens the gradients in parameter order. The callback changes the vector in place and
        // the loop below copies it back, so with an all-reduce the clipping and the step see the
        // averaged gradient and the ranks stay equal.
        for (auto& p : all) {
          const torch::Tensor g = p.grad().contiguous();
          flat.insert(flat.end(), g.data_ptr<float>(), g.data_ptr<float>() + g.numel());
        }
        afterBackward(flat);
        size_t at = 0;
        torch::NoGradGuard noGrad;
        for (auto& p : all) {
          const auto len = static_cast<size_t>(p.numel());
          p.grad().copy_(torch::from_blob(flat.data() + at, p.sizes(), torch::kFloat32));
          at += len;
        }
      }
      if (cfg.maxGradNorm > 0) torch::nn::utils::clip_grad_norm_(all, static_cast<double>(cfg.maxGradNorm));
      m.adam->step();

      torch::NoGradGuard noGrad;
      stats.policyLoss += policyLoss.item<double>();
      stats.valueLoss += valueLoss.item<double>();
      stats.entropy += entropy.item<double>();
      // Estimates the KL divergence as the mean of r - 1 - log r, a term that is not negative for
      // any ratio: 1.1 gives 0.1 - 0.0953 = 0.0047.
      stats.approxKl += ((ratio - 1) - logRatio).mean().item<double>();
      stats.clipFraction += ((ratio - 1).abs() > clip).to(torch::kFloat32).mean().item<double>();
      count += 1;
    }
  }
  stats.policyLoss /= count;
  stats.valueLoss /= count;
  stats.entropy /= count;
  stats.approxKl /= count;
  stats.clipFraction /= count;

  // How much of the returns' variance the values (before this update) explained.
  double mr = 0, md = 0;
  for (int i = 0; i < n; ++i) {
    mr += batch.returns[static_cast<size_t>(i)];
    md += batch.returns[static_cast<size_t>(i)] - batch.oldValues[static_cast<size_t>(i)];
  }
  mr /= n;
  md /= n;
  double vr = 0, vd = 0;
  for (int i = 0; i < n; ++i) {
    const double r = batch.returns[static_cast<size_t>(i)];
    const double d = r - batch.oldValues[static_cast<size_t>(i)];
    vr += (r - mr) * (r - mr);
    vd += (d - md) * (d - md);
  }
  // 1 means the values matched the returns up to a constant offset, 0 that they did no better than
  // a constant, and below 0 worse. Returns 1 and 3 with old values 1 and 2 give vr = 2 and vd =
  // 0.5, so 0.75. Equal returns give 0 instead of a division by zero.
  stats.explainedVariance = vr > 0 ? 1.0 - vd / vr : 0.0;
  return stats;
}

void PpoLearner::save(Engine::Agents::SafetensorsFile& file) const {
  torch::NoGradGuard noGrad;
  auto add = [&](const std::string& name, const torch::Tensor& t) {
    std::vector<int64_t> shape(t.sizes().begin(), t.sizes().end());
    file.add(name, shape, toVector(t));
  };
  for (const auto& [name, p] : impl_->params) {
    add(name, p);
    // Without a step taken there is no state, so a fresh learner saves its parameters alone.
    if (const auto* st = impl_->stateOf(p)) {
      add("adam." + name + ".exp_avg", st->exp_avg());
      add("adam." + name + ".exp_avg_sq", st->exp_avg_sq());
      file.metadata["adam.step." + name] = std::to_string(st->step());
    }
  }
}

void PpoLearner::load(const Engine::Agents::SafetensorsFile& file, bool optimiser) {
  Impl& m = *impl_;
  auto find = [&](const std::string& name, const torch::Tensor& like) -> const Engine::Agents::Tensor& {
    const Engine::Agents::Tensor* t = file.find(name);
    if (!t) throw std::runtime_error("has no tensor '" + name + "'");
    const std::vector<int64_t> shape(like.sizes().begin(), like.sizes().end());
    if (t->shape != shape)
      throw std::runtime_error("tensor '" + name + "' has shape " + Engine::Agents::shapeText(t->shape) +
                               ", the network needs " + Engine::Agents::shapeText(shape));
    return *t;
  };
  // Everything is checked before anything is copied, so a bad file changes nothing.
  struct Pending {
    torch::Tensor* param;
    const Engine::Agents::Tensor *value, *expAvg, *expAvgSq;
    int64_t step;
  };
  std::vector<Pending> pending;
  for (auto& [name, p] : m.params) {
    // Step -1 marks a parameter whose optimiser state is to be dropped.
    Pending q{&p, &find(name, p), nullptr, nullptr, -1};
    auto step = file.metadata.find("adam.step." + name);
    if (optimiser && step != file.metadata.end()) {
      q.expAvg = &find("adam." + name + ".exp_avg", p);
      q.expAvgSq = &find("adam." + name + ".exp_avg_sq", p);
      try {
        q.step = std::stoll(step->second);
      } catch (const std::exception&) {
        throw std::runtime_error("has an optimiser step '" + step->second + "' that is not a number");
      }
    }
    pending.push_back(q);
  }
  torch::NoGradGuard noGrad;
  auto tensor = [](const Engine::Agents::Tensor& t) {
    return torch::from_blob(const_cast<float*>(t.data.data()), t.shape, torch::kFloat32).clone();
  };
  auto& states = m.adam->state();
  for (const Pending& q : pending) {
    // Copied in place: Adam holds handles to these tensors and finds their state by address, so a
    // new tensor would be cut off from both.
    q.param->copy_(tensor(*q.value));
    const std::string key = c10::guts::to_string(q.param->unsafeGetTensorImpl());
    if (q.step < 0) {
      states.erase(key);
      continue;
    }
    auto st = std::make_unique<torch::optim::AdamParamState>();
    st->step(q.step);
    st->exp_avg(tensor(*q.expAvg));
    st->exp_avg_sq(tensor(*q.expAvgSq));
    states[key] = std::move(st);
  }
}

// Runs the same loss function as update(), so it shows the gradient that training uses. The loss
// is a mean, so each entry is divided by the count: equal log-probabilities with advantages 2 and
// 4 give -1 and -2.
std::vector<float> clippedSurrogateGradient(std::span<const float> newLogProb,
                                            std::span<const float> oldLogProb,
                                            std::span<const float> advantages, float clipRange) {
  const torch::Tensor logp = toTensor(newLogProb).requires_grad_(true);
  const torch::Tensor ratio = torch::exp(logp - toTensor(oldLogProb));
  clippedSurrogateLoss(ratio, toTensor(advantages), static_cast<double>(clipRange)).backward();
  return toVector(logp.grad());
}

}  // namespace Ostrel::Train
