// What the PPO trainer trains in: a builder of worlds whose agents of one behaviour learn, and
// the figures of those worlds worth a column in the progress table. The race (RaceEnvironment.h)
// is one; tests use small ones.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/agents/Mlp.h"
#include "platform/agents/Safetensors.h"
#include "platform/agents/VectorRunner.h"
#include "platform/core/World.h"

namespace Ostrel::Train {

class Environment {
 public:
  virtual ~Environment() = default;
  // The behaviour that learns and its sizes.
  virtual std::string behaviour() const = 0;
  virtual int observationSize() const = 0;
  virtual int actionSize() const = 0;
  // Builds world `index` of a set of worlds; `seed` is the set's (each world's own generator is
  // seeded apart by the runner). Its agents of the behaviour must be of the default type.
  virtual void build(Engine::World& world, int index, uint64_t seed) = 0;
  // How far the run is (0 at the start, 1 at the end): before each set of worlds is built and
  // before each update's rollout, while the worlds rest. An environment may shape its rewards by
  // it (a curriculum), in the worlds it builds and in those already running.
  virtual void setProgress(double fraction) { (void)fraction; }
  // Whether an episode its agent ended as a termination, for this cause (Agent::endCause), is
  // one the agent did not bring about, so that learning bootstraps past it as past a cut.
  virtual bool cutsShort(int endCause) const {
    (void)endCause;
    return false;
  }

  // Agents of its worlds that an earlier policy of this run drives (opponents, not learnt from):
  // how many updates before a set of worlds is built that policy may be at the latest (0: none
  // wanted). Before each set is built the trainer hands it the policy of the last checkpoint
  // at least that old, or null while the run has none (setSnapshot).
  virtual int snapshotAge() const { return 0; }
  virtual void setSnapshot(std::shared_ptr<const Engine::Agents::MlpPolicy> policy) { (void)policy; }

  // What every checkpoint and policy file of the run records of the environment (the layout of
  // its observations, say), added to the file's metadata.
  virtual std::map<std::string, std::string> fileMetadata() const { return {}; }
  // Why a checkpoint a run starts from (--resume, --init) was made for another environment than
  // this one, or "" when it fits; the trainer refuses the file with this reason.
  virtual std::string misfitOf(const Engine::Agents::SafetensorsFile& file) const {
    (void)file;
    return {};
  }

  // Extra columns of the progress table, and their values over the rounds since the previous
  // call or since the worlds were built (read while the worlds rest).
  virtual std::vector<std::string> metricNames() const { return {}; }
  virtual std::vector<double> metrics(Engine::Agents::VectorRunner& runner) {
    (void)runner;
    return {};
  }
  // Whether metric `index` is a count over the rounds (added across the ranks of a data-parallel
  // run) rather than a rate or share (averaged across them).
  virtual bool metricAdds(size_t index) const {
    (void)index;
    return false;
  }
  // The metric the progress bar shows next to the reward (a name from metricNames), or "".
  virtual std::string headlineMetric() const { return {}; }
  // A reference line for the learning curve: the metric it belongs to, its value and a label.
  struct Reference {
    std::string metric;
    double value = 0;
    std::string label;
  };
  virtual std::optional<Reference> reference() { return std::nullopt; }
};

}  // namespace Ostrel::Train
