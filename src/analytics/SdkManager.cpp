/*
 * Awake claims the static Instance, keeps its object across scene loads and then starts the SDK.
 * Activation is reported at once if the SDK is already up, otherwise from FBInitCallback when
 * initialization ends. The static level events can be called with no manager at all, since
 * levelLog picks the output from the state of Instance.
 */
#include "analytics/SdkManager.h"

#include <cstdio>
#include <string>

#include "platform/core/World.h"
#include "platform/social/Application.h"
#include "platform/social/SocialSdk.h"

SdkManager* SdkManager::Instance = nullptr;

namespace {
// Level events are static: they write to the log of the registered manager's world, or to
// stderr when there is none.
void levelLog(const std::string& line) {
  // Instance may still point to a manager already marked destroyed, so both conditions are tested
  // before its world is used.
  if (SdkManager::Instance && !SdkManager::Instance->destroyed())
    SdkManager::Instance->world().log().info(line);
  else
    std::fprintf(stderr, "%s\n", line.c_str());
}
}  // namespace

void SdkManager::Awake() {
  // A duplicate leaves before it touches Instance or the SDK. A registered manager that is already
  // destroyed doesn't count, so the newcomer takes its place.
  if (Instance && Instance != this && !Instance->destroyed()) {
    world().destroy(gameObject());
    return;
  }
  Instance = this;
  world().dontDestroyOnLoad(gameObject());
  InitializeFB();
}

void SdkManager::InitializeFB() {
  Engine::SocialSdk& sdk = world().system<Engine::Social>().sdk();
  if (sdk.isInitialized()) {
    sdk.activateApp();
    return;
  }
  sdk.init([this] { FBInitCallback(); }, [this](bool shown) { OnHideGame(shown); });
}

void SdkManager::FBInitCallback() {
  Engine::SocialSdk& sdk = world().system<Engine::Social>().sdk();
  // The callback is given no result, so success is read back from the SDK.
  if (sdk.isInitialized())
    sdk.activateApp();
  else
    world().log().info("Failed to Initialize the Facebook SDK");
}

void SdkManager::OnHideGame(bool) {}

void SdkManager::LevelStartEvent(int32_t level) {
  if (Engine::Application::isEditor()) levelLog("Start : Level_" + std::to_string(level));
}

void SdkManager::LevelSuccessEvent(int32_t level, int32_t score) {
  if (Engine::Application::isEditor())
    levelLog("Success : Level_" + std::to_string(level) + " Score_" + std::to_string(score));
}

void SdkManager::LevelFailEvent(int32_t level, int32_t score) {
  levelLog("Fail : Level_" + std::to_string(level) + " Score_" + std::to_string(score));
}

void SdkManager::OnDestroy() {
  // The comparison keeps a departing duplicate from clearing the registration of the first
  // manager.
  if (Instance == this) Instance = nullptr;
}

SdkManager::~SdkManager() {
  if (Instance == this) Instance = nullptr;
}
