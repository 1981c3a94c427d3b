// The race as a training environment: each world is the race scene (RaceScene.h) on one of the
// training roads, with N riders of behaviour "Rider" learning and the episode step limit the
// training settings give; with race.opponents some riders of each world are opponents instead,
// driven in the world by the autopilot ("Autopilot <k>", each its own pace) or by an earlier
// policy of the run ("Snapshot"). Its columns, of the learners only: speed along the road,
// off-road share, laps per rider-hour and episode ends by cause; its reference line, the
// autopilot baseline's speed along the road.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "race/agents/MotorcycleAgent.h"
#include "scenes/RaceScene.h"
#include "scenes/RaceSettings.h"
#include "train/Environment.h"
#include "train/TrainConfig.h"

namespace Ostrel::Train {

class RaceEnvironment final : public Environment {
 public:
  // Loads the race settings and checks every training road; TrainConfigError names the file.
  explicit RaceEnvironment(const TrainConfig& config);

  std::string behaviour() const override { return "Rider"; }
  int observationSize() const override;
  int actionSize() const override { return 3; }
  void build(Engine::World& world, int index, uint64_t seed) override;
  // Also sets the ramped penalties of the riders of the current worlds.
  void setProgress(double fraction) override;
  // A field reset and a manual reset: the riders are put back, not failed.
  bool cutsShort(int endCause) const override;
  // The riders' observation layout: written into every file, and a file of another refused.
  ObservationLayout layout() const { return settings_.agent.layout(); }
  std::map<std::string, std::string> fileMetadata() const override;
  std::string misfitOf(const Engine::Agents::SafetensorsFile& file) const override;
  // The off-road, collision and extra cone penalties the riders learn from at this point of the run.
  float offRoadPenaltyFactor() const;
  float collisionPenalty() const;
  float conePenalty() const;
  std::vector<std::string> metricNames() const override;
  std::vector<double> metrics(Engine::Agents::VectorRunner& runner) override;
  // The ends by cause are counts; speed, off-road share and laps per hour are rates.
  bool metricAdds(size_t index) const override { return metricNames().at(index).starts_with("ends_"); }
  std::string headlineMetric() const override { return "speed_along_road"; }
  std::optional<Reference> reference() override;

  const std::vector<std::string>& roads() const { return roads_; }
  // The ramped penalties at the current progress, shared with the riders of the worlds built.
  struct Penalties {
    float offRoad = 0, collision = 0, cone = 0;
  };
  // The road world `index` of a set seeded `seed` rides on.
  const std::string& roadFor(int index, uint64_t seed) const;
  // The opponents of world `index` of a set seeded `seed`: rider indices (in the scene's rider
  // order, ascending) and, per autopilot, its pace; the snapshots' stand-in autopilot's pace.
  struct Opponents {
    std::vector<int> autopilots, snapshots;
    std::vector<float> paces;
    float standInPace = 1;
  };
  Opponents opponentsFor(int index, uint64_t seed) const;
  static constexpr const char* kSnapshotBehaviour = "Snapshot";
  int snapshotAge() const override;
  void setSnapshot(std::shared_ptr<const Engine::Agents::MlpPolicy> policy) override {
    snapshot_ = std::move(policy);
  }

 private:
  float ramped(float start, const std::optional<float>& final) const;
  // The race scene of every world (and of the reference run): field, cones, start.
  Scenes::RaceSceneOptions sceneOptions() const;
  struct Totals {
    double distance = 0, laps = 0;
    long actionSteps = 0, decisions = 0, offRoad = 0;
    std::array<long, static_cast<size_t>(MotorcycleAgent::EndCause::Count)> ends{};
  };
  Totals totals(const Scenes::RaceScene& scene, const std::vector<MotorcycleAgent*>& riders) const;

  TrainConfig config_;
  Scenes::RaceSettings settings_;
  std::vector<std::string> roads_;
  std::vector<Scenes::RaceScene> scenes_;                // by world index, for the current set
  std::vector<std::vector<MotorcycleAgent*>> learners_;  // by world index: its riders not opponents
  // What the snapshot opponents of the worlds built next ride: an earlier policy of the run, or,
  // while there is none, null (the autopilot stands in).
  std::shared_ptr<const Engine::Agents::MlpPolicy> snapshot_;
  std::vector<Totals> seen_;  // what metrics() last read of each
  double progress_ = 0;
  std::shared_ptr<Penalties> penalties_ = std::make_shared<Penalties>();
};

}  // namespace Ostrel::Train
