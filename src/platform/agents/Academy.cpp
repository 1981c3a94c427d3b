/*
 * Runs agents in steps and gathers their decisions into batches. Agents share a behaviour by name,
 * which fixes the observation and action sizes. EnvironmentStep begins waiting episodes, counts
 * the step, collects observations into the batch of the heuristic, the policy or the trainer, has
 * the action rows filled, and hands clipped actions to the agents. Decision rows last for one
 * step, while terminal rows wait until the trainer has been called. Agent code runs in between and
 * may end episodes, unregister agents or dispose of the academy, so registration and episode
 * number are checked again along the way.
 */
#include "platform/agents/Academy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/agents/PolicyFile.h"
#include "platform/core/ConfigError.h"

namespace Engine::Agents {

// Shared by the agents that name it. Agents hold its index in behaviours_, so entries are appended
// and not removed singly; the list is emptied as a whole, after the agents have been detached.
struct Academy::Behaviour {
  std::string name;
  int observationSize = 0;
  int actionSize = 0;
  std::string definedBy;  // who fixed the sizes, for messages
  int agents = 0;
  std::shared_ptr<const Policy> policy;
  // Limits the missing-policy error to one log line until a policy is set.
  bool reportedNoPolicy = false;
  BehaviourBatch heuristic, inference;  // this step's local decisions
  BehaviourStats stats;
};

namespace {
std::string quoted(const std::string& s) { return "'" + s + "'"; }
bool live(const Agent* a, const Academy* academy) { return a->academy() == academy; }
// NaN and the infinities become 0 rather than a bound: 3.5 gives 1, infinity gives 0.
float clipAction(float v) { return std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f; }
}  // namespace

// Runs agent code and turns a std::exception into a report and a false result, so the step can go
// on with the other agents. Other thrown types pass through.
template <class F>
bool Academy::hook(Agent& a, const char* name, F&& f) {
  try {
    f();
    return true;
  } catch (const std::exception& e) {
    world_.reportHookFailure(a, name, e.what());
    return false;
  }
}

Academy::Academy(World& world) : world_(world) {
  AgentPreStep.onError = [this](const char* what) {
    world_.log().error(std::string("configuration error in an AgentPreStep handler: ") + what);
  };
}

Academy::~Academy() {
  // Agents hold a plain pointer to the academy, which must not be left dangling.
  for (Agent* a : agents_) a->academy_ = nullptr;
  disposed_ = true;
}

Academy& Academy::Instance(World& world) {
  Academy& a = world.system<Academy>();
  if (a.disposed_) a.revive();
  return a;
}

bool Academy::IsInitialized(const World& world) {
  const Academy* a = world.findSystem<Academy>();
  return a && !a->disposed_;
}

// nextId_ runs on: agents keep their ids through a disposal, and a restarted count would hand out
// the same id twice.
void Academy::revive() {
  disposed_ = false;
  stepCount_ = 0;
}

// Episodes under way end here without a terminal row and without an entry in the statistics.
void Academy::Dispose() {
  if (disposed_) return;
  for (Agent* a : agents_) {
    a->academy_ = nullptr;
    a->episodeBegun_ = false;
  }
  agents_.clear();
  // The length stays, because agents keep their ids and a decide loop in progress may still index
  // the table; it then finds null and skips the row.
  std::fill(byId_.begin(), byId_.end(), nullptr);
  AgentPreStep.clear();
  trainer_ = nullptr;
  training_.behaviours.clear();
  if (!stepping_) behaviours_.clear();  // a step in progress still walks them; they go with it
  disposed_ = true;
}

// --- registration ---

Academy::Behaviour* Academy::findBehaviour(const std::string& name) const {
  for (const auto& b : behaviours_)
    if (b->name == name) return b.get();
  return nullptr;
}

// Finds or creates a behaviour, and throws if its sizes differ from those asked for. If a policy
// fixed 6 observations, an agent with 8 is refused; once neither agents nor a policy remain, the
// same call redefines the behaviour with 8. The returned reference survives growth of behaviours_,
// which holds pointers.
Academy::Behaviour& Academy::obtainBehaviour(const std::string& name, int observationSize, int actionSize,
                                             const std::string& by) {
  if (Behaviour* b = findBehaviour(name)) {
    const bool free = b->agents == 0 && !b->policy;  // nothing holds the old sizes any more
    if (free) {
      b->observationSize = observationSize;
      b->actionSize = actionSize;
      b->definedBy = by;
      // The batches carry their own copies of the sizes, which have to change along with the
      // behaviour's.
      for (BehaviourBatch* batch : {&b->heuristic, &b->inference}) {
        batch->observationSize = observationSize;
        batch->actionSize = actionSize;
      }
    }
    if (b->observationSize != observationSize || b->actionSize != actionSize)
      throw ConfigError(by + " has " + std::to_string(observationSize) + " observations and " +
                        std::to_string(actionSize) + " continuous actions, but behaviour " + quoted(name) +
                        " has " + std::to_string(b->observationSize) + " and " +
                        std::to_string(b->actionSize) + " (from " + b->definedBy + ")");
    return *b;
  }
  auto b = std::make_unique<Behaviour>();
  b->name = name;
  b->observationSize = observationSize;
  b->actionSize = actionSize;
  b->definedBy = by;
  for (BehaviourBatch* batch : {&b->heuristic, &b->inference}) {
    batch->behaviour = name;
    batch->observationSize = observationSize;
    batch->actionSize = actionSize;
  }
  behaviours_.push_back(std::move(b));
  return *behaviours_.back();
}

// The settings and sizes are checked before the agent is touched, so a ConfigError leaves it
// unregistered. Registering again with the same academy does nothing.
void Academy::registerAgent(Agent& a) {
  if (a.academy_ == this) return;
  const BehaviourSettings& s = a.behaviour;
  const std::string who = "agent " + quoted(a.name());
  auto bad = [&](const std::string& what) { throw ConfigError(who + ": " + what); };
  if (s.behaviourName.empty()) bad("the behaviour name is empty");
  if (s.observationSize < 0) bad("observation size " + std::to_string(s.observationSize) + " is negative");
  if (s.continuousActions < 0) bad("action count " + std::to_string(s.continuousActions) + " is negative");
  if (s.decisionPeriod < 0) bad("decision period " + std::to_string(s.decisionPeriod) + " is negative");
  // A period of 5 allows offsets 0 to 4; with period 0 the offset is not looked at.
  if (s.decisionPeriod > 0 && (s.decisionOffset < 0 || s.decisionOffset >= s.decisionPeriod))
    bad("decision offset " + std::to_string(s.decisionOffset) + " is outside [0, " +
        std::to_string(s.decisionPeriod) + ")");
  if (s.maxStep < 0) bad("max step " + std::to_string(s.maxStep) + " is negative");

  Behaviour& b = obtainBehaviour(s.behaviourName, s.observationSize, s.continuousActions, who);
  // An id is given once and kept, so an agent that unregisters and comes back uses its old slot in
  // byId_.
  if (a.id_ < 0) a.id_ = nextId_++;
  if (byId_.size() <= static_cast<size_t>(a.id_)) byId_.resize(static_cast<size_t>(a.id_) + 1, nullptr);
  byId_[static_cast<size_t>(a.id_)] = &a;
  agents_.push_back(&a);
  a.academy_ = this;
  a.behaviourIndex_ = -1;
  for (size_t i = 0; i < behaviours_.size(); ++i)
    if (behaviours_[i].get() == &b) a.behaviourIndex_ = static_cast<int>(i);
  ++b.agents;
  // The act pass copies a whole action row into storedActions_, so its length must be the
  // behaviour's action size.
  a.storedActions_.assign(static_cast<size_t>(b.actionSize), 0.0f);
  a.clippedActions_.assign(static_cast<size_t>(b.actionSize), 0.0f);
  a.lastObservations_.assign(static_cast<size_t>(b.observationSize), 0.0f);
  a.scratch_.assign(static_cast<size_t>(b.observationSize), 0.0f);
  a.episodeBegun_ = false;  // the first episode begins at the next step
  resetEpisodeState(a);
}

// No agent hook runs here, and the statistics count a dropped episode, not a completed one.
void Academy::unregisterAgent(Agent& a) {
  if (a.academy_ != this) return;
  Behaviour& b = behaviourOf(a);
  if (a.episodeBegun_) {
    // The episode is cut short: a truncation for a trainer, with the last observations it saw.
    if (resolve(a, b) == PolicyKind::Training)
      trainingBatch(b).addTerminal({0, a.id_}, a.reward_, true, a.lastObservations_);
    ++b.stats.dropped;
  }
  forget(a);
}

// Detaches the agent without a terminal row or a dropped count; unregisterAgent records those
// first. The behaviour stays even at zero agents, with its policy and statistics.
void Academy::forget(Agent& a) {
  if (a.academy_ != this) return;
  // The step's loops walk the copy in stepAgents_, so this erase does not disturb them.
  std::erase(agents_, &a);
  if (a.id_ >= 0 && static_cast<size_t>(a.id_) < byId_.size()) byId_[static_cast<size_t>(a.id_)] = nullptr;
  if (a.behaviourIndex_ >= 0 && static_cast<size_t>(a.behaviourIndex_) < behaviours_.size())
    --behaviours_[static_cast<size_t>(a.behaviourIndex_)]->agents;
  a.academy_ = nullptr;
  a.episodeBegun_ = false;
  a.pendingRow_ = -1;
}

Academy::Behaviour& Academy::behaviourOf(const Agent& a) const {
  return *behaviours_.at(static_cast<size_t>(a.behaviourIndex_));
}

// --- policies and trainers ---

void Academy::setPolicy(const std::string& behaviour, std::shared_ptr<const Policy> policy) {
  Behaviour* b = findBehaviour(behaviour);
  if (!policy) {
    if (b) b->policy = nullptr;
    return;
  }
  const std::string by = "policy " + quoted(policy->name());
  if (policy->observationSize() < 0 || policy->actionSize() < 0)
    throw ConfigError(by + " has negative sizes (" + std::to_string(policy->observationSize()) +
                      " observations, " + std::to_string(policy->actionSize()) + " actions)");
  // Without this, replacing a policy by one of other sizes would be refused: obtainBehaviour
  // treats the old policy as still holding them.
  if (b && b->agents == 0) {  // no agent holds the sizes: the policy sets them
    b->observationSize = policy->observationSize();
    b->actionSize = policy->actionSize();
    b->definedBy = by;
    for (BehaviourBatch* batch : {&b->heuristic, &b->inference}) {
      batch->observationSize = b->observationSize;
      batch->actionSize = b->actionSize;
    }
  }
  Behaviour& target = obtainBehaviour(behaviour, policy->observationSize(), policy->actionSize(),
                                      by);  // throws on a mismatch
  target.policy = std::move(policy);
  target.reportedNoPolicy = false;
}

// With agents registered, the file is read against their sizes; otherwise no expectation is passed
// and setPolicy adopts what the file holds. The old policy stays in place until the file has been
// read.
std::shared_ptr<const MlpPolicy> Academy::loadPolicy(const std::string& behaviour, const std::string& path) {
  std::optional<PolicyExpectation> expect;
  if (const Behaviour* b = findBehaviour(behaviour); b && b->agents > 0)
    expect = PolicyExpectation{behaviour, b->observationSize, b->actionSize};
  auto policy = std::make_shared<const MlpPolicy>(readPolicyFile(path, expect));
  setPolicy(behaviour, policy);
  return policy;
}

std::shared_ptr<const Policy> Academy::policy(const std::string& behaviour) const {
  const Behaviour* b = findBehaviour(behaviour);
  return b ? b->policy : nullptr;
}

// The trainer is not owned: it must live until it is replaced, detached with null, or the academy
// is disposed of. Detaching also clears the gathered rows, including terminals not yet delivered.
void Academy::setTrainer(Trainer* trainer) {
  trainer_ = trainer;
  if (!trainer_) training_.clear();
}

// An explicit type wins even over an attached trainer. Default takes the trainer first, then a
// loaded policy, then the heuristic.
PolicyKind Academy::resolve(const Agent& a, const Behaviour& b) const {
  switch (a.behaviour.behaviourType) {
    case BehaviourType::HeuristicOnly:
      return PolicyKind::Heuristic;
    case BehaviourType::InferenceOnly:
      return PolicyKind::Inference;
    case BehaviourType::Default:
      break;
  }
  if (trainer_) return PolicyKind::Training;
  return b.policy ? PolicyKind::Inference : PolicyKind::Heuristic;
}

PolicyKind Academy::resolvedKind(const Agent& a) const {
  if (a.academy_ != this) return PolicyKind::Heuristic;
  return resolve(a, behaviourOf(a));
}

// Sizes change only while the batch is empty, since rows already in it were added under the old
// ones.
BehaviourBatch& Academy::trainingBatch(Behaviour& b) {
  BehaviourBatch& batch = training_.obtain(b.name, b.observationSize, b.actionSize);
  if (batch.empty()) {  // the behaviour's sizes may have been set anew
    batch.observationSize = b.observationSize;
    batch.actionSize = b.actionSize;
  }
  return batch;
}

BehaviourBatch& Academy::batchFor(Behaviour& b, PolicyKind kind) {
  switch (kind) {
    case PolicyKind::Heuristic:
      return b.heuristic;
    case PolicyKind::Inference:
      return b.inference;
    case PolicyKind::Training:
      break;
  }
  return trainingBatch(b);
}

// --- episodes ---

void Academy::resetEpisodeState(Agent& a) {
  a.reward_ = 0;
  a.cumulativeReward_ = 0;
  a.stepCount_ = 0;
  a.requestDecision_ = false;
  a.requestAction_ = false;
  a.pendingRow_ = -1;
  ++a.episode_;
  std::fill(a.storedActions_.begin(), a.storedActions_.end(), 0.0f);
}

void Academy::beginEpisode(Agent& a) {
  // Set before the hook, and left set if the hook throws, so a failing OnEpisodeBegin is not
  // repeated at each step.
  a.episodeBegun_ = true;
  // While this is set endEpisode refuses to run; otherwise an EndEpisode inside OnEpisodeBegin
  // would recurse.
  a.inBegin_ = true;
  hook(a, "OnEpisodeBegin", [&] { a.OnEpisodeBegin(); });
  a.inBegin_ = false;
}

// Closes the episode and begins the next at once. The terminal row and the totals come before the
// reset, which zeroes the reward and the step count they need; OnEpisodeBegin comes last and meets
// the fresh state.
void Academy::endEpisode(Agent& a, bool interrupted) {
  if (a.inCollect_ || a.inBegin_) {
    world_.reportHookFailure(
        a, a.inCollect_ ? "CollectObservations" : "OnEpisodeBegin",
        "EndEpisode may not be called from CollectObservations or OnEpisodeBegin; ignored");
    return;
  }
  if (!a.episodeBegun_) {  // nothing to end yet: the (first) episode begins now
    beginEpisode(a);
    return;
  }
  Behaviour& b = behaviourOf(a);
  // Copied before the hooks below, so a change they make does not reach the record. The terminal
  // row gets only the reward since the last decision, because observe has passed on the earlier
  // part; the statistics get the whole sum.
  const float reward = a.reward_;
  const float cumulative = a.cumulativeReward_;
  if (resolve(a, b) == PolicyKind::Training) {
    // A trainer bootstraps a truncated episode from its final observation, so only then is
    // the agent asked to observe once more; a terminated one carries its last decision's.
    std::span<const float> last = a.lastObservations_;
    // If this extra observation fails, the last decision's observations stand in for it.
    if (interrupted && collect(a, a.scratch_, "the end of its episode")) last = a.scratch_;
    // Stays -1 when endCause throws.
    int cause = -1;
    hook(a, "endCause", [&] { cause = a.endCause(); });
    trainingBatch(b).addTerminal({0, a.id_}, reward, interrupted, last, cause);
  }
  ++b.stats.episodes;
  ++(interrupted ? b.stats.truncated : b.stats.terminated);
  b.stats.rewardSum += cumulative;
  b.stats.stepSum += a.stepCount_;
  ++a.completedEpisodes_;
  resetEpisodeState(a);
  beginEpisode(a);
}

// --- the step ---

bool Academy::collect(Agent& a, std::span<float> out, const char* context) {
  std::fill(out.begin(), out.end(), 0.0f);
  VectorSensor sensor(out);
  a.inCollect_ = true;
  const bool ok = hook(a, "CollectObservations", [&] { a.CollectObservations(sensor); });
  a.inCollect_ = false;
  if (!ok) return false;
  const Behaviour& b = behaviourOf(a);
  // Messages are built only on failure: the observation path allocates nothing.
  auto who = [&] { return "agent " + quoted(a.name()) + " (behaviour " + quoted(b.name) + ")"; };
  // With a size of 8, an agent that writes 7 fails here; the zero-filled buffer alone would not
  // show the gap.
  if (sensor.count() != static_cast<int>(out.size())) {
    world_.reportHookFailure(
        a, "CollectObservations",
        (who() + " wrote " + std::to_string(sensor.count()) + " observations at " + context +
         ", but its behaviour settings give an observation size of " + std::to_string(out.size()))
            .c_str());
    return false;
  }
  for (size_t i = 0; i < out.size(); ++i)
    if (!std::isfinite(out[i])) {
      world_.reportHookFailure(
          a, "CollectObservations",
          (who() + " wrote a non-finite observation at index " + std::to_string(i) + " at " + context)
              .c_str());
      return false;
    }
  return true;
}

void Academy::fixedStep() {
  if (automaticStepping_ && !disposed_) EnvironmentStep();
}

// Counts the step for the agent and settles whether it decides and acts. With period 0 it decides
// only on request; without takeActionsBetweenDecisions it acts only after a decision or on
// request.
void Academy::prepare(Agent& a, int step) {
  ++a.stepCount_;
  const BehaviourSettings& s = a.behaviour;
  bool due = a.requestDecision_;
  if (s.decisionPeriod > 0) {
    // Brings the offset into range again, as the settings can change after registration. With
    // period 5, offset 7 gives 2, so decisions fall on steps 2, 7 and 12; offset -1 gives 4.
    const int offset = ((s.decisionOffset % s.decisionPeriod) + s.decisionPeriod) % s.decisionPeriod;
    if (step % s.decisionPeriod == offset) due = true;
  }
  a.requestDecision_ = due;
  if (due || s.takeActionsBetweenDecisions) a.requestAction_ = true;
  a.pendingRow_ = -1;
}

void Academy::observe(Agent& a) {
  Behaviour& b = behaviourOf(a);
  const PolicyKind kind = resolve(a, b);
  if (!collect(a, a.scratch_, "a decision")) {
    // No decision and no action this step; the reward waits for the next decision.
    a.requestDecision_ = false;
    a.requestAction_ = false;
    return;
  }
  // The row is added only after the observations have passed, so a failing agent leaves no
  // unfilled row for the decider.
  BehaviourBatch& batch = batchFor(b, kind);
  const int row = batch.addDecision({0, a.id_}, a.reward_);
  std::copy(a.scratch_.begin(), a.scratch_.end(), batch.observationRow(row).begin());
  a.lastObservations_ = a.scratch_;
  // The reward has gone into the row; the next decision reports only what comes after it.
  a.reward_ = 0;
  // Kept with the row, so that act reads the same batch even if the policy or the trainer changes
  // in between.
  a.pendingKind_ = kind;
  a.pendingRow_ = row;
  a.pendingEpisode_ = a.episode_;
  ++b.stats.decisions;
}

void Academy::decide() {
  // The trainer first: nothing runs between the observations and its call, so every decision
  // row it sees belongs to the episode that is going on.
  if (trainer_ && training_.decisionCount() > 0) {
    // A single trainer call counts once for each behaviour that has rows in it.
    for (BehaviourBatch& bb : training_.behaviours)
      if (bb.size() > 0)
        if (Behaviour* b = findBehaviour(bb.behaviour)) ++b->stats.policyCalls;
    trainer_->decide(training_);
    // Terminals go only after a call has delivered them. In a step without training decisions the
    // trainer is not called, and they wait.
    for (BehaviourBatch& bb : training_.behaviours) bb.clearTerminals();
  }
  // Walked by index because a Heuristic may register an agent with a new behaviour and so grow the
  // vector, which would invalidate iterators.
  for (size_t i = 0; i < behaviours_.size(); ++i) {
    Behaviour& b = *behaviours_[i];
    if (b.inference.size() > 0) {
      if (b.policy) {
        b.policy->decide(b.inference.observations(), b.inference.actions(), workspace_);
        ++b.stats.policyCalls;
      } else if (!b.reportedNoPolicy) {
        b.reportedNoPolicy = true;
        world_.log().error("behaviour " + quoted(b.name) +
                           " is set to inference but has no policy loaded; its agents get zero actions");
      }
    }
    for (int r = 0; r < b.heuristic.size(); ++r) {
      const int id = b.heuristic.agents[static_cast<size_t>(r)].agent;
      Agent* a = byId_[static_cast<size_t>(id)];
      // The Heuristic of an earlier agent may have unregistered this one or ended its episode, and
      // the row is then out of date.
      if (!a || !live(a, this) || a->pendingEpisode_ != a->episode_) continue;
      std::span<float> out = b.heuristic.actionRow(r);
      // A Heuristic that throws does not cancel the decision: act takes the row as it was left.
      hook(*a, "Heuristic", [&] { a->Heuristic(out); });
    }
  }
}

// Fetches the new decision if its episode is still going on, then acts on the stored actions,
// which between decisions are those of the last one. They are stored unclipped; only the copy
// given to the agent is clipped.
void Academy::act(Agent& a) {
  if (a.pendingRow_ >= 0) {
    if (a.pendingEpisode_ == a.episode_) {
      BehaviourBatch& batch = batchFor(behaviourOf(a), a.pendingKind_);
      std::span<const float> row = batch.actionRow(a.pendingRow_);
      std::copy(row.begin(), row.end(), a.storedActions_.begin());
    }
    a.pendingRow_ = -1;
  }
  // Both requests are dropped before the hook runs, so one made inside OnActionReceived holds for
  // the next step, unless the episode ends first.
  a.requestDecision_ = false;
  if (a.requestAction_) {
    a.requestAction_ = false;
    for (size_t i = 0; i < a.storedActions_.size(); ++i)
      a.clippedActions_[i] = clipAction(a.storedActions_[i]);
    hook(a, "OnActionReceived", [&] { a.OnActionReceived(a.clippedActions_); });
  }
  // OnActionReceived may already have ended the episode or unregistered the agent, hence the fresh
  // checks. The current step is counted already: with maxStep 100 the hundredth step truncates,
  // and 0 sets no limit.
  if (live(&a, this) && a.episodeBegun_ && a.behaviour.maxStep > 0 && a.stepCount_ >= a.behaviour.maxStep)
    endEpisode(a, true);
}

void Academy::EnvironmentStep() {
  if (disposed_) return;
  if (stepping_) throw ConfigError("Academy::EnvironmentStep was called from inside an academy step");
  stepping_ = true;
  // Cleans up in a destructor so that an exception also clears stepping_ and the rows; otherwise
  // later steps would be refused as nested.
  struct Done {
    Academy& a;
    ~Done() {
      a.stepping_ = false;
      for (auto& b : a.behaviours_) {
        b->heuristic.clearDecisions();
        b->inference.clearDecisions();
      }
      for (BehaviourBatch& bb : a.training_.behaviours) bb.clearDecisions();
      if (a.disposed_) a.behaviours_.clear();
    }
  } done{*this};

  auto stepping = [this](Agent* a) { return live(a, this) && a->episodeBegun_; };

  // Hooks may register or remove agents, so the loops walk a copy. An agent added after it begins
  // at the next step, unless endEpisode begins it sooner.
  stepAgents_ = agents_;
  for (Agent* a : stepAgents_)
    if (live(a, this) && !a->episodeBegun_) beginEpisode(*a);

  // Handlers get the number of the step about to run, the one the decision periods are measured
  // against.
  AgentPreStep.raise(stepCount_);
  const int step = stepCount_++;

  // Taken again because the hooks and handlers above may have changed who is registered.
  stepAgents_ = agents_;
  // Separate passes put the observations before the first action, so what an agent sees does not
  // depend on whether its neighbour has acted.
  for (Agent* a : stepAgents_)
    if (stepping(a)) prepare(*a, step);
  for (Agent* a : stepAgents_)
    if (stepping(a) && a->requestDecision_) observe(*a);
  decide();
  for (Agent* a : stepAgents_)
    if (stepping(a)) act(*a);
}

// --- inspection ---

std::vector<BehaviourInfo> Academy::behaviours() const {
  std::vector<BehaviourInfo> out;
  for (const auto& b : behaviours_)
    out.push_back({b->name, b->observationSize, b->actionSize, b->agents, b->policy, b->stats});
  return out;
}

// The pointer leads into the behaviour itself and must not be kept past a Dispose.
const BehaviourStats* Academy::stats(const std::string& behaviour) const {
  const Behaviour* b = findBehaviour(behaviour);
  return b ? &b->stats : nullptr;
}

std::string Academy::summary() const {
  char buf[512];
  std::string out;
  std::snprintf(buf, sizeof buf, "academy: %d steps, %zu agents, %zu behaviours, %s\n", stepCount_,
                agents_.size(), behaviours_.size(), trainer_ ? "trainer attached" : "no trainer");
  out += buf;
  for (const auto& b : behaviours_) {
    int kinds[3] = {0, 0, 0};
    for (const Agent* a : agents_)
      if (a->behaviourIndex_ >= 0 && behaviours_[static_cast<size_t>(a->behaviourIndex_)].get() == b.get())
        ++kinds[static_cast<int>(resolve(*a, *b))];
    std::string deciders;
    for (int k = 0; k < 3; ++k) {
      if (!kinds[k]) continue;
      if (!deciders.empty()) deciders += ", ";
      deciders += std::to_string(kinds[k]);
      deciders += ' ';
      deciders += policyKindName(PolicyKind(k));
    }
    // Sixteen agents deciding by one policy in a step add 16 decisions and 1 call; heuristic
    // decisions add no call.
    const BehaviourStats& s = b->stats;
    std::snprintf(buf, sizeof buf,
                  "  %s: %d obs, %d actions, %d agents%s%s%s; policy %s\n"
                  "    %ld decisions in %ld batched calls; %ld episodes (%ld terminated, %ld truncated), "
                  "%ld dropped; mean episode reward %.4g over %.1f steps\n",
                  b->name.c_str(), b->observationSize, b->actionSize, b->agents, deciders.empty() ? "" : " (",
                  deciders.c_str(), deciders.empty() ? "" : ")",
                  b->policy ? b->policy->name().c_str() : "none", s.decisions, s.policyCalls, s.episodes,
                  s.terminated, s.truncated, s.dropped, s.meanReward(), s.meanLength());
    out += buf;
  }
  return out;
}

}  // namespace Engine::Agents
