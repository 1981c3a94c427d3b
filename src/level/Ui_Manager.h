// The menu manager: one for the whole run. It holds the main menu, the continue screen and
// the failed screen (children of its persistent object), loads the level at start-up and
// restarts it from a continue button.
#pragma once

#include "platform/core/Component.h"

namespace Engine {
class Button;
class GameObject;
}  // namespace Engine

class Ui_Manager : public Engine::Component {
 public:
  // The registered menu manager; set when it is created, cleared when it goes.
  static Ui_Manager* instance;
  // Build index of the level scene.
  static constexpr int kLevelScene = 1;
  // Real seconds from a continue press to the start of the next attempt.
  static constexpr float kRestartDelay = 2.0f;

  Engine::GameObject* mainMenuObj = nullptr;
  Engine::GameObject* ContinueUi = nullptr;
  Engine::GameObject* FailedUi = nullptr;
  Engine::Button* continueButton_ = nullptr;  // a second continue button; same as continueButton

  // The scene's private button references.
  void setSceneButtons(Engine::Button* start, Engine::Button* cont) {
    startBtn = start;
    continueButton = cont;
  }

  // Real time (the world's unscaled seconds) at which the restart asked by a continue press
  // starts the next attempt; in the past when none is pending.
  double restartDueAt() const { return restartDueAt_; }

  void OnStartButtonPressed();
  void OnContinueButtonPressed();
  void ShowContinueMenu();
  void ShowFailedMainu();

  void Awake() override;
  void Start() override;
  void OnDestroy() override;
  ~Ui_Manager() override;

 private:
  Engine::Button* startBtn = nullptr;
  Engine::Button* continueButton = nullptr;
  double restartDueAt_ = -1;
};
