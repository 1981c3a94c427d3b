// Training-only rewards for racing one another, read off the race's RaceCraft at every fixed
// step: a pass made earns `pass` and the rider passed loses as much, each contact between two
// riders costs both `contact`, and each second in another rider's wake costs `wake`. It reads
// how the RaceCraft figures grew since the step before, so it never judges a pass or a contact
// on its own.
#pragma once

#include <functional>
#include <vector>

#include "platform/core/Component.h"
#include "race/agents/RaceCraft.h"

namespace Ostrel::Train {

class RacingRewards final : public Engine::Component {
 public:
  struct Weights {
    float pass = 0, contact = 0, wake = 0;
    bool any() const { return pass != 0 || contact != 0 || wake != 0; }
  };

  // Made before this component, so that its figures of a step are read in that same step.
  RaceCraft* craft = nullptr;
  Weights weights;
  // By entrant: where its rewards go; empty for an entrant that does not learn.
  std::vector<std::function<void(float)>> rewardTo;

  void FixedUpdate() override;
  OSTREL_CLONEABLE(RacingRewards)

 private:
  std::vector<RaceCraft::Figures> seen_;
};

}  // namespace Ostrel::Train
