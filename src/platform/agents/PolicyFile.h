// Policy files: an MlpPolicy in a safetensors file (see Safetensors.h).
//
// Tensors (PyTorch nn.Linear layout, so a trainer can save its actor's state as it is):
//   layers.{i}.weight  [outputs_i, inputs_i]   i = 0 .. H (H hidden layers, then the output layer)
//   layers.{i}.bias    [outputs_i]
//   obs_mean, obs_var  [observation_size]      observation normalisation statistics
// __metadata__ (all values are text, as the format requires):
//   format "ostrel-mlp-policy", version "1", observation_size, action_size,
//   hidden_sizes ("128,128"; "" for none), activation ("tanh" or "relu"),
//   obs_epsilon (default 1e-08), obs_clip (default 5; 0 = none), behaviour (informational),
//   observation_layout (kObservationLayoutKey: which observations of its behaviour the policy
//   was trained on, by a name its user gives; this reader leaves it to that user).
// Other tensors (a critic, say) are ignored by the reader.
#pragma once

#include <optional>
#include <string>

#include "platform/agents/Mlp.h"
#include "platform/agents/Safetensors.h"

namespace Engine::Agents {

inline constexpr const char* kObservationLayoutKey = "observation_layout";

// What the behaviour that will use a policy needs; -1 = anything.
struct PolicyExpectation {
  std::string behaviour;
  int observationSize = -1;
  int actionSize = -1;
};

// Reads and checks a policy file: a truncated file, a bad header, a dtype other than F32,
// shapes that do not chain, missing tensors or metadata, non-finite values, or sizes that do not
// match `expect` give one PolicyFileError naming the file and the mismatch.
MlpPolicy readPolicyFile(const std::string& path,
                         const std::optional<PolicyExpectation>& expect = std::nullopt);
// The same on a parsed file; `name` is used in messages and as the policy's source.
MlpPolicy policyFromSafetensors(const SafetensorsFile& file, const std::string& name,
                                const std::optional<PolicyExpectation>& expect = std::nullopt);

SafetensorsFile policyToSafetensors(const MlpPolicy& policy, const std::string& behaviour = {});
void writePolicyFile(const std::string& path, const MlpPolicy& policy, const std::string& behaviour = {});

}  // namespace Engine::Agents
