// Counts heap allocations in the academy's step: once warmed up, stepping allocates nothing.
#include <gtest/gtest.h>

#include "platform/agents/Academy.h"
#include "platform/agents/AgentTestKit.h"
#include "support/CountingAllocator.h"

using namespace Engine;
using namespace Engine::Agents;
using namespace AgentTestKit;

namespace {
// Answers every decision with a fixed action, keeping nothing.
struct ConstantTrainer : Trainer {
  void decide(StepBatch& batch) override {
    for (BehaviourBatch& b : batch.behaviours) b.actions().setConstant(0.25f);
  }
};
}  // namespace

TEST(AgentsAllocation, AcademyStepsAllocateNothingOnceWarm) {
  if (!Ostrel::Testing::countsAllocations())
    GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
  for (int mode = 0; mode < 3; ++mode) {  // heuristic, inference, training
    World w;
    buildWalkers(w, 6);
    Academy& academy = Academy::Instance(w);
    ConstantTrainer trainer;
    if (mode == 1)
      academy.setPolicy("Walker", std::make_shared<const MlpPolicy>(
                                      MlpPolicy::random(5, 2, {32, 32}, Activation::Tanh, 1)));
    if (mode == 2) academy.setTrainer(&trainer);
    academy.AgentPreStep.subscribe([](int) {});
    w.flushPending();
    academy.setAutomaticStepping(false);
    // Warm up past a few episode ends (walkers stop at 37 steps) so every buffer has grown.
    for (int i = 0; i < 200; ++i) academy.EnvironmentStep();
    const long before = Ostrel::Testing::allocationCount();
    for (int i = 0; i < 200; ++i) academy.EnvironmentStep();
    EXPECT_EQ(Ostrel::Testing::allocationCount() - before, 0) << "mode " << mode;
  }
}
