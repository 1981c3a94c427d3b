/*
 * Checks how the social SDK is started and reported, and which level events reach the log. A
 * fixture owns a world with an offline SDK that counts starts and activations, and a capture that
 * holds the logged texts; tests add managers and advance the world step by step. The manager's
 * static instance is shared by all worlds in the process, so each test builds its own fixture and
 * depends on the instance being cleared when the previous one went.
 */
#include <gtest/gtest.h>

#include "analytics/SdkManager.h"
#include "platform/core/World.h"
#include "platform/social/Application.h"
#include "platform/social/SocialSdk.h"

namespace {

struct Sdk {
  Engine::World w;
  // Built from w.log(), so it must stay declared after w, because members are constructed in order
  // of declaration.
  Engine::LogCapture log{w.log()};
  Engine::OfflineSocialSdk* offline = nullptr;
  explicit Sdk(Engine::OfflineSdkSettings s = {}) {
    // The offline SDK has to be chosen before its pointer is fetched for the counters.
    w.system<Engine::Social>().useOffline(s);
    offline = w.system<Engine::Social>().offline();
  }
  SdkManager& manager(const char* name = "SdkManager") {
    return w.createObject(name).addComponent<SdkManager>();
  }
};

TEST(SdkManager, StartsTheSdkAndReportsActivationWhenItCompletes) {
  Sdk s;
  SdkManager& m = s.manager();
  s.w.step();
  EXPECT_EQ(SdkManager::Instance, &m);
  EXPECT_TRUE(m.gameObject().persistent());
  EXPECT_EQ(s.offline->initCalls(), 1);
  EXPECT_EQ(s.offline->activations(), 0) << "initialisation is asynchronous";
  s.w.step();
  EXPECT_EQ(s.offline->activations(), 1);
  // Further steps would expose a report that is repeated every frame.
  for (int i = 0; i < 5; ++i) s.w.step();
  EXPECT_EQ(s.offline->activations(), 1) << "once per run";
  EXPECT_TRUE(s.log.texts().empty());
}

TEST(SdkManager, AnAlreadyInitialisedSdkIsReportedAtOnceAndNotStartedAgain) {
  Sdk s({false, true});
  s.manager();
  s.w.step();
  EXPECT_EQ(s.offline->initCalls(), 0);
  EXPECT_EQ(s.offline->activations(), 1);
}

TEST(SdkManager, AFailedStartLogsOneLineAndNothingElse) {
  Sdk s({true, false});
  s.manager();
  for (int i = 0; i < 10; ++i) s.w.step();
  EXPECT_EQ(s.log.texts(), std::vector<std::string>{"Failed to Initialize the Facebook SDK"});
  EXPECT_EQ(s.offline->activations(), 0);
  EXPECT_EQ(s.offline->initCalls(), 1) << "no retry";
}

TEST(SdkManager, ASecondManagerRemovesItsOwnObjectAndTheFirstStays) {
  Sdk s;
  SdkManager& first = s.manager("First");
  s.w.step();
  s.manager("Second");
  s.w.step();
  s.w.step();
  EXPECT_EQ(SdkManager::Instance, &first);
  EXPECT_EQ(s.w.find("Second"), nullptr);
  EXPECT_NE(s.w.find("First"), nullptr);
  EXPECT_EQ(s.offline->initCalls(), 1);
}

TEST(SdkManager, TheInstanceIsClearedWhenTheManagerGoes) {
  {
    // The inner scope destroys the world, and the manager with it, before the last check.
    Sdk s;
    s.manager();
    s.w.step();
    EXPECT_NE(SdkManager::Instance, nullptr);
  }
  EXPECT_EQ(SdkManager::Instance, nullptr) << "a later world starts from scratch";
}

TEST(LevelEvents, FailIsLoggedEverywhereStartAndSuccessInTheEditorOnly) {
  for (const bool editor : {false, true}) {
    Sdk s;
    s.manager();
    s.w.step();
    // Drops earlier lines so that the exact comparison below sees only the three events.
    s.log.clear();
    Engine::Application::setEditor(editor);
    SdkManager::LevelStartEvent(3);
    SdkManager::LevelSuccessEvent(3, 120);
    SdkManager::LevelFailEvent(3, 120);
    // The editor flag is static and would otherwise carry over into later tests.
    Engine::Application::setEditor(Engine::Application::kEditorDefault);
    const std::vector<std::string> device = {"Fail : Level_3 Score_120"};
    const std::vector<std::string> inEditor = {"Start : Level_3", "Success : Level_3 Score_120",
                                               "Fail : Level_3 Score_120"};
    EXPECT_EQ(s.log.texts(), editor ? inEditor : device);
  }
}

}  // namespace
