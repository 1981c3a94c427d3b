/*
 * Runs small worlds of scripted agents and compares what their hooks recorded with the order and
 * bookkeeping an academy step must keep. A typical test builds a World, adds Probe agents, may
 * give the academy a trainer or a policy, and steps the world. Control passes from episode begins
 * to the pre-step event, the observations, the decisions and the actions; results come back
 * through journals, counters, recorded batches and captured errors. Agents register when the world
 * flushes its pending objects, which the first step also does, so settings changed between
 * addProbe and that point still count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/agents/Academy.h"
#include "platform/agents/AgentTestKit.h"
#include "platform/core/ConfigError.h"
#include "platform/core/World.h"

using namespace Engine;
using namespace Engine::Agents;
using namespace AgentTestKit;

namespace {

// Records the hooks of a plain component, to place the academy within the fixed step.
struct FixedRecorder : Component {
  // Has to be set before the first fixed step, because FixedUpdate dereferences it without a
  // check; a Probe, by contrast, accepts a null journal.
  std::vector<std::string>* journal = nullptr;
  void FixedUpdate() override { journal->push_back("FixedUpdate"); }
};

// A pre-step subscriber in the shape of the race's ranker: subscribes when asked, unsubscribes
// in its own teardown if the academy is still there.
struct PreStepListener : Component {
  std::vector<int> seen;
  Event<int>::Subscription subscription = 0;
  int* teardowns = nullptr;  // outside the component, which is gone once destroyed
  bool* initialisedAtTeardown = nullptr;
  // The handler captures this, so the subscription has to end before the component is destroyed;
  // otherwise the next raise would write into a dead object.
  void Subscribe() {
    subscription = Academy::Instance(world()).AgentPreStep.subscribe([this](int n) { seen.push_back(n); });
  }
  void OnDestroy() override {
    // The check comes before Instance because Instance makes an academy in a world that has none.
    // Once the academy is disposed of, the check gives false and the unsubscribe is skipped.
    const bool initialised = Academy::IsInitialized(world());
    if (initialised) Academy::Instance(world()).AgentPreStep.unsubscribe(subscription);
    if (teardowns) ++*teardowns;
    if (initialisedAtTeardown) *initialisedAtTeardown = initialised;
  }
};

// Returns before the agent is registered: Initialize waits for the next flush or step, so callers
// adjust behaviour and install scripts on the returned reference first. The object's name becomes
// the prefix of its journal entries.
Probe& addProbe(World& w, const std::string& name, std::vector<std::string>* journal = nullptr,
                const std::string& behaviour = "Probe", int obs = 2, int act = 2) {
  Probe& p = w.createObject(name).addComponent<Probe>(behaviour, obs, act);
  p.journal = journal;
  return p;
}

// Every log line of the world that is an error, for tests that expect none.
struct Errors {
  // Its users declare it right after the world, so it is in place before an agent can register and
  // is destroyed before the world whose log it was given.
  explicit Errors(World& w) : cap(w.log()) {}
  LogCapture cap;
  int count() const { return cap.count(LogLevel::Error); }
  // Joins the captured lines whatever their level, unlike count, so that a failing assertion
  // prints the surrounding log as well.
  std::string all() const {
    std::string s;
    for (const auto& l : cap.lines()) s += l.text + "\n";
    return s;
  }
};

}  // namespace

TEST(Academy, StepsInsideTheFixedStepBetweenFixedUpdateAndPhysics) {
  World w;
  std::vector<std::string> j;
  w.system<FakePhysics>().journal = &j;
  auto& rec = w.createObject("rec").addComponent<FixedRecorder>();
  rec.journal = &j;
  addProbe(w, "a", &j);
  w.flushPending();
  // Registration runs Initialize but begins no episode; that is left to the first step.
  EXPECT_EQ(j, (std::vector<std::string>{"a.Initialize"}));
  Academy& academy = Academy::Instance(w);
  // Lower orders run first: FakePhysics returns 1000, so it follows the academy within the fixed
  // step.
  EXPECT_EQ(academy.fixedOrder(), 100);
  academy.AgentPreStep.subscribe([&](int n) { j.push_back("pre-step " + std::to_string(n)); });
  j.clear();
  w.step();
  // The episode begins ahead of the pre-step event, so a subscriber already sees the agent reset.
  // The event carries the number of steps finished before this one, here 0.
  EXPECT_EQ(
      j, (std::vector<std::string>{"FixedUpdate", "a.OnEpisodeBegin", "pre-step 0", "a.CollectObservations",
                                   "a.Heuristic", "a.OnActionReceived", "physics"}));
  j.clear();
  w.step();
  EXPECT_EQ(j, (std::vector<std::string>{"FixedUpdate", "pre-step 1", "a.CollectObservations", "a.Heuristic",
                                         "a.OnActionReceived", "physics"}));
  EXPECT_EQ(academy.StepCount(), 2);
}

TEST(Academy, InitializeOnceOnFirstEnableAndEpisodeBeginsAtTheNextStep) {
  World w;
  Probe& p = addProbe(w, "a");
  w.flushPending();
  EXPECT_EQ(p.initializes, 1);
  EXPECT_EQ(p.begins, 0);
  EXPECT_TRUE(p.isRegistered());
  w.step();
  EXPECT_EQ(p.begins, 1);
  EXPECT_EQ(p.StepCount(), 1);
  p.setEnabled(false);
  EXPECT_FALSE(p.isRegistered());
  w.step();
  EXPECT_EQ(p.actions, 1);
  p.setEnabled(true);
  EXPECT_EQ(p.initializes, 1);  // once only
  EXPECT_EQ(p.begins, 1);
  w.step();
  EXPECT_EQ(p.begins, 2);  // a new episode after re-enabling
  EXPECT_EQ(p.StepCount(), 1);
  EXPECT_EQ(p.CompletedEpisodes(), 0);  // a dropped episode is not a completed one
}

TEST(Academy, DecisionPeriodWithActionRepeat) {
  World w;
  Probe& p = addProbe(w, "a");
  p.behaviour.decisionPeriod = 3;
  // The probe counts the call before running this script, so decision n writes 0.1 * n, and the
  // value received tells which decision an action came from.
  p.onHeuristic = [](Probe& self, std::span<float> out) {
    out[0] = 0.1f * static_cast<float>(self.heuristics);
  };
  for (int i = 0; i < 7; ++i) w.step();
  EXPECT_EQ(p.observations, 3);  // steps 0, 3, 6
  EXPECT_EQ(p.heuristics, 3);
  ASSERT_EQ(p.received.size(), 7u);
  // Decisions fall on steps whose number divides by 3, and the steps between repeat the last
  // action: 0.1 for steps 0 to 2, 0.2 for 3 to 5, 0.3 for 6.
  const float want[7] = {0.1f, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f, 0.3f};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(p.received[static_cast<size_t>(i)][0], want[i]) << "step " << i;
}

TEST(Academy, DecisionPeriodWithoutActionRepeat) {
  World w;
  Probe& p = addProbe(w, "a");
  p.behaviour.decisionPeriod = 3;
  p.behaviour.takeActionsBetweenDecisions = false;
  std::vector<int> actedAt;
  p.onAction = [&](Probe& self, std::span<const float>) {
    // The academy has already counted the running step when actions are delivered, so subtracting
    // 1 gives its zero-based number.
    actedAt.push_back(self.academy()->StepCount() - 1);
  };
  for (int i = 0; i < 7; ++i) w.step();
  EXPECT_EQ(actedAt, (std::vector<int>{0, 3, 6}));
}

TEST(Academy, DecisionOffsetAndZerosBeforeTheFirstDecision) {
  World w;
  Probe& p = addProbe(w, "a");
  p.behaviour.decisionPeriod = 4;
  // Decisions fall where the step number modulo 4 equals 2, so steps 0 and 1 come before any
  // decision. Action repeat is still on, and the hook gets zeros for them.
  p.behaviour.decisionOffset = 2;
  p.onHeuristic = [](Probe&, std::span<float> out) { out[0] = 0.5f; };
  for (int i = 0; i < 7; ++i) w.step();
  EXPECT_EQ(p.heuristics, 2);  // steps 2 and 6
  ASSERT_EQ(p.received.size(), 7u);
  EXPECT_EQ(p.received[0][0], 0.0f);
  EXPECT_EQ(p.received[1][0], 0.0f);
  EXPECT_EQ(p.received[2][0], 0.5f);
}

TEST(Academy, ManualDecisionsOnlyWithPeriodZero) {
  World w;
  Probe& p = addProbe(w, "a");
  // Period 0 switches off scheduled decisions, and with repeating off too the counters move just
  // when something is requested.
  p.behaviour.decisionPeriod = 0;
  p.behaviour.takeActionsBetweenDecisions = false;
  w.step();
  w.step();
  EXPECT_EQ(p.observations, 0);
  EXPECT_EQ(p.actions, 0);
  p.RequestDecision();
  w.step();
  EXPECT_EQ(p.observations, 1);
  EXPECT_EQ(p.actions, 1);
  // Reuses the last decision, so the action count rises while the observation count stays.
  p.RequestAction();
  w.step();
  EXPECT_EQ(p.observations, 1);
  EXPECT_EQ(p.actions, 2);
}

TEST(Academy, EndEpisodeBeginsTheNextOneWithinTheCall) {
  World w;
  Probe& p = addProbe(w, "a");
  bool checked = false;
  p.onAction = [&](Probe& self, std::span<const float>) {
    if (self.StepCount() != 3) return;
    self.AddReward(2.5f);
    const int begins = self.begins;
    EXPECT_EQ(self.GetCumulativeReward(), 2.5f);
    // Ends and begins within the call, so code after it in the same hook already works on the new
    // episode; the earlier count is saved in begins for that reason.
    self.EndEpisode();
    // Before EndEpisode returns: the old episode is counted and the new one has begun.
    EXPECT_EQ(self.begins, begins + 1);
    EXPECT_EQ(self.CompletedEpisodes(), 1);
    EXPECT_EQ(self.StepCount(), 0);
    EXPECT_EQ(self.GetCumulativeReward(), 0.0f);
    checked = true;
  };
  for (int i = 0; i < 5; ++i) w.step();
  EXPECT_TRUE(checked);
  EXPECT_EQ(p.StepCount(), 2);
  const BehaviourStats* s = Academy::Instance(w).stats("Probe");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->episodes, 1);
  EXPECT_EQ(s->terminated, 1);
  // The sums cover finished episodes: the 3 steps and the reward of 2.5 are in, the 2 steps of the
  // running episode are not.
  EXPECT_EQ(s->stepSum, 3);
  EXPECT_EQ(s->rewardSum, 2.5);
}

TEST(Academy, EndEpisodeFromEpisodeBeginOrObservationIsRefused) {
  World w;
  Errors errors(w);
  Probe& p = addProbe(w, "a");
  p.onBegin = [](Probe& self) {
    // Asking in the first begin alone keeps the script from recursing should the call go through;
    // the refusal leaves begins at 1 and logs one error.
    if (self.begins == 1) self.EndEpisode();
  };
  w.step();
  EXPECT_EQ(p.begins, 1);
  EXPECT_EQ(p.CompletedEpisodes(), 0);
  EXPECT_EQ(errors.count(), 1);
  EXPECT_TRUE(errors.cap.contains("EndEpisode may not be called from CollectObservations or OnEpisodeBegin"));
}

TEST(Academy, MaxStepIsATruncationAndEndEpisodeATermination) {
  World w;
  RecordingTrainer trainer;
  trainer.answer = [](StepBatch& b) {
    for (auto& bb : b.behaviours) bb.actions().setConstant(0.5f);
  };
  Academy::Instance(w).setTrainer(&trainer);
  Probe& a = addProbe(w, "a");  // runs into the step limit
  Probe& b = addProbe(w, "b");  // ends its own episode at step 2
  // Over four steps a is cut off by the limit in its third step and starts again, while b ends
  // itself in steps 2 and 4 and does not reach the limit.
  a.behaviour.maxStep = 3;
  b.behaviour.maxStep = 3;
  a.value = 10;
  b.value = 20;
  a.onAction = [](Probe& self, std::span<const float>) { self.AddReward(1); };
  b.onAction = [](Probe& self, std::span<const float>) {
    self.AddReward(1);
    if (self.StepCount() == 2) self.EndEpisode();
  };
  for (int i = 0; i < 4; ++i) w.step();
  ASSERT_EQ(trainer.calls.size(), 4u);
  // Step 3's batch reports the endings of steps 2 (b) and 3 (a), in the order they happened.
  const BehaviourBatch& third = trainer.calls[2].behaviours.at(0);
  // This batch was decided before a reached its limit later in the same step, so it holds b's
  // ending alone; a's follows in the fourth.
  ASSERT_EQ(third.terminalSize(), 1);
  EXPECT_EQ(third.terminalAgents[0].agent, b.agentId());
  EXPECT_TRUE(third.isTerminated(0));
  // Of the two rewards in b's episode, the first went out with its second decision; the second
  // came after that decision and reaches the trainer through the terminal entry.
  EXPECT_EQ(third.terminalRewards[0], 1.0f);             // added after its last decision
  EXPECT_EQ(third.terminalObservationRow(0)[0], 20.0f);  // a termination: its last decision's
  const BehaviourBatch& fourth = trainer.calls[3].behaviours.at(0);
  ASSERT_EQ(fourth.terminalSize(), 1);
  EXPECT_EQ(fourth.terminalAgents[0].agent, a.agentId());
  EXPECT_TRUE(fourth.isTruncated(0));
  EXPECT_EQ(fourth.terminalObservationRow(0)[0], 10.0f);  // its final observation, for bootstrapping
  EXPECT_EQ(a.StepCount(), 1);
  EXPECT_EQ(a.CompletedEpisodes(), 1);
  EXPECT_EQ(b.CompletedEpisodes(), 2);  // at steps 1 and 3 (two steps into each episode)
  const BehaviourStats* s = Academy::Instance(w).stats("Probe");
  EXPECT_EQ(s->terminated, 2);
  EXPECT_EQ(s->truncated, 1);
  EXPECT_EQ(a.actions, 4);       // the truncation comes after the step's action
  EXPECT_EQ(a.observations, 5);  // 4 decisions and the final observation of its truncation
  EXPECT_EQ(b.observations, 4);  // a termination asks for none
}

TEST(Academy, AtTheStepLimitOnlyTheEpisodeBeginsOutsideTraining) {
  World w;
  Probe& p = addProbe(w, "a");
  p.behaviour.maxStep = 3;
  for (int i = 0; i < 3; ++i) w.step();
  // The final observation at a limit serves the trainer; without one, an agent on its heuristic is
  // not asked for it.
  EXPECT_EQ(p.observations, 3);  // no extra observation at the end
  EXPECT_EQ(p.begins, 2);
  EXPECT_EQ(p.CompletedEpisodes(), 1);
  EXPECT_EQ(Academy::Instance(w).stats("Probe")->truncated, 1);
}

TEST(Academy, ActionsAreClippedBeforeTheHookSeesThem) {
  World w;
  Probe& p = addProbe(w, "a", nullptr, "Probe", 1, 5);
  p.onHeuristic = [](Probe&, std::span<float> out) {
    const float v[5] = {2.0f, -3.0f, 0.25f, std::numeric_limits<float>::quiet_NaN(),
                        -std::numeric_limits<float>::infinity()};
    std::copy(v, v + 5, out.begin());
  };
  w.step();
  ASSERT_EQ(p.received.size(), 1u);
  // Finite values are clamped to [-1, 1], while non-finite ones turn into 0, so minus infinity
  // does not become -1.
  EXPECT_EQ(p.received[0], (std::vector<float>{1.0f, -1.0f, 0.25f, 0.0f, 0.0f}));
  EXPECT_EQ(p.GetStoredActions()[0], 2.0f);  // the raw values are kept
  EXPECT_EQ(p.GetStoredActions()[1], -3.0f);
}

TEST(Academy, TrainerActionsAreClippedToo) {
  World w;
  RecordingTrainer trainer;
  // The comma initialiser must fill the matrix exactly: one deciding agent by two actions.
  trainer.answer = [](StepBatch& b) { b.behaviours.at(0).actions() << 7.0f, -0.5f; };
  Academy::Instance(w).setTrainer(&trainer);
  Probe& p = addProbe(w, "a");
  w.step();
  EXPECT_EQ(p.received.at(0), (std::vector<float>{1.0f, -0.5f}));
}

TEST(Academy, ObservationCountMismatchIsAClearError) {
  World w;
  Errors errors(w);
  Probe& p = addProbe(w, "rider7", nullptr, "Rider", 4, 1);
  p.extraObservations = -1;
  w.step();
  ASSERT_EQ(errors.count(), 1) << errors.all();
  const std::string line = errors.cap.lines()[0].text;
  EXPECT_NE(line.find("agent 'rider7'"), std::string::npos) << line;
  EXPECT_NE(line.find("wrote 3 observations"), std::string::npos) << line;
  EXPECT_NE(line.find("observation size of 4"), std::string::npos) << line;
  EXPECT_EQ(p.actions, 0);  // no decision, no action
  // The agent stays registered after a failed observation and is tried again in the following
  // step, so correcting the count is enough to get it acting.
  p.extraObservations = 2;
  w.step();
  EXPECT_TRUE(errors.cap.contains("wrote 6 observations"));
  p.extraObservations = 0;
  w.step();
  EXPECT_EQ(p.actions, 1);
}

TEST(Academy, RewardsAccumulateUntilTheNextDecision) {
  World w;
  RecordingTrainer trainer;
  Academy::Instance(w).setTrainer(&trainer);
  Probe& p = addProbe(w, "a");
  p.behaviour.decisionPeriod = 2;
  p.onAction = [](Probe& self, std::span<const float>) { self.AddReward(1); };
  for (int i = 0; i < 5; ++i) w.step();  // decisions at 0, 2, 4
  // Five steps but three calls: a step in which nobody decides does not reach the trainer.
  ASSERT_EQ(trainer.calls.size(), 3u);
  EXPECT_EQ(trainer.calls[0].behaviours[0].rewards[0], 0.0f);
  // The actions of steps 0 and 1 each add 1, so 2 is handed over at step 2. Step 4's reward comes
  // after the last decision and stays pending.
  EXPECT_EQ(trainer.calls[1].behaviours[0].rewards[0], 2.0f);
  EXPECT_EQ(trainer.calls[2].behaviours[0].rewards[0], 2.0f);
  EXPECT_EQ(p.GetCumulativeReward(), 5.0f);
  p.SetReward(-1);  // replaces this step's reward (1 since the last decision)
  // The pending 1 is taken back out and -1 put in: 5 - 1 - 1 = 3. Reward handed over with earlier
  // decisions is not touched.
  EXPECT_EQ(p.GetCumulativeReward(), 3.0f);
}

TEST(Academy, OneTrainerCallPerStepWithEveryBehaviourBatched) {
  World w;
  RecordingTrainer trainer;
  Academy::Instance(w).setTrainer(&trainer);
  std::vector<Probe*> probes;
  for (int i = 0; i < 5; ++i) {
    Probe& p = addProbe(w, "p" + std::to_string(i), nullptr, i % 2 ? "Odd" : "Even");
    p.value = static_cast<float>(i);
    probes.push_back(&p);
  }
  w.step();
  ASSERT_EQ(trainer.calls.size(), 1u);
  const StepBatch& b = trainer.calls[0];
  ASSERT_EQ(b.behaviours.size(), 2u);
  EXPECT_EQ(b.behaviours[0].behaviour, "Even");
  ASSERT_EQ(b.behaviours[0].size(), 3);
  ASSERT_EQ(b.behaviours[1].size(), 2);
  EXPECT_EQ(b.behaviours[0].agents[1].agent, probes[2]->agentId());  // registration order
  // Rows follow the agents and columns the observations, where column c holds value + c. Row 1 of
  // Even is p2, giving 2 + 0 = 2; row 1 of Odd is p3, giving 3 + 1 = 4.
  EXPECT_EQ(b.behaviours[0].observations()(1, 0), 2.0f);
  EXPECT_EQ(b.behaviours[1].observations()(1, 1), 4.0f);
}

TEST(Academy, ObserveAllThenDecideThenAct) {
  World w;
  std::vector<std::string> j;
  auto policy = std::make_shared<const MlpPolicy>(MlpPolicy::random(2, 2, {4}, Activation::Tanh, 3));
  Academy::Instance(w).setPolicy("Probe", policy);
  for (const char* n : {"a", "b", "c"}) addProbe(w, n, &j);
  w.flushPending();
  j.clear();
  w.step();
  // The hooks run in phases across the agents, so no agent observes a world that another one's
  // action has changed within the step.
  EXPECT_EQ(
      j, (std::vector<std::string>{"a.OnEpisodeBegin", "b.OnEpisodeBegin", "c.OnEpisodeBegin",
                                   "a.CollectObservations", "b.CollectObservations", "c.CollectObservations",
                                   "a.OnActionReceived", "b.OnActionReceived", "c.OnActionReceived"}));
  EXPECT_EQ(Academy::Instance(w).stats("Probe")->policyCalls, 1);
  EXPECT_EQ(Academy::Instance(w).stats("Probe")->decisions, 3);
}

TEST(Academy, BatchedInferenceEqualsEachAgentAlone) {
  auto policy = std::make_shared<MlpPolicy>(MlpPolicy::random(3, 2, {16, 16}, Activation::Tanh, 11));
  policy->source = "test policy";
  // Agent i gets the same name and value in both set-ups, so the batch it is decided in is the one
  // difference. The values run from -1.0 for i = 0 to 1.22 for i = 6.
  auto build = [&](World& w, int from, int count) {
    Academy::Instance(w).setPolicy("Probe", policy);
    std::vector<Probe*> out;
    for (int i = from; i < from + count; ++i) {
      Probe& p = addProbe(w, "p" + std::to_string(i), nullptr, "Probe", 3, 2);
      p.value = 0.37f * static_cast<float>(i) - 1.0f;
      out.push_back(&p);
    }
    return out;
  };
  World together;
  std::vector<Probe*> batched = build(together, 0, 7);
  together.step();
  for (int i = 0; i < 7; ++i) {
    World alone;
    std::vector<Probe*> single = build(alone, i, 1);
    alone.step();
    ASSERT_EQ(single[0]->received.size(), 1u);
    // Compared without tolerance, first clipped and then raw: an agent's result may not depend on
    // how many others share its batch.
    EXPECT_EQ(single[0]->received[0], batched[static_cast<size_t>(i)]->received[0]) << "agent " << i;
    EXPECT_TRUE(std::equal(single[0]->GetStoredActions().begin(), single[0]->GetStoredActions().end(),
                           batched[static_cast<size_t>(i)]->GetStoredActions().begin()));
  }
}

// A policy that is no MLP: every row's actions come from its own observations, and each call
// records how many rows it was handed.
struct MirrorPolicy final : Policy {
  explicit MirrorPolicy(int obs = 2) : obs_(obs) {}
  int observationSize() const override { return obs_; }
  int actionSize() const override { return 2; }
  std::string name() const override { return "mirror (test)"; }
  void decide(ConstRowMatrixMap o, RowMatrixMap a, PolicyWorkspace&) const override {
    rowsPerCall.push_back(static_cast<int>(o.rows()));
    a.col(0) = 2.0f * o.col(0);
    a.col(1) = -o.col(0);
  }
  mutable std::vector<int> rowsPerCall;
  int obs_;
};

TEST(Academy, AnyPolicyDecidesBatchedForItsAgentsAndIsNamedInTheSummary) {
  World w;
  Academy& academy = Academy::Instance(w);
  auto mirror = std::make_shared<const MirrorPolicy>();
  academy.setPolicy("Probe", mirror);
  std::vector<Probe*> probes;
  for (int i = 0; i < 3; ++i) {
    probes.push_back(&addProbe(w, "p" + std::to_string(i)));
    // The largest value is 0.3, so the doubled action of 0.6 stays inside the clipping range and
    // arrives unchanged.
    probes.back()->value = 0.1f * static_cast<float>(i + 1);
  }
  w.flushPending();
  w.step();
  w.step();
  EXPECT_EQ(mirror->rowsPerCall, (std::vector<int>{3, 3}));  // one call per step for all three
  for (const Probe* p : probes) {
    EXPECT_EQ(academy.resolvedKind(*p), PolicyKind::Inference);
    ASSERT_EQ(p->received.size(), 2u);
    EXPECT_EQ(p->received[1], (std::vector<float>{2.0f * p->value, -p->value})) << p->name();
  }
  EXPECT_EQ(academy.stats("Probe")->policyCalls, 2);
  EXPECT_EQ(academy.behaviours().at(0).policy, mirror);
  const std::string s = academy.summary();
  EXPECT_NE(s.find("Probe: 2 obs, 2 actions, 3 agents (3 inference); policy mirror (test)"),
            std::string::npos)
      << s;

  // Its sizes are checked like an MLP's: a mismatch is refused and the policy in place stays.
  EXPECT_THROW(academy.setPolicy("Probe", std::make_shared<const MirrorPolicy>(3)), ConfigError);
  EXPECT_EQ(academy.policy("Probe"), mirror);
}

TEST(Academy, BehaviourTypeResolution) {
  World w;
  Errors errors(w);
  Academy& academy = Academy::Instance(w);
  // One agent of each behaviour type. The two restricted ones keep their kind throughout; the
  // default one takes the trainer if there is one, else the policy, else the heuristic.
  Probe& def = addProbe(w, "default");
  Probe& heur = addProbe(w, "heuristic");
  heur.behaviour.behaviourType = BehaviourType::HeuristicOnly;
  Probe& inf = addProbe(w, "inference");
  inf.behaviour.behaviourType = BehaviourType::InferenceOnly;
  w.flushPending();
  EXPECT_EQ(academy.resolvedKind(def), PolicyKind::Heuristic);
  EXPECT_EQ(academy.resolvedKind(inf), PolicyKind::Inference);
  w.step();
  w.step();
  EXPECT_EQ(inf.received.at(1), (std::vector<float>{0, 0}));  // no policy: zero actions
  EXPECT_EQ(errors.count(), 1);                               // reported once
  EXPECT_TRUE(errors.cap.contains("behaviour 'Probe' is set to inference but has no policy loaded"));

  academy.setPolicy("Probe",
                    std::make_shared<const MlpPolicy>(MlpPolicy::random(2, 2, {}, Activation::Relu, 1)));
  EXPECT_EQ(academy.resolvedKind(def), PolicyKind::Inference);
  RecordingTrainer trainer;
  academy.setTrainer(&trainer);
  EXPECT_EQ(academy.resolvedKind(def), PolicyKind::Training);
  EXPECT_EQ(academy.resolvedKind(heur), PolicyKind::Heuristic);
  EXPECT_EQ(academy.resolvedKind(inf), PolicyKind::Inference);
  w.step();
  ASSERT_EQ(trainer.calls.size(), 1u);
  EXPECT_EQ(trainer.calls[0].behaviours[0].size(), 1);  // only the default agent trains
  // Two steps before the trainer was set and one after: neither the policy nor the trainer
  // displaces a heuristic-only agent.
  EXPECT_EQ(heur.heuristics, 3);
  academy.setTrainer(nullptr);
  EXPECT_EQ(academy.resolvedKind(def), PolicyKind::Inference);
}

TEST(Academy, SizeConflictsWithinABehaviourAreReported) {
  World w;
  Errors errors(w);
  // The first agent to register sets the behaviour's sizes; later agents and policies are measured
  // against them.
  addProbe(w, "first", nullptr, "Rider", 63, 3);
  Probe& second = addProbe(w, "second", nullptr, "Rider", 60, 3);
  w.flushPending();
  EXPECT_FALSE(second.isRegistered());
  EXPECT_TRUE(
      errors.cap.contains("agent 'second' has 60 observations and 3 continuous actions, but behaviour "
                          "'Rider' has 63 and 3 (from agent 'first')"))
      << errors.all();
  Academy& academy = Academy::Instance(w);
  auto wrong = std::make_shared<MlpPolicy>(MlpPolicy::random(62, 3, {8}, Activation::Tanh, 1));
  wrong->source = "wrong.safetensors";
  EXPECT_THROW(academy.setPolicy("Rider", wrong), ConfigError);
  EXPECT_EQ(academy.policy("Rider"), nullptr);
}

TEST(Academy, BadSettingsAreReportedAtRegistration) {
  World w;
  Errors errors(w);
  Probe& p = addProbe(w, "odd");
  p.behaviour.decisionPeriod = 5;
  // An offset has to be below the period: with a period of 5, 0 to 4 are accepted. The setting is
  // checked when the flush registers the agent, not here.
  p.behaviour.decisionOffset = 5;
  w.flushPending();
  EXPECT_FALSE(p.isRegistered());
  EXPECT_TRUE(errors.cap.contains("agent 'odd': decision offset 5 is outside [0, 5)")) << errors.all();
}

TEST(Academy, DisablingAnAgentReportsATruncationToTheTrainer) {
  World w;
  RecordingTrainer trainer;
  Academy::Instance(w).setTrainer(&trainer);
  Probe& a = addProbe(w, "a");
  Probe& b = addProbe(w, "b");
  w.step();
  // Disabling cuts the episode short between steps, so the trainer hears of it in the next batch:
  // a appears among the terminals as truncated and b alone asks for a decision. The statistics
  // count it as dropped.
  a.setEnabled(false);
  w.step();
  ASSERT_EQ(trainer.calls.size(), 2u);
  const BehaviourBatch& bb = trainer.calls[1].behaviours[0];
  EXPECT_EQ(bb.size(), 1);
  EXPECT_EQ(bb.agents[0].agent, b.agentId());
  ASSERT_EQ(bb.terminalSize(), 1);
  EXPECT_EQ(bb.terminalAgents[0].agent, a.agentId());
  EXPECT_TRUE(bb.isTruncated(0));
  EXPECT_EQ(Academy::Instance(w).stats("Probe")->dropped, 1);
}

TEST(Academy, PreStepCountsAndTeardownLetsSubscribersUnsubscribe) {
  auto w = std::make_unique<World>();
  auto& listener = w->createObject("ranker").addComponent<PreStepListener>();
  int teardowns = 0;
  bool initialised = false;
  listener.teardowns = &teardowns;
  listener.initialisedAtTeardown = &initialised;
  addProbe(*w, "a");
  EXPECT_FALSE(Academy::IsInitialized(*w));  // nothing has made one yet
  w->flushPending();
  EXPECT_TRUE(Academy::IsInitialized(*w));
  listener.Subscribe();
  for (int i = 0; i < 3; ++i) w->step();
  EXPECT_EQ(listener.seen, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(Academy::Instance(*w).AgentPreStep.count(), 1);
  w.reset();  // objects go first, while the academy is still initialised
  EXPECT_EQ(teardowns, 1);
  EXPECT_TRUE(initialised);

  // The opposite order: here the academy goes first and the listener outlives it. No agent exists
  // in this world, so it is Subscribe that makes the academy.
  World w2;
  auto& l2 = w2.createObject("ranker").addComponent<PreStepListener>();
  l2.teardowns = &teardowns;
  l2.initialisedAtTeardown = &initialised;
  w2.flushPending();
  l2.Subscribe();
  Academy::Instance(w2).Dispose();
  EXPECT_FALSE(Academy::IsInitialized(w2));
  w2.step();
  EXPECT_TRUE(l2.seen.empty());  // a disposed academy does not step
  w2.destroy(l2.gameObject());
  w2.step();
  EXPECT_EQ(teardowns, 2);
  EXPECT_FALSE(initialised);  // so it did not unsubscribe from a torn-down academy
}

TEST(Academy, AListenerTornDownWhileTheAcademyLivesUnsubscribes) {
  World w;
  auto& listener = w.createObject("ranker").addComponent<PreStepListener>();
  bool initialised = false;
  listener.initialisedAtTeardown = &initialised;
  w.flushPending();
  listener.Subscribe();
  w.step();
  w.destroy(listener.gameObject());
  w.step();  // destroyed at the end of this frame
  EXPECT_TRUE(initialised);
  EXPECT_EQ(Academy::Instance(w).AgentPreStep.count(), 0);
  // One more raise with the listener gone, which would run into the captured pointer had the
  // handler stayed.
  w.step();
}

TEST(Academy, AThrowingPreStepHandlerIsLoggedAndTheOthersRun) {
  World w;
  Errors errors(w);
  Academy& academy = Academy::Instance(w);
  int later = 0;
  academy.AgentPreStep.subscribe([](int) { throw ConfigError("no ranker"); });
  academy.AgentPreStep.subscribe([&](int) { ++later; });
  // The exception does not leave the step: it is logged with the event's name, and the handler
  // subscribed after the throwing one still runs.
  w.step();
  EXPECT_EQ(later, 1);
  EXPECT_TRUE(errors.cap.contains("AgentPreStep handler: no ranker"));
}

TEST(Academy, HandlersMayUnsubscribeThemselvesWhileRaised) {
  Event<int> e;
  int a = 0, b = 0;
  // Declared first and captured by reference, since subscribe returns the token after the lambda
  // has been made; the handler reads it when raised.
  Event<int>::Subscription sa = 0;
  sa = e.subscribe([&](int) {
    ++a;
    e.unsubscribe(sa);
  });
  e += [&](int) { ++b; };
  // The first raise runs both handlers, although one removes itself in the middle of it; the
  // second raise reaches b's handler alone.
  e.raise(1);
  e.raise(2);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(e.count(), 1);
  EXPECT_FALSE(e -= sa);
}

TEST(Academy, SameSeedSameTrajectory) {
  auto run = [](uint64_t seed) {
    // The policy's seed is the same in both runs, so a difference between trajectories can come
    // from the world's random numbers alone.
    World w(seed);
    buildWalkers(w, 4);
    Academy::Instance(w).setPolicy(
        "Walker", std::make_shared<const MlpPolicy>(MlpPolicy::random(5, 2, {8}, Activation::Tanh, 5)));
    // An episode lasts at most 37 steps, so 200 steps take each walker through at least five
    // resets with fresh random draws.
    for (int i = 0; i < 200; ++i) w.step();
    std::vector<float> state;
    for (Walker* wk : w.findObjectsOfType<Walker>()) state.insert(state.end(), {wk->x, wk->v, wk->target});
    return state;
  };
  EXPECT_EQ(run(9), run(9));
  EXPECT_NE(run(9), run(10));
}

TEST(Academy, SummaryIsReadable) {
  World w;
  buildWalkers(w, 3);
  for (int i = 0; i < 100; ++i) w.step();
  const std::string s = Academy::Instance(w).summary();
  EXPECT_NE(s.find("academy: 100 steps, 3 agents, 1 behaviours, no trainer"), std::string::npos) << s;
  EXPECT_NE(s.find("Walker: 5 obs, 2 actions, 3 agents (3 heuristic); policy none"), std::string::npos) << s;
  // A period of 2 gives 50 decisions per walker in 100 steps, 150 for three. Episodes can end
  // after an odd 37 steps, so the schedule follows the academy's count and does not restart with
  // them.
  EXPECT_NE(s.find("150 decisions"), std::string::npos) << s;
}
