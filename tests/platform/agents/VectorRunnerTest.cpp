#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>

#include "platform/agents/Academy.h"
#include "platform/agents/AgentTestKit.h"
#include "platform/agents/VectorRunner.h"

using namespace Engine;
using namespace Engine::Agents;
using namespace AgentTestKit;

namespace {

constexpr int kWalkersPerWorld = 3;

// Builds a new policy from the same fixed arguments on each call. Runs are compared bitwise, so
// these policies have to come out identical.
std::shared_ptr<const MlpPolicy> walkerPolicy() {
  return std::make_shared<const MlpPolicy>(MlpPolicy::random(5, 2, {16, 16}, Activation::Tanh, 21));
}

// Decides with a policy and keeps every byte the runner handed over.
struct Tracer : Trainer {
  PolicySet policies;
  std::vector<float> floats;
  std::vector<int> ints;
  void decide(StepBatch& batch) override {
    // Must come before the copying, so that actionData already holds the chosen actions.
    policies.decide(batch);
    for (const BehaviourBatch& b : batch.behaviours) {
      for (const AgentKey& k : b.agents) ints.insert(ints.end(), {k.world, k.agent});
      // Terminal entries store the world as -world - 1, so world 0 becomes -1 and world 2 becomes
      // -3. Plain negation would leave world 0 looking like a live entry.
      for (const AgentKey& k : b.terminalAgents) ints.insert(ints.end(), {-k.world - 1, k.agent});
      ints.insert(ints.end(), b.truncated.begin(), b.truncated.end());
      floats.insert(floats.end(), b.observationData.begin(), b.observationData.end());
      floats.insert(floats.end(), b.rewards.begin(), b.rewards.end());
      floats.insert(floats.end(), b.actionData.begin(), b.actionData.end());
      floats.insert(floats.end(), b.terminalObservationData.begin(), b.terminalObservationData.end());
      floats.insert(floats.end(), b.terminalRewards.begin(), b.terminalRewards.end());
    }
  }
};

std::vector<float> worldState(World& w) {
  std::vector<float> s;
  for (Walker* k : w.findObjectsOfType<Walker>())
    s.insert(s.end(), {k->x, k->v, k->target, k->GetCumulativeReward(), static_cast<float>(k->StepCount()),
                       static_cast<float>(k->CompletedEpisodes())});
  // Drawing a number exposes a generator that has advanced differently, even when the walkers
  // agree. It also moves the generator on, so a second call on the same world gives another
  // result.
  s.push_back(static_cast<float>(w.random().nextU32()));
  return s;
}

struct Result {
  std::vector<float> floats;
  std::vector<int> ints;
  std::vector<std::vector<float>> states;
  RunnerStats stats;
};

Result runWalkers(RunnerOptions options, int rounds) {
  VectorRunner runner(options, [](World& w, int) { buildWalkers(w, kWalkersPerWorld); });
  Tracer tracer;
  tracer.policies.set("Walker", walkerPolicy());
  runner.run(tracer, rounds);
  Result r{tracer.floats, tracer.ints, {}, runner.stats()};
  // The runner dies with this function, so the states are copied out here, after the last round.
  for (int k = 0; k < runner.size(); ++k) r.states.push_back(worldState(runner.world(k)));
  return r;
}

// Compares bytes, not values: 0.0 and -0.0 differ, while NaNs with the same bits match. The size
// test comes first and keeps memcmp within both buffers.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace

TEST(VectorRunner, ParallelResultsAreBitIdenticalToSerialOnes) {
  RunnerOptions parallel{.worlds = 6, .seed = 100, .threads = 4, .parallel = true};
  RunnerOptions serial{.worlds = 6, .seed = 100, .threads = 1, .parallel = false};
  const Result a = runWalkers(parallel, 120);
  const Result b = runWalkers(serial, 120);
  EXPECT_TRUE(sameBits(a.floats, b.floats));
  EXPECT_EQ(a.ints, b.ints);
  ASSERT_EQ(a.states.size(), 6u);
  for (size_t k = 0; k < a.states.size(); ++k)
    EXPECT_TRUE(sameBits(a.states[k], b.states[k])) << "world " << k;
  // The run did something worth comparing: episodes of both kinds ended in it.
  EXPECT_EQ(a.stats.rounds, 120);
  // 120 rounds * 6 worlds * 3 walkers = 2160 decisions.
  EXPECT_EQ(a.stats.decisions, 120 * 6 * kWalkersPerWorld);
  EXPECT_GT(a.stats.terminated, 0);
  EXPECT_GT(a.stats.truncated, 0);
  // Different seeds give different worlds.
  EXPECT_FALSE(sameBits(a.states[0], a.states[1]));
}

TEST(VectorRunner, AWorldInTheRunnerBehavesAsItDoesAlone) {
  const int rounds = 60;
  const Result together = runWalkers({.worlds = 4, .seed = 7, .threads = 0}, rounds);
  for (int k = 0; k < 4; ++k) {
    // World k is seeded with the runner's seed plus k, here 7 to 10.
    World w(7 + static_cast<uint64_t>(k));
    buildWalkers(w, kWalkersPerWorld);
    Academy::Instance(w).setPolicy("Walker", walkerPolicy());
    // Decisions every 2 steps, the first at step 0: round r ends within step 2r.
    for (int i = 0; i < 2 * (rounds - 1) + 1; ++i) w.step();
    // 60 rounds make 2 * 59 + 1 = 119 steps, the last being step 118, where round 59 (counted from
    // 0) decides.
    EXPECT_TRUE(sameBits(worldState(w), together.states[static_cast<size_t>(k)])) << "world " << k;
  }
}

TEST(VectorRunner, BatchGathersEveryWorldInOrder) {
  // Unequal walker counts make a wrong world order visible in the batch.
  VectorRunner runner({.worlds = 3, .seed = 1}, [](World& w, int k) { buildWalkers(w, k + 1); });
  StepBatch& b = runner.collect();
  ASSERT_EQ(b.behaviours.size(), 1u);
  const BehaviourBatch& walkers = b.behaviours[0];
  ASSERT_EQ(walkers.size(), 6);  // 1 + 2 + 3
  const int worlds[6] = {0, 1, 1, 2, 2, 2};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(walkers.agents[static_cast<size_t>(i)].world, worlds[i]);
  // Entry 2 is the second walker of world 1, so its index within that world is 1.
  EXPECT_EQ(walkers.agents[2].agent, 1);
  b.behaviours[0].actions().setConstant(1.0f);
  runner.act();
  // Every walker got its action and nothing more is pending: each world rests between frames.
  for (int k = 0; k < 3; ++k)
    for (Walker* wk : runner.world(k).findObjectsOfType<Walker>()) EXPECT_EQ(wk->GetStoredActions()[0], 1.0f);
  // act() uses up the collected batch; another one needs a new collect() first.
  EXPECT_THROW(runner.act(), std::logic_error);
  const std::string s = runner.summary();
  EXPECT_NE(s.find("runner: 3 worlds"), std::string::npos) << s;
  EXPECT_NE(s.find("1 rounds, 6 decisions"), std::string::npos) << s;
}

TEST(VectorRunner, AWorldThatNeverAsksForADecisionFailsClearly) {
  RunnerOptions o{.worlds = 2, .seed = 1, .maxStepsPerRound = 50};
  VectorRunner runner(o, [](World& w, int k) {
    // World 1 stays empty, so nothing in it can request a decision and it runs into the 50-step
    // limit.
    if (k == 0) buildWalkers(w, 1);
  });
  try {
    runner.collect();
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("world 1 took 50 fixed steps without asking for a decision"),
              std::string::npos)
        << e.what();
  }
  // After the failure the runner refuses more work, with a logic_error instead of the first
  // runtime_error.
  EXPECT_THROW(runner.collect(), std::logic_error);
}

// The calling thread steps world 0 itself while the workers step the others, in every mode.
TEST(VectorRunner, TheCallingThreadStepsWorldZero) {
  for (bool parallel : {true, false}) {
    std::vector<std::thread::id> steppedOn(3);
    VectorRunner runner({.worlds = 3, .seed = 1, .threads = 2, .parallel = parallel}, [&](World& w, int k) {
      buildWalkers(w, 2);
      Academy::Instance(w).AgentPreStep.subscribe(
          [&steppedOn, k](int) { steppedOn[static_cast<size_t>(k)] = std::this_thread::get_id(); });
    });
    Tracer tracer;
    tracer.policies.set("Walker", walkerPolicy());
    runner.run(tracer, 3);
    EXPECT_EQ(steppedOn[0], std::this_thread::get_id()) << "parallel " << parallel;
    for (int k = 1; k < 3; ++k) {
      EXPECT_NE(steppedOn[static_cast<size_t>(k)], std::this_thread::get_id()) << "world " << k;
      EXPECT_NE(steppedOn[static_cast<size_t>(k)], std::thread::id()) << "world " << k;
    }
  }
}

TEST(VectorRunner, DestroyingARunnerWithWorldsWaitingForActionsIsClean) {
  VectorRunner runner({.worlds = 3, .seed = 1, .threads = 2}, [](World& w, int) { buildWalkers(w, 2); });
  runner.collect();
  SUCCEED();  // the destructor finishes the parked steps and joins the threads
}

namespace {

// Each world's rows on its own thread: the walkers' policy over the share alone, plus a value
// that only the row's place in the whole batch gives (as noise drawn for the round would).
struct ShareTracer : ShareDecider {
  std::shared_ptr<const MlpPolicy> policy = walkerPolicy();
  std::vector<PolicyWorkspace> spaces;
  std::vector<std::thread::id> threads;
  explicit ShareTracer(int worlds)
      : spaces(static_cast<size_t>(worlds)), threads(static_cast<size_t>(worlds)) {}
  void decideShare(BehaviourBatch& b, int first, int rows, int world) override {
    threads[static_cast<size_t>(world)] = std::this_thread::get_id();
    ConstRowMatrixMap o(b.observationData.data() + first * b.observationSize, rows, b.observationSize);
    RowMatrixMap a(b.actionData.data() + first * b.actionSize, rows, b.actionSize);
    policy->decide(o, a, spaces[static_cast<size_t>(world)]);
    for (int r = 0; r < rows; ++r) a(r, 0) += 0.01f * static_cast<float>(first + r);
  }
};

// The same actions from the caller, over the whole batch at once.
struct WholeBatch : Trainer {
  std::shared_ptr<const MlpPolicy> policy = walkerPolicy();
  PolicyWorkspace ws;
  void decide(StepBatch& batch) override {
    BehaviourBatch& b = batch.behaviours.at(0);
    policy->decide(b.observations(), b.actions(), ws);
    for (int r = 0; r < b.size(); ++r) b.actions()(r, 0) += 0.01f * static_cast<float>(r);
  }
};

std::vector<std::vector<float>> statesOf(VectorRunner& runner) {
  std::vector<std::vector<float>> s;
  for (int k = 0; k < runner.size(); ++k) s.push_back(worldState(runner.world(k)));
  return s;
}

void expectSameStates(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b,
                      const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t k = 0; k < a.size(); ++k) EXPECT_TRUE(sameBits(a[k], b[k])) << what << ", world " << k;
}

}  // namespace

// Worlds that decide for themselves end where rounds over all worlds end them, in every mode;
// the stats count what the worlds did.
TEST(VectorRunner, WorldsRunningAloneEndAsInRounds) {
  const int rounds = 60;
  const Result inRounds = runWalkers({.worlds = 4, .seed = 7, .threads = 4}, rounds);
  const RunnerOptions modes[] = {{.worlds = 4, .seed = 7, .threads = 4},
                                 {.worlds = 4, .seed = 7, .threads = 2},
                                 {.worlds = 4, .seed = 7, .threads = 1, .parallel = false}};
  for (const RunnerOptions& o : modes) {
    const std::string what = std::to_string(o.threads) + " threads, parallel " + std::to_string(o.parallel);
    VectorRunner runner(o, [](World& w, int) { buildWalkers(w, kWalkersPerWorld); });
    PolicySet policies;
    policies.set("Walker", walkerPolicy());
    std::vector<long> heard;
    // Decisions every 2 steps, the first at step 0: round r ends within step 2r.
    const long steps = 2 * (rounds - 1) + 1;
    runner.runAlone(policies, steps, [&](long done) { heard.push_back(done); });
    expectSameStates(statesOf(runner), inRounds.states, what);
    EXPECT_EQ(runner.stats().rounds, rounds) << what;
    EXPECT_EQ(runner.stats().decisions, inRounds.stats.decisions) << what;
    EXPECT_EQ(runner.stats().terminated, inRounds.stats.terminated) << what;
    EXPECT_EQ(runner.stats().truncated, inRounds.stats.truncated) << what;
    ASSERT_FALSE(heard.empty()) << what;
    EXPECT_EQ(heard.back(), 4 * steps) << what;
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end())) << what;
    // At rest afterwards: rounds go on from there as they would have.
    Tracer tracer;
    tracer.policies.set("Walker", walkerPolicy());
    runner.step(tracer);
    EXPECT_EQ(runner.stats().rounds, rounds + 1) << what;
  }
}

// Shares decided on the worlds' threads give the batches, the worlds and the rounds that the
// caller's deciding for the whole batch gives, handed back alone or with the next collect.
TEST(VectorRunner, SharesDecidedInTheWorldsMatchTheWholeBatch) {
  const RunnerOptions modes[] = {{.worlds = 4, .seed = 3, .threads = 4},
                                 {.worlds = 4, .seed = 3, .threads = 1, .parallel = false}};
  for (const RunnerOptions& o : modes) {
    const std::string what = "parallel " + std::to_string(o.parallel);
    VectorRunner whole(o, [](World& w, int k) { buildWalkers(w, k + 1); });
    VectorRunner shared(o, [](World& w, int k) { buildWalkers(w, k + 1); });
    WholeBatch caller;
    ShareTracer shares(4);
    StepBatch* a = &whole.collect();
    StepBatch* b = &shared.collect();
    for (int round = 0; round < 40; ++round) {
      ASSERT_TRUE(sameBits(b->behaviours.at(0).observationData, a->behaviours.at(0).observationData))
          << what << ", round " << round;
      caller.decide(*a);
      if (round % 2 == 0) {
        shared.act(shares);
        ASSERT_TRUE(sameBits(b->behaviours.at(0).actionData, a->behaviours.at(0).actionData))
            << what << ", round " << round;
        b = &shared.collect();
      } else {
        b = &shared.actThenCollect(shares);
      }
      whole.act();
      a = &whole.collect();
    }
    caller.decide(*a);
    whole.act();
    shared.act(shares);
    expectSameStates(statesOf(shared), statesOf(whole), what);
    EXPECT_EQ(shared.stats().rounds, 41);
    EXPECT_EQ(shares.threads[0], std::this_thread::get_id()) << what;
    for (int k = 1; k < 4; ++k) EXPECT_NE(shares.threads[static_cast<size_t>(k)], std::this_thread::get_id());
  }
}

// A failing decision, in a world's own thread, ends its step with zero actions and then goes
// up to the caller with its message; the runner is then done with.
TEST(VectorRunner, ADecisionThatFailsInAWorldGoesUpAfterItsStep) {
  struct FailingShare : ShareDecider {
    void decideShare(BehaviourBatch& b, int first, int rows, int world) override {
      if (world == 1) throw std::runtime_error("share of world 1 failed");
      for (int r = first; r < first + rows; ++r) b.actions()(r, 0) = 0.5f;
    }
  };
  auto message = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  {
    VectorRunner runner({.worlds = 3, .seed = 1}, [](World& w, int) { buildWalkers(w, 2); });
    runner.collect();
    FailingShare failing;
    EXPECT_EQ(message([&] { runner.act(failing); }), "share of world 1 failed");
    // Every world finished its step: world 1's walkers with zeros, the others with their share.
    for (int k = 0; k < 3; ++k)
      for (Walker* wk : runner.world(k).findObjectsOfType<Walker>())
        EXPECT_EQ(wk->GetStoredActions()[0], k == 1 ? 0.0f : 0.5f) << "world " << k;
    EXPECT_THROW(runner.collect(), std::logic_error);
  }
  {
    VectorRunner runner({.worlds = 3, .seed = 1}, [](World& w, int) { buildWalkers(w, 2); });
    PolicySet none;
    EXPECT_EQ(message([&] { runner.runAlone(none, 10); }), "no policy for behaviour 'Walker'");
    for (int k = 0; k < 3; ++k) EXPECT_EQ(runner.world(k).time().fixedStepCount(), 1) << "world " << k;
    EXPECT_THROW(runner.runAlone(none, 10), std::logic_error);
  }
  {
    VectorRunner runner({.worlds = 2, .seed = 1}, [](World& w, int) { buildWalkers(w, 2); });
    PolicySet policies;
    policies.set("Walker", walkerPolicy());
    runner.collect();
    EXPECT_THROW(runner.runAlone(policies, 10), std::logic_error);  // the worlds wait for actions
  }
}
