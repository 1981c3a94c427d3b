/*
 * Checks that the offline SDK calls back from init on the world's next step, never inside the
 * call, and only once.
 */
#include <gtest/gtest.h>

#include "platform/core/World.h"
#include "platform/social/SocialSdk.h"

namespace {

TEST(OfflineSocialSdk, CompletesOnTheNextFrameOrFailsWhenSetTo) {
  for (const bool fail : {false, true}) {
    Engine::World w;
    w.step();
    auto& social = w.system<Engine::Social>();
    social.useOffline({fail, false});
    int done = 0;
    social.sdk().init([&] { ++done; }, [](bool) {});
    EXPECT_EQ(done, 0) << "returns at once";
    w.step();
    EXPECT_EQ(done, 1);
    // The completion arrives on failure too, so callers must ask isInitialized to learn the
    // outcome.
    EXPECT_EQ(social.sdk().isInitialized(), !fail);
    w.step();
    EXPECT_EQ(done, 1);
  }
}

TEST(OfflineSocialSdk, InitialisedInTheSameFrameStillWaitsForTheNext) {
  Engine::World w;
  auto& social = w.system<Engine::Social>();
  w.step();
  int done = 0;
  // As a component would during a frame: the completion must not come in this frame's step.
  social.sdk().init([&] { ++done; }, [](bool) {});
  // Run by hand, still within the frame that called init.
  social.frameStep();
  EXPECT_EQ(done, 0);
  w.step();
  EXPECT_EQ(done, 1);
}

}  // namespace
