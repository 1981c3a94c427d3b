// The vectorised runner: K independent worlds, each stepped on its own worker until its agents
// need decisions; then one batched decision for all of them (a Trainer: the PPO trainer, or a
// PolicySet for evaluation), and the actions handed back. Each world's academy is put in
// training mode with a stand-in trainer that parks the world's thread in the middle of its
// academy step, exactly where a local policy would be called, until the runner returns the
// actions; so a world behaves the same as one stepped alone.
//
// Threads: each world is suspended in the middle of its fixed step while it waits for its
// actions, so each has a stack of its own: world 0 on the calling thread (switched to and from
// as a fiber, so the thread that collects computes a world's share rather than waiting for
// it), every other world on a worker thread. At most `threads` of them compute at once (a
// parked world gives its permit back). When the process's cores (its affinity mask) hold one
// for every world, waits spin for a while before they block. Workers are not pinned to cores:
// on a machine shared with other work a pinned worker cannot leave a busy core, and the whole
// lockstep round waits for it. The batch is gathered in world order and
// every world is independent, so the results are bit-identical whatever the thread count, and
// equal to stepping the worlds one after another (`parallel = false`).
//
// Use: collect() -> decide on the batch (fill its actions) -> act(), or step(decider) for the
// three. Two ways keep the deciding off the calling thread:
// - act(share decider): each world decides its own rows of the round's batch on its own thread
//   before it takes them (a trainer whose rows depend on nothing but the row and what it
//   prepared for the round, such as noise drawn beforehand in batch order);
// - runAlone(policies, steps): no rounds at all; each world decides its own rows with inference
//   policies and runs on without waiting for the others (evaluation, `ostrel race --worlds`).
//   A world sees the same decisions as in rounds as long as the policies give a row the same
//   actions whatever batch it comes in (an exact-mode MLP, the autopilot).
//
// The contract a trainer relies on (any change to how work is handed over must keep it):
// - Rest: before the first collect() and between act() and the next collect(), no thread is
//   inside any world; every world rests between two frames and the caller may read or change
//   it (tallies, settings, objects). Between collect() and act() the worlds are parked inside
//   their academy step and must not be touched; only the batch may be read and written.
// - A round: collect() runs every world until its next decision step and returns one batch.
//   Per behaviour, world 0's entries come first, then world 1's, ...; within a world, terminal
//   entries in the order the episodes ended, decisions in registration order, exactly as that
//   world's academy handed them over (rewards since the previous decision, terminal
//   observations for truncations, AgentKey::world = the world's index). Every world takes part
//   in every round. The decider fills an action row for every decision row; act() hands them
//   back and returns once every world has finished that step and rests again.
// - The batch belongs to the runner: valid from collect() until the next collect(), its
//   storage reused from round to round.
// - Results do not depend on `threads` or `parallel`: the same seed and builder give
//   bit-identical batches and world states.
// - The runner may be destroyed at rest or while worlds wait for actions (they finish that
//   step with zero actions); a trainer relies on this to replace its worlds.
// - act(share decider) and actThenCollect(share decider) keep all of the above: they replace
//   only who fills the action rows. When act() returns, the batch holds every world's actions,
//   as if the caller had filled them; a world whose share fails finishes its step with zero
//   actions and the call throws, as step() does.
// - runAlone() is called at rest and returns at rest; its worlds take part in no round.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/agents/Batch.h"
#include "platform/agents/Mlp.h"
#include "platform/agents/Policy.h"
#include "platform/core/World.h"

namespace Engine::Agents {

struct RunnerOptions {
  int worlds = 1;
  uint64_t seed = 1;              // world k is made as World(seed + k)
  int threads = 0;                // worlds computing at once; 0 = the machine's hardware threads
  bool parallel = true;           // false: the worlds run one after another, in index order
  int maxStepsPerRound = 100000;  // fixed steps a world may take before it must ask for a decision
};

// runAlone() adds its wall time to collectSeconds, its worlds' own deciding (summed over them)
// to decideSeconds, and the most decision steps any world took to rounds.
struct RunnerStats {
  long rounds = 0;
  long decisions = 0;
  long terminated = 0;
  long truncated = 0;
  double collectSeconds = 0, decideSeconds = 0, actSeconds = 0;
};

// Inference policies (MLPs or any other Policy) by behaviour name, usable wherever a Trainer is
// expected (a runner's evaluation, or an academy that should batch like a runner).
class PolicySet : public Trainer {
 public:
  void set(const std::string& behaviour, std::shared_ptr<const Policy> policy);
  std::shared_ptr<const Policy> get(const std::string& behaviour) const;
  // Throws std::runtime_error for a behaviour with rows and no policy, or sizes that differ.
  void decide(StepBatch& batch) override;
  // The same with the caller's workspace: several threads may decide at once, one each.
  void decide(StepBatch& batch, PolicyWorkspace& workspace) const;

 private:
  std::map<std::string, std::shared_ptr<const Policy>> policies_;
  PolicyWorkspace workspace_;
};

// Decides one world's rows of a round, on that world's own thread (VectorRunner::act).
class ShareDecider {
 public:
  virtual ~ShareDecider() = default;
  // Fills the action rows [first, first + rows) of `batch` (one behaviour of the round's batch):
  // world `world`'s rows. Shares of different worlds are decided at the same time; each may
  // touch only its own rows and what it keeps for that world alone.
  virtual void decideShare(BehaviourBatch& batch, int first, int rows, int world) = 0;

 protected:
  ShareDecider() = default;
  ShareDecider(const ShareDecider&) = default;
  ShareDecider& operator=(const ShareDecider&) = default;
};

class VectorRunner {
 public:
  // Builds each world on the calling thread, in index order (scene objects, agents, settings).
  using Builder = std::function<void(World& world, int index)>;
  VectorRunner(RunnerOptions options, const Builder& build);
  ~VectorRunner();
  VectorRunner(const VectorRunner&) = delete;
  VectorRunner& operator=(const VectorRunner&) = delete;

  int size() const { return static_cast<int>(slots_.size()); }
  World& world(int index);
  const RunnerOptions& options() const { return options_; }
  int threads() const { return threads_; }

  // Steps every world until it asks for decisions and returns them all in one batch: per
  // behaviour, world 0's rows first, then world 1's, ...; AgentKey::world tells them apart.
  // A world that fails (or takes too many steps) makes it throw, after the others are resumed.
  StepBatch& collect();
  // Hands the batch's actions back; every world finishes its step and rests.
  void act();
  // act(), each world first having `decider` fill its own rows of the batch on its own thread.
  void act(ShareDecider& decider);
  // act() and collect() in one hand-off: every world finishes its step and runs straight on to
  // its next decision, without resting in between (nothing can inspect the worlds between the
  // two). Same results as act() then collect(), one wake-up per world fewer per round.
  StepBatch& actThenCollect();
  // The same, each world first deciding its own share (see act(ShareDecider&)). The actions of
  // the round are gone afterwards: the next round's batch takes their place.
  StepBatch& actThenCollect(ShareDecider& decider);
  // collect(), decider.decide(batch), act().
  void step(Trainer& decider);
  void run(Trainer& decider, int rounds);
  // Each world takes `steps` fixed steps on its own thread, deciding its own rows with
  // `policies` (a workspace per world), without waiting for the others; then all rest.
  // `progress` (if given) hears the fixed steps taken so far over all worlds, on the calling
  // thread, from time to time and once at the end. A failing world makes it throw afterwards
  // (a world whose decision fails finishes that step with zero actions, then stops).
  void runAlone(const PolicySet& policies, long steps, const std::function<void(long)>& progress = {});

  const RunnerStats& stats() const { return stats_; }
  std::string summary() const;

 private:
  struct Slot;
  struct Fiber;
  struct Span {  // a world's rows of one behaviour: where they come from and where they go
    int slot, source, target, firstRow, rows;
  };
  enum class Phase { Idle, Running, Waiting, Failed };
  void workerMain(Slot& s);
  void park(Slot& s, StepBatch& request);
  void arrive(Slot& s, Phase phase);
  // To the next decision; finish the step; both; the steps of runAlone().
  enum class Order { Go, Resume, RunOn, Alone };
  void release(const std::vector<Slot*>& which, Order order);
  void releaseEvery(Order order);  // every world, then fails if one of them failed
  void failIfAnyFailed();
  void handBackEvery(Order order, ShareDecider* decider, const char* call);
  StepBatch& actThenCollect(ShareDecider* decider);
  void handBack(Slot& s);                       // on a resumed world's thread: its share, then its actions
  void decideAlone(Slot& s, StepBatch& batch);  // on the world's thread, in runAlone()
  void runRound(Slot& s);
  void runSteps(Slot& s);
  void scatter(const Span& span);
  static void countEnds(const BehaviourBatch& b, RunnerStats& stats);
  void gatherOrFail();
  void gather();
  void scatter();
  std::vector<Slot*> parkedSlots();
  [[noreturn]] void fail();

  RunnerOptions options_;
  int threads_ = 1;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::unique_ptr<Fiber> fiber_;  // world 0's stack and the calling thread's context
  std::vector<Slot*> everySlot_;  // slots_ as plain pointers, built once: a round allocates nothing
  std::mutex arrivals_;           // guards pending_ and every slot's phase
  std::condition_variable arrived_;
  std::atomic<int> pending_{0};  // slots of the current release not yet arrived (written under arrivals_)
  // Spins until `done` holds or `limit` has passed (then false: the caller blocks).
  template <class F>
  static bool spinFor(F&& done, std::chrono::microseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (int i = 0; !done(); ++i) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
      if ((i & 63) == 63 && std::chrono::steady_clock::now() > until) return false;
    }
    return true;
  }
  // One waiter's spin: up to `max` while its waits end in time; halved (down to `floor`, or
  // `max` if less) each time one does not, doubled again by each that does. On a loaded machine
  // a spinning thread keeps a core from the very thread it waits for, and waits then soon block
  // instead. A `max` of 0 blocks at once.
  class Spin {
   public:
    static constexpr std::chrono::microseconds floor{50};
    explicit Spin(std::chrono::microseconds max = floor)
        : max_(max), floor_(std::min(max, floor)), limit_(max) {}
    template <class F>
    void wait(F&& done) {
      if (spinFor(done, limit_))
        limit_ = std::min(max_, limit_ * 2);
      else
        limit_ = std::max(floor_, limit_ / 2);
    }

   private:
    std::chrono::microseconds max_, floor_, limit_;
  };
  // How many worlds may compute at once. Not std::counting_semaphore: GCC 12's can leave a
  // waiter asleep while permits are free (a lost wake-up seen here as a hung runner).
  class Gate {
   public:
    Gate(int permits, int users) : free_(permits), unlimited_(permits >= users) {}
    void acquire(Spin& spin) {
      if (unlimited_) return;
      spin.wait([&] { return free_.load(std::memory_order_relaxed) > 0; });
      std::unique_lock lock(m_);
      cv_.wait(lock, [&] { return free_ > 0; });
      --free_;
    }
    void release() {
      if (unlimited_) return;
      {
        std::lock_guard lock(m_);
        ++free_;
      }
      cv_.notify_one();
    }

   private:
    std::mutex m_;
    std::condition_variable cv_;
    std::atomic<int> free_;  // written under m_, read by spinning too
    bool unlimited_;         // a permit for every world: nothing to count
  };
  static void fiberMain(unsigned high, unsigned low);  // world 0's loop; the runner's address in halves
  void enterFiber();  // on the calling thread: run world 0 until it waits for a command
  void leaveFiber();  // on world 0's fiber: back to the calling thread
  Gate running_;
  std::chrono::microseconds spin_;  // how long a wait for a round or for actions may spin before blocking
  Spin callerSpin_;                 // the calling thread's, waiting for a round
  bool collected_ = false;
  bool broken_ = false;
  StepBatch batch_;
  std::vector<Span> spans_;
  ShareDecider* share_ = nullptr;                        // act(decider)'s, during that hand-back only
  const std::function<void()>* progressTick_ = nullptr;  // runAlone()'s, while it runs
  RunnerStats stats_;
};

}  // namespace Engine::Agents
