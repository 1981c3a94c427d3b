/*
 * Runs the pilot over a batch, one row per agent, writing the actions in place and then counting
 * the rows.
 */
#include "race/agents/AutopilotPolicy.h"

#include <span>

namespace Ostrel {

void AutopilotPolicy::decide(Engine::Agents::ConstRowMatrixMap observations,
                             Engine::Agents::RowMatrixMap actions, Engine::Agents::PolicyWorkspace&) const {
  // Row-major maps: each agent's row is contiguous.
  const auto obsCols = static_cast<size_t>(observations.cols());
  const auto actCols = static_cast<size_t>(actions.cols());
  const Eigen::Index rows = observations.rows();
  for (Eigen::Index i = 0; i < rows; ++i)
    pilot_.Decide(std::span<const float>(observations.row(i).data(), obsCols),
                  std::span<float>(actions.row(i).data(), actCols));
  // Relaxed order is enough: only the total matters, and no other data is published through the
  // counter.
  decisions_.fetch_add(static_cast<long>(rows), std::memory_order_relaxed);
}

}  // namespace Ostrel
