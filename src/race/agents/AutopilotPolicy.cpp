#include "race/agents/AutopilotPolicy.h"

namespace Ostrel {

void AutopilotPolicy::decide(Engine::Agents::StepBatch& batch) {
  Engine::Agents::BehaviourBatch* b = batch.find(behaviour_);
  if (!b) return;
  for (int i = 0; i < b->size(); ++i) pilot_.Decide(b->observationRow(i), b->actionRow(i));
  decisions_ += b->size();
}

}  // namespace Ostrel
