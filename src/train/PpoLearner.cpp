// The only source file that includes torch (its headers cost half a minute per file).
#include "train/PpoLearner.h"

#include <dlfcn.h>
#include <torch/torch.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace Ostrel::Train {

namespace {

// Trains a Gaussian policy and a value network with clipped PPO, and evaluates, exports, saves and
// restores them. An update splits the batch into minibatches and each minibatch into shares run by
// the worker threads, then adds the shares' gradients, passes them through the optional gradient
// hook, clips them and takes one Adam step. Parameters, gradients and Adam state share one index
// order, which the flat gradient buffer also follows. The network layers and the parameter list
// refer to the same tensors, so parameters have to be changed in place. Evaluation, updates and
// loading use one learner's tensors and workers without a lock of their own.
constexpr double kHalfLog2Pi = 0.91893853320467274178;  // 0.5 * log(2 pi)

// The learner runs its own threads, each on a share of every minibatch; torch's intra-op
// threads and OpenBLAS's pool stay at one, so they neither compete with those threads nor spin
// on idle cores. OpenBLAS is reached by name because which BLAS the system's alternatives
// select is only known at run time.
void setLibraryThreads() {
  torch::set_num_threads(1);
  using SetThreads = void (*)(int);
  // The lookup gives null when no loaded library exports the symbol, and the call is then skipped.
  if (auto fn = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"))) fn(1);
}

// A fixed set of threads that run task i of `run(f)` for i = 0 .. size()-1, the caller task 0.
class Workers {
 public:
  // The threads start in the body, once the mutex and condition variables declared further down
  // exist. With n of 1 or less no thread starts and run() does all the work on the caller.
  explicit Workers(int n) : size_(std::max(1, n)) {
    for (int i = 1; i < size_; ++i) threads_.emplace_back([this, i] { loop(i); });
  }
  ~Workers() {
    {
      // The flag is set under the mutex so that a worker between testing its condition and falling
      // asleep cannot miss the wake-up. The joins that follow are required, since destroying a
      // joinable std::thread terminates the process.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  int size() const { return size_; }
  // Runs f(0) .. f(size()-1) and returns when all are done; the first exception is rethrown.
  void run(const std::function<void(int)>& f) {
    {
      // One task is in flight at a time: a second run() from another thread, or from inside a
      // task, would overwrite this shared state. A new generation number tells each worker there
      // is a task it has not yet run.
      std::lock_guard lock(mutex_);
      task_ = &f;
      pending_ = size_ - 1;
      error_ = nullptr;
      ++generation_;
    }
    wake_.notify_all();
    std::exception_ptr mine;
    // The caller's own exception is held back until the workers finish, because they still use `f`
    // and whatever it captures. If both sides fail, the caller's exception wins.
    try {
      f(0);
    } catch (...) {
      mine = std::current_exception();
    }
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return pending_ == 0; });
    task_ = nullptr;
    if (mine) std::rethrow_exception(mine);
    if (error_) std::rethrow_exception(error_);
  }

 private:
  void loop(int index) {
    long seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      // Comparing generations makes a worker run each task once, however often it wakes. A thread
      // that starts late still sees generation 1 against its 0 and joins in, and run() waits for
      // it.
      wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      const std::function<void(int)>* f = task_;
      lock.unlock();
      std::exception_ptr error;
      try {
        (*f)(index);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      // Only the first worker error is kept. The count goes down after a failure too, otherwise
      // run() would wait forever.
      if (error && !error_) error_ = error;
      if (--pending_ == 0) done_.notify_one();
    }
  }

  int size_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  // Points at the caller's function, so it is valid only while run() is waiting.
  const std::function<void(int)>* task_ = nullptr;
  long generation_ = 0;
  int pending_ = 0;
  bool stop_ = false;
  std::exception_ptr error_;
};

// Rows [begin, end) of `rows` split into `parts` nearly equal runs: part k's bounds.
std::pair<int, int> share(int begin, int end, int parts, int k) {
  // Each part ends where the next begins, so no row is lost or repeated: 10 rows in 3 parts give
  // [0,3), [3,6) and [6,10). The products are taken in long before dividing.
  const long n = end - begin;
  return {begin + static_cast<int>(n * k / parts), begin + static_cast<int>(n * (k + 1) / parts)};
}

struct Mlp {
  std::vector<torch::nn::Linear> layers;
  bool relu = false;

  // The hidden layers get orthogonal weights with gain sqrt(2) and the output layer the gain
  // passed in; biases start at zero. The weights come from torch's global generator, so the order
  // in which networks are built affects what a seed gives.
  Mlp(int inputs, const std::vector<int>& hidden, int outputs, bool useRelu, double outputGain)
      : relu(useRelu) {
    int prev = inputs;
    std::vector<int> widths = hidden;
    widths.push_back(outputs);
    // Parameters require gradients, and torch refuses in-place writes to such leaves while
    // recording.
    torch::NoGradGuard noGrad;
    for (size_t i = 0; i < widths.size(); ++i) {
      torch::nn::Linear l(torch::nn::LinearOptions(prev, widths[i]));
      const bool last = i + 1 == widths.size();
      torch::nn::init::orthogonal_(l->weight, last ? outputGain : std::sqrt(2.0));
      l->bias.zero_();
      layers.push_back(l);
      prev = widths[i];
    }
  }
  torch::Tensor forward(torch::Tensor x) {
    for (size_t i = 0; i < layers.size(); ++i) {
      x = layers[i]->forward(x);
      // The last layer stays linear, so action means and values are not squashed into a range.
      if (i + 1 < layers.size()) x = relu ? torch::relu(x) : torch::tanh(x);
    }
    return x;
  }
  // The tensors handed out are handles to the layers' own storage, not copies. The names, such as
  // "actor.layers.0.weight", are also the keys in saved files, so renaming them makes existing
  // files fail to load.
  void collect(const std::string& prefix, std::vector<std::pair<std::string, torch::Tensor>>& out) const {
    for (size_t i = 0; i < layers.size(); ++i) {
      out.emplace_back(prefix + ".layers." + std::to_string(i) + ".weight", layers[i]->weight);
      out.emplace_back(prefix + ".layers." + std::to_string(i) + ".bias", layers[i]->bias);
    }
  }
};

// from_blob only borrows the memory; the clone lets the tensor outlive the matrix. The const_cast
// is there for from_blob's signature, as nothing writes through it.
torch::Tensor toTensor(const RowMatrix& m) {
  return torch::from_blob(const_cast<float*>(m.data()), {m.rows(), m.cols()}, torch::kFloat32).clone();
}
torch::Tensor toTensor(std::span<const float> v) {
  return torch::from_blob(const_cast<float*>(v.data()), {static_cast<int64_t>(v.size())}, torch::kFloat32)
      .clone();
}
// -mean(min(r A, clip(r, 1 - e, 1 + e) A)): the clipped surrogate, as a loss.
torch::Tensor clippedSurrogateLoss(const torch::Tensor& ratio, const torch::Tensor& adv, double clip) {
  // With clip 0.2 and advantage 1, a ratio of 1.5 gives max(-1.5, -1.2) = -1.2, a constant, so
  // there is no push to go further. With advantage -1 it gives max(1.5, 1.2) = 1.5 and the
  // gradient stays. update() spells out the same formula per share, so a change here has to be
  // made there too.
  return torch::max(-adv * ratio, -adv * torch::clamp(ratio, 1.0 - clip, 1.0 + clip)).mean();
}

RowMatrix toMatrix(const torch::Tensor& t) {
  // The copy below reads memory in order, so a tensor with strides is packed first. It expects a
  // two-dimensional float32 tensor on the CPU.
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

// Adam as torch's (same moments, bias correction and epsilon), with its per-parameter state
// kept in parameter order so that a checkpoint holds it without reaching into torch.
struct AdamState {
  torch::Tensor expAvg, expAvgSq;
  int64_t step = 0;  // 0: no moments yet
};

struct PpoLearner::Impl {
  int obs, act;
  // Members are built in declaration order, so the actor draws its random weights before the
  // critic; swapping them changes the networks a seed produces.
  Mlp actor, critic;
  torch::Tensor logStd;
  std::vector<std::pair<std::string, torch::Tensor>> params;  // every parameter, in a fixed order
  std::vector<AdamState> adam;                                // by parameter
  // The log-std is the actor part's last entry, at actorParams - 1, where update() applies the
  // entropy gradient.
  size_t actorParams = 0;  // params[0, actorParams): the actor and the log-std; then the critic
  bool relu;
  std::vector<int> hidden;
  Workers workers;
  UpdateStats last;

  Impl(const NetworkConfig& n, int o, int a, int threads)
      : obs(o),
        act(a),
        actor(o, n.hidden, a, n.activation == "relu", 0.01),
        critic(o, n.hidden, 1, n.activation == "relu", 1.0),
        logStd(torch::full({a}, static_cast<double>(n.initialLogStd), torch::kFloat32).requires_grad_(true)),
        relu(n.activation == "relu"),
        hidden(n.hidden),
        workers(threads) {
    // The starting mean goes into the output bias. The output weights have a gain of only 0.01, so
    // early actions stay near it whatever the observation.
    if (!n.initialActionMean.empty()) {
      if (static_cast<int>(n.initialActionMean.size()) != a)
        throw std::invalid_argument("network.initialActionMean has " +
                                    std::to_string(n.initialActionMean.size()) + " values for " +
                                    std::to_string(a) + " actions");
      torch::NoGradGuard noGrad;
      actor.layers.back()->bias.copy_(toTensor(std::span<const float>(n.initialActionMean)));
    }
    actor.collect("actor", params);
    params.emplace_back("log_std", logStd);
    actorParams = params.size();
    critic.collect("critic", params);
    adam.resize(params.size());
  }

  torch::Tensor logProb(const torch::Tensor& mean, const torch::Tensor& actions) const {
    // Log-density of independent Gaussians, summed over the actions to one number per row. At the
    // mean with a log-std of 0, each action contributes about -0.919, so two actions give about
    // -1.838.
    const torch::Tensor z = (actions - mean) * torch::exp(-logStd);
    return (-0.5 * z * z - logStd - kHalfLog2Pi).sum(-1);
  }

  // One Adam step of every parameter with its gradient in `grads`.
  void adamStep(const std::vector<torch::Tensor>& grads, double lr, double eps) {
    constexpr double beta1 = 0.9, beta2 = 0.999;
    torch::NoGradGuard noGrad;
    for (size_t i = 0; i < params.size(); ++i) {
      AdamState& st = adam[i];
      torch::Tensor& p = params[i].second;
      if (st.step == 0) {
        st.expAvg = torch::zeros_like(p);
        st.expAvgSq = torch::zeros_like(p);
      }
      ++st.step;
      // The corrections undo the bias of moments that start at zero. On step 1 the averages are
      // 0.1 g and 0.001 g², and c1 = 0.1 and c2 = 0.001 turn them back into g and g², so the first
      // move is about lr in size against the gradient's sign.
      const double c1 = 1 - std::pow(beta1, static_cast<double>(st.step));
      const double c2 = 1 - std::pow(beta2, static_cast<double>(st.step));
      st.expAvg.mul_(beta1).add_(grads[i], 1 - beta1);
      st.expAvgSq.mul_(beta2).addcmul_(grads[i], grads[i], 1 - beta2);
      const torch::Tensor denom = (st.expAvgSq.sqrt() / std::sqrt(c2)).add_(eps);
      p.addcdiv_(st.expAvg, denom, -lr / c1);
    }
  }

  // Rows of `x` through `f` on every worker, each on a share; the results stacked in order.
  torch::Tensor forwardInShares(const torch::Tensor& x,
                                const std::function<torch::Tensor(torch::Tensor)>& f) {
    const int n = static_cast<int>(x.size(0));
    // A part gets at least 64 rows unless there is only one: 200 rows on 8 workers make 3 parts,
    // and the other workers return at once.
    const int parts = std::max(1, std::min(workers.size(), n / 64));
    std::vector<torch::Tensor> out(static_cast<size_t>(parts));
    workers.run([&](int k) {
      if (k >= parts) return;
      // Torch's gradient mode is per thread, so a guard held by the caller would not cover the
      // workers.
      torch::NoGradGuard noGrad;
      const auto [b, e] = share(0, n, parts, k);
      out[static_cast<size_t>(k)] = f(x.slice(0, b, e));
    });
    return torch::cat(out, 0);
  }
};

PpoLearner::PpoLearner(const NetworkConfig& network, int observationSize, int actionSize, uint64_t seed,
                       int threads) {
  setLibraryThreads();
  // Seeding has to come before Impl is built, because its constructor draws the initial weights.
  // The generator is global to the process, so building another learner reseeds it.
  torch::manual_seed(seed);
  impl_ = std::make_unique<Impl>(network, observationSize, actionSize, std::max(1, threads));
}

PpoLearner::~PpoLearner() = default;

int PpoLearner::observationSize() const { return impl_->obs; }
int PpoLearner::actionSize() const { return impl_->act; }

// Runs all rows on the calling thread. No normalisation is applied, so the rows must already be
// scaled as the network expects.
RowMatrix PpoLearner::meanActions(const RowMatrix& observations) const {
  torch::NoGradGuard noGrad;
  return toMatrix(impl_->actor.forward(toTensor(observations)));
}

std::vector<float> PpoLearner::values(const RowMatrix& observations) const {
  if (observations.rows() == 0) return {};
  Impl& m = *impl_;
  return toVector(m.forwardInShares(toTensor(observations), [&](torch::Tensor x) {
                     return m.critic.forward(x);
                   }).squeeze(-1));
}

// Uses the parameters as they are now; update() calls it before its first step when the batch
// brings no old log-probabilities.
std::vector<float> PpoLearner::logProbabilities(const RowMatrix& observations,
                                                const RowMatrix& actions) const {
  if (observations.rows() == 0) return {};
  Impl& m = *impl_;
  torch::NoGradGuard noGrad;
  const torch::Tensor a = toTensor(actions);
  const torch::Tensor mean =
      m.forwardInShares(toTensor(observations), [&](torch::Tensor x) { return m.actor.forward(x); });
  return toVector(m.logProb(mean, a));
}

const UpdateStats& PpoLearner::lastUpdate() const { return impl_->last; }

std::vector<float> PpoLearner::logStd() const {
  torch::NoGradGuard noGrad;
  return toVector(impl_->logStd);
}

Engine::Agents::MlpPolicy PpoLearner::actor(
    const Engine::Agents::ObservationNormalisation& normalisation) const {
  torch::NoGradGuard noGrad;
  std::vector<Engine::Agents::MlpLayer> layers;
  for (const auto& l : impl_->actor.layers) {
    Engine::Agents::MlpLayer m;
    m.weight = toMatrix(l->weight);
    const std::vector<float> b = toVector(l->bias);
    // The map only views `b`; assigning it to the bias copies the numbers before `b` goes away.
    m.bias = Eigen::Map<const Eigen::VectorXf>(b.data(), static_cast<Eigen::Index>(b.size()));
    layers.push_back(std::move(m));
  }
  return Engine::Agents::MlpPolicy(
      std::move(layers), impl_->relu ? Engine::Agents::Activation::Relu : Engine::Agents::Activation::Tanh,
      normalisation);
}

UpdateStats PpoLearner::update(const UpdateBatch& batch, const PpoConfig& cfg, float learningRate,
                               const std::function<void(std::vector<int>&)>& shuffle) {
  Impl& m = *impl_;
  const auto n = static_cast<int>(batch.observations->rows());
  UpdateStats stats;
  // An empty batch returns zeroed figures without shuffling, stepping or replacing what
  // lastUpdate() reports.
  if (n == 0) return stats;
  if (!batch.oldLogProbs.empty() && static_cast<int>(batch.oldLogProbs.size()) != n)
    throw std::invalid_argument("an update batch with " + std::to_string(batch.oldLogProbs.size()) +
                                " old log-probabilities for " + std::to_string(n) + " rows");
  const torch::Tensor obs = toTensor(*batch.observations);
  const torch::Tensor actions = toTensor(*batch.actions);
  const torch::Tensor advantages = toTensor(batch.advantages);
  const torch::Tensor returns = toTensor(batch.returns);
  const torch::Tensor oldValues = toTensor(batch.oldValues);
  // The old log-probabilities are fixed before the first step and reused in all epochs, so the
  // ratios measure the drift from the policy at the start of the update.
  const torch::Tensor oldLogProb =
      batch.oldLogProbs.empty()
          ? toTensor(std::span<const float>(logProbabilities(*batch.observations, *batch.actions)))
          : toTensor(batch.oldLogProbs);
  const size_t np = m.params.size();
  std::vector<torch::Tensor> all;
  // These are handles to the live parameters. Adam writes in place, so the list stays right from
  // one minibatch to the next.
  for (auto& [name, p] : m.params) all.push_back(p);
  std::vector<float> flat;

  // What one worker's share of a minibatch gives: its gradients and its sums of the figures.
  struct Share {
    std::vector<torch::Tensor> grads;
    double policyLoss = 0, valueLoss = 0, kl = 0, clipped = 0, ratioDeviation = 0;
  };
  // Reused for each minibatch. Entries from `parts` upwards may hold an earlier minibatch's
  // results, so the loops that gather them stop at `parts`.
  std::vector<Share> shares(static_cast<size_t>(m.workers.size()));

  std::vector<int> order(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
  // Never more minibatches than rows, so none is empty.
  const int minibatches = std::min(cfg.minibatches, n);
  const double clip = cfg.clipRange;
  const double vc = cfg.valueClipRange;
  double count = 0;
  std::vector<torch::Tensor> grads(np);
  for (int epoch = 0; epoch < cfg.epochs; ++epoch) {
    shuffle(order);
    for (int k = 0; k < minibatches; ++k) {
      const auto [begin, end] = share(0, n, minibatches, k);
      const int rows = end - begin;
      const torch::Tensor ix =
          torch::tensor(std::vector<int64_t>(order.begin() + begin, order.begin() + end), torch::kInt64);
      torch::Tensor adv = advantages.index_select(0, ix);
      // Normalised over the whole minibatch before it is shared out, so the result does not depend
      // on the thread count. A single row is left alone, since its sample standard deviation is
      // undefined.
      if (cfg.normalizeAdvantages && rows > 1) adv = (adv - adv.mean()) / (adv.std() + 1e-8);
      // Each worker takes a share of the minibatch; its losses are sums over its rows divided
      // by the whole minibatch's size, so the shares' gradients add up to the minibatch's.
      const int parts = std::max(1, std::min(m.workers.size(), rows / 32));
      m.workers.run([&](int w) {
        if (w >= parts) return;
        const auto [b, e] = share(0, rows, parts, w);
        const torch::Tensor wix = ix.slice(0, b, e);
        const torch::Tensor o = obs.index_select(0, wix);
        // `adv` is already in minibatch order and is sliced, whereas the batch-wide tensors are
        // looked up through the row indices.
        const torch::Tensor a = adv.slice(0, b, e);
        const torch::Tensor ret = returns.index_select(0, wix);
        const torch::Tensor logProb = m.logProb(m.actor.forward(o), actions.index_select(0, wix));
        const torch::Tensor logRatio = logProb - oldLogProb.index_select(0, wix);
        const torch::Tensor ratio = torch::exp(logRatio);
        const torch::Tensor policyLoss =
            torch::max(-a * ratio, -a * torch::clamp(ratio, 1.0 - clip, 1.0 + clip)).sum() / rows;
        const torch::Tensor v = m.critic.forward(o).squeeze(-1);
        torch::Tensor valueLoss;
        if (vc > 0) {
          // The worse of the plain and the clipped error counts. With a range of 0.2, an old value
          // of 1, a new one of 1.5 and a return of 2, the clipped value is 1.2 and max(0.25, 0.64)
          // = 0.64 is taken; the clamp then passes no gradient.
          const torch::Tensor oldV = oldValues.index_select(0, wix);
          const torch::Tensor clipped = oldV + torch::clamp(v - oldV, -vc, vc);
          valueLoss = 0.5 * torch::max((v - ret).pow(2), (clipped - ret).pow(2)).sum() / rows;
        } else {
          valueLoss = 0.5 * (v - ret).pow(2).sum() / rows;
        }
        const torch::Tensor loss = policyLoss + static_cast<double>(cfg.valueCoefficient) * valueLoss;
        Share& sh = shares[static_cast<size_t>(w)];
        // Returns the gradients instead of adding them to the parameters' shared .grad fields,
        // which the workers would otherwise write at once. The last argument allows inputs the
        // loss does not reach; those come back undefined, hence the defined() test when summing.
        sh.grads = torch::autograd::grad({loss}, all, {}, false, false, true);
        torch::NoGradGuard noGrad;
        sh.policyLoss = policyLoss.item<double>();
        sh.valueLoss = valueLoss.item<double>();
        // Estimates the KL divergence as (r - 1) - log r, which is never negative in exact
        // arithmetic: a ratio of 1.1 gives about 0.0047.
        sh.kl = ((ratio - 1) - logRatio).sum().item<double>();
        sh.clipped = ((ratio - 1).abs() > clip).sum().item<double>();
        sh.ratioDeviation = (ratio - 1).abs().max().item<double>();
      });
      // The shares' gradients added in a fixed order, so the same thread count gives the same
      // parameters; the entropy bonus's gradient is 1 for each log-std.
      torch::NoGradGuard noGrad;
      for (size_t i = 0; i < np; ++i) {
        grads[i] = torch::zeros_like(all[i]);
        for (int w = 0; w < parts; ++w)
          if (const torch::Tensor& g = shares[static_cast<size_t>(w)].grads[i]; g.defined()) grads[i].add_(g);
      }
      // The loss would hold minus the coefficient times the entropy, so the coefficient is
      // subtracted. Doing it once here, not in each share, keeps it from being counted `parts`
      // times.
      grads[m.actorParams - 1].sub_(static_cast<double>(cfg.entropyCoefficient));
      if (afterBackward) {
        // The hook sees all gradients as one array in parameter order and may rewrite the values,
        // but must keep the length, since they are copied back by position. It runs before
        // clipping, so the norms are taken from what it returns.
        flat.clear();
        for (const torch::Tensor& g : grads)
          flat.insert(flat.end(), g.data_ptr<float>(), g.data_ptr<float>() + g.numel());
        afterBackward(flat);
        size_t at = 0;
        for (torch::Tensor& g : grads) {
          g.copy_(torch::from_blob(flat.data() + at, g.sizes(), torch::kFloat32));
          at += static_cast<size_t>(g.numel());
        }
      }
      // The actor (with its log-std) and the critic are clipped apart: a spike in the value
      // loss does not shrink the policy's step.
      if (cfg.maxGradNorm > 0)
        for (auto [from, to] : {std::pair<size_t, size_t>{0, m.actorParams}, {m.actorParams, np}}) {
          double sq = 0;
          for (size_t i = from; i < to; ++i) sq += grads[i].pow(2).sum().item<double>();
          const double norm = std::sqrt(sq), max = static_cast<double>(cfg.maxGradNorm);
          // Scales the whole group by one factor, which keeps its direction: a norm of 2 with a
          // limit of 0.5 multiplies by about 0.25.
          if (norm > max)
            for (size_t i = from; i < to; ++i) grads[i].mul_(max / (norm + 1e-6));
        }
      // Taken before the Adam step, so it belongs to the same policy as this minibatch's losses.
      stats.entropy += (m.logStd + 0.5 + kHalfLog2Pi).sum().item<double>();
      m.adamStep(grads, static_cast<double>(learningRate), static_cast<double>(cfg.adamEpsilon));

      for (int w = 0; w < parts; ++w) {
        const Share& sh = shares[static_cast<size_t>(w)];
        stats.policyLoss += sh.policyLoss;
        stats.valueLoss += sh.valueLoss;
        // The KL and clip figures are plain sums over a share's rows and are divided here; the
        // losses were already divided by the minibatch size.
        stats.approxKl += sh.kl / rows;
        stats.clipFraction += sh.clipped / rows;
        // Only the first minibatch runs on untouched parameters. Its ratios should be 1 up to
        // rounding when the old log-probabilities came from this same policy, so a large deviation
        // points to a mismatch.
        if (epoch == 0 && k == 0)
          stats.firstRatioDeviation = std::max(stats.firstRatioDeviation, sh.ratioDeviation);
      }
      count += 1;
    }
  }
  stats.entropy /= count;
  stats.policyLoss /= count;
  stats.valueLoss /= count;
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
  // 1 means the values track the returns up to a constant offset: returns 1 and 3 with values 0
  // and 2 leave errors of 1 and 1, whose variance is 0. Returns that are all equal have no
  // variance to explain and give 0.
  stats.explainedVariance = vr > 0 ? 1.0 - vd / vr : 0.0;
  m.last = stats;
  return stats;
}

void PpoLearner::save(Engine::Agents::SafetensorsFile& file) const {
  torch::NoGradGuard noGrad;
  auto add = [&](const std::string& name, const torch::Tensor& t) {
    std::vector<int64_t> shape(t.sizes().begin(), t.sizes().end());
    file.add(name, shape, toVector(t));
  };
  for (size_t i = 0; i < impl_->params.size(); ++i) {
    const auto& [name, p] = impl_->params[i];
    add(name, p);
    // A parameter that has not been stepped has no moment tensors to write; load() takes the
    // missing step entry as a fresh optimiser state.
    if (const AdamState& st = impl_->adam[i]; st.step > 0) {
      add("adam." + name + ".exp_avg", st.expAvg);
      add("adam." + name + ".exp_avg_sq", st.expAvgSq);
      file.metadata["adam.step." + name] = std::to_string(st.step);
    }
  }
}

// Restores the parameters and, if `optimiser` is set, the Adam state stored with them. Without the
// flag, or where the file has no step for a parameter, its Adam state is reset. Missing tensors,
// wrong shapes and unreadable steps throw.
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
    // The pointers refer to the learner's parameters and the file's tensors, both of which outlive
    // this call.
    torch::Tensor* param;
    const Engine::Agents::Tensor *value, *expAvg, *expAvgSq;
    int64_t step;
  };
  std::vector<Pending> pending;
  for (auto& [name, p] : m.params) {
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
  for (size_t i = 0; i < pending.size(); ++i) {
    const Pending& q = pending[i];
    // Copied in place so that the network layers, which share this storage, see the new values.
    q.param->copy_(tensor(*q.value));
    AdamState& st = m.adam[i];
    if (q.step <= 0) {
      st = {};
      continue;
    }
    st.step = q.step;
    st.expAvg = tensor(*q.expAvg);
    st.expAvgSq = tensor(*q.expAvgSq);
  }
}

std::vector<float> clippedSurrogateGradient(std::span<const float> newLogProb,
                                            std::span<const float> oldLogProb,
                                            std::span<const float> advantages, float clipRange) {
  // The clone made by toTensor is a fresh leaf, so backward() leaves the gradient on it. For a
  // single row with advantage 2 and clip 0.2, a ratio of 1.1 gives -2.2 and a ratio of 1.5 gives
  // 0; with more rows the mean divides each entry by their number.
  const torch::Tensor logp = toTensor(newLogProb).requires_grad_(true);
  const torch::Tensor ratio = torch::exp(logp - toTensor(oldLogProb));
  clippedSurrogateLoss(ratio, toTensor(advantages), static_cast<double>(clipRange)).backward();
  return toVector(logp.grad());
}

}  // namespace Ostrel::Train
