/*
 * Builds the worlds the riders learn in and measures what they did there. The constructor settles
 * and checks the settings once; build() then makes a world from them, an index and a seed, and
 * keeps its scene, its learners and a zeroed reading under that index for metrics(). Road and
 * opponents are drawn from seed and index alone, so the same pair gives the same line-up again.
 * Ramped penalties reach the learners through one shared object that setProgress() rewrites and
 * each Shaping component copies at its fixed step. reference() runs apart, in a world of its own,
 * and leaves the kept scenes and readings alone.
 */
#include "train/RaceEnvironment.h"

#include <algorithm>
#include <filesystem>

#include "game/GameLayers.h"
#include "platform/agents/Academy.h"
#include "platform/core/Files.h"
#include "platform/physics/Collision.h"
#include "race/agents/AutopilotPolicy.h"
#include "race/track/Road.h"
#include "race/track/StartGrid.h"
#include "scenes/RaceRoadFit.h"
#include "train/RacingRewards.h"
#include "train/Random.h"

namespace Ostrel::Train {

using MotorcycleAgentEnd = MotorcycleAgent::EndCause;

namespace {
// Training-only shaping beside a rider: the ramped penalties as they stand (the environment
// sets them while the worlds rest; the rider takes them up at its next step), and each cone it
// runs into costs it the cone penalty more.
class Shaping final : public Engine::Component {
 public:
  // Until this is called rider_ is null and both callbacks do nothing. The pointer is shared with
  // the environment, so later changes of the penalties arrive without another call.
  void set(MotorcycleAgent& rider, std::shared_ptr<const RaceEnvironment::Penalties> penalties) {
    rider_ = &rider;
    penalties_ = std::move(penalties);
  }
  void FixedUpdate() override {
    if (!rider_) return;
    rider_->offRoadPenaltyFactor = penalties_->offRoad;
    rider_->collisionPenalty = penalties_->collision;
  }
  void OnCollisionEnter(const Engine::Collision& c) override {
    if (rider_ && penalties_->cone > 0 && c.gameObject && c.gameObject->layer() == GameLayer::Cone)
      rider_->AddReward(-penalties_->cone);
  }

 private:
  MotorcycleAgent* rider_ = nullptr;
  std::shared_ptr<const RaceEnvironment::Penalties> penalties_;
};
}  // namespace

RaceEnvironment::RaceEnvironment(const TrainConfig& config) : config_(config) {
  const std::string settingsPath = config.resolve(config.race.settings);
  try {
    settings_ = Scenes::RaceSettings::Load(settingsPath);
  } catch (const std::exception& e) {
    throw TrainConfigError(config.source + ": race.settings: " + e.what());
  }
  // Absolute, because the race settings resolve a relative road against their own folder.
  for (const std::string& r : config.race.roads)
    roads_.push_back(std::filesystem::absolute(config.resolve(r)).lexically_normal().string());
  // Keeps roads_ from being empty, which roadFor() and reference() rely on when they index it.
  if (roads_.empty()) roads_.push_back(std::filesystem::absolute(settings_.roadPath()).string());
  // Every road is read and checked now, so that a bad one stops the run before any work.
  for (size_t i = 0; i < roads_.size(); ++i) {
    try {
      const std::string text = Engine::readFileLimited(roads_[i], 64u << 20, "road file");
      (void)Road::VertexData::FromJson(text, roads_[i]);
      // The grid has to fit the lap as this road and this number of riders give it, so the race is
      // fitted to the road first. A failure here is reported under the road's index, like a file
      // that does not parse.
      if (config.race.startGrid)
        Scenes::CheckStartGrid(
            StartGrid{}, roads_[i],
            Scenes::FitRaceToRoad(text, roads_[i], settings_, config.race.riders).lapLength,
            config.race.riders);
    } catch (const std::exception& e) {
      throw TrainConfigError(config.source + ": race.roads[" + std::to_string(i) + "]: " + e.what());
    }
  }
  // With 8 riders, 7 opponents pass and 8 are refused. opponentsFor() also needs this bound, as it
  // cuts its groups from a list of one slot per rider.
  if (const OpponentsConfig& o = config.race.opponents; o.count() >= config.race.riders)
    throw TrainConfigError(config.source + ": race.opponents: " + std::to_string(o.count()) +
                           " opponents (autopilots and snapshots) leave no learner among the " +
                           std::to_string(config.race.riders) + " riders of a world (race.riders)");
  // The training settings may name a layout where the race settings name none, or repeat the same
  // one, but not contradict it.
  if (const auto& asked = config.race.observationLayout) {
    const auto& named = settings_.agent.observationLayout;
    if (named && *named != *asked)
      throw TrainConfigError(config.source + ": race.observationLayout: \"" + ObservationLayoutName(*asked) +
                             "\", but the race settings " + settings_.source + " ask for \"" +
                             ObservationLayoutName(*named) + "\" (agent.observationLayout)");
    settings_.agent.observationLayout = asked;
  }
  // Stores the layout as resolved, so that every copy of the settings made from here on names it
  // outright.
  settings_.agent.observationLayout = settings_.agent.layout();
  settings_.agent.maxStep = config.race.maxStep;
  // These overrides replace the values the ramps start from; the final values stay in config_ and
  // are applied by ramped().
  if (config.race.offRoadPenaltyFactor)
    settings_.agent.offRoadPenaltyFactor = *config.race.offRoadPenaltyFactor;
  if (config.race.endEpisodePenalty) settings_.agent.endEpisodePenalty = *config.race.endEpisodePenalty;
  if (config.race.collisionPenalty) settings_.agent.collisionPenalty = *config.race.collisionPenalty;
  if (config.race.loseRankPenalty) settings_.ranker.loseRankPenalty = *config.race.loseRankPenalty;
  // Comes last because it fills the shared penalties from the settings overridden above.
  setProgress(0);
}

int RaceEnvironment::observationSize() const {
  return MotorcycleAgent::ObservationSize(static_cast<int>(settings_.agent.lookAhead.size()), layout());
}

// An empty file serves only to collect the entries that RecordObservationLayout() writes, so the
// key and its format stay in one place.
std::map<std::string, std::string> RaceEnvironment::fileMetadata() const {
  Engine::Agents::SafetensorsFile f;
  RecordObservationLayout(f, layout());
  return f.metadata;
}

// An empty result means the file fits. A file whose layout cannot be read is a misfit too, with
// the reader's own problem as the text.
std::string RaceEnvironment::misfitOf(const Engine::Agents::SafetensorsFile& file) const {
  ObservationLayout theirs = ObservationLayout::Standard;
  try {
    theirs = ObservationLayoutOf(file, "");
  } catch (const Engine::Agents::PolicyFileError& e) {
    return e.problem();
  }
  if (theirs == layout()) return {};
  return std::string("was trained on the \"") + ObservationLayoutName(theirs) +
         "\" observation layout, but this run's riders have the \"" + ObservationLayoutName(layout()) +
         "\" one (race.observationLayout of " + config_.source + ", or agent.observationLayout of " +
         settings_.source + ")";
}

// A fresh generator per call makes the choice independent of the order in which worlds are built.
// Seed 2 and index 3 start it from 2000009; index 4 from 2000010.
const std::string& RaceEnvironment::roadFor(int index, uint64_t seed) const {
  Rng pick(seed * 1000003ULL + static_cast<uint64_t>(index));
  return roads_[pick.below(roads_.size())];
}

RaceEnvironment::Opponents RaceEnvironment::opponentsFor(int index, uint64_t seed) const {
  const OpponentsConfig& c = config_.race.opponents;
  Opponents o;
  if (c.count() == 0) return o;
  // The XOR gives this generator another start than roadFor() has for the same world, so the
  // line-up does not follow from the same random numbers as the road.
  Rng draw((seed * 1000003ULL + static_cast<uint64_t>(index)) ^ 0x6f70706f6e656e74ULL);
  std::vector<int> slots(static_cast<size_t>(config_.race.riders));
  for (size_t i = 0; i < slots.size(); ++i) slots[i] = static_cast<int>(i);
  // Shuffling all slots and cutting from the front gives two groups that cannot share a rider.
  // With 6 riders, 2 autopilots and 1 snapshot, the order 4,1,5,0,2,3 makes 1 and 4 autopilots and
  // 5 the snapshot.
  draw.shuffle(slots);
  o.autopilots.assign(slots.begin(), slots.begin() + c.autopilots);
  o.snapshots.assign(slots.begin() + c.autopilots, slots.begin() + c.count());
  std::sort(o.autopilots.begin(), o.autopilots.end());
  std::sort(o.snapshots.begin(), o.snapshots.end());
  // Draws evenly between the bounds: 0.8 to 1.0 with a draw of 0.25 gives 0.85. The order of the
  // draws is part of what a seed reproduces, so a new draw belongs after these.
  auto pace = [&] { return c.paceLow + (c.paceHigh - c.paceLow) * static_cast<float>(draw.uniform()); };
  for (size_t i = 0; i < o.autopilots.size(); ++i) o.paces.push_back(pace());
  o.standInPace = pace();
  return o;
}

int RaceEnvironment::snapshotAge() const {
  return config_.race.opponents.snapshots > 0 ? config_.race.opponents.snapshotAge : 0;
}

// Without a final value the penalty stays at its start. Otherwise it moves in a straight line
// until progress reaches rampEnd and then holds: from 1 to 5 with rampEnd 0.5, progress 0.25 gives
// 3, and anything from 0.5 on gives 5.
float RaceEnvironment::ramped(float start, const std::optional<float>& final) const {
  if (!final) return start;
  const auto t = static_cast<float>(std::clamp(progress_ / config_.race.rampEnd, 0.0, 1.0));
  return start + (*final - start) * t;
}

float RaceEnvironment::offRoadPenaltyFactor() const {
  return ramped(settings_.agent.offRoadPenaltyFactor, config_.race.offRoadPenaltyFactorFinal);
}

// The configured value is where the ramp ends, not where it begins; unset, it stays 0 and Shaping
// charges nothing.
float RaceEnvironment::conePenalty() const { return ramped(0, config_.race.conePenalty); }

float RaceEnvironment::collisionPenalty() const {
  return ramped(settings_.agent.collisionPenalty, config_.race.collisionPenaltyFinal);
}

void RaceEnvironment::setProgress(double fraction) {
  // Must be stored first, as the three penalties below are computed from it. They are written into
  // the existing object, not a new one, because riders already built hold a pointer to it.
  progress_ = fraction;
  *penalties_ = {offRoadPenaltyFactor(), collisionPenalty(), conePenalty()};
}

bool RaceEnvironment::cutsShort(int endCause) const {
  return endCause == static_cast<int>(MotorcycleAgentEnd::FieldReset) ||
         endCause == static_cast<int>(MotorcycleAgentEnd::ManualReset);
}

Scenes::RaceSceneOptions RaceEnvironment::sceneOptions() const {
  Scenes::RaceSceneOptions o;
  o.riders = config_.race.riders;
  o.cones = config_.race.cones;
  o.behaviourName = behaviour();
  o.raceCraft = false;  // nothing reads it, and it costs a little every step
  o.startGrid = config_.race.startGrid;
  return o;
}

void RaceEnvironment::build(Engine::World& world, int index, uint64_t seed) {
  Scenes::RaceSettings s = settings_;
  // The copy carries the ramp's present values, so riders start with them before Shaping first
  // runs. Opponents get no Shaping and keep these values for the life of the world.
  s.agent.offRoadPenaltyFactor = offRoadPenaltyFactor();
  s.agent.collisionPenalty = collisionPenalty();
  s.road.file = roadFor(index, seed);
  Scenes::RaceSceneOptions o = sceneOptions();
  const RacingRewards::Weights racing{config_.race.passReward, config_.race.riderContactPenalty,
                                      config_.race.wakePenalty};
  o.raceCraft = racing.any();  // else nothing reads it, and it costs a little every step
  const auto k = static_cast<size_t>(index);
  // Grows the three lists together; a world rebuilt at a known index overwrites its old entries.
  if (scenes_.size() <= k) {
    scenes_.resize(k + 1);
    seen_.resize(k + 1);
    learners_.resize(k + 1);
  }
  scenes_[k] = Scenes::BuildRaceScene(world, s, o);
  const std::vector<MotorcycleAgent*>& riders = scenes_[k].riders;
  // The opponents ride under their own behaviours, decided in the world by their policies.
  const Opponents opponents = opponentsFor(index, seed);
  std::vector<bool> opponent(riders.size(), false);
  auto& academy = Engine::Agents::Academy::Instance(world);
  // Gives the riders a behaviour name of their own and the policy that decides for it inside the
  // world, which keeps them out of the learners' batch. The flags set here decide below who gets
  // rewards.
  auto drive = [&](const std::vector<int>& which, const std::string& name,
                   std::shared_ptr<const Engine::Agents::Policy> policy) {
    for (int r : which) {
      MotorcycleAgent& a = *riders[static_cast<size_t>(r)];
      a.behaviour.behaviourName = name;
      a.behaviour.behaviourType = Engine::Agents::BehaviourType::InferenceOnly;
      opponent[static_cast<size_t>(r)] = true;
    }
    academy.setPolicy(name, std::move(policy));
  };
  auto autopilot = [&](float pace) {
    Autopilot a = Scenes::MakeAutopilot(s);
    a.pace = pace;
    return std::make_shared<const AutopilotPolicy>(a);
  };
  // One name per autopilot, since a policy is registered by behaviour name and each has its own
  // pace. Snapshots share one policy and so one name.
  for (size_t i = 0; i < opponents.autopilots.size(); ++i)
    drive({opponents.autopilots[i]}, "Autopilot " + std::to_string(i + 1), autopilot(opponents.paces[i]));
  // The policy is chosen here, so setSnapshot() has to come before build() to count for this
  // world.
  if (!opponents.snapshots.empty())
    drive(opponents.snapshots, kSnapshotBehaviour,
          snapshot_ ? std::shared_ptr<const Engine::Agents::Policy>(snapshot_)
                    : autopilot(opponents.standInPace));
  // These are plain pointers into the world, so they are good only while that world lives.
  learners_[k].clear();
  for (size_t i = 0; i < riders.size(); ++i)
    if (!opponent[i]) learners_[k].push_back(riders[i]);
  for (MotorcycleAgent* rider : learners_[k])
    rider->gameObject().addComponent<Shaping>().set(*rider, penalties_);
  if (RaceCraft* craft = scenes_[k].craft) {
    auto& rewards = craft->gameObject().addComponent<RacingRewards>();
    rewards.craft = craft;
    rewards.weights = racing;
    for (size_t i = 0; i < riders.size(); ++i) {
      MotorcycleAgent* rider = riders[i];
      // Opponents get an empty entry too, so that the index stays the rider's number. A learner
      // still loses reward when an opponent passes it.
      rewards.rewardTo.emplace_back();
      if (!opponent[i]) rewards.rewardTo.back() = [rider](float r) { rider->AddReward(r); };
    }
  }
  // The riders are new; subtracting the old ones' totals would spoil the first metrics() of this
  // world.
  seen_[k] = {};
}

// Laps are fractions of distance, not line crossings: 1500 along a lap of 1000 counts 1.5. Without
// a road the lap length is 0 and no laps are counted.
RaceEnvironment::Totals RaceEnvironment::totals(const Scenes::RaceScene& scene,
                                                const std::vector<MotorcycleAgent*>& riders) const {
  Totals t;
  const double lap = scene.road.road ? Scenes::LapLength(*scene.road.road) : 0.0;
  for (const MotorcycleAgent* a : riders) {
    const MotorcycleAgent::Tally& y = a->tally();
    t.distance += y.distance;
    t.laps += lap > 0 ? y.distance / lap : 0.0;
    t.actionSteps += y.actionSteps;
    t.decisions += y.decisions;
    t.offRoad += y.offRoadDecisions;
    for (size_t c = 0; c < t.ends.size(); ++c) t.ends[c] += y.ends[c];
  }
  return t;
}

std::vector<std::string> RaceEnvironment::metricNames() const {
  return {"speed_along_road", "off_road_share",   "laps_per_rider_hour", "ends_disqualified",
          "ends_idle",        "ends_field_reset", "ends_step_limit"};
}

// Reports only what was added since the last call and moves the mark, so a second call with no
// steps in between returns zeros.
std::vector<double> RaceEnvironment::metrics(Engine::Agents::VectorRunner& runner) {
  Totals d;
  for (int k = 0; k < runner.size() && static_cast<size_t>(k) < scenes_.size(); ++k) {
    const Totals now = totals(scenes_[static_cast<size_t>(k)], learners_[static_cast<size_t>(k)]);
    Totals& before = seen_[static_cast<size_t>(k)];
    d.distance += now.distance - before.distance;
    d.laps += now.laps - before.laps;
    d.actionSteps += now.actionSteps - before.actionSteps;
    d.decisions += now.decisions - before.decisions;
    d.offRoad += now.offRoad - before.offRoad;
    for (size_t c = 0; c < d.ends.size(); ++c) d.ends[c] += now.ends[c] - before.ends[c];
    before = now;
  }
  // Time summed over riders, which makes the rates per rider: two riders with 500 steps each of
  // 0.02 s give 20 s, and 200 covered together is a speed of 10. Half a lap in that time is 90
  // laps per rider-hour.
  const double seconds = static_cast<double>(d.actionSteps) * static_cast<double>(settings_.fixedDeltaTime);
  auto end = [&](MotorcycleAgentEnd c) { return static_cast<double>(d.ends[static_cast<size_t>(c)]); };
  // The order must match metricNames(), which labels these values by position.
  return {seconds > 0 ? d.distance / seconds : 0.0,
          d.decisions > 0 ? static_cast<double>(d.offRoad) / static_cast<double>(d.decisions) : 0.0,
          seconds > 0 ? d.laps / (seconds / 3600.0) : 0.0,
          end(MotorcycleAgentEnd::Disqualified),
          end(MotorcycleAgentEnd::Idle),
          end(MotorcycleAgentEnd::FieldReset),
          end(MotorcycleAgentEnd::StepLimit)};
}

std::optional<Environment::Reference> RaceEnvironment::reference() {
  if (config_.race.baselineSeconds <= 0) return std::nullopt;
  // The autopilot on the first training road, the same field and step limit.
  Engine::World world(config_.seed);
  Scenes::RaceSettings s = settings_;
  s.road.file = roads_.front();
  const Scenes::RaceSceneOptions o = sceneOptions();
  Scenes::RaceScene scene = Scenes::BuildRaceScene(world, s, o);
  auto autopilot = std::make_shared<const AutopilotPolicy>(Scenes::MakeAutopilot(s));
  // No rider was renamed here, so this one policy drives the whole field.
  Engine::Agents::Academy::Instance(world).setPolicy(o.behaviourName, autopilot);
  world.flushPending();
  // Rounded, so that a quotient falling just below a whole number does not lose a step: 60 s at
  // 0.02 s is 3000 steps.
  const long steps = std::lround(config_.race.baselineSeconds / static_cast<double>(s.fixedDeltaTime));
  for (long i = 0; i < steps; ++i) world.step();
  const Totals t = totals(scene, scene.riders);
  // The same rider-time measure as in metrics(), so the baseline and the learners' speed compare
  // directly.
  const double seconds = static_cast<double>(t.actionSteps) * static_cast<double>(s.fixedDeltaTime);
  return Reference{"speed_along_road", seconds > 0 ? t.distance / seconds : 0.0, autopilot->name()};
}

}  // namespace Ostrel::Train
