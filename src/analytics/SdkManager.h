// Starts the social SDK once per run and reports the app's activation; writes level results
// to the log. One manager for the run: a second one removes itself when created.
#pragma once

#include <cstdint>

#include "platform/core/Component.h"

class SdkManager : public Engine::Component {
 public:
  // The registered manager; cleared when it goes.
  static SdkManager* Instance;

  void InitializeFB();
  // The SDK's completion callback.
  void FBInitCallback();
  // The SDK's hide callback: nothing to do when its screens come and go.
  void OnHideGame(bool isGameShown);

  // Level events: start and success are logged in the editor only, failure everywhere.
  static void LevelStartEvent(int32_t level);
  static void LevelSuccessEvent(int32_t level, int32_t score);
  static void LevelFailEvent(int32_t level, int32_t score);

  void Awake() override;
  void OnDestroy() override;
  ~SdkManager() override;
};
