/*
 * Turns the growth of each entrant's race figures since the last fixed step into a reward, handed
 * to that entrant's callback.
 */
#include "train/RacingRewards.h"

#include "platform/core/ConfigError.h"

namespace Ostrel::Train {

void RacingRewards::FixedUpdate() {
  const RaceCraft& c = Engine::require(craft, "RacingRewards.craft");
  const auto n = static_cast<size_t>(c.entrantCount());
  seen_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const RaceCraft::Figures& now = c.figures(static_cast<int>(i));
    RaceCraft::Figures& before = seen_[i];
    const int passes = now.passes - before.passes, passedBy = now.passedBy - before.passedBy;
    const int contacts = now.riderContacts - before.riderContacts;
    const double wake = now.wakeSeconds - before.wakeSeconds;
    // Stored before the skip, so entrants without a callback stay current too.
    before = now;
    if (i >= rewardTo.size() || !rewardTo[i]) continue;
    // With pass 0.5 and wake 0.1, one pass and 0.02 s of wake give 0.498.
    const double r = static_cast<double>(weights.pass) * (passes - passedBy) -
                     static_cast<double>(weights.contact) * contacts -
                     static_cast<double>(weights.wake) * wake;
    if (r != 0) rewardTo[i](static_cast<float>(r));
  }
}

}  // namespace Ostrel::Train
