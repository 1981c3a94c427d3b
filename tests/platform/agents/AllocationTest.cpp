// Counts heap allocations in the academy's step: once warmed up, stepping allocates nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/agents/Academy.h"
#include "platform/agents/AgentTestKit.h"

namespace {
std::atomic<long> allocations{0};
}

// AddressSanitizer owns operator new; counting there would mix allocators.
#if defined(__SANITIZE_ADDRESS__)
#define AGENTS_COUNT_ALLOCATIONS 0
#else
#define AGENTS_COUNT_ALLOCATIONS 1
void* operator new(std::size_t n) {
  ++allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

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
  if (!AGENTS_COUNT_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
  for (int mode = 0; mode < 3; ++mode) {  // heuristic, inference, training
    World w;
    buildWalkers(w, 6);
    Academy& academy = Academy::Instance(w);
    ConstantTrainer trainer;
    if (mode == 1)
      academy.setPolicy("Walker",
                        std::make_shared<const MlpPolicy>(MlpPolicy::random(5, 2, {32, 32}, Activation::Tanh, 1)));
    if (mode == 2) academy.setTrainer(&trainer);
    academy.AgentPreStep.subscribe([](int) {});
    w.flushPending();
    academy.setAutomaticStepping(false);
    // Warm up past a few episode ends (walkers stop at 37 steps) so every buffer has grown.
    for (int i = 0; i < 200; ++i) academy.EnvironmentStep();
    const long before = allocations.load();
    for (int i = 0; i < 200; ++i) academy.EnvironmentStep();
    EXPECT_EQ(allocations.load() - before, 0) << "mode " << mode;
  }
}
