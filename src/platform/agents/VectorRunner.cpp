#include "platform/agents/VectorRunner.h"

#include <sched.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <stdexcept>
#include <utility>

#include "platform/agents/Academy.h"

#if defined(__SANITIZE_ADDRESS__)
#define OSTREL_ASAN_FIBERS 1
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(__SANITIZE_THREAD__)
#define OSTREL_TSAN_FIBERS 1
#include <sanitizer/tsan_interface.h>
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(OSTREL_ASAN_FIBERS)
#define OSTREL_ASAN_FIBERS 1
#include <sanitizer/common_interface_defs.h>
#endif
#if __has_feature(thread_sanitizer) && !defined(OSTREL_TSAN_FIBERS)
#define OSTREL_TSAN_FIBERS 1
#include <sanitizer/tsan_interface.h>
#endif
#endif

namespace Engine::Agents {

// --- PolicySet ---

void PolicySet::set(const std::string& behaviour, std::shared_ptr<const Policy> policy) {
  if (policy)
    policies_[behaviour] = std::move(policy);
  else
    policies_.erase(behaviour);
}

std::shared_ptr<const Policy> PolicySet::get(const std::string& behaviour) const {
  auto it = policies_.find(behaviour);
  return it == policies_.end() ? nullptr : it->second;
}

void PolicySet::decide(StepBatch& batch) { decide(batch, workspace_); }

void PolicySet::decide(StepBatch& batch, PolicyWorkspace& workspace) const {
  for (BehaviourBatch& b : batch.behaviours) {
    if (b.size() == 0) continue;
    auto it = policies_.find(b.behaviour);
    if (it == policies_.end()) throw std::runtime_error("no policy for behaviour '" + b.behaviour + "'");
    const Policy& p = *it->second;
    if (p.observationSize() != b.observationSize || p.actionSize() != b.actionSize)
      throw std::runtime_error("policy " + p.name() + " takes " + std::to_string(p.observationSize()) +
                               " observations and gives " + std::to_string(p.actionSize()) +
                               " actions, but behaviour '" + b.behaviour + "' has " +
                               std::to_string(b.observationSize) + " and " + std::to_string(b.actionSize));
    p.decide(b.observations(), b.actions(), workspace);
  }
}

// --- the runner ---

namespace {
using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Cores this process may run on (its affinity mask, e.g. under taskset), not the machine's.
int usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}
constexpr size_t kFiberStack = size_t{8} << 20;  // as a thread's default stack; touched pages only
}  // namespace

// World 0's stack, and where the calling thread left off when it switched to it.
struct VectorRunner::Fiber {
  ucontext_t self{}, caller{};
  void* stack = nullptr;
  bool finished = false;  // world 0's loop has ended; never switched to again
#if OSTREL_ASAN_FIBERS
  void* callerFakeStack = nullptr;
  void* selfFakeStack = nullptr;
  const void* callerBottom = nullptr;
  size_t callerSize = 0;
#endif
#if OSTREL_TSAN_FIBERS
  void* tsanSelf = nullptr;
  void* tsanCaller = nullptr;
#endif
  Fiber() {
    stack = mmap(nullptr, kFiberStack, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) throw std::runtime_error("vectorised runner: no memory for world 0's stack");
    mprotect(stack, 4096, PROT_NONE);  // a guard page: an overflow faults rather than overwrites
#if OSTREL_TSAN_FIBERS
    tsanSelf = __tsan_create_fiber(0);
#endif
  }
  ~Fiber() {
#if OSTREL_TSAN_FIBERS
    __tsan_destroy_fiber(tsanSelf);
#endif
    munmap(stack, kFiberStack);
  }
};

struct VectorRunner::Slot : Trainer {
  VectorRunner* runner = nullptr;
  int index = 0;
  std::unique_ptr<World> world;
  std::thread thread;
  // Commands from the runner, under `m`.
  enum class Command { None, Go, Resume, RunOn, Alone, Stop };
  std::mutex m;
  std::condition_variable wake;
  std::atomic<Command> command{Command::None};  // written under `m`, read by spinning too
  Phase phase = Phase::Idle;                    // under the runner's arrival mutex
  bool decided = false;                         // asked for a decision during this round (the worker's own)
  bool runOn = false;                           // resumed with RunOn: on to the next decision after this step
  StepBatch* request = nullptr;
  int firstSpan = 0, spanCount = 0;  // its rows in the round's batch: spans_[firstSpan, + spanCount)
  std::exception_ptr error;
  std::exception_ptr decideError;  // its share or its own decision failed; the step went on
  // runAlone(): the policies, how many steps, and what the world did (read at rest).
  const PolicySet* alone = nullptr;
  long steps = 0;
  std::atomic<long> stepsTaken{0};  // read by the calling thread for progress
  PolicyWorkspace workspace;
  RunnerStats own;
  Spin spin;  // the worker's own, waiting for a command or a permit
  void decide(StepBatch& batch) override {
    if (alone)
      runner->decideAlone(*this, batch);
    else
      runner->park(*this, batch);
  }
  bool onCaller() const { return index == 0; }  // world 0 runs as a fiber on the calling thread
  Command awaitCommand() {
    if (onCaller()) {
      if (command.load() == Command::None) runner->leaveFiber();
      return command.exchange(Command::None);
    }
    // A round's work is short (a few fixed steps), so the next command usually comes soon:
    // waiting for it awake costs less than a sleep and a wake-up.
    spin.wait([&] { return command.load(std::memory_order_acquire) != Command::None; });
    std::unique_lock lock(m);
    wake.wait(lock, [&] { return command.load() != Command::None; });
    return command.exchange(Command::None);
  }
  // To world 0 only sets the command: the calling thread switches to it after sending the rest.
  void send(Command c) {
    {
      std::lock_guard lock(m);
      command = c;
    }
    if (!onCaller()) wake.notify_one();
  }
};

VectorRunner::VectorRunner(RunnerOptions options, const Builder& build)
    : options_(options),
      threads_(std::clamp(
          options.threads > 0 ? options.threads : static_cast<int>(std::thread::hardware_concurrency()), 1,
          std::max(1, options.worlds))),
      running_(threads_, options.worlds),
      // With a core for every thread that may wait (a worker per world past the first, and the
      // calling thread, which steps world 0), all of them wait for a round by spinning: a
      // blocked wait costs a wake-up per round (~80 us on these machines, half a round's work).
      // Parked worlds wait whatever `threads` says, so the worlds count, not the permits.
      // Otherwise they block at once, leaving the cores to the threads that compute: even 50 us
      // of spinning per wait cost 12-15 % of a training run's collection with 14 worlds on 5
      // cores.
      spin_(options.worlds <= usableCores() ? std::chrono::microseconds(2000) : std::chrono::microseconds(0)),
      callerSpin_(spin_) {
  if (options_.worlds < 1) throw std::invalid_argument("a runner needs at least one world");
  for (int k = 0; k < options_.worlds; ++k) {
    auto s = std::make_unique<Slot>();
    s->runner = this;
    s->index = k;
    s->spin = Spin(spin_);
    s->world = std::make_unique<World>(options_.seed + static_cast<uint64_t>(k));
    if (build) build(*s->world, k);
    Academy::Instance(*s->world).setTrainer(s.get());
    everySlot_.push_back(s.get());
    slots_.push_back(std::move(s));
  }
  fiber_ = std::make_unique<Fiber>();
  getcontext(&fiber_->self);
  fiber_->self.uc_stack.ss_sp = fiber_->stack;
  fiber_->self.uc_stack.ss_size = kFiberStack;
  fiber_->self.uc_link = nullptr;
  const auto self = reinterpret_cast<uintptr_t>(this);
  makecontext(&fiber_->self, reinterpret_cast<void (*)()>(&VectorRunner::fiberMain), 2,
              static_cast<unsigned>(self >> 32), static_cast<unsigned>(self & 0xffffffffu));
  for (auto& s : slots_)
    if (!s->onCaller()) s->thread = std::thread([this, slot = s.get()] { workerMain(*slot); });
}

void VectorRunner::fiberMain(unsigned high, unsigned low) {
  auto* runner = reinterpret_cast<VectorRunner*>((static_cast<uintptr_t>(high) << 32) | low);
  Fiber& f = *runner->fiber_;
#if OSTREL_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(nullptr, &f.callerBottom, &f.callerSize);
#endif
  runner->workerMain(*runner->slots_[0]);
  f.finished = true;
  runner->leaveFiber();  // never comes back
}

void VectorRunner::enterFiber() {
  Fiber& f = *fiber_;
  if (f.finished) return;
#if OSTREL_ASAN_FIBERS
  __sanitizer_start_switch_fiber(&f.callerFakeStack, f.stack, kFiberStack);
#endif
#if OSTREL_TSAN_FIBERS
  f.tsanCaller = __tsan_get_current_fiber();
  __tsan_switch_to_fiber(f.tsanSelf, 0);
#endif
  swapcontext(&f.caller, &f.self);
#if OSTREL_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(f.callerFakeStack, nullptr, nullptr);
#endif
}

void VectorRunner::leaveFiber() {
  Fiber& f = *fiber_;
#if OSTREL_ASAN_FIBERS
  __sanitizer_start_switch_fiber(f.finished ? nullptr : &f.selfFakeStack, f.callerBottom, f.callerSize);
#endif
#if OSTREL_TSAN_FIBERS
  __tsan_switch_to_fiber(f.tsanCaller, 0);
#endif
  swapcontext(&f.self, &f.caller);
#if OSTREL_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(f.selfFakeStack, &f.callerBottom, &f.callerSize);
#endif
}

VectorRunner::~VectorRunner() {
  // Worlds parked in a decision finish their step with the actions they have (zeros unless a
  // decider wrote them), so that no thread is left inside a world.
  const std::vector<Slot*> parked = parkedSlots();
  if (!parked.empty()) release(parked, Order::Resume);
  for (auto& s : slots_) s->send(Slot::Command::Stop);
  enterFiber();  // world 0's loop ends
  for (auto& s : slots_)
    if (s->thread.joinable()) s->thread.join();
  for (auto& s : slots_)
    if (Academy::IsInitialized(*s->world)) Academy::Instance(*s->world).setTrainer(nullptr);
}

World& VectorRunner::world(int index) { return *slots_.at(static_cast<size_t>(index))->world; }

void VectorRunner::workerMain(Slot& s) {
  for (Slot::Command c = s.awaitCommand(); c == Slot::Command::Go || c == Slot::Command::Alone;
       c = s.awaitCommand()) {
    running_.acquire(s.spin);
    std::exception_ptr error;
    s.decideError = nullptr;
    try {
      if (c == Slot::Command::Alone)
        runSteps(s);
      else
        runRound(s);
    } catch (...) {
      error = std::current_exception();
    }
    if (!error) error = s.decideError;
    running_.release();
    s.error = error;
    arrive(s, error ? Phase::Failed : Phase::Idle);
  }
}

// To the next decision and through the step it is in (on to the next ones while run on).
void VectorRunner::runRound(Slot& s) {
  do {
    s.decided = false;
    s.runOn = false;
    for (int steps = 0; !s.decided; ++steps) {
      if (steps >= options_.maxStepsPerRound)
        throw std::runtime_error(
            "world " + std::to_string(s.index) + " took " + std::to_string(steps) +
            " fixed steps without asking for a decision (has it agents in training mode?)");
      s.world->step();
    }
  } while (s.runOn);
}

// On the world's thread, inside its academy step.
void VectorRunner::park(Slot& s, StepBatch& request) {
  running_.release();
  s.request = &request;
  arrive(s, Phase::Waiting);
  s.runOn = s.awaitCommand() == Slot::Command::RunOn;
  running_.acquire(s.spin);
  if (share_) handBack(s);  // else the actions are in the request already
  s.request = nullptr;
  s.decided = true;
}

// The world's share of the round, then its actions from the batch into its request. A share
// that fails leaves the request's zeros; the world finishes its step and the error goes up.
void VectorRunner::handBack(Slot& s) {
  try {
    for (int i = s.firstSpan; i < s.firstSpan + s.spanCount; ++i) {
      const Span& sp = spans_[static_cast<size_t>(i)];
      if (sp.rows == 0) continue;
      share_->decideShare(batch_.behaviours[static_cast<size_t>(sp.target)], sp.firstRow, sp.rows, s.index);
      scatter(sp);
    }
  } catch (...) {
    s.decideError = std::current_exception();
    s.runOn = false;
  }
}

void VectorRunner::decideAlone(Slot& s, StepBatch& batch) {
  const auto t0 = Clock::now();
  try {
    s.alone->decide(batch, s.workspace);
  } catch (...) {
    if (!s.decideError) s.decideError = std::current_exception();
    for (BehaviourBatch& b : batch.behaviours) b.actions().setZero();
  }
  s.own.decideSeconds += since(t0);
  ++s.own.rounds;
  s.own.decisions += batch.decisionCount();
  for (const BehaviourBatch& b : batch.behaviours) countEnds(b, s.own);
}

// runAlone()'s steps of one world; world 0 (on the calling thread) also reports progress.
void VectorRunner::runSteps(Slot& s) {
  for (long i = 0; i < s.steps && !s.decideError; ++i) {
    s.world->step();
    s.stepsTaken.store(i + 1, std::memory_order_relaxed);
    if (s.onCaller() && progressTick_ && (i & 63) == 63) (*progressTick_)();
  }
}

// A worker got where it was sent; the last of a release wakes the runner, once.
void VectorRunner::arrive(Slot& s, Phase phase) {
  bool last = false;
  {
    std::lock_guard lock(arrivals_);
    s.phase = phase;
    last = --pending_ == 0;
  }
  if (last) arrived_.notify_one();
}

// Sends the given slots on (to their next decision, or from a parked decision to the end of
// the step) and waits until each has got there: all at once in parallel mode, else one by one.
void VectorRunner::release(const std::vector<Slot*>& which, Order order) {
  const auto command = order == Order::Go       ? Slot::Command::Go
                       : order == Order::Resume ? Slot::Command::Resume
                       : order == Order::RunOn  ? Slot::Command::RunOn
                                                : Slot::Command::Alone;
  auto run = [&](std::span<Slot* const> group) {
    {
      std::lock_guard lock(arrivals_);
      pending_ = static_cast<int>(group.size());
      for (Slot* s : group) s->phase = Phase::Running;
    }
    bool caller = false;
    for (Slot* s : group) {
      s->send(command);
      caller = caller || s->onCaller();
    }
    if (caller) enterFiber();  // world 0's share, while the workers do theirs
    auto arrived = [&] { return pending_.load(std::memory_order_acquire) == 0; };
    if (progressTick_) {  // a long wait: no spinning, and progress now and then
      std::unique_lock lock(arrivals_);
      while (!arrived_.wait_for(lock, std::chrono::milliseconds(50), arrived)) {
        lock.unlock();
        (*progressTick_)();
        lock.lock();
      }
      return;
    }
    callerSpin_.wait(arrived);
    std::unique_lock lock(arrivals_);
    arrived_.wait(lock, arrived);
  };
  if (options_.parallel) {
    run(which);
  } else {
    for (Slot* const& s : which) run(std::span<Slot* const>(&s, 1));
  }
}

std::vector<VectorRunner::Slot*> VectorRunner::parkedSlots() {
  std::lock_guard lock(arrivals_);
  std::vector<Slot*> parked;
  for (auto& s : slots_)
    if (s->phase == Phase::Waiting) parked.push_back(s.get());
  return parked;
}

// Lets every world that waits for actions finish its step (with the actions it has), then
// reports the first failure: a world's, or the one being handled.
void VectorRunner::fail() {
  std::exception_ptr current = std::current_exception();
  const std::vector<Slot*> parked = parkedSlots();
  if (!parked.empty()) release(parked, Order::Resume);
  broken_ = true;
  collected_ = false;
  for (auto& s : slots_)
    if (s->error) std::rethrow_exception(s->error);
  if (current) std::rethrow_exception(current);
  throw std::runtime_error("vectorised runner failed");
}

StepBatch& VectorRunner::collect() {
  if (broken_) throw std::logic_error("the vectorised runner failed earlier and cannot go on");
  if (collected_) throw std::logic_error("collect() called again before act()");
  const auto t0 = Clock::now();
  releaseEvery(Order::Go);
  gatherOrFail();
  stats_.collectSeconds += since(t0);
  return batch_;
}

void VectorRunner::releaseEvery(Order order) {
  release(everySlot_, order);
  failIfAnyFailed();
}

void VectorRunner::failIfAnyFailed() {
  for (auto& s : slots_)
    if (s->phase == Phase::Failed) fail();
}

void VectorRunner::countEnds(const BehaviourBatch& b, RunnerStats& stats) {
  for (int r = 0; r < b.terminalSize(); ++r) ++(b.isTruncated(r) ? stats.truncated : stats.terminated);
}

void VectorRunner::gatherOrFail() {
  try {
    gather();
  } catch (...) {
    fail();
  }
  collected_ = true;
}

void VectorRunner::gather() {
  for (BehaviourBatch& b : batch_.behaviours) b.clear();
  spans_.clear();
  for (size_t k = 0; k < slots_.size(); ++k) {
    const StepBatch& request = *slots_[k]->request;
    slots_[k]->firstSpan = static_cast<int>(spans_.size());
    slots_[k]->spanCount = static_cast<int>(request.behaviours.size());
    for (size_t i = 0; i < request.behaviours.size(); ++i) {
      const BehaviourBatch& from = request.behaviours[i];
      BehaviourBatch& to = batch_.obtain(from.behaviour, from.observationSize, from.actionSize);
      if (to.observationSize != from.observationSize || to.actionSize != from.actionSize)
        throw std::runtime_error("behaviour '" + from.behaviour + "' has " +
                                 std::to_string(from.observationSize) + " observations and " +
                                 std::to_string(from.actionSize) + " actions in world " + std::to_string(k) +
                                 " but " + std::to_string(to.observationSize) + " and " +
                                 std::to_string(to.actionSize) + " in an earlier world");
      const int target = static_cast<int>(&to - batch_.behaviours.data());
      spans_.push_back({static_cast<int>(k), static_cast<int>(i), target, to.size(), from.size()});
      for (int r = 0; r < from.size(); ++r) {
        const int row = to.addDecision({static_cast<int>(k), from.agents[static_cast<size_t>(r)].agent},
                                       from.rewards[static_cast<size_t>(r)]);
        std::span<const float> obs = from.observationRow(r);
        std::copy(obs.begin(), obs.end(), to.observationRow(row).begin());
      }
      for (int r = 0; r < from.terminalSize(); ++r)
        to.addTerminal({static_cast<int>(k), from.terminalAgents[static_cast<size_t>(r)].agent},
                       from.terminalRewards[static_cast<size_t>(r)], from.isTruncated(r),
                       from.terminalObservationRow(r), from.terminalCause(r));
      countEnds(from, stats_);
    }
  }
  stats_.decisions += batch_.decisionCount();
}

void VectorRunner::scatter() {
  for (const Span& sp : spans_) scatter(sp);
}

void VectorRunner::scatter(const Span& sp) {
  BehaviourBatch& to =
      slots_[static_cast<size_t>(sp.slot)]->request->behaviours[static_cast<size_t>(sp.source)];
  const BehaviourBatch& from = batch_.behaviours[static_cast<size_t>(sp.target)];
  for (int r = 0; r < sp.rows; ++r) {
    std::span<const float> a = from.actionRow(sp.firstRow + r);
    std::copy(a.begin(), a.end(), to.actionRow(r).begin());
  }
}

// The round's actions back to every world: from the batch, or each world's share decided on
// its own thread first.
void VectorRunner::handBackEvery(Order order, ShareDecider* decider, const char* call) {
  if (!collected_) throw std::logic_error(std::string(call) + " called without a collect() before it");
  if (!decider) scatter();
  collected_ = false;
  ++stats_.rounds;
  share_ = decider;
  release(everySlot_, order);
  share_ = nullptr;  // before a failure resumes anyone else
  failIfAnyFailed();
}

void VectorRunner::act() {
  const auto t0 = Clock::now();
  handBackEvery(Order::Resume, nullptr, "act()");
  stats_.actSeconds += since(t0);
}

void VectorRunner::act(ShareDecider& decider) {
  const auto t0 = Clock::now();
  handBackEvery(Order::Resume, &decider, "act()");
  stats_.actSeconds += since(t0);
}

StepBatch& VectorRunner::actThenCollect() { return actThenCollect(nullptr); }

StepBatch& VectorRunner::actThenCollect(ShareDecider& decider) { return actThenCollect(&decider); }

StepBatch& VectorRunner::actThenCollect(ShareDecider* decider) {
  const auto t0 = Clock::now();
  handBackEvery(Order::RunOn, decider, "actThenCollect()");
  gatherOrFail();
  stats_.collectSeconds += since(t0);
  return batch_;
}

void VectorRunner::step(Trainer& decider) {
  StepBatch& batch = collect();
  const auto t0 = Clock::now();
  try {
    decider.decide(batch);
  } catch (...) {
    stats_.decideSeconds += since(t0);
    act();  // the worlds finish their step (with zero actions) before the error goes up
    throw;
  }
  stats_.decideSeconds += since(t0);
  act();
}

void VectorRunner::run(Trainer& decider, int rounds) {
  for (int i = 0; i < rounds; ++i) step(decider);
}

void VectorRunner::runAlone(const PolicySet& policies, long steps,
                            const std::function<void(long)>& progress) {
  if (broken_) throw std::logic_error("the vectorised runner failed earlier and cannot go on");
  if (collected_) throw std::logic_error("runAlone() called between collect() and act()");
  if (steps < 0) throw std::invalid_argument("runAlone() needs a step count of 0 or more");
  const auto t0 = Clock::now();
  for (auto& s : slots_) {
    s->alone = &policies;
    s->steps = steps;
    s->stepsTaken = 0;
    s->own = {};
  }
  auto taken = [&] {
    long n = 0;
    for (auto& s : slots_) n += s->stepsTaken.load(std::memory_order_relaxed);
    return n;
  };
  const std::function<void()> tick = [&] { progress(taken()); };
  if (progress) progressTick_ = &tick;
  release(everySlot_, Order::Alone);
  progressTick_ = nullptr;
  long rounds = 0;
  for (auto& s : slots_) {
    s->alone = nullptr;
    rounds = std::max(rounds, s->own.rounds);
    stats_.decisions += s->own.decisions;
    stats_.terminated += s->own.terminated;
    stats_.truncated += s->own.truncated;
    stats_.decideSeconds += s->own.decideSeconds;
  }
  stats_.rounds += rounds;
  stats_.collectSeconds += since(t0);
  failIfAnyFailed();
  if (progress) progress(taken());
}

std::string VectorRunner::summary() const {
  const RunnerStats& s = stats_;
  const double total = s.collectSeconds + s.decideSeconds + s.actSeconds;
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "runner: %d worlds, %d computing at once (%s), %ld rounds, %ld decisions, %ld episodes ended "
                "(%ld terminated, %ld truncated)\n"
                "  time: stepping %.3f s, deciding %.3f s, handing back %.3f s; %.0f decisions/s\n",
                size(), threads_, options_.parallel ? "parallel" : "one after another", s.rounds, s.decisions,
                s.terminated + s.truncated, s.terminated, s.truncated, s.collectSeconds, s.decideSeconds,
                s.actSeconds, total > 0 ? static_cast<double>(s.decisions) / total : 0.0);
  return buf;
}

}  // namespace Engine::Agents
