// What decides for the inference agents of a behaviour: a learned MLP (Mlp.h), or any other
// controller that answers observations with actions, such as a hand-written baseline. One call
// decides for every agent of the behaviour that needs a decision in a step, so a policy sees
// the whole batch at once and can evaluate it in one go.
#pragma once

#include <string>
#include <vector>

#include "platform/agents/Batch.h"

namespace Engine::Agents {

// Scratch space of a policy's evaluation; keep one per caller (per thread) and reuse it, so that
// steady-state deciding does not allocate. A policy itself is immutable and can be shared by
// worlds stepping on different threads.
struct PolicyWorkspace {
  std::vector<float> input;
  std::vector<std::vector<float>> layers;
};

class Policy {
 public:
  virtual ~Policy() = default;
  virtual int observationSize() const = 0;
  virtual int actionSize() const = 0;
  // What summaries and messages call it: a policy file's path, or e.g. "autopilot (baseline)".
  virtual std::string name() const = 0;
  // Raw actions for each row of `observations` (rows x observationSize) into `actions`
  // (rows x actionSize, zeroed by the academy). Agents see them clipped to [-1, 1].
  virtual void decide(ConstRowMatrixMap observations, RowMatrixMap actions, PolicyWorkspace& ws) const = 0;

 protected:
  Policy() = default;
  Policy(const Policy&) = default;
  Policy& operator=(const Policy&) = default;
};

}  // namespace Engine::Agents
